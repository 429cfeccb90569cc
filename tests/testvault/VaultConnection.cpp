#include "testvault/VaultConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace testvault {

namespace {

// Milliseconds left of `timeoutMs` since `start`; -1 stays -1.
int Remaining(int timeoutMs, std::chrono::steady_clock::time_point start) {
    if (timeoutMs < 0)
        return -1;
    auto const spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

}  // namespace

Connection::Connection(int fd, int id, std::string peer)
    : m_fd(fd), m_iId(id), m_strPeer(std::move(peer)) {}

Connection::~Connection() {
    Close();
}

bool Connection::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

bool Connection::Read(void* out, std::size_t count, int timeoutMs) {
    int const fd = m_fd;
    if (fd < 0)
        return false;
    auto const start = std::chrono::steady_clock::now();
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count) {
        pollfd p{fd, POLLIN, 0};
        int const ready = ::poll(&p, 1, Remaining(timeoutMs, start));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t const n = ::recv(fd, bytes + done, count - done, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Connection::Wait Connection::WaitForPeer(int timeoutMs) {
    int const fd = m_fd;
    if (fd < 0)
        return Wait::Left;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int const ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Wait::Left;
        if (ready == 0)
            return Wait::Timeout;
        char probe = 0;
        ssize_t const n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 ? Wait::Data : Wait::Left;
    }
}

bool Connection::Write(void const* data, std::size_t count) {
    int const fd = m_fd;
    if (fd < 0)
        return false;
    auto const* bytes = static_cast<unsigned char const*>(data);
    std::size_t done = 0;
    while (done < count) {
        ssize_t const n = ::send(fd, bytes + done, count - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Connection::CloseLocked(bool abortive) {
    if (m_fd < 0)
        return;
    if (abortive) {
        linger l{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(m_fd);
    m_fd = -1;
}

void Connection::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked(true);
}

void Connection::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked(false);
}

void Connection::Shutdown() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

}  // namespace testvault
