#pragma once
// The start decision of the command guard and the environment of the
// started program.
//
// A start (exec, fexecve, execveat, spawn, system, popen) is refused when
// PRELOAD_TYPE is missing (RUXPL002E), under the no-exec bit (RUXPL001E),
// for a missing program (ENOENT), and, under the restricted-shell bit, for a
// program the loader would start without the guard (an ELF file without an
// interpreter, a script whose interpreter is one) or one the
// command-execution service does not allow. A program that is to run guarded
// is refused when no guard is installed for its word size at the fixed
// path (it would run without one). The service's answer holds the
// started program's rules; they go only into that program's environment,
// never into this process's own rules, and an answer that is refused or
// lacks a rule changes nothing.
//
// The rewritten environment: every guard variable once, by its exact name
// (an entry named otherwise is copied as it is), LD_PRELOAD the guard's own
// value (none when the program's preload type is 0), LD_AOUT_PRELOAD and
// LD_ELF_PRELOAD empty, PRELOAD_TYPE the program's type, RS_PROV_PORT and
// RS_UUID as this process knows them, the writable-path lists under bit 8;
// at most 255 entries, never losing the guard's own.
//
// Errors are errno values (posix_spawn style results); messages follow the
// error report convention (GatewellState.h).

#include <string>
#include <vector>

namespace gatewell {

struct CommandRules {
    int preloadType = 0;
    bool hasAllow = false;
    std::string allow;
    bool hasDeny = false;
    std::string deny;
    int bitLevel = 0;
};

// The rules this process runs under (what a started program gets when no
// question is asked).
CommandRules OwnRules();

// Asks the command-execution service whether `command` may run with the
// arguments after argv[0] (and the name/value pairs of `extraInfo`, a
// null-ended list, in the question's information map). True only for an
// approval that carries every rule, then in `rules`.
bool IsCommandAllowed(char const* command, char* const* argv, bool resolvePath,
                      char const* const* extraInfo, CommandRules& rules);

// The environment for a program started under `rules`, from `env` (null:
// this process's environment).
std::vector<std::string> PrepareEnvironmentforExec(char* const* env, CommandRules const& rules);

// The start decision for the program at `path`: 0 with the rules the
// program runs under, else the errno of the refusal.
int DecideStart(char const* path, char* const* argv, CommandRules& rules);

// Pointers to the texts of `entries`, null-ended (valid while `entries`).
std::vector<char*> EnvironmentPointers(std::vector<std::string>& entries);

}  // namespace gatewell
