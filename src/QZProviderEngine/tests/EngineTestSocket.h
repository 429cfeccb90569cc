#pragma once
// A test client's connection to the loopback address: the connected
// descriptor, or -1 when nothing listens on the port; whether the server
// has read what the client sent; and one exchange over such a connection,
// read to the end of the stream.

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

// A connection to `port`, retried while a server starts listening; -1 when
// none.
inline int EngineTestConnectRetried(int port) {
    for (int i = 0; i < 100; ++i) {
        int const fd = EngineTestConnect(port);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Whether the server on 127.0.0.1:`serverPort` has read all that the client
// socket `fd` sent, as the kernel shows it now: nothing of it is
// unacknowledged, and the TCP table shows the server's end of the connection
// with an empty receive queue. False also once the connection is gone.
inline bool EngineTestPeerReadAll(int fd, int serverPort) {
    int unacknowledged = 0;
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged != 0)
        return false;
    sockaddr_in own{};
    socklen_t size = sizeof own;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size);
    char ends[64];
    std::snprintf(ends, sizeof ends, "0100007F:%04X 0100007F:%04X ", serverPort,
                  ntohs(own.sin_port));
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        size_t const at = line.find(ends);
        if (at == std::string::npos)
            continue;
        // "st tx_queue:rx_queue" follow the two ends.
        std::istringstream fields(line.substr(at + std::strlen(ends)));
        std::string state, queues;
        fields >> state >> queues;
        size_t const colon = queues.find(':');
        return colon != std::string::npos &&
               std::strtoul(queues.c_str() + colon + 1, nullptr, 16) == 0;
    }
    return false;
}

// What came back on one connection until the peer closed it (`closed`) or
// the time ran out, and how long that took.
struct EngineTestReceived {
    std::string bytes;
    bool closed = false;
    std::chrono::steady_clock::duration took{};
    int localPort = -1;  // the client's end of the connection
};

// Sends `request` (nothing when empty) and reads for at most `seconds`.
inline EngineTestReceived EngineTestExchange(int port, std::string const& request, int seconds) {
    EngineTestReceived received;
    int const fd = EngineTestConnect(port);
    if (fd < 0)
        return received;
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) == 0)
        received.localPort = ntohs(own.sin_port);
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
