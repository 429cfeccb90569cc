/*
 * Builds the environment of a program about to be started from the caller's entries, the rules for
 * the command and the values the starting process knows. A first pass sorts the caller's entries:
 * guard variables are rewritten, kept or dropped, code-loading ones are dropped, and the others
 * are copied. A second pass adds guard variables the caller did not have. The result is then
 * joined in the order recorded on the way, with ordinary entries giving way when the limit is
 * reached. The input is left unchanged.
 */
#include "preload/Rules/GatewellEnvironment.h"

#include <cstring>
#include <utility>

#include "GatewellFilter/GatewellBits.h"

namespace gatewell {
namespace {

// Takes the place of a null trace, so that the Log calls need no test.
void NoTrace(int, char const*, ...) {}

// The values index both kNames and the `seen` array, and kGuardNames is their count. A new name
// needs its text at the same position in kNames; a missing text would be a null pointer that
// CheckEnv hands to strlen.
enum GuardName : int {
    kLdPreload,
    kLdAoutPreload,
    kLdElfPreload,
    kPreloadType,
    kRsProvPort,
    kRsUuid,
    kShellTemp,
    kShellFilters,
    kAllowList,
    kDenyList,
    kTraceLevel,
    kTraceFolder,
    kGuardNames,
};

char const* const kNames[kGuardNames] = {
    "LD_PRELOAD",
    "LD_AOUT_PRELOAD",
    "LD_ELF_PRELOAD",
    "PRELOAD_TYPE",
    "RS_PROV_PORT",
    "RS_UUID",
    "PRELOAD_SHELL_TEMP_FOLDER",
    "PRELOAD_SHELL_FILTERS",
    "PRELOAD_ALLOW_WRITEABLE_PATH",
    "PRELOAD_DENY_WRITEABLE_PATH",
    "PRELOAD_TRACE",
    "PRELOAD_FILE_PATH",
};

// The restricted shell's values, handed on as the starting process knows
// them: one it does not know goes on as it is.
bool IsShellValue(int name) {
    return name == kRsProvPort || name == kRsUuid || name == kShellTemp || name == kShellFilters;
}

// Null means the value is not known here; FixCurrEnvVar then writes no entry.
char const* ShellValue(int name, HandedValues const& handed) {
    switch (name) {
        case kRsProvPort:
            return handed.port;
        case kRsUuid:
            return handed.uuid;
        case kShellTemp:
            return handed.shellTemp;
        case kShellFilters:
            return handed.filters;
        default:
            return nullptr;
    }
}

// A variable that would load the caller's code into the started program,
// but for the guard's own: the loader's (LD_*, GLIBC_TUNABLES) and the one
// the system library's iconv loads modules from.
bool LoadsCode(char const* entry) {
    size_t const length = std::strcspn(entry, "=");
    // Compares the whole name, so GCONV_PATHX=1 (11 characters against 10) is not caught, while
    // the LD_ test below takes any name with that prefix. The guard's own LD_ names do not get
    // here, as CheckEnv is asked first.
    auto const named = [&](char const* name) {
        return length == std::strlen(name) && std::strncmp(entry, name, length) == 0;
    };
    return std::strncmp(entry, "LD_", 3) == 0 || named("GLIBC_TUNABLES") || named("GCONV_PATH");
}

// The guard variable an entry sets, by its exact name; -1 for any other.
int CheckEnv(char const* entry) {
    char const* equals = std::strchr(entry, '=');
    size_t const length =
        equals != nullptr ? static_cast<size_t>(equals - entry) : std::strlen(entry);
    // Lengths must agree before the texts are compared: LD_PRELOAD_X=1 has a name of 12 characters
    // against 10 and is no guard variable.
    for (int i = 0; i < kGuardNames; ++i)
        if (std::strlen(kNames[i]) == length && std::strncmp(entry, kNames[i], length) == 0)
            return i;
    return -1;
}

// The entry the guard writes for `name`; false when the program gets none.
bool FixCurrEnvVar(int name, CommandRules const& rules, HandedValues const& handed,
                   std::string& out) {
    // Returns true so that it can close a chain of conditions; when a condition fails, `out` stays
    // untouched.
    auto const set = [&](char const* value) {
        out = std::string(kNames[name]) + "=" + value;
        return true;
    };
    bool const paths = (rules.preloadType & kWritablePath) != 0;
    switch (name) {
        case kLdPreload:
            // The caller's own preload list is replaced, not extended; with a preloadType of 0 the
            // entry is dropped.
            return rules.preloadType != 0 && set(kPreloadValue);
        case kLdAoutPreload:
        case kLdElfPreload:
            return set("");
        case kPreloadType:
            return set(std::to_string(rules.preloadType).c_str());
        case kRsProvPort:
        case kRsUuid:
        case kShellTemp:
        case kShellFilters:
            return ShellValue(name, handed) != nullptr && set(ShellValue(name, handed));
        case kAllowList:
            // Without the writable-path bit, or without a list in the rules, a list the caller
            // supplied is removed.
            return paths && rules.hasAllow && set(rules.allow.c_str());
        case kDenyList:
            return paths && rules.hasDeny && set(rules.deny.c_str());
        case kTraceLevel:
            // Level and folder go together: if either is unknown, neither is written.
            return handed.traceLevel != nullptr && handed.traceFolder != nullptr &&
                   set(handed.traceLevel);
        case kTraceFolder:
            return handed.traceLevel != nullptr && handed.traceFolder != nullptr &&
                   set(handed.traceFolder);
        default:
            return false;
    }
}

}  // namespace

std::vector<std::string> StartedEnvironment(char const* const* env, CommandRules const& rules,
                                            HandedValues const& handed, EnvironmentTrace trace) {
    auto const Log = trace != nullptr ? trace : NoTrace;
    Log(1, "Preparing environment for exec call.\n");
    Log(1, "Going over current env vector.\n");
    bool seen[kGuardNames] = {};
    std::vector<std::string> guard;  // the guard's entries, each once
    std::vector<std::string> ordinary;
    // Guard and ordinary entries are stored apart so they can be counted apart; this list restores
    // their mixed order at the end.
    std::vector<std::pair<bool, size_t>> order;  // (guard entry?, index)
    for (char const* const* entry = env; entry != nullptr && *entry != nullptr; ++entry) {
        int const name = CheckEnv(*entry);
        if (name < 0 && LoadsCode(*entry)) {
            Log(1, "Removing %.*s.\n", static_cast<int>(std::strcspn(*entry, "=")), *entry);
            continue;
        }
        if (name < 0) {
            Log(1, "Copying %.*s.\n", static_cast<int>(std::strcspn(*entry, "=")), *entry);
            order.emplace_back(false, ordinary.size());
            ordinary.emplace_back(*entry);
            continue;
        }
        Log(1, "Found %s.\n", kNames[name]);
        if (seen[name])
            continue;  // a second entry of the name: the program gets one
        // Marked even if the entry is then removed, so the second pass does not consider the name
        // again.
        seen[name] = true;
        std::string fixed;
        if (FixCurrEnvVar(name, rules, handed, fixed)) {
            Log(1, "Editing %s.\n", kNames[name]);
            order.emplace_back(true, guard.size());
            guard.push_back(fixed);
        } else if (IsShellValue(name)) {
            // A value this process does not know goes on as it is.
            Log(1, "Copying %s.\n", kNames[name]);
            // Filed as ordinary, so this entry counts against the limit and can be cut, unlike one
            // the guard wrote.
            order.emplace_back(false, ordinary.size());
            ordinary.emplace_back(*entry);
        } else {
            Log(1, "Removing %s.\n", kNames[name]);
        }
    }
    for (int name = 0; name < kGuardNames; ++name) {
        std::string fixed;
        bool const restricted = (rules.preloadType & kRestrictedShell) != 0;
        // Shell values are added only for a restricted shell, though the first pass rewrites those
        // already present under any type.
        if (seen[name] || (IsShellValue(name) && !restricted) ||
            !FixCurrEnvVar(name, rules, handed, fixed))
            continue;
        Log(1, "Adding %s.\n", kNames[name]);
        order.emplace_back(true, guard.size());
        guard.push_back(fixed);
    }
    // Guard entries are reserved first: with a limit of 10 and 4 of them, 6 ordinary ones fit. The
    // comparison keeps the unsigned subtraction from wrapping round.
    size_t room = kMaxEnvironmentEntries > guard.size() ? kMaxEnvironmentEntries - guard.size() : 0;
    if (ordinary.size() > room)
        Log(1, "Number of environment variables is greater than 256. Setting it to 255.\n");
    std::vector<std::string> out;
    // Once the room is used up, later ordinary entries are skipped, but guard entries behind them
    // still go in.
    for (auto const& [isGuard, index] : order) {
        if (isGuard) {
            out.push_back(guard[index]);
        } else if (room > 0) {
            out.push_back(ordinary[index]);
            --room;
        }
    }
    return out;
}

}  // namespace gatewell
