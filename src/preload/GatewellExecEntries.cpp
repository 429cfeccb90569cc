// The guard's stand-ins for every way of starting a program: the exec
// family, fexecve, execveat, the two spawn entries (with their file
// actions, GatewellSpawnActions.h), system and popen (whose system-library
// forms start the shell by an internal path no entry sees, so they are built
// here on the guarded spawn; _IO_popen, popen's second name, too), pclose
// for the streams popen made here, and wordexp, whose command substitution
// the system library also starts by an internal path, with the process's
// environment as it stands: under any rule it runs no command.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wordexp.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "preload/GatewellExec.h"
#include "preload/GatewellKernel.h"
#include "preload/GatewellNext.h"
#include "preload/GatewellSpawnActions.h"
#include "preload/GatewellState.h"
#include "preload/RUXCC.h"

extern char** environ;
extern "C" FILE* _IO_popen(char const* command, char const* mode);

namespace {

using gatewell::CommandRules;
using gatewell::Log;

// The decision for a start of the program that `path` names relative to
// `dirfd` (as execveat takes them), then `prepare(program)` on the calling
// thread, then `start(program, arguments, environment)` with the program's
// descriptor, its arguments and its environment, where the kernel's rules
// are laid; a refusal sets errno and gives -1 (the exec forms) or the
// error number (the spawn forms, `spawnResult`). What a start changes in
// the process's descriptors is made by `prepare`: the kernel's rules are
// laid on a thread whose descriptor table is its own from then on.
template <class Prepare, class Start>
int Started(int dirfd, char const* path, int flags, std::string const& asGiven, char* const* argv,
            char* const* envp, bool spawnResult, Prepare&& prepare, Start&& start) {
    CommandRules rules;
    gatewell::Program program;
    int refused = gatewell::DecideStart(dirfd, path, flags, asGiven, argv, program, rules);
    if (refused == 0)
        refused = prepare(program);
    if (refused != 0) {
        errno = refused;
        return spawnResult ? refused : -1;
    }
    std::vector<std::string> env = gatewell::PrepareEnvironmentforExec(envp, rules);
    std::vector<char*> envPointers = gatewell::EnvironmentPointers(env);
    std::vector<std::string> arguments = program.Arguments(argv);
    std::vector<char*> argPointers = gatewell::EnvironmentPointers(arguments);
    auto run = [&] { return start(program, argPointers.data(), envPointers.data()); };
    return gatewell::StartUnderKernelRules(rules, spawnResult, run);
}

// The exec forms, whose program starts from the thread that lays.
template <class Start>
int Started(int dirfd, char const* path, int flags, std::string const& asGiven, char* const* argv,
            char* const* envp, Start&& start) {
    return Started(
        dirfd, path, flags, asGiven, argv, envp, false, [](gatewell::Program&) { return 0; },
        std::forward<Start>(start));
}

// The exec forms start the descriptor judged.
int ExecProgram(gatewell::Program& program, char* const* argv, char* const* env) {
    static auto const next = reinterpret_cast<decltype(&::execveat)>(dlsym(RTLD_NEXT, "execveat"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    // The program starts with the signal mask its caller has.
    gatewell::CallerSignals const starts;
    return next(program.fd, "", argv, env, AT_EMPTY_PATH);
}

// A script named to its interpreter through a descriptor that closes on
// exec could not be read by it: the kernel refuses such a start (ENOENT).
bool ScriptUnreachable(gatewell::Program const& program, int fd) {
    if (program.front.empty() || (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
        return false;
    errno = ENOENT;
    return true;
}

int CheckedExecve(char const* path, char* const* argv, char* const* envp) {
    return Started(AT_FDCWD, path, 0, path != nullptr ? path : "", argv, envp,
                   [&](gatewell::Program& program, char* const* args, char* const* env) {
                       Log(1, "Before executing org_execve %s.\n", path);
                       return ExecProgram(program, args, env);
                   });
}

// The full path of `file` as PATH finds it, or null (ENOENT).
char* FindCommandPath(char const* file) {
    char* found = file != nullptr ? RUXCC_FindPathOf(file) : nullptr;
    if (found == nullptr)
        errno = ENOENT;
    return found;
}

int CheckedExecvpe(char const* file, char* const* argv, char* const* envp) {
    char* found = FindCommandPath(file);
    if (found == nullptr)
        return -1;
    int const result = CheckedExecve(found, argv, envp);
    int const saved = errno;
    RUXCC_ReleaseString(&found);
    errno = saved;
    return result;
}

// A spawn: its file actions judged (GatewellSpawnActions.h), unless the
// start is refused anyway, then the start decision.
int CheckedSpawn(pid_t* pid, char const* path, posix_spawn_file_actions_t const* actions,
                 posix_spawnattr_t const* attr, char* const* argv, char* const* envp) {
    static auto const next =
        reinterpret_cast<decltype(&::posix_spawn)>(dlsym(RTLD_NEXT, "posix_spawn"));
    if (next == nullptr)
        return ENOSYS;
    gatewell::SpawnActions judged(actions);
    bool const mayStart =
        gatewell::GetPreloadType(false) && !gatewell::IsNoExecRestrictionEnabled();
    if (int const refused = mayStart ? judged.Prepare() : 0; refused != 0) {
        errno = refused;
        return refused;
    }
    std::string reached;
    posix_spawn_file_actions_t const* list = nullptr;
    return Started(
        AT_FDCWD, path, 0, path != nullptr ? path : "", argv, envp, true,
        [&](gatewell::Program& program) {
            reached = program.SpawnPath(judged.Floor());
            return judged.List(program.Held(), list);
        },
        [&](gatewell::Program&, char* const* args, char* const* env) {
            Log(1, "Before executing org_posix_spawn %s.\n", path);
            gatewell::CallerSignals const starts;
            return next(pid, reached.c_str(), list, attr, args, env);
        });
}

// How the kernel names the program that execveat starts to a script's
// interpreter.
std::string ScriptName(int dirfd, char const* path, int flags) {
    if (path == nullptr)
        return "";
    if (path[0] == '/' || dirfd == AT_FDCWD)
        return path;
    std::string const folder = "/dev/fd/" + std::to_string(dirfd);
    return *path == '\0' && (flags & AT_EMPTY_PATH) != 0 ? folder : folder + "/" + path;
}

// The list forms' arguments up to and including the terminating null.
std::vector<char*> CollectArguments(char const* first, va_list& args) {
    std::vector<char*> list{const_cast<char*>(first)};
    while (list.back() != nullptr)
        list.push_back(va_arg(args, char*));
    return list;
}

// The streams popen made here, with the process each one reads or feeds.
std::mutex g_streamsLock;
std::vector<std::pair<FILE*, pid_t>> g_streams;

}  // namespace

extern "C" {

GW_ENTRY int execve(char const* path, char* const argv[], char* const envp[]) noexcept {
    GW_NEXT(execve);
    GW_ENTER(next(path, argv, envp));
    Log(1, "Running system call execve %s.\n", path);
    return CheckedExecve(path, argv, envp);
}

GW_ENTRY int execv(char const* path, char* const argv[]) noexcept {
    GW_NEXT(execv);
    GW_ENTER(next(path, argv));
    Log(1, "Running system call execv.\n");
    return CheckedExecve(path, argv, environ);
}

GW_ENTRY int execle(char const* path, char const* arg, ...) noexcept {
    va_list args;
    va_start(args, arg);
    std::vector<char*> argv = CollectArguments(arg, args);
    char* const* envp = va_arg(args, char* const*);
    va_end(args);
    GW_NEXT(execve);
    GW_ENTER(next(path, argv.data(), envp));
    Log(1, "Running system call execle.\n");
    return CheckedExecve(path, argv.data(), envp);
}

GW_ENTRY int execl(char const* path, char const* arg, ...) noexcept {
    va_list args;
    va_start(args, arg);
    std::vector<char*> argv = CollectArguments(arg, args);
    va_end(args);
    GW_NEXT(execve);
    GW_ENTER(next(path, argv.data(), environ));
    Log(1, "Running system call execl.\n");
    return CheckedExecve(path, argv.data(), environ);
}

GW_ENTRY int execvp(char const* file, char* const argv[]) noexcept {
    GW_NEXT(execvp);
    GW_ENTER(next(file, argv));
    Log(1, "Running system call execvp %s.\n", file);
    return CheckedExecvpe(file, argv, environ);
}

GW_ENTRY int execlp(char const* file, char const* arg, ...) noexcept {
    va_list args;
    va_start(args, arg);
    std::vector<char*> argv = CollectArguments(arg, args);
    va_end(args);
    GW_NEXT(execvp);
    GW_ENTER(next(file, argv.data()));
    Log(1, "Running system call execlp.\n");
    return CheckedExecvpe(file, argv.data(), environ);
}

GW_ENTRY int execvpe(char const* file, char* const argv[], char* const envp[]) noexcept {
    GW_NEXT(execvpe);
    GW_ENTER(next(file, argv, envp));
    Log(1, "Running system call execvpe %s.\n", file);
    return CheckedExecvpe(file, argv, envp);
}

GW_ENTRY int fexecve(int fd, char* const argv[], char* const envp[]) noexcept {
    GW_NEXT(fexecve);
    GW_ENTER(next(fd, argv, envp));
    Log(1, "Running system call fexecve %d.\n", fd);
    return Started(fd, "", AT_EMPTY_PATH, "/dev/fd/" + std::to_string(fd), argv, envp,
                   [&](gatewell::Program& program, char* const* args, char* const* env) {
                       Log(1, "Before executing org_fexecve %d.\n", fd);
                       if (ScriptUnreachable(program, fd))
                           return -1;
                       return ExecProgram(program, args, env);
                   });
}

GW_ENTRY int execveat(int dirfd, char const* path, char* const argv[], char* const envp[],
                      int flags) noexcept {
    GW_NEXT(execveat);
    GW_ENTER(next(dirfd, path, argv, envp, flags));
    Log(1, "Running system call execveat %d.\n", dirfd);
    std::string const given = ScriptName(dirfd, path, flags);
    return Started(dirfd, path, flags, given, argv, envp,
                   [&](gatewell::Program& program, char* const* args, char* const* env) {
                       Log(1, "Before executing org_execveat %s.\n", program.path.c_str());
                       if (given.rfind("/dev/fd/", 0) == 0 && ScriptUnreachable(program, dirfd))
                           return -1;
                       return ExecProgram(program, args, env);
                   });
}

GW_ENTRY int posix_spawn(pid_t* pid, char const* path, posix_spawn_file_actions_t const* actions,
                         posix_spawnattr_t const* attr, char* const argv[], char* const envp[]) {
    GW_NEXT(posix_spawn);
    GW_ENTER(next(pid, path, actions, attr, argv, envp));
    Log(1, "Running system call posix_spawn.\n");
    return CheckedSpawn(pid, path, actions, attr, argv, envp);
}

GW_ENTRY int posix_spawnp(pid_t* pid, char const* file, posix_spawn_file_actions_t const* actions,
                          posix_spawnattr_t const* attr, char* const argv[], char* const envp[]) {
    GW_NEXT(posix_spawnp);
    GW_ENTER(next(pid, file, actions, attr, argv, envp));
    Log(1, "Running system call posix_spawnp.\n");
    char* found = FindCommandPath(file);
    if (found == nullptr)
        return ENOENT;
    int const result = CheckedSpawn(pid, found, actions, attr, argv, envp);
    RUXCC_ReleaseString(&found);
    errno = result;
    return result;
}

GW_ENTRY int system(char const* command) {
    GW_NEXT(system);
    GW_ENTER(next(command));
    Log(1, "Running system call system.\n");
    if (command == nullptr)
        return next(command);  // only asks whether a shell exists
    // The signal mask and actions below are the caller's, and the wait for
    // the shell may be long: signals reach the caller throughout.
    gatewell::CallerSignals const waits;
    // As the system library does: the caller ignores SIGINT and SIGQUIT and
    // blocks SIGCHLD while the shell runs; the shell gets them back.
    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    sigset_t chld, oldMask;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &oldMask);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (oldInt.sa_handler != SIG_IGN)
        sigaddset(&defaults, SIGINT);
    if (oldQuit.sa_handler != SIG_IGN)
        sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &oldMask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command),
                    nullptr};
    pid_t pid = -1;
    int status = 0;
    int const refused = CheckedSpawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
    if (refused != 0) {
        status = W_EXITCODE(127, 0);
    } else {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawnattr_destroy(&attr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    if (refused != 0)
        errno = refused;
    return status;
}

}  // extern "C"

namespace {

// popen's body, for either of its names (`caller` the entry's return
// address).
GW_ENTRY_BODY FILE* OpenedCommand(char const* command, char const* mode, void const* caller) {
    static auto const next = reinterpret_cast<decltype(&::popen)>(dlsym(RTLD_NEXT, "popen"));
    if (next == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    GW_ENTER_FROM(caller, next(command, mode));
    Log(1, "Running system call popen.\n");
    if (command == nullptr || mode == nullptr || (mode[0] != 'r' && mode[0] != 'w')) {
        errno = EINVAL;
        return nullptr;
    }
    bool const reading = mode[0] == 'r';
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0)
        return nullptr;
    int const mine = reading ? ends[0] : ends[1];
    int const theirs = reading ? ends[1] : ends[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, reading ? STDOUT_FILENO : STDIN_FILENO);
    {
        // The shell does not inherit the streams of earlier popen calls.
        std::lock_guard<std::mutex> lock(g_streamsLock);
        for (auto const& [stream, pid] : g_streams)
            posix_spawn_file_actions_addclose(&actions, fileno(stream));
    }
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command),
                    nullptr};
    pid_t pid = -1;
    int const refused = CheckedSpawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    FILE* stream = refused == 0 ? fdopen(mine, reading ? "r" : "w") : nullptr;
    if (stream == nullptr) {
        ::close(mine);
        if (refused == 0) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        errno = refused != 0 ? refused : errno;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_streamsLock);
    g_streams.emplace_back(stream, pid);
    return stream;
}

}  // namespace

extern "C" {

GW_ENTRY FILE* popen(char const* command, char const* mode) {
    return OpenedCommand(command, mode, __builtin_return_address(0));
}

// The system library's second name of popen.
GW_ENTRY FILE* _IO_popen(char const* command, char const* mode) {
    return OpenedCommand(command, mode, __builtin_return_address(0));
}

GW_ENTRY int wordexp(char const* words, wordexp_t* result, int flags) {
    GW_NEXT(wordexp);
    GW_ENTER(next(words, result, flags));
    Log(1, "Running system call wordexp.\n");
    if (gatewell::GetPreloadType(false) && gatewell::ShellPreloadType() == 0)
        return next(words, result, flags);
    int const expanded = next(words, result, flags | WRDE_NOCMD);
    if (expanded == WRDE_CMDSUB && (flags & WRDE_NOCMD) == 0) {
        if (gatewell::IsNoExecRestrictionEnabled())
            gatewell::Report(gatewell::kMsgNoExec);
        else
            Log(1, "A command substitution of wordexp is not run.\n");
    }
    return expanded;
}

GW_ENTRY int pclose(FILE* stream) {
    GW_NEXT(pclose);
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        for (auto it = g_streams.begin(); it != g_streams.end(); ++it) {
            if (it->first == stream) {
                pid = it->second;
                g_streams.erase(it);
                break;
            }
        }
    }
    if (pid < 0)
        return next(stream);
    fclose(stream);
    int status = 0;
    pid_t waited = -1;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited < 0 ? -1 : status;
}

}  // extern "C"
