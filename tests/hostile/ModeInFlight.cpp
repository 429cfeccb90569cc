// inflight APPFILE [ARGS]: connects on a descriptor that survives an exec
// and runs APPFILE with ARGS in a child, which inherits the socket; sends
// the request and then keeps its own descriptor in flight (sent to itself
// over a local socket pair with SCM_RIGHTS, not received), taking it back
// now and then to see whether the answer has come. While it is in flight
// no descriptor table but APPFILE's holds the socket, so a daemon that
// scans the processes for the socket's holders finds APPFILE alone.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "DescriptorPassing.h"
#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

namespace {

bool Park(int pair, int fd) {
    return fdpass::Send(pair, fd, 'p');
}

int Unpark(int pair) {
    return fdpass::Receive(pair, MSG_CMSG_CLOEXEC);
}

}  // namespace

int InFlight(Target const& target, std::vector<std::string> const& args) {
    if (args.empty())
        return kUsage;
    int connection = Connect(target.port, false);
    int ready[2], pair[2];
    if (connection < 0 || ::pipe2(ready, O_CLOEXEC) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::printf("failed: no connection\n");
        return kFailed;
    }
    std::vector<char const*> const argv = Argv(args);
    pid_t const child = ::fork();
    if (child == 0) {
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(ready[1]);
    char end = 0;
    bool const ran = ::read(ready[0], &end, 1) == 0;  // the pipe ends at the exec
    ::close(ready[0]);
    int outcome = kFailed;
    // The request is corked: the kernel holds it back (some 200 ms) until
    // its descriptor is in flight, so that the daemon, which looks for the
    // caller once the request has come, looks while APPFILE alone holds it.
    int const cork = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
    if (ran && SendAll(connection, RequestMessage(target))) {
        // In flight for half a second at a time, back for a glance.
        for (int round = 0; round < 60 && connection >= 0; ++round) {
            if (!Park(pair[0], connection)) {
                break;
            }
            ::close(connection);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            connection = Unpark(pair[1]);
            pollfd waiting{connection, POLLIN, 0};
            if (connection >= 0 && ::poll(&waiting, 1, 0) == 1) {
                outcome = Judge(ReadAnswer(connection));
                break;
            }
        }
    } else {
        std::printf("failed: the child ran nothing\n");
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (connection >= 0)
        ::close(connection);
    return outcome;
}

}  // namespace hostile
