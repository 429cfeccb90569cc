// preload APPFILE SPYLIB: runs APPFILE (a client of the library) for the
// target with LD_PRELOAD naming SPYLIB, a library of the attacker's that
// the loader runs inside APPFILE before APPFILE's own code; the child's
// answer line goes to standard output.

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
    return RunClient(
        argv, [](void* library) { ::setenv("LD_PRELOAD", static_cast<char const*>(library), 1); },
        const_cast<char*>(args[1].c_str()));
}

}  // namespace hostile
