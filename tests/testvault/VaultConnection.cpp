/*
 * Moves bytes over one socket, either plain or wrapped in HTTP envelopes. After StartHttp, Read
 * drains m_InBody and has ReadEnvelope fetch the next POST body when it is empty, while Write puts
 * a reply header before its bytes; ReadRaw and WriteRaw do the socket work in both modes. Closing
 * and releasing take m_mutex and set m_fd to -1, after which new raw reads and writes fail at
 * once.
 */
#include "testvault/VaultConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace testvault {

namespace {

// Milliseconds left of `timeoutMs` since `start`; -1 stays -1.
int Remaining(int timeoutMs, std::chrono::steady_clock::time_point start) {
    if (timeoutMs < 0)
        return -1;
    auto const spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // With 60000 allowed and 1500 spent, 58500 is left. Once the time is used up, 0 makes poll
    // look just once without waiting.
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

}  // namespace

Connection::Connection(int fd, int id, std::string peer)
    : m_fd(fd), m_iId(id), m_strPeer(std::move(peer)) {}

Connection::~Connection() {
    Close();
}

bool Connection::IsOpen() const {
    // Shutdown leaves m_fd as it is, so a connection that was shut down still counts as open until
    // it is closed, reset or released.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

bool Connection::Read(void* out, std::size_t count, int timeoutMs) {
    if (m_Wrapping != Wrapping::Http)
        return ReadRaw(out, count, timeoutMs);
    auto* bytes = static_cast<unsigned char*>(out);
    auto const start = std::chrono::steady_clock::now();
    while (count > 0) {
        // Reads and envelopes need not line up: 10 bytes may come from bodies of 4 and 6, and what
        // a read leaves over serves the next one. An envelope with an empty body just leads to
        // another.
        if (m_InBody.empty() && !ReadEnvelope(Remaining(timeoutMs, start)))
            return false;
        std::size_t const n = std::min(count, m_InBody.size());
        std::copy(m_InBody.begin(), m_InBody.begin() + static_cast<long>(n), bytes);
        m_InBody.erase(m_InBody.begin(), m_InBody.begin() + static_cast<long>(n));
        bytes += n;
        count -= n;
    }
    return true;
}

bool Connection::ReadTag(char const (&tag)[5], std::string& why) {
    char got[4];
    // The 4 bytes are consumed whether or not they match.
    if (!Read(got, sizeof got)) {
        why = std::string("no \"") + tag + "\" tag came";
        return false;
    }
    if (std::equal(got, got + sizeof got, tag))
        return true;
    why = std::string("the client sent other bytes than the \"") + tag + "\" tag";
    return false;
}

bool Connection::WriteTag(std::string& why) {
    // The 4 bytes are the three letters and the closing NUL.
    if (!IsHttp() || Write("tag", 4))
        return true;
    why = "connection ended";
    return false;
}

bool Connection::StartHttp(std::string const& read) {
    m_Wrapping = Wrapping::Http;
    // ReadOneEnvelope swaps this out, so it begins the first envelope and no later one.
    m_strPrefix = read;
    return ReadEnvelope(kFrameTimeoutMs);
}

bool Connection::ReadEnvelope(int timeoutMs) {
    static unsigned char const kStepMarker[4] = {'*', '*', '*', 0};
    // The comma expression clears a matching marker and yields true, which sends the loop on to
    // the next envelope; each round gets the full timeoutMs.
    do {
        if (!ReadOneEnvelope(timeoutMs))
            return false;
        // The end of a data connection's step, meant for the front end.
    } while (m_InBody.size() == sizeof kStepMarker &&
             std::equal(m_InBody.begin(), m_InBody.end(), kStepMarker) && (m_InBody.clear(), true));
    return true;
}

bool Connection::ReadOneEnvelope(int timeoutMs) {
    std::string header;
    header.swap(m_strPrefix);
    char c = 0;
    while (header.size() < kMaxEnvelope) {
        // Reading byte by byte stops exactly at the empty line, leaving the body in the socket.
        // The caller's time-out covers the wait for the first byte; a header already begun gets
        // kFrameTimeoutMs for each byte.
        if (!ReadRaw(&c, 1, header.empty() ? timeoutMs : kFrameTimeoutMs))
            return false;
        header.push_back(c);
        if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0)
            break;
    }
    std::size_t const at = header.find("\r\nContent-Length: ");
    if (header.rfind("POST ", 0) != 0 || at == std::string::npos)
        return false;
    // The text searched for is 18 characters long with its CR LF, so the number starts there;
    // strtol stops at the end of the line.
    long const length = std::strtol(header.c_str() + at + 18, nullptr, 10);
    // Tested before the resize below, because the length comes from the peer.
    if (length < 0 || static_cast<std::size_t>(length) > kMaxBody)
        return false;
    ++m_iEnvelopes;
    m_LastEnvelope = header;
    m_InBody.resize(static_cast<std::size_t>(length));
    return length == 0 || ReadRaw(m_InBody.data(), m_InBody.size(), kFrameTimeoutMs);
}

bool Connection::ReadRaw(void* out, std::size_t count, int timeoutMs) {
    int const fd = m_fd;
    if (fd < 0)
        return false;
    auto const start = std::chrono::steady_clock::now();
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count) {
        pollfd p{fd, POLLIN, 0};
        // The time-out covers the whole count, so each partial receive shortens the next wait.
        int const ready = ::poll(&p, 1, Remaining(timeoutMs, start));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t const n = ::recv(fd, bytes + done, count - done, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero means that the peer ended its stream.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Connection::Wait Connection::WaitForPeer(int timeoutMs) {
    // Bytes left from the last POST body count as data even when the socket is silent.
    if (!m_InBody.empty())
        return Wait::Data;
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
        // poll also reports a closed stream as readable, so a peek tells the two apart; the byte
        // stays in the socket for the next read.
        ssize_t const n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 ? Wait::Data : Wait::Left;
    }
}

bool Connection::Write(void const* data, std::size_t count) {
    if (m_Wrapping != Wrapping::Http)
        return WriteRaw(data, count);
    // Each write is the body of a reply of its own: the client strips a
    // reply header where its read begins.
    std::string reply;
    if (m_iFailStatus != 0) {
        reply = "HTTP/1.1 " + std::to_string(m_iFailStatus) +
                " Bad Gateway\r\nServer: testvault\r\n\r\n";
        // The result of this send is not needed: the connection closes and the write fails either
        // way.
        m_iFailStatus = 0;
        WriteRaw(reply.data(), reply.size());
        Close();
        return false;
    }
    // One is used up per reply, so AddContinues(2) marks the next two writes.
    if (m_iContinues > 0) {
        --m_iContinues;
        reply = "HTTP/1.1 100 Continue\r\n\r\n";
    }
    reply += "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(count) + "\r\n\r\n";
    reply.append(static_cast<char const*>(data), count);
    return WriteRaw(reply.data(), reply.size());
}

bool Connection::WriteRaw(void const* data, std::size_t count) {
    int const fd = m_fd;
    if (fd < 0)
        return false;
    auto const* bytes = static_cast<unsigned char const*>(data);
    std::size_t done = 0;
    while (done < count) {
        // MSG_NOSIGNAL turns a write to a departed peer into an error instead of a SIGPIPE, which
        // would by default end the process. send may take part of the data, hence the loop.
        ssize_t const n = ::send(fd, bytes + done, count - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The caller holds m_mutex, which is not recursive. A second call finds -1 and does nothing, so
// the destructor may follow Close or Reset.
void Connection::CloseLocked(bool abortive) {
    if (m_fd < 0)
        return;
    if (abortive) {
        // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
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

int Connection::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    int const fd = m_fd;
    // From here the caller must close the descriptor; the destructor finds -1 and leaves it alone.
    m_fd = -1;
    return fd;
}

void Connection::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked(false);
}

void Connection::Shutdown() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The descriptor is shut down but not closed, so its number cannot be reused while another
    // thread is still blocked on it.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

}  // namespace testvault
