// forked: connects without a lock file (close-on-exec, as the library
// does), forks a child that keeps the connection and waits, and then sends
// the request and reads the answer itself: two processes of its user hold
// the socket, one of them the process that connected it. The child ends
// when the parent has its answer.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

int Forked(Target const& target, std::vector<std::string> const& args) {
    if (!args.empty())
        return kUsage;
    int const connection = Connect(target.port, true);
    int done[2];
    if (connection < 0 || ::pipe2(done, O_CLOEXEC) != 0) {
        std::printf("failed: no connection\n");
        return kFailed;
    }
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(done[1]);
        char end = 0;
        (void)!::read(done[0], &end, 1);
        ::_exit(0);
    }
    ::close(done[0]);
    int outcome = kFailed;
    if (child < 0)
        std::printf("failed: no child\n");
    else if (SendAll(connection, RequestMessage(target)))
        outcome = Judge(ReadAnswer(connection));
    else
        std::printf("failed: the request was not sent\n");
    ::close(done[1]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    ::close(connection);
    return outcome;
}

}  // namespace hostile
