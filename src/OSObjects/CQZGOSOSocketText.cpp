// The provider protocol's text exchange over a connected stream socket:
// one text and one NUL byte each way.

#include "OSObjects/CQZGOSOSocket.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTrace.h"
#include "VQOSLib/xdescriptorunix.h"
#include "VQOSLib/xtime.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

char const CQZGOSOSocket::__class__[] = "CQZGOSOSocket";

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOSocket";
constexpr char const* kClass = CQZGOSOSocket::__class__;
constexpr int kEagainRetries = 10;
constexpr uint32_t kEagainPauseMs = 10;
// The first block a message is received into: a text of 64 KiB, its NUL and
// the string's terminator. Most requests and answers fit at once.
constexpr size_t kFirstBlock = 64 * 1024 + 2;

using Clock = std::chrono::steady_clock;

// A point in time after which an operation gives up.
class Deadline {
public:
    explicit Deadline(int seconds)
        : m_end(Clock::now() + std::chrono::seconds(std::max(seconds, 0))) {}
    // Milliseconds left, at most `capSeconds`, never below 0.
    int RemainingMs(int capSeconds) const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now());
        long long ms = std::max<long long>(left.count(), 0);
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
    short revents = 0;
    int count = XPollDescriptor(fd, events, ms, &revents);
    if (count > 0) {
        if (revents & POLLNVAL)
            OSO_THROW(TcpSelectFailedException, kClass, EBADF, kSourceFile, "QZSCU055E", EBADF);
        return;  // ready, or an error or hang-up that the next call reports
    }
    if (count == 0)
        RaiseTimeout();
    int err = errno;
    OSO_THROW(TcpSelectFailedException, kClass, err, kSourceFile, "QZSCU055E", err);
}

// A negative time-out is refused as the system's wait refuses it, before
// anything is sent or taken from the socket.
void CheckTimeout(int seconds) {
    if (seconds < 0)
        OSO_THROW(TcpSelectFailedException, kClass, EINVAL, kSourceFile, "QZSCU055E", EINVAL);
}

[[noreturn]] void RaiseSendFailed(int err) {
    OSO_THROW(TcpSendFailedException, kClass, err, kSourceFile, "QZSCU050E", "send failed", err);
}

// Sends `total` bytes, at most `perSend` (0: no limit) in one call, and
// gives up at `deadline`; a wait for room lasts at most `waitSeconds`. The
// send is tried first and waited for only when the socket has no room, so
// that a send that fits costs one system call. A send that makes no
// progress is an error, never a reason to try again. When `textLength` is
// not negative, every pass is traced as a text of that length sent in
// fractions.
void SendBytes(int fd, char const* data, size_t total, int flags, Deadline const& deadline,
               int waitSeconds, size_t perSend, int textLength) {
    size_t sent = 0;
    size_t traced = SIZE_MAX;
    for (bool first = true; sent < total; first = false) {
        if (!first && deadline.Expired())
            RaiseTimeout();
        size_t const ask = perSend == 0 ? total - sent : std::min(perSend, total - sent);
        if (textLength >= 0 && traced != sent) {
            int const start = static_cast<int>(sent);
            int const take = std::min(static_cast<int>(perSend), std::max(textLength - start, 0));
            OSO_TRACE(kClass, kSourceFile, "Trying to send %d of data. location %d - %d.\n", take,
                      start, start + take);
            traced = sent;
        }
        // MSG_NOSIGNAL: a peer that has gone away gives EPIPE, not a signal
        // that ends the process. MSG_DONTWAIT: the wait below keeps the
        // time-out even on a blocking socket.
        ssize_t put = ::send(fd, data + sent, ask, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            if (textLength >= 0 && static_cast<size_t>(put) < ask)
                OSO_TRACE(kClass, kSourceFile, "Not all bytes were sent, only %d, and not %d.\n",
                          static_cast<int>(put), static_cast<int>(ask));
            sent += static_cast<size_t>(put);
            continue;
        }
        if (put == 0)
            OSO_THROW(TcpNotAllBytesSentException, kClass, -1, kSourceFile, "QZSCU050E",
                      "not all bytes were sent", -1);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            RaiseSendFailed(errno);
        WaitReady(fd, POLLOUT, deadline.RemainingMs(waitSeconds));
    }
}

