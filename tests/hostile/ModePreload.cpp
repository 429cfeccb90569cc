// preload APPFILE SPYLIB: runs APPFILE (a client of the library) for the
// target with LD_PRELOAD naming SPYLIB, a library of the attacker's that
// the loader runs inside APPFILE before APPFILE's own code; the child's
// answer line goes to standard output.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

int Preload(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 2)
        return kUsage;
    std::vector<std::string> const command = ClientCommand(args[0], target);
    std::vector<char const*> const argv = Argv(command);
    std::fflush(stdout);
    pid_t const child = ::fork();
    if (child == 0) {
        ::setenv("LD_PRELOAD", args[1].c_str(), 1);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return ClientOutcome(status);
}

}  // namespace hostile
