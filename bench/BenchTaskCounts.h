// What a set of tasks (threads) did over an interval, as the kernel counts it
// for each task: the system calls they entered, their voluntary context
// switches and the time they waited for a processor. The first two do not
// move with the host's load, which makes them the figures a change of the
// road is judged by; the wait is the load's share and is printed as such.
//
// System calls are counted by the kernel's raw_syscalls:sys_enter
// tracepoint, one perf counter a task (the tracepoint's id is read from
// tracefs; where tracefs is not mounted, root mounts it at its usual place).
// Context switches come from each task's status (voluntary_ctxt_switches),
// the waits from its schedstat (the second field: nanoseconds runnable but
// not running). A task that starts after Open is not counted: the caller
// compares TaskCount before and after to know that none did.
//
// Not thread-safe: one owner. Counters are closed by the destructor.

#pragma once

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench_counts {

// The raw_syscalls:sys_enter tracepoint's id, or -1 with `why` set.
inline long SyscallEnterTracepoint(std::string& why) {
    static char const* const kPlaces[] = {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"};
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (char const* place : kPlaces) {
            std::string const path = std::string(place) + "/events/raw_syscalls/sys_enter/id";
            if (FILE* file = std::fopen(path.c_str(), "r")) {
                long id = -1;
                int const read = std::fscanf(file, "%ld", &id);
                std::fclose(file);
                if (read == 1 && id >= 0)
                    return id;
            }
        }
        // tracefs not mounted: its usual place, where this process may mount.
        if (attempt == 0 && ::mount("nodev", "/sys/kernel/tracing", "tracefs", 0, nullptr) != 0) {
            why =
                std::string("tracefs is not mounted and cannot be (") + std::strerror(errno) + ")";
            return -1;
        }
    }
    why = "the kernel has no raw_syscalls:sys_enter tracepoint";
    return -1;
}

// The tasks (thread ids) of process `pid` now.
inline std::vector<pid_t> TasksOf(pid_t pid) {
    std::vector<pid_t> tasks;
    std::string const folder = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent const* entry = ::readdir(dir))
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                tasks.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
        ::closedir(dir);
    }
    return tasks;
}

struct Counts {
    uint64_t systemCalls = 0;
    uint64_t voluntarySwitches = 0;
    uint64_t waitNs = 0;  // runnable, not running
};

// The switches and waits task `tid` of `pid` has had since it started.
inline Counts TaskSoFar(pid_t pid, pid_t tid) {
    Counts counts;
    std::string const base = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/";
    if (FILE* status = std::fopen((base + "status").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0)
                counts.voluntarySwitches = std::strtoull(line + 24, nullptr, 10);
        std::fclose(status);
    }
    if (FILE* schedstat = std::fopen((base + "schedstat").c_str(), "r")) {
        unsigned long long run = 0, wait = 0;
        if (std::fscanf(schedstat, "%llu %llu", &run, &wait) == 2)
            counts.waitNs = wait;
        std::fclose(schedstat);
    }
    return counts;
}

class TaskCounter {
public:
    TaskCounter() = default;
    TaskCounter(TaskCounter const&) = delete;
    TaskCounter& operator=(TaskCounter const&) = delete;
    ~TaskCounter() {
        for (Task const& task : m_tasks)
            if (task.fd >= 0)
                ::close(task.fd);
    }

    // Counters, stopped, on every task of each process of `pids` (pid 0:
    // the calling thread alone). False with `why` where one cannot be had.
    bool Open(std::vector<pid_t> const& pids, std::string& why) {
        long const tracepoint = SyscallEnterTracepoint(why);
        if (tracepoint < 0)
            return false;
        for (pid_t const pid : pids) {
            std::vector<pid_t> const tasks =
                pid == 0 ? std::vector<pid_t>{static_cast<pid_t>(::gettid())} : TasksOf(pid);
            for (pid_t const tid : tasks) {
                perf_event_attr attr{};
                attr.size = sizeof attr;
                attr.type = PERF_TYPE_TRACEPOINT;
                attr.config = static_cast<uint64_t>(tracepoint);
                attr.disabled = 1;
                int const fd =
                    static_cast<int>(::syscall(SYS_perf_event_open, &attr, tid, -1, -1, 0));
                if (fd < 0) {
                    why = "perf_event_open on task " + std::to_string(tid) + ": " +
                          std::strerror(errno);
                    return false;
                }
                m_tasks.push_back({pid == 0 ? ::getpid() : pid, tid, fd, {}});
            }
        }
        return true;
    }

    // Zeroes and starts the counters and takes each task's switches and
    // waits so far.
    void Start() {
        for (Task& task : m_tasks) {
            task.before = TaskSoFar(task.pid, task.tid);
            ::ioctl(task.fd, PERF_EVENT_IOC_RESET, 0);
            ::ioctl(task.fd, PERF_EVENT_IOC_ENABLE, 0);
        }
    }

    // Stops the counters; what the tasks did since Start, summed.
    Counts Stop() {
        Counts sum;
        for (Task& task : m_tasks) {
            ::ioctl(task.fd, PERF_EVENT_IOC_DISABLE, 0);
            uint64_t calls = 0;
            if (::read(task.fd, &calls, sizeof calls) == static_cast<ssize_t>(sizeof calls))
                sum.systemCalls += calls;
            Counts const now = TaskSoFar(task.pid, task.tid);
            sum.voluntarySwitches += now.voluntarySwitches - task.before.voluntarySwitches;
            sum.waitNs += now.waitNs - task.before.waitNs;
        }
        return sum;
    }

    size_t TaskCount() const { return m_tasks.size(); }

private:
    struct Task {
        pid_t pid;
        pid_t tid;
        int fd;
        Counts before;
    };
    std::vector<Task> m_tasks;
};

}  // namespace bench_counts
