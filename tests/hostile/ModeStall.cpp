// stall COUNT SECONDS REPORT [BYTES]: opens COUNT connections that each send
// BYTES bytes (default 1) of a request and never finish it, writes "closed N"
// to REPORT once the daemon has had a few seconds to close what it refuses,
// holds the rest for SECONDS or until a file named REPORT.release appears
// (whichever comes first), and prints how many were still open at the
// end. A connection the daemon ends while its bytes are being sent counts as
// closed; with BYTES, each connection's bytes are read by the daemon (or the
// connection ended) before the next connection sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "HostileModes.h"
#include "HostileRequest.h"
#include "QZProviderEngine/tests/EngineTestSocket.h"

namespace hostile {

namespace {

// Whether the daemon ended the connection: an end of stream or a reset.
bool Ended(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0)
        return false;
    char byte;
    ssize_t const n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Waits (ten seconds at most) until the daemon has read what `fd` sent or
// ended the connection: the next connection's bytes then come only after
// these were judged.
void WaitUntilRead(int fd, int port) {
    for (int i = 0; i < 1000 && !Ended(fd) && !EngineTestPeerReadAll(fd, port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int Count(std::vector<int> const& fds, bool ended) {
    int count = 0;
    for (int fd : fds)
        count += Ended(fd) == ended ? 1 : 0;
    return count;
}

}  // namespace

int Stall(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 3 && args.size() != 4)
        return kUsage;
    int const count = std::stoi(args[0]);
    int const seconds = std::stoi(args[1]);
    std::string const bytes(args.size() == 4 ? std::stoul(args[3]) : 1, '<');
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int const fd = Connect(target.port, true);
        if (fd < 0 || ::send(fd, "<", 1, MSG_NOSIGNAL) != 1) {
            std::printf("connection %d failed\n", i);
            return kFailed;
        }
        // The rest of its bytes; a refused connection ends the send, and
        // Ended() tells it from the others below. A connection's bytes are
        // read before the next one sends its own, so which connections the
        // daemon keeps does not depend on the order its reads take.
        if (bytes.size() > 1) {
            (void)SendAll(fd, bytes.substr(1));
            WaitUntilRead(fd, target.port);
        }
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    FILE* report = std::fopen(args[2].c_str(), "w");
    if (report == nullptr)
        return kFailed;
    std::fprintf(report, "closed %d\n", Count(fds, true));
    std::fclose(report);
    // The test lets go once it has asked what it asks meanwhile, so that a
    // slow host leaves the held connections their time-out's margin.
    std::string const release = args[2] + ".release";
    for (int i = 0; i < seconds * 20 && ::access(release.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<int> open;
    for (int fd : fds)
        if (!Ended(fd))
            open.push_back(fd);
    std::printf("open %zu\n", open.size());
    for (int fd : fds)
        ::close(fd);
    return kRefused;
}

}  // namespace hostile
