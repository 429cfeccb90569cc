#pragma once
// Test helpers that speak to a running test Vault with raw sockets and
// hand-written bytes: the goldens of goldens.hex, a blocking TCP client with
// time-outs, and the in-process start of the layers the unit tests use.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The entries of goldens.hex by name (empty for an unknown name).
inline Bytes Golden(std::string const& name) {
    static std::map<std::string, Bytes> const entries = [] {
        std::map<std::string, Bytes> out;
        std::ifstream in(TESTVAULT_GOLDENS);
        std::string line, current;
        while (std::getline(in, line)) {
            std::size_t quote = std::string::npos;
            // Cut the comment (a '#' outside quotes).
            bool inside = false;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '"')
                    inside = !inside;
                if (line[i] == '#' && !inside) {
                    line.resize(i);
                    break;
                }
            }
            if (!line.empty() && line.back() == ':' && line.find(' ') == std::string::npos) {
                current = line.substr(0, line.size() - 1);
                out[current];
                continue;
            }
            std::size_t pos = 0;
            while (pos < line.size()) {
                if (std::isspace(static_cast<unsigned char>(line[pos]))) {
                    ++pos;
                } else if (line[pos] == '"') {
                    quote = line.find('"', pos + 1);
                    for (std::size_t i = pos + 1; i < quote; ++i)
                        out[current].push_back(static_cast<unsigned char>(line[i]));
                    pos = quote + 1;
                } else {
                    std::size_t end = pos;
                    while (end < line.size() &&
                           !std::isspace(static_cast<unsigned char>(line[end])))
                        ++end;
                    std::string const token = line.substr(pos, end - pos);
                    std::size_t const star = token.find('*');
                    auto const byte = static_cast<unsigned char>(
                        std::strtoul(token.substr(0, star).c_str(), nullptr, 16));
                    long const count = star == std::string::npos
                                           ? 1
                                           : std::strtol(token.c_str() + star + 1, nullptr, 10);
                    out[current].insert(out[current].end(), static_cast<std::size_t>(count), byte);
                    pos = end;
                }
            }
        }
        return out;
    }();
    auto const found = entries.find(name);
    return found == entries.end() ? Bytes() : found->second;
}

inline std::string Hex(Bytes const& bytes) {
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
        out += ' ';
    }
    return out;
}

inline Bytes Slice(Bytes const& bytes, std::size_t from, std::size_t count) {
    if (from >= bytes.size())
        return {};
    return Bytes(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(std::min(bytes.size(), from + count)));
}

// A blocking TCP client of the test Vault.
class RawPeer {
public:
    explicit RawPeer(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 &&
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        int const on = 1;
        if (m_fd >= 0)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    RawPeer(RawPeer const&) = delete;
    RawPeer& operator=(RawPeer const&) = delete;
    ~RawPeer() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool Connected() const { return m_fd >= 0; }
    bool Send(Bytes const& bytes) {
        return m_fd >= 0 && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                static_cast<ssize_t>(bytes.size());
    }
    // Exactly `count` bytes, or what arrived before the peer ended or the
    // time ran out.
    Bytes Receive(std::size_t count, int timeoutMs = 10000) {
        Bytes out;
        while (out.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            unsigned char buffer[4096];
            ssize_t const n = ::recv(m_fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
            if (n <= 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    // True when bytes wait to be read within the time; reads nothing.
    bool Readable(int timeoutMs = 10000) const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
    }
    // True when the Vault ended the connection (end of stream or reset)
    // within the time.
    bool Ended(int timeoutMs = 10000) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        unsigned char probe;
        return ::recv(m_fd, &probe, 1, 0) <= 0;
    }

private:
    int m_fd = -1;
};
