// The provider protocol's text exchange over a connected stream socket:
// one text and one NUL byte each way.

#include "OSObjects/CQZGOSOSocket.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTrace.h"
#include "VQOSLib/xtime.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

char const CQZGOSOSocket::__class__[] = "CQZGOSOSocket";

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOSocket";
constexpr char const* kClass = CQZGOSOSocket::__class__;
constexpr int kEagainRetries = 10;
constexpr uint32_t kEagainPauseMs = 10;

using Clock = std::chrono::steady_clock;

// A point in time after which an operation gives up.
class Deadline {
public:
    explicit Deadline(int seconds)
        : m_end(Clock::now() + std::chrono::seconds(std::max(seconds, 0))) {}
    // Milliseconds left, at most `capSeconds` (when not negative), never below 0.
    int RemainingMs(int capSeconds) const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now());
        long long ms = std::max<long long>(left.count(), 0);
        if (capSeconds >= 0)
            ms = std::min<long long>(ms, static_cast<long long>(capSeconds) * 1000);
        return static_cast<int>(std::min<long long>(ms, INT_MAX));
    }
    bool Expired() const { return Clock::now() >= m_end; }

private:
    Clock::time_point m_end;
};

[[noreturn]] void RaiseTimeout() {
    OSO_THROW(TcpSelectTimeoutException, kClass, 0, kSourceFile, "QZSCU054E");
}

// Waits until `events` are reported on `fd` or `ms` milliseconds pass. poll
// has no limit on the descriptor number (select's set ends at 1024). A signal
// does not end the wait early.
void WaitReady(int fd, short events, int ms) {
    if (ms < 0) {
        // The system's wait refuses a negative time-out.
        OSO_THROW(TcpSelectFailedException, kClass, EINVAL, kSourceFile, "QZSCU055E", EINVAL);
    }
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd query = {fd, events, 0};
        int count = ::poll(&query, 1, ms);
        if (count > 0) {
            if (query.revents & POLLNVAL)
                OSO_THROW(TcpSelectFailedException, kClass, EBADF, kSourceFile, "QZSCU055E", EBADF);
            return;  // ready, or an error or hang-up that the next call reports
        }
        if (count == 0)
            RaiseTimeout();
        int err = errno;
        if (err != EINTR)
            OSO_THROW(TcpSelectFailedException, kClass, err, kSourceFile, "QZSCU055E", err);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        ms = static_cast<int>(std::max<long long>(left.count(), 0));
    }
}

[[noreturn]] void RaiseSendFailed(int err) {
    OSO_THROW(TcpSendFailedException, kClass, err, kSourceFile, "QZSCU050E", "send failed", err);
}

int Port(sockaddr_storage const& address) {
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 const&>(address).sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in const&>(address).sin_port);
}

// The local (or the peer's) port of a connection, host order.
int ConnectionPort(int fd, bool peer) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    sockaddr* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(fd, raw, &size) : ::getsockname(fd, raw, &size)) != 0) {
        int err = errno;
        OSO_THROW_READY(TcpSocketException, -1, err, kSourceFile,
                        peer ? StFormatMsg("010E Failed to get socket peer name (Rc=[%d])", err)
                             : StFormatMsg("009E Failed to get socket name (Rc=[%d])", err));
    }
    return Port(address);
}

}  // namespace

bool CQZGOSOSocket::CheckSocketStatus(int fd, bool read, bool write, bool exception, int timeout) {
    short events = read ? POLLIN : write ? POLLOUT : exception ? POLLPRI : 0;
    if (events == 0)
        OSO_THROW(TcpUsageException, kClass, -1, kSourceFile, "QZSCU053E");
    WaitReady(fd, events,
              timeout < 0 ? -1
                          : static_cast<int>(std::min<long long>(
                                static_cast<long long>(timeout) * 1000, INT_MAX)));
    return true;
}

int CQZGOSOSocket::SendString(int fd, Stringic const& text, int timeout, int flags) {
    // The whole text must leave within the time-out (at least 1 second, so
    // that a time-out of 0 still lets a text pass that takes several sends).
    Deadline deadline(std::max(timeout, 1));
    char const* data = text.Cstr();  // the terminating NUL is sent too
    size_t const total = static_cast<size_t>(text.Length()) + 1;
    size_t sent = 0;
    for (bool first = true; sent < total; first = false) {
        if (!first && deadline.Expired())
            RaiseTimeout();
        WaitReady(fd, POLLOUT, timeout < 0 ? -1 : deadline.RemainingMs(timeout));
        // MSG_NOSIGNAL: a peer that has gone away gives EPIPE, not a signal
        // that ends the process.
        ssize_t put = ::send(fd, data + sent, total - sent, flags | MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            RaiseSendFailed(errno);
        }
        if (put == 0)
            OSO_THROW(TcpNotAllBytesSentException, kClass, -1, kSourceFile, "QZSCU050E",
                      "not all bytes were sent", -1);
        sent += static_cast<size_t>(put);
    }
    return static_cast<int>(total);
}

