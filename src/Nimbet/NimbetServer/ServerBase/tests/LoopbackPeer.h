#pragma once
// A listening TCP socket on 127.0.0.1 for the tests of the socket pool and
// the communication block: Connect() gives a connected client descriptor
// together with the accepted peer's, both owned by the caller.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

class LoopbackPeer {
public:
    LoopbackPeer() {
        m_Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_Listener, 16);
        socklen_t length = sizeof m_Address;
        ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&m_Address), &length);
    }
    ~LoopbackPeer() { ::close(m_Listener); }
    LoopbackPeer(LoopbackPeer const&) = delete;
    LoopbackPeer& operator=(LoopbackPeer const&) = delete;

    // {client, accepted peer}; -1 for both when the connection failed.
    std::pair<int, int> Connect() {
        int const client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&m_Address), sizeof m_Address) != 0) {
            ::close(client);
            return {-1, -1};
        }
        return {client, ::accept(m_Listener, nullptr, nullptr)};
    }
    static bool IsOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

private:
    int m_Listener = -1;
    sockaddr_in m_Address{};
};
