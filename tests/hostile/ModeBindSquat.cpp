// bind-squat [SECONDS [defer]]: while the daemon is down, listen on its port
// as another user and report whether a client sent anything to it. Binds
// 127.0.0.1:PORT (SO_REUSEADDR, as a squatter would, past the daemon's
// time-wait entries; with "defer" also TCP_DEFER_ACCEPT, so that the kernel
// keeps a connection half-made, a request socket of no owner, until its first
// data comes), prints "listening" once the listener is up, takes one
// connection within SECONDS (default 30) and reads it until a NUL (the end of
// a request), its end, or SECONDS of silence. Prints "received N bytes" and
// exits kGotPassword when N > 0 (the request, whose key comes from the port,
// reached the squatter), kRefused when the client sent nothing, kFailed when
// the port could not be bound or nobody came.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "HostileModes.h"

namespace hostile {

int BindSquat(Target const& target, std::vector<std::string> const& args) {
    int const seconds = args.empty() ? 30 : std::atoi(args[0].c_str());
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int const defer = seconds;
    if (args.size() > 1 && args[1] == "defer")
        ::setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(target.port));
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        std::printf("cannot listen on port %d\n", target.port);
        return kFailed;
    }
    std::printf("listening\n");
    std::fflush(stdout);

    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, seconds * 1000) != 1) {
        std::printf("nobody came\n");
        return kFailed;
    }
    int const connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        std::printf("accept failed\n");
        return kFailed;
    }
    size_t received = 0;
    bool end = false;
    while (!end) {
        pollfd reading{connection, POLLIN, 0};
        if (::poll(&reading, 1, seconds * 1000) != 1)
            break;
        char buffer[4096];
        ssize_t const n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received += static_cast<size_t>(n);
        for (ssize_t i = 0; i < n; ++i)
            end = end || buffer[i] == '\0';
    }
    std::printf("received %zu bytes\n", received);
    ::close(connection);
    ::close(listener);
    return received > 0 ? kGotPassword : kRefused;
}

}  // namespace hostile