int CQZGOSOSocket::SendFractionString(int fd, Stringic const& text, int timeout, int flags,
                                      int fraction) {
    if (fraction < 2)
        OSO_THROW_TEXT(TcpUsageException, kClass, -1, kSourceFile,
                       "015E Fraction size must be at least 2 (given: %d).", fraction);
    int const length = static_cast<int>(text.Length());
    int const perPass = fraction - 1;
    int const wholeFractions = std::max(length / perPass, 1);
    int passTimeout = timeout / wholeFractions;
    if (passTimeout < 2)
        passTimeout = 1;

    char const* data = text.Cstr();
    int start = 0;
    while (start < length + 1) {
        int const take = std::min(perPass, length - start);
        OSO_TRACE(kClass, kSourceFile, "Trying to send %d of data. location %d - %d.\n", take,
                  start, start + take);
        WaitReady(fd, POLLOUT, passTimeout * 1000);
        // The NUL goes with the pass that holds the text's end, or alone.
        int const ask = take + (length - start < perPass ? 1 : 0);
        ssize_t put = ::send(fd, data + start, static_cast<size_t>(ask), flags | MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            RaiseSendFailed(errno);
        }
        if (put < ask)
            OSO_TRACE(kClass, kSourceFile, "Not all bytes were sent, only %d, and not %d.\n",
                      static_cast<int>(put), ask);
        start += static_cast<int>(put);
    }
    return start;
}

int CQZGOSOSocket::RecieveNonBlocking(int fd, char* buffer, int size, int flags) {
    std::memset(buffer, 0, static_cast<size_t>(std::max(size, 0)));
    ssize_t got = ::recv(fd, buffer, static_cast<size_t>(std::max(size, 0)), flags);
    for (int retry = 0; got < 0 && errno == EAGAIN && retry < kEagainRetries; ++retry) {
        XSleep(kEagainPauseMs);
        got = ::recv(fd, buffer, static_cast<size_t>(std::max(size, 0)), flags);
    }
    if (got == 0)
        OSO_THROW(TcpConnectionGracefullyClosedException, kClass, 0, kSourceFile, "QZSCU051E");
    if (got < 0) {
        int err = errno;
        OSO_THROW(TcpRecieveFailedException, kClass, err, kSourceFile, "QZSCU052E", err);
    }
    return static_cast<int>(got);
}

int CQZGOSOSocket::RecieveString(int fd, Stringic& text, int timeout, int flags, unsigned maxLength,
                                 int totalTimeout) {
    text = Stringic();
    // A peer that sends a byte now and then must not hold the caller beyond
    // the total deadline (by default the per-wait time-out, at least 1 second).
    Deadline deadline(totalTimeout < 0 ? std::max(timeout, 1) : totalTimeout);
    char chunk[RECEIVE_CHUNK];
    for (bool first = true;; first = false) {
        if (!first && deadline.Expired())
            RaiseTimeout();
        WaitReady(fd, POLLIN, timeout < 0 ? -1 : deadline.RemainingMs(timeout));
        // Look first, then take exactly the bytes up to and including the
        // first NUL: the message ends there however the stream was split, and
        // whatever follows stays in the socket.
        int seen = RecieveNonBlocking(fd, chunk, RECEIVE_CHUNK, flags | MSG_PEEK);
        void const* nul = std::memchr(chunk, '\0', static_cast<size_t>(seen));
        int const want = nul ? static_cast<int>(static_cast<char const*>(nul) - chunk) + 1 : seen;
        int const got = RecieveNonBlocking(fd, chunk, want, flags & ~MSG_PEEK);
        nul = std::memchr(chunk, '\0', static_cast<size_t>(got));
        size_t const textBytes = nul ? static_cast<size_t>(static_cast<char const*>(nul) - chunk)
                                     : static_cast<size_t>(got);
        if (text.Length() + textBytes > maxLength) {
            OSO_THROW_TEXT(TcpMessageTooLongException, kClass, EMSGSIZE, kSourceFile,
                           "016E Message is longer than the limit of %u bytes.", maxLength);
        }
        unsigned const before = text.Length();
        text += MuscleString(chunk, static_cast<unsigned>(textBytes));
        if (text.Length() != before + textBytes)  // the string could not grow
            OSO_THROW(TcpRecieveFailedException, kClass, ENOMEM, kSourceFile, "QZSCU052E", ENOMEM);
        if (nul)
            return static_cast<int>(text.Length());
    }
}

int CQZGOSOSocket::GetSocketPortNumber(int fd) {
    return ConnectionPort(fd, false);
}

int CQZGOSOSocket::GetSocketPeerNumber(int fd) {
    return ConnectionPort(fd, true);
}