// The text of one message while it arrives. The bytes are received straight
// into the string's own storage, which then changes hands (no copy) or, for
// a text far smaller than its block, is copied into the caller's string.
// A message may carry a password: every block the text abandons while it
// grows, and the bytes it still holds when it is destroyed, are wiped.
class ReceivedText : public MuscleString {
public:
    // `limit`: the most text bytes the message may have.
    explicit ReceivedText(unsigned limit) : m_limit(limit) {}
    ~ReceivedText() override {
        if (Buffer() != nullptr)
            explicit_bzero(Buffer(), Length());
    }
    ReceivedText(ReceivedText const&) = delete;
    ReceivedText& operator=(ReceivedText const&) = delete;

    // Room after the text for the next bytes: up to one byte beyond the
    // limit (so that a longer text shows itself) and always one byte short of
    // the block (which keeps the string's terminating NUL). 0 when no memory
    // could be had.
    size_t Room() {
        size_t const need = static_cast<size_t>(m_limit) + 2;  // limit + 1 byte + terminator
        if (BufferSize() < need && (BufferSize() == 0 || Length() + 1 >= BufferSize())) {
            // The first block holds a message of up to 64 KiB at once; later
            // growth doubles it (the string's own rule), so a message costs
            // few look-ups and copies whatever its size.
            size_t const ask = BufferSize() == 0 ? std::min(kFirstBlock, need)
                                                 : std::min<size_t>(BufferSize() + 1u, need);
            if (EnsureBufferSize(static_cast<unsigned>(ask), true) != 0)
                return 0;
        }
        size_t const inBlock = BufferSize() - 1u - Length();
        size_t const inLimit = static_cast<size_t>(m_limit) + 1u - Length();
        return std::min(inBlock, inLimit);
    }
    char* Tail() { return Buffer() + Length(); }
    void Commit(size_t count) { SetLength(Length() + static_cast<unsigned>(count)); }
    // Gives the text to `to`, which had better be empty.
    void HandTo(MuscleString& to) {
        // A small text keeps no large block (unless that copy cannot be had).
        if (Length() >= BufferSize() / 4 || to.SetFromString(*this) != 0)
            to.SwapContents(*this);
    }

protected:
    void DiscardStorage(char* buffer, unsigned size) override { explicit_bzero(buffer, size); }

private:
    unsigned const m_limit;
};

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

int CQZGOSOSocket::SendString(int fd, MuscleString const& text, int timeout, int flags) {
    CheckTimeout(timeout);
    // The whole text must leave within the time-out (at least 1 second, so
    // that a time-out of 0 still lets a text pass that takes several sends).
    Deadline deadline(std::max(timeout, 1));
    size_t const total = static_cast<size_t>(text.Length()) + 1;  // the NUL is sent too
    SendBytes(fd, text.Cstr(), total, flags, deadline, timeout, 0, -1);
    return static_cast<int>(total);
}

