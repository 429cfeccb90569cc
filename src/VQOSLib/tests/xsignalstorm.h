// Test support: interrupts one thread's system calls again and again, so
// that tests can show which waits survive signals. Header-only, so that the
// tests of the layers above use it too.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// While it lives, sends SIGUSR1 to the thread that made it every `everyMs`
// milliseconds, for at most `forMs` in all. The handler does nothing and is
// installed without SA_RESTART, so every blocking call of that thread that
// the signal meets fails with EINTR unless it is retried.
//
// A test may fork while the storm lasts: the child inherits every lock the
// storm's thread held at that moment, and hangs on the first it needs. So
// the constructor returns only once that thread runs its loop (its start,
// where the runtime and the sanitizers allocate for it, is over), and the
// loop takes no lock: it sleeps and sends by the kernel's tgkill, not
// pthread_kill, which holds the target thread's lock while it sends.
class XSignalStorm {
public:
    explicit XSignalStorm(int everyMs = 20, int forMs = 4000)
        : m_process(::getpid()), m_target(static_cast<pid_t>(::syscall(SYS_gettid))) {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &m_previous);
        m_thread = std::thread([this, everyMs, forMs] {
            m_running = true;
            for (int waited = 0; waited < forMs && !m_stop; waited += everyMs) {
                usleep(static_cast<useconds_t>(everyMs) * 1000);
                if (!m_stop)
                    ::syscall(SYS_tgkill, m_process, m_target, SIGUSR1);
            }
        });
        while (!m_running)
            std::this_thread::yield();
    }
    ~XSignalStorm() {
        m_stop = true;
        m_thread.join();
        sigaction(SIGUSR1, &m_previous, nullptr);
    }
    XSignalStorm(const XSignalStorm&) = delete;
    XSignalStorm& operator=(const XSignalStorm&) = delete;

private:
    pid_t m_process;
    pid_t m_target;
    struct sigaction m_previous {};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};
