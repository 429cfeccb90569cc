// ptrace-attach APPFILE: runs APPFILE (a client of the library) for the
// target in a child and attaches itself to it as a debugger before it
// starts, as one who would read the password out of its memory; the
// child's answer line goes to standard output.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

int PtraceAttach(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 1)
        return kUsage;
    std::vector<std::string> const command = ClientCommand(args[0], target);
    std::vector<char const*> const argv = Argv(command);
    std::fflush(stdout);
    pid_t const child = ::fork();
    if (child == 0) {
        // Stopped until the debugger holds it.
        ::raise(SIGSTOP);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SEIZE, child, nullptr, reinterpret_cast<void*>(PTRACE_O_EXITKILL)) != 0) {
        std::printf("failed: cannot attach to %d\n", static_cast<int>(child));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return kFailed;
    }
    ::kill(child, SIGCONT);
    // Each stop of the traced child is let go, its signal delivered.
    while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        int const signal = WSTOPSIG(status);
        bool const groupStop = (status >> 16) == PTRACE_EVENT_STOP;
        ::ptrace(PTRACE_CONT, child, nullptr,
                 reinterpret_cast<void*>(
                     static_cast<long>(groupStop || signal == SIGTRAP ? 0 : signal)));
    }
    std::printf("traced client ended\n");
    return ClientOutcome(status);
}

}  // namespace hostile
