// ask: one request of the target as a plain client sends it: the lock file
// of its local port taken, the request sent, the answer read and judged.
// An answer of any kind (a password or a refusal) shows that the daemon
// served the connection; kFailed, that it closed it unanswered.
// "ask polled": no lock file, and the request held back by the socket
// (TCP_CORK: the kernel sends it some 200 ms later, by itself) while the
// client already waits in poll for its answer, so that the daemon meets a
// client in poll whenever it looks at it for that request.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

int Ask(Target const& target, std::vector<std::string> const& args) {
    bool const polled = args.size() == 1 && args[0] == "polled";
    if (!args.empty() && !polled)
        return kUsage;
    int const connection = Connect(target.port, true);
    if (connection < 0) {
        std::printf("failed: no connection\n");
        return kFailed;
    }
    int const corked = 1;
    if (polled && ::setsockopt(connection, IPPROTO_TCP, TCP_CORK, &corked, sizeof corked) != 0) {
        std::printf("failed: the socket holds nothing back\n");
        ::close(connection);
        return kFailed;
    }
    int const lock = polled ? -1 : TakeLockFile(LocalPort(connection));
    int outcome = kFailed;
    if (SendAll(connection, RequestMessage(target))) {
        // One poll until the answer is there: the request goes out during it.
        pollfd waiting{connection, POLLIN, 0};
        if (polled)
            (void)::poll(&waiting, 1, 30000);
        outcome = Judge(ReadAnswer(connection));
    } else
        std::printf("failed: the request was not sent\n");
    ::close(connection);
    if (lock >= 0)
        ::close(lock);
    return outcome;
}

}  // namespace hostile
