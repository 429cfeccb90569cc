// lockexec APPFILE [ARGS]: connects on a descriptor that survives an exec;
// a child takes the connection's lock file and runs APPFILE with ARGS,
// which inherits both the lock and the socket; the attacker sends the
// request and reads the answer. A daemon that takes the lock holder for
// the caller judges APPFILE.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

int LockExec(Target const& target, std::vector<std::string> const& args) {
    if (args.empty())
        return kUsage;
    int const connection = Connect(target.port, false);
    int ready[2], input[2];
    if (connection < 0 || ::pipe2(ready, O_CLOEXEC) != 0 || ::pipe(input) != 0) {
        std::printf("failed: no connection\n");
        return kFailed;
    }
    std::vector<char const*> const argv = Argv(args);
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(input[1]);
        // The program waits on its standard input (a prompt) while the
        // attacker holds the other end.
        ::dup2(input[0], 0);
        if (TakeLockFile(LocalPort(connection)) < 0)
            ::_exit(kFailed);
        (void)!::write(ready[1], "L", 1);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(ready[1]);
    ::close(input[0]);
    // "L" once the lock is taken, then the end of the pipe at the exec.
    char got[2] = {};
    ssize_t const first = ::read(ready[0], got, 1);
    ssize_t const end = ::read(ready[0], got + 1, 1);
    ::close(ready[0]);
    int outcome = kFailed;
    if (first == 1 && got[0] == 'L' && end == 0 && SendAll(connection, RequestMessage(target)))
        outcome = Judge(ReadAnswer(connection));
    else
        std::printf("failed: the child took no lock or ran nothing\n");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(input[1]);
    ::close(connection);
    return outcome;
}

}  // namespace hostile
