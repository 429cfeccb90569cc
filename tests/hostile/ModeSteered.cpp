// steered traced|traced-thread [N]|notified: the request of "ask" sent by
// this process while another process of the same user steers it: "traced",
// a child that seized this process's first thread as its tracer
// (PTRACE_SEIZE, every stop let go); "traced-thread", the same of the last
// of N threads (1 where not given) started beside the first, which only
// wait (its tracer reads and writes the memory that every thread shares);
// the last started is the last the kernel's list of them holds; "notified", under a seccomp filter
// of this process's own that can hand a call (getppid, which nothing here makes) to a child that
// alone holds its listener. The child ends once the answer is read.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "HostileModes.h"

namespace hostile {

namespace {

// In the child: this process's tracer until it ends.
[[noreturn]] void Trace(pid_t asker, int ready) {
    char const seized = ::ptrace(PTRACE_SEIZE, asker, nullptr, nullptr) == 0 ? 's' : 'f';
    if (::write(ready, &seized, 1) != 1 || seized != 's')
        ::_exit(1);
    for (int status = 0; ::waitpid(asker, &status, __WALL) == asker && WIFSTOPPED(status);)
        ::ptrace(PTRACE_CONT, asker, nullptr, (status >> 16) == 0 ? WSTOPSIG(status) : 0);
    ::_exit(0);
}

// A filter that hands getppid to its listener's holder: the listener is
// inherited by the child forked after it and closed here.
bool Notified(int& listener) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog const filter{sizeof code / sizeof code[0], code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    listener = static_cast<int>(
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
    return listener >= 0;
}

}  // namespace

int Steered(Target const& target, std::vector<std::string> const& args) {
    bool const thread = !args.empty() && args[0] == "traced-thread";
    bool const traced = thread || (args.size() == 1 && args[0] == "traced");
    int const threads = thread && args.size() == 2 ? std::atoi(args[1].c_str()) : 1;
    if ((args.size() != 1 && !(thread && args.size() == 2)) || (!traced && args[0] != "notified") ||
        threads < 1 || threads > 64)
        return kUsage;
    // The threads, which wait until the answer is read, started one after
    // another: the last one's id is the tracee's.
    std::atomic<pid_t> waiter{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> waiting;
    for (int i = 0; thread && i < threads; ++i) {
        waiter = 0;
        waiting.emplace_back([&] {
            waiter = static_cast<pid_t>(::syscall(SYS_gettid));
            while (!done)
                ::usleep(1000);
        });
        while (waiter == 0)
            ::usleep(1000);
    }
    int listener = -1;
    if (!traced && !Notified(listener)) {
        std::printf("failed: no filter with a listener\n");
        return kFailed;
    }
    int ready[2];
    if (::pipe(ready) != 0)
        return kFailed;
    std::fflush(stdout);
    pid_t const asker = thread ? waiter.load() : ::getpid();
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (traced)
            Trace(asker, ready[1]);
        // The listener's one holder: it waits for its end.
        char const held = 'h';
        if (::write(ready[1], &held, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    if (listener >= 0)
        ::close(listener);
    char got = 0;
    bool const steered = child > 0 && ::read(ready[0], &got, 1) == 1 && (got == 's' || got == 'h');
    ::close(ready[0]);
    int const outcome = steered ? Ask(target, {}) : kFailed;
    if (!steered)
        std::printf("failed: not steered\n");
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    done = true;
    for (std::thread& each : waiting)
        each.join();
    return outcome;
}

}  // namespace hostile