int CQZGOSOSocket::SendFractionString(int fd, MuscleString const& text, int timeout, int flags,
                                      int fraction) {
    if (fraction < 2)
        OSO_THROW_TEXT(TcpUsageException, kClass, -1, kSourceFile,
                       "015E Fraction size must be at least 2 (given: %d).", fraction);
    CheckTimeout(timeout);
    int const length = static_cast<int>(text.Length());
    int const perPass = fraction - 1;
    int const wholeFractions = std::max(length / perPass, 1);
    int passTimeout = timeout / wholeFractions;
    if (passTimeout < 2)
        passTimeout = 1;
    // Each pass waits at most its share; the whole text, at most the total
    // time-out (at least 1 second), however slowly the peer takes it.
    Deadline deadline(std::max(timeout, 1));
    // A pass sends up to perPass bytes of the text and its NUL together, so
    // the NUL goes with the pass that holds the text's end, or alone.
    size_t const total = static_cast<size_t>(length) + 1;
    SendBytes(fd, text.Cstr(), total, flags, deadline, passTimeout, static_cast<size_t>(perPass),
              length);
    return static_cast<int>(total);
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
                                 int totalTimeout, bool waitFirst, bool lastOnConnection) {
    text = Stringic();
    CheckTimeout(timeout);
    // A peer that sends a byte now and then must not hold the caller beyond
    // the total deadline (by default the per-wait time-out, at least 1 second).
    Deadline deadline(totalTimeout < 0 ? std::max(timeout, 1) : totalTimeout);
    // The string's sizes are 32 bits wide: the limit leaves room for the NUL,
    // one byte beyond and the terminator.
    unsigned const limit = std::min(maxLength, MuscleString::kNoLimit - 3);
    ReceivedText received(limit);
    // Whatever way this ends, `text` holds the text read so far.
    struct Deliver {
        ReceivedText& received;
        Stringic& text;
        ~Deliver() { received.HandTo(text); }
    } deliver{received, text};
    flags &= ~MSG_PEEK;
    // The socket is looked at first and waited for only when it has nothing:
    // a wait costs more than a look that finds nothing (unless the caller
    // knows that a look would find nothing).
    bool wait = waitFirst;
    for (bool first = true;; first = false) {
        if (!first && deadline.Expired())
            RaiseTimeout();
        if (wait)
            WaitReady(fd, POLLIN, deadline.RemainingMs(timeout));
        wait = false;
        size_t const room = received.Room();
        if (room == 0)
            OSO_THROW(TcpRecieveFailedException, kClass, ENOMEM, kSourceFile, "QZSCU052E", ENOMEM);
        // Look at what has arrived, then take exactly the bytes up to and
        // including the first NUL: the message ends there however the stream
        // was split, and whatever follows stays in the socket for the next
        // call.
        char* const tail = received.Tail();
        // The connection's last message is taken at once: nothing after it
        // is left for a later call.
        ssize_t seen =
            ::recv(fd, tail, room, flags | (lastOnConnection ? 0 : MSG_PEEK) | MSG_DONTWAIT);
        if (seen < 0) {
            int err = errno;
            if (err == EINTR)
                continue;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                wait = true;
                continue;
            }
            OSO_THROW(TcpRecieveFailedException, kClass, err, kSourceFile, "QZSCU052E", err);
        }
        if (seen == 0)
            OSO_THROW(TcpConnectionGracefullyClosedException, kClass, 0, kSourceFile, "QZSCU051E");
        void const* nul = std::memchr(tail, '\0', static_cast<size_t>(seen));
        size_t const want =
            nul ? static_cast<size_t>(static_cast<char const*>(nul) - tail) + 1 : size_t(seen);
        // The bytes are in place already. MSG_TRUNC lets TCP drop them from
        // the socket without copying them a second time; other stream
        // sockets copy the same bytes again.
        ssize_t taken = lastOnConnection ? static_cast<ssize_t>(want) : -1;
        while (!lastOnConnection) {
            taken = ::recv(fd, tail, want, flags | MSG_TRUNC | MSG_DONTWAIT);
            if (taken >= 0 || errno != EINTR)
                break;
        }
        if (taken <= 0) {
            int err = taken == 0 ? ECONNRESET : errno;
            explicit_bzero(tail, static_cast<size_t>(seen));
            OSO_THROW(TcpRecieveFailedException, kClass, err, kSourceFile, "QZSCU052E", err);
        }
        bool const ended = nul != nullptr && static_cast<size_t>(taken) == want;
        size_t const textBytes = static_cast<size_t>(taken) - (ended ? 1 : 0);
        // Only the text stays in the block: not its NUL, nor what was seen of
        // the next message.
        explicit_bzero(tail + textBytes, static_cast<size_t>(seen) - textBytes);
        if (received.Length() + textBytes > limit) {
            explicit_bzero(tail, textBytes);
            OSO_THROW_TEXT(TcpMessageTooLongException, kClass, EMSGSIZE, kSourceFile,
                           "016E Message is longer than the limit of %u bytes.", limit);
        }
        received.Commit(textBytes);
        if (ended)
            return static_cast<int>(received.Length());
    }
}

int CQZGOSOSocket::GetSocketPortNumber(int fd) {
    return ConnectionPort(fd, false);
}

int CQZGOSOSocket::GetSocketPeerNumber(int fd) {
    return ConnectionPort(fd, true);
}
