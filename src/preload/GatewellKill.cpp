// The guard's stand-ins for kill and killpg, and the library's load hook.
//
// In a restricted shell a process signals itself and its descendants
// freely; any other target (another process, a process group with a member
// that is not a descendant, every process) is the command "kill", which the
// command-execution service must allow. The question names the target and
// the signal (DAXSU_KILL_PID, DAXSU_KILL_SIGNAL); an approval's rules are
// not taken: no program starts.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "preload/GatewellExec.h"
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

}  // namespace

extern "C" {

GW_ENTRY int kill(pid_t pid, int signal) noexcept {
    GW_NEXT(kill);
    GW_ENTER(next(pid, signal));
    Log(1, "Running system call kill %d.\n", static_cast<int>(pid));
    if (!CheckKill(pid, signal)) {
        errno = EPERM;
        return -1;
    }
    Log(1, "Before executing org_kill %d.\n", static_cast<int>(pid));
    return next(pid, signal);
}

GW_ENTRY int killpg(pid_t group, int signal) noexcept {
    GW_NEXT(killpg);
    GW_ENTER(next(group, signal));
    Log(1, "Running system call killpg %d.\n", static_cast<int>(group));
    // killpg(0) is the caller's group, as kill(0); a negative group is
    // refused by the system library.
    if (group >= 0 && !CheckKill(group == 0 ? 0 : -group, signal)) {
        errno = EPERM;
        return -1;
    }
    Log(1, "Before executing org_killpg %d.\n", static_cast<int>(group));
    return next(group, signal);
}

// Reads the rules when the library is loaded and turns the entries on. The
// rules depend on none of the library's static objects (plain storage and
// the system library only); the checks that use them run from the
// program's own calls, after every constructor.
__attribute__((visibility("default"), constructor)) void __init__() {
    gatewell::EnsureState();
    gatewell::g_loaded = true;
}

}  // extern "C"
