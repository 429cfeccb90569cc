// ask: one request of the target as a plain client sends it: the lock file
// of its local port taken, the request sent, the answer read and judged.
// An answer of any kind (a password or a refusal) shows that the daemon
// served the connection; kFailed, that it closed it unanswered.

#include <unistd.h>

#include <cstdio>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

int Ask(Target const& target, std::vector<std::string> const& args) {
    if (!args.empty())
        return kUsage;
    int const connection = Connect(target.port, true);
    if (connection < 0) {
        std::printf("failed: no connection\n");
        return kFailed;
    }
    int const lock = TakeLockFile(LocalPort(connection));
    int outcome = kFailed;
    if (SendAll(connection, RequestMessage(target)))
        outcome = Judge(ReadAnswer(connection));
    else
        std::printf("failed: the request was not sent\n");
    ::close(connection);
    if (lock >= 0)
        ::close(lock);
    return outcome;
}

}  // namespace hostile
