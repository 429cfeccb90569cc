#pragma once
// The start decision of the command guard and the environment of the
// started program.
//
// A start (exec, fexecve, execveat, spawn, system, popen) is refused when
// PRELOAD_TYPE is missing (RUXPL002E), under the no-exec bit (RUXPL001E),
// for a missing program (ENOENT), and, under the restricted-shell bit, for a
// program the loader would start without the guard (an ELF file without an
// interpreter, or whose interpreter is not one of the system's loaders, only
// root's to change; a set-id program or one with file capabilities; a script
// whose interpreter is one) or one the command-execution service does not
// allow. A program that is to run guarded
// is refused when no guard is installed for its word size at the fixed
// path (it would run without one). The service's answer holds the
// started program's rules; they go only into that program's environment,
// never into this process's own rules, and an answer that is refused or
// lacks a rule changes nothing.
//
// The started program's environment is StartedEnvironment's
// (preload/Rules/GatewellEnvironment.h) with what this process knows.
//
// Errors are errno values (posix_spawn style results); messages follow the
// error report convention (GatewellState.h).

#include <cerrno>
#include <string>
#include <vector>

#include "preload/Rules/GatewellEnvironment.h"

namespace gatewell {

// Asks the command-execution service whether `command` may run with the
// arguments after argv[0] (and the name/value pairs of `extraInfo`, a
// null-ended list, in the question's information map). True only for an
// approval that carries every rule, then in `rules`.
bool IsCommandAllowed(char const* command, char* const* argv, bool resolvePath,
                      char const* const* extraInfo, CommandRules& rules);

// The environment for a program started under `rules`, from `env` (null:
// this process's environment).
std::vector<std::string> PrepareEnvironmentforExec(char* const* env, CommandRules const& rules);

// A program about to start, as the kernel will run it, judged through its
// descriptors so that the file judged is the file that runs: `fd` (O_PATH,
// close-on-exec) is the ELF file that runs (for a script, its interpreter's,
// followed as the kernel follows them), `front` what replaces argv[0] for a
// script (interpreters, their arguments, the script as named), `path` the
// canonical path of the file that was named (what the service is asked
// about). Owns its descriptors.
class Program {
public:
    Program() = default;
    ~Program();
    Program(Program const&) = delete;
    Program& operator=(Program const&) = delete;

    void Own(int descriptor);
    // The arguments the program gets for the caller's `argv`.
    std::vector<std::string> Arguments(char* const* argv) const;
    // A path that leads to `fd` when a spawn opens it: the file's name in a
    // folder only root can change (its command name stays), else the
    // descriptor's own /proc path. Every descriptor of the program lies at
    // or above `floor` from then on (a spawn's file actions name the ones
    // below).
    std::string SpawnPath(int floor);
    // The descriptors the program holds.
    std::vector<int> const& Held() const { return m_owned; }

    int fd = -1;
    std::string path;
    std::vector<std::string> front;
    int error = EACCES;  // 0 for an ELF file; ENOEXEC for neither ELF nor script
    int elfClass = 0;
    bool interpreter = false;       // the ELF file names one of the system's loaders
    bool raisesPrivileges = false;  // set-id, or file capabilities

private:
    std::vector<int> m_owned;
};

// The start decision for the program that `path` names relative to `dirfd`
// (flags AT_EMPTY_PATH, AT_SYMLINK_NOFOLLOW as execveat takes them; a script
// names itself to its interpreter as `asGiven`): 0 with `program` opened
// and the rules it runs under, else the errno of the refusal. Under the
// restricted-shell bit a set-id program or one with file capabilities is
// refused (the loader would drop the guard from it).
int DecideStart(int dirfd, char const* path, int flags, std::string const& asGiven,
                char* const* argv, Program& program, CommandRules& rules);

// Pointers to the texts of `entries`, null-ended (valid while `entries`).
std::vector<char*> EnvironmentPointers(std::vector<std::string>& entries);

}  // namespace gatewell
