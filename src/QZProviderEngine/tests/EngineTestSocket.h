#pragma once
// A test client's connection to the loopback address: the connected
// descriptor, or -1 when nothing listens on the port; and one exchange over
// such a connection, read to the end of the stream.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

inline int EngineTestConnect(int port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What came back on one connection until the peer closed it (`closed`) or
// the time ran out, and how long that took.
struct EngineTestReceived {
    std::string bytes;
    bool closed = false;
    std::chrono::steady_clock::duration took{};
};

// Sends `request` (nothing when empty) and reads for at most `seconds`.
inline EngineTestReceived EngineTestExchange(int port, std::string const& request, int seconds) {
    EngineTestReceived received;
    int const fd = EngineTestConnect(port);
    if (fd < 0)
        return received;
    auto const start = std::chrono::steady_clock::now();
    if (!request.empty())
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char buffer[4096];
        ssize_t const n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            received.closed = true;
            break;
        }
        received.bytes.append(buffer, static_cast<size_t>(n));
    }
    received.took = std::chrono::steady_clock::now() - start;
    ::close(fd);
    return received;
}
