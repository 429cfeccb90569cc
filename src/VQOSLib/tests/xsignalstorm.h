// Test support: interrupts one thread's system calls again and again, so
// that tests can show which waits survive signals. Header-only, so that the
// tests of the layers above use it too.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// While it lives, sends SIGUSR1 to the thread that made it every `everyMs`
// milliseconds, for at most `forMs` in all. The handler does nothing and is
// installed without SA_RESTART, so every blocking call of that thread that
// the signal meets fails with EINTR unless it is retried.
class XSignalStorm {
public:
    explicit XSignalStorm(int everyMs = 20, int forMs = 4000) : m_target(pthread_self()) {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &m_previous);
        m_thread = std::thread([this, everyMs, forMs] {
            for (int waited = 0; waited < forMs && !m_stop; waited += everyMs) {
                usleep(static_cast<useconds_t>(everyMs) * 1000);
                if (!m_stop)
                    pthread_kill(m_target, SIGUSR1);
            }
        });
    }
    ~XSignalStorm() {
        m_stop = true;
        m_thread.join();
        sigaction(SIGUSR1, &m_previous, nullptr);
    }
    XSignalStorm(const XSignalStorm&) = delete;
    XSignalStorm& operator=(const XSignalStorm&) = delete;

private:
    pthread_t m_target;
    struct sigaction m_previous {};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
