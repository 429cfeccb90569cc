// stall COUNT SECONDS REPORT: opens COUNT connections that each send one
// byte of a request and never finish it, writes "closed N" to REPORT once
// the daemon has had a few seconds to close what it refuses, holds the rest
// for SECONDS, and prints how many were still open at the end.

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

namespace hostile {

namespace {

int Connect(int port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the daemon ended the connection: an end of stream or a reset.
bool Ended(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0)
        return false;
    char byte;
    ssize_t const n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

int Count(std::vector<int> const& fds, bool ended) {
    int count = 0;
    for (int fd : fds)
        count += Ended(fd) == ended ? 1 : 0;
    return count;
}

}  // namespace

int Stall(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 3)
        return kUsage;
    int const count = std::stoi(args[0]);
    int const seconds = std::stoi(args[1]);
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int const fd = Connect(target.port);
        if (fd < 0 || ::send(fd, "<", 1, MSG_NOSIGNAL) != 1) {
            std::printf("connection %d failed\n", i);
            return kFailed;
        }
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    FILE* report = std::fopen(args[2].c_str(), "w");
    if (report == nullptr)
        return kFailed;
    std::fprintf(report, "closed %d\n", Count(fds, true));
    std::fclose(report);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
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
