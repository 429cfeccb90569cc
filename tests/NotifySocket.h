// The service manager's end of NOTIFY_SOCKET for end-to-end tests: a
// datagram socket of the test's own, bound to a path or (a name that starts
// with "@") an abstract name, and the datagrams the daemon sends to it.

#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace keyward_road {

class NotifySocket {
public:
    explicit NotifySocket(std::string name) : m_name(std::move(name)) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_name.data(), m_name.size());
        if (m_name[0] == '@')
            address.sun_path[0] = '\0';
        socklen_t const size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                      m_name.size() + (m_name[0] == '@' ? 0 : 1));
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
        timeval wait{0, 200000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~NotifySocket() { ::close(m_fd); }
    NotifySocket(NotifySocket const&) = delete;
    NotifySocket& operator=(NotifySocket const&) = delete;
    bool Bound() const { return m_bound; }
    std::string const& Name() const { return m_name; }
    // Every datagram that comes within `seconds`, or up to the first that
    // holds `until`.
    std::vector<std::string> Take(int seconds, std::string const& until = "") {
        std::vector<std::string> got;
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            ssize_t const n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                continue;
            got.emplace_back(buffer, static_cast<size_t>(n));
            if (!until.empty() && got.back().find(until) != std::string::npos)
                break;
        }
        return got;
    }

    // Of `datagrams`, those that hold `text`.
    static size_t Holding(std::vector<std::string> const& datagrams, std::string const& text) {
        size_t n = 0;
        for (std::string const& datagram : datagrams)
            n += datagram.find(text) != std::string::npos;
        return n;
    }
    // `datagrams` for a failure's message, each in brackets.
    static std::string Joined(std::vector<std::string> const& datagrams) {
        std::string all;
        for (std::string const& datagram : datagrams)
            all += "[" + datagram + "]";
        return all;
    }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_bound = false;
};

}  // namespace keyward_road
