// The guard's stand-ins for the system library's entries that signal a
// named process (kill, killpg, sigqueue, tgkill, pidfd_send_signal), and
// the library's load hook. Raw system calls are not seen.
//
// In a restricted shell a process signals itself and its descendants
// freely; any other target (another process, a process group with a member
// that is not a descendant, every process) is the command "kill", which the
// command-execution service must allow. The question names the target and
// the signal (DAXSU_KILL_PID, DAXSU_KILL_SIGNAL); an approval's rules are
// not taken: no program starts.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
// This C library's header declares its functions without C linkage; the
// stand-in below must have C linkage, so the declarations get it here.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "preload/GatewellExec.h"
#include "preload/GatewellKernel.h"
#include "preload/GatewellNext.h"
#include "preload/GatewellState.h"
#include "preload/RUXCC.h"

namespace {

using gatewell::Log;

// The process group of `pid` from /proc/<pid>/stat, -1 when it cannot be
// read (the field after the command, which may hold blanks and ')').
long ProcessGroupOf(char const* pid) {
    std::string const path = std::string("/proc/") + pid + "/stat";
    FILE* stat = std::fopen(path.c_str(), "re");
    if (stat == nullptr)
        return -1;
    char line[1024] = {};
    size_t const got = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    line[got] = '\0';
    char const* close = std::strrchr(line, ')');
    char state = 0;
    long parent = 0, group = -1;
    if (close == nullptr || std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &group) != 3)
        return -1;
    return group;
}

// Whether every member of process group `group` is the caller or below it
// (an empty group: no, the signal would reach nothing known).
bool GroupIsDescendants(long group) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return false;
    bool members = false;
    bool all = true;
    while (dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        long const pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || ProcessGroupOf(entry->d_name) != group)
            continue;
        members = true;
        if (RUXCC_IsChildProcess(static_cast<int>(pid)) != 1) {
            all = false;
            break;
        }
    }
    ::closedir(processes);
    return members && all;
}

// Whether the signal `signal` may go to `target` as kill() takes it (a
// process, 0 the caller's group, -1 every process, below -1 a group).
bool CheckKill(pid_t target, int signal) {
    if (!gatewell::GetPreloadType(true))
        return false;
    if (!gatewell::IsRestrictedShellRestrictionEnabled(gatewell::ShellPreloadType()))
        return true;
    if (target > 0 && RUXCC_IsChildProcess(static_cast<int>(target)) == 1)
        return true;
    if (target == 0 && GroupIsDescendants(static_cast<long>(::getpgrp())))
        return true;
    if (target < -1 && GroupIsDescendants(-static_cast<long>(target)))
        return true;
    Log(1, "%d is not child process.\n", static_cast<int>(target));
    std::string const pidText = std::to_string(target);
    std::string const signalText = std::to_string(signal);
    char const* const info[] = {"DAXSU_KILL_PID", pidText.c_str(), "DAXSU_KILL_SIGNAL",
                                signalText.c_str(), nullptr};
    char* argv[] = {const_cast<char*>("kill"), nullptr};
    gatewell::CommandRules unused;
    return gatewell::IsCommandAllowed("kill", argv, false, info, unused);
}

// The body of a signal entry, inside the guard: `target` as kill() takes
// it; a refusal is EPERM.
template <class Next, class... Args>
GW_ENTRY_BODY int SignalEntry(Next next, char const* name, pid_t target, int signal, Args... args) {
    Log(1, "Running system call %s %d.\n", name, static_cast<int>(target));
    if (!CheckKill(target, signal)) {
        errno = EPERM;
        return -1;
    }
    Log(1, "Before executing org_%s %d.\n", name, static_cast<int>(target));
    return next(args...);
}

// The process a pidfd stands for (its "Pid:" line): -1 for one that has
// ended; kNotPidfd for a descriptor that is not open or is no pidfd (the
// system library refuses it); kUnknown when it cannot be read.
constexpr pid_t kNotPidfd = -2;
constexpr pid_t kUnknown = -3;

pid_t PidOfPidfd(int pidfd) {
    char path[64] = {};
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd);
    FILE* info = std::fopen(path, "re");
    if (info == nullptr)
        return ::fcntl(pidfd, F_GETFD) < 0 ? kNotPidfd : kUnknown;
    long pid = kNotPidfd;
    char line[256] = {};
    while (std::fgets(line, sizeof line, info) != nullptr)
        if (std::sscanf(line, "Pid: %ld", &pid) == 1)
            break;
    std::fclose(info);
    return static_cast<pid_t>(pid);
}

}  // namespace

extern "C" {

GW_ENTRY int kill(pid_t pid, int signal) noexcept {
    GW_NEXT(kill);
    GW_ENTER(next(pid, signal));
    return SignalEntry(next, "kill", pid, signal, pid, signal);
}

GW_ENTRY int killpg(pid_t group, int signal) noexcept {
    GW_NEXT(killpg);
    // killpg(0) is the caller's group, as kill(0); a negative group is
    // refused by the system library.
    GW_ENTER(next(group, signal));
    if (group < 0)
        return next(group, signal);
    return SignalEntry(next, "killpg", group == 0 ? 0 : -group, signal, group, signal);
}

GW_ENTRY int sigqueue(pid_t pid, int signal, union sigval const value) noexcept {
    GW_NEXT(sigqueue);
    GW_ENTER(next(pid, signal, value));
    return SignalEntry(next, "sigqueue", pid, signal, pid, signal, value);
}

// A thread of process `group`: judged as a signal to that process.
GW_ENTRY int tgkill(pid_t group, pid_t thread, int signal) noexcept {
    GW_NEXT(tgkill);
    GW_ENTER(next(group, thread, signal));
    return SignalEntry(next, "tgkill", group, signal, group, thread, signal);
}

GW_ENTRY int pidfd_send_signal(int pidfd, int signal, siginfo_t* info, unsigned flags) noexcept {
    GW_NEXT(pidfd_send_signal);
    GW_ENTER(next(pidfd, signal, info, flags));
    pid_t const target = PidOfPidfd(pidfd);
    if (target == -1 || target == kNotPidfd)
        return next(pidfd, signal, info, flags);
    if (target == kUnknown) {
        errno = EPERM;
        return -1;
    }
    return SignalEntry(next, "pidfd_send_signal", target, signal, pidfd, signal, info, flags);
}

// Reads the rules when the library is loaded, lays the kernel's part of them
// unless the program's starter did (GatewellKernel.h), and turns the
// entries on. The
// rules depend on none of the library's static objects (plain storage and
// the system library only); the checks that use them run from the
// program's own calls, after every constructor.
__attribute__((visibility("default"), constructor)) void __init__() {
    gatewell::EnsureState();
    gatewell::LayOwnKernelRules();
    gatewell::g_loaded = true;
}

}  // extern "C"
