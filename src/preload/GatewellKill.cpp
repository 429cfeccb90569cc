// The guard's stand-ins for the system library's entries that signal a
// named process (kill, killpg, sigqueue, tgkill, pidfd_send_signal), that
// name a process or group to be signalled later (the owner of a descriptor's
// signals: fcntl F_SETOWN, F_SETOWN_EX and F_SETSIG, ioctl FIOSETOWN and
// SIOCSPGRP), or that reach into another process (ptrace, process_vm_readv,
// process_vm_writev, pidfd_getfd), and the library's load hook. Raw system
// calls are not seen.
//
// In a restricted shell a process signals itself and its descendants
// freely; any other target (another process, a process group with a member
// that is not a descendant, every process) is the command "kill", which the
// command-execution service must allow. The question names the target and
// the signal (DAXSU_KILL_PID, DAXSU_KILL_SIGNAL); an approval's rules are
// not taken: no program starts. A descriptor's owner is such a target, with
// the signal the descriptor sends (SIGIO unless F_SETSIG chose another);
// a change of that signal is judged against the owner set. A process may be
// traced, read or written, or have its descriptors taken, only when it is
// the caller or one of its descendants: nothing is asked, the control these
// give is more than a signal.

// Each entry is its own name with its own width: no large-file renaming.
#undef _FILE_OFFSET_BITS

#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
// This C library's header declares its functions without C linkage; the
// stand-in below must have C linkage, so the declarations get it here.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "preload/GatewellExec.h"
#include "preload/GatewellKernel.h"
#include "preload/GatewellNext.h"
#include "preload/GatewellState.h"
#include "preload/RUXCC.h"

// Entries the system library exports without a declaration in its headers
// (the second name of fcntl, the 64-bit time forms of the 32-bit library).
extern "C" {
int __fcntl(int fd, int command, ...);
int __fcntl_time64(int fd, int command, ...);
int __ioctl_time64(int fd, unsigned long request, ...) noexcept;
}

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

// The owner `command` sets, as kill() takes a target (0: none), or false
// for a command that sets no owner.
bool NewOwner(int command, void* argument, pid_t& target) {
    switch (command) {
        case F_SETOWN:
            target = static_cast<pid_t>(reinterpret_cast<intptr_t>(argument));
            return true;
        case F_SETOWN_EX: {
            auto const* owner = static_cast<f_owner_ex const*>(argument);
            if (owner == nullptr)
                return false;  // the system refuses it
            target = owner->type == F_OWNER_PGRP ? -owner->pid : owner->pid;
            // A thread of this process is this process.
            std::string const thread = "/proc/self/task/" + std::to_string(owner->pid);
            if (owner->type == F_OWNER_TID && owner->pid > 0 && ::access(thread.c_str(), F_OK) == 0)
                target = ::getpid();
            return true;
        }
        default:
            return false;
    }
}

// The signal `fd` sends its owner (SIGIO when none was chosen).
int OwnersSignal(int fd) {
    int const chosen = ::fcntl(fd, F_GETSIG);
    return chosen > 0 ? chosen : SIGIO;
}

// The owner `fd` has now, as kill() takes a target (0: none).
pid_t CurrentOwner(int fd) {
    f_owner_ex owner{};
    if (::fcntl(fd, F_GETOWN_EX, &owner) != 0 || owner.pid <= 0)
        return 0;
    return owner.type == F_OWNER_PGRP ? -owner.pid : owner.pid;
}

// Whether an fcntl `command` may run on `fd`: a new owner is judged as a
// signal to it, a new signal as that signal to the owner set.
GW_ENTRY_BODY bool MayFcntl(int fd, int command, void* argument) {
    pid_t target = 0;
    if (NewOwner(command, argument, target))
        return target == 0 || CheckKill(target, OwnersSignal(fd));
    if (command != F_SETSIG)
        return true;
    pid_t const owner = CurrentOwner(fd);
    int const signal = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    return owner == 0 || CheckKill(owner, signal > 0 ? signal : SIGIO);
}

bool JudgedFcntl(int command, void*) {
    return command == F_SETOWN || command == F_SETOWN_EX || command == F_SETSIG;
}

// ioctl: FIOSETOWN and SIOCSPGRP set a descriptor's owner as F_SETOWN does.
bool JudgedIoctl(unsigned long request, void* argument) {
    return (request == FIOSETOWN || request == SIOCSPGRP) && argument != nullptr;
}

GW_ENTRY_BODY bool MayIoctl(int fd, unsigned long, void* argument) {
    pid_t const target = *static_cast<int const*>(argument);
    return target == 0 || CheckKill(target, OwnersSignal(fd));
}

// The body of an entry that may choose whom a descriptor signals (fcntl,
// ioctl and their other names; `caller` the entry's return address): a
// request that `judged` picks runs only when `may` lets it (a refusal is
// EPERM), every other one goes straight to the next definition.
template <class Request, class Next>
GW_ENTRY_BODY int OwnerEntry(void const* caller, Next next, char const* name, int fd,
                             Request request, void* argument, bool (*judged)(Request, void*),
                             bool (*may)(int, Request, void*)) {
    if (!judged(request, argument))
        return next(fd, request, argument);
    GW_ENTER_FROM(caller, next(fd, request, argument));
    Log(1, "Running system call %s %d %lu.\n", name, fd, static_cast<unsigned long>(request));
    if (!may(fd, request, argument)) {
        errno = EPERM;
        return -1;
    }
    return next(fd, request, argument);
}

// Whether the process `target` may be traced, read, written or have its
// descriptors taken by the caller (`entry` names the call in the trace).
GW_ENTRY_BODY bool MayReach(pid_t target, char const* entry) {
    Log(1, "Running system call %s %d.\n", entry, static_cast<int>(target));
    if (!gatewell::GetPreloadType(true))
        return false;
    if (!gatewell::IsRestrictedShellRestrictionEnabled(gatewell::ShellPreloadType()))
        return true;
    if (target > 0 && RUXCC_IsChildProcess(static_cast<int>(target)) == 1)
        return true;
    Log(1, "%d is not child process.\n", static_cast<int>(target));
    return false;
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

// fcntl, ioctl and their other names, each `name(fd, request, ...)` with
// the one argument after the request that the system library reads for
// them; the commands that choose whom the descriptor signals are judged
// (`judged`, `may`), every other one goes straight to the next definition.
#define GW_OWNER_ENTRY(name, Request, judged, may, ...)                                            \
    GW_ENTRY int name(int fd, Request request, ...) __VA_ARGS__ {                                  \
        va_list arguments;                                                                         \
        va_start(arguments, request);                                                              \
        void* const argument = va_arg(arguments, void*);                                           \
        va_end(arguments);                                                                         \
        GW_NEXT(name);                                                                             \
        return OwnerEntry(__builtin_return_address(0), next, #name, fd, request, argument, judged, \
                          may);                                                                    \
    }

GW_OWNER_ENTRY(fcntl, int, JudgedFcntl, MayFcntl)
GW_OWNER_ENTRY(fcntl64, int, JudgedFcntl, MayFcntl)
GW_OWNER_ENTRY(__fcntl, int, JudgedFcntl, MayFcntl)
GW_OWNER_ENTRY(__fcntl_time64, int, JudgedFcntl, MayFcntl)
GW_OWNER_ENTRY(ioctl, unsigned long, JudgedIoctl, MayIoctl, noexcept)
GW_OWNER_ENTRY(__ioctl_time64, unsigned long, JudgedIoctl, MayIoctl, noexcept)

// ptrace: a request that takes a new tracee (attach, seize) is judged; the
// others act on tracees taken so.
GW_ENTRY long ptrace(enum __ptrace_request request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    pid_t const pid = va_arg(arguments, pid_t);
    void* const address = va_arg(arguments, void*);
    void* const data = va_arg(arguments, void*);
    va_end(arguments);
    GW_NEXT(ptrace);
    if (request != PTRACE_ATTACH && request != PTRACE_SEIZE)
        return next(request, pid, address, data);
    GW_ENTER(next(request, pid, address, data));
    if (!MayReach(pid, "ptrace")) {
        errno = EPERM;
        return -1;
    }
    return next(request, pid, address, data);
}

#define GW_VM_ENTRY(name)                                                          \
    GW_ENTRY ssize_t name(pid_t pid, iovec const* local, unsigned long localCount, \
                          iovec const* remote, unsigned long remoteCount,          \
                          unsigned long flags) noexcept {                          \
        GW_NEXT(name);                                                             \
        GW_ENTER(next(pid, local, localCount, remote, remoteCount, flags));        \
        if (!MayReach(pid, #name)) {                                               \
            errno = EPERM;                                                         \
            return -1;                                                             \
        }                                                                          \
        return next(pid, local, localCount, remote, remoteCount, flags);           \
    }

GW_VM_ENTRY(process_vm_readv)
GW_VM_ENTRY(process_vm_writev)

GW_ENTRY int pidfd_getfd(int pidfd, int target, unsigned flags) noexcept {
    GW_NEXT(pidfd_getfd);
    GW_ENTER(next(pidfd, target, flags));
    pid_t const pid = PidOfPidfd(pidfd);
    if (pid == -1 || pid == kNotPidfd)
        return next(pidfd, target, flags);
    if (!MayReach(pid, "pidfd_getfd")) {
        errno = EPERM;
        return -1;
    }
    return next(pidfd, target, flags);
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
