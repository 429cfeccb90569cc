// Fuzz target of the provider protocol's text receive, as the daemon reads a
// request from an accepted loopback TCP connection. The first byte chooses
// the length limit (bits 0-2) and how the peer writes the stream (bits 3-5:
// all at once or in pieces of a few bytes, each its own segment) and bit 6
// whether the reader waits before its first look, as a client does; the rest
// is the stream, after which the peer closes its sending side. The stream is
// read message by message until the receive refuses: every message must be
// the stream's next bytes up to its next NUL, within the limit, and a
// refusal must be the peer's close or the too-long message, with the text
// read so far (again the stream's next bytes, with no NUL) in the string.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOSocket.h"

namespace {

constexpr unsigned kLimits[] = {0, 1, 7, 64, 1000, 4096, 65536, CQZGOSOSocket::MAX_MESSAGE_LENGTH};
constexpr std::size_t kPieces[] = {0, 1, 2, 3, 16, 64, 1000, 0};
// Below the loopback buffers: the peer writes the whole stream before the
// first read.
constexpr std::size_t kMaxStream = 64 * 1024;

int g_listener = -1;
sockaddr_in g_address{};

// A broken promise of the reader: the line names it.
#define Check(condition) Holds(condition, __LINE__)
void Holds(bool condition, int line) {
    if (!condition) {
        std::fprintf(stderr, "socket_text_fuzz: check at line %d failed\n", line);
        std::abort();
    }
}

// A closed descriptor that leaves no TIME_WAIT behind (a long run makes
// millions of connections).
void Abort(int fd) {
    linger const hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// The fuzzer's own timer interrupts system calls now and then: a connect
// that a signal interrupted goes on in the background and is waited for,
// so that the next accept takes this input's connection and no other.
bool Connect(int fd) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&g_address), sizeof g_address) == 0)
        return true;
    if (errno != EINTR)
        return false;
    pollfd item{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&item, 1, 10000);
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    return ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool WriteAll(int fd, char const* data, std::size_t size, std::size_t piece) {
    for (std::size_t done = 0; done < size;) {
        std::size_t const ask = piece == 0 ? size - done : std::min(piece, size - done);
        ssize_t const put = ::send(fd, data + done, ask, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// What the string holds must be the stream's bytes at `at`, without a NUL.
void CheckText(Stringic const& text, std::string const& stream, std::size_t at, unsigned limit) {
    std::size_t const length = text.Length();
    Check(length <= limit + std::size_t{1});
    Check(at + length <= stream.size());
    Check(length == 0 || std::memcmp(text.Cstr(), stream.data() + at, length) == 0);
    Check(std::memchr(stream.data() + at, '\0', length) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    g_address.sin_family = AF_INET;
    g_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof g_address;
    if (g_listener < 0 ||
        ::bind(g_listener, reinterpret_cast<sockaddr*>(&g_address), sizeof g_address) != 0 ||
        ::listen(g_listener, 4) != 0 ||
        ::getsockname(g_listener, reinterpret_cast<sockaddr*>(&g_address), &size) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0 || size - 1 > kMaxStream)
        return 0;
    if (g_listener < 0)
        LLVMFuzzerInitialize(nullptr, nullptr);
    unsigned const limit = kLimits[data[0] & 7];
    std::size_t const piece = kPieces[(data[0] >> 3) & 7];
    // The reader may wait before its first look, as a client does for an
    // answer: the same bounds and framing either way.
    bool const waitFirst = (data[0] & 0x40) != 0;
    std::string const stream(reinterpret_cast<char const*>(data) + 1, size - 1);

    // A connection the machine cannot give (a loaded host) skips the input:
    // that is no fault of the reader.
    int const peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer < 0) {
        std::perror("socket_text_fuzz: socket");
        return 0;
    }
    int const one = 1;
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!Connect(peer)) {
        std::perror("socket_text_fuzz: connect");
        Abort(peer);
        return 0;
    }
    int fd;
    do {
        fd = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        std::perror("socket_text_fuzz: accept");
        Abort(peer);
        return 0;
    }
    if (!WriteAll(peer, stream.data(), stream.size(), piece)) {
        std::perror("socket_text_fuzz: send");
        Abort(peer);
        ::close(fd);
        return 0;
    }
    ::shutdown(peer, SHUT_WR);

    std::size_t at = 0;
    for (;;) {
        Stringic text;
        try {
            int const length = CQZGOSOSocket::RecieveString(fd, text, 10, 0, limit, 10, waitFirst);
            Check(length >= 0 && static_cast<std::size_t>(length) == text.Length());
            Check(text.Length() <= limit);
            CheckText(text, stream, at, limit);
            Check(at + text.Length() < stream.size() && stream[at + text.Length()] == '\0');
            at += text.Length() + 1;
        } catch (TcpConnectionGracefullyClosedException const&) {
            // The stream ended before a NUL: the string holds its rest.
            CheckText(text, stream, at, limit);
            Check(at + text.Length() == stream.size());
            break;
        } catch (TcpMessageTooLongException const&) {
            CheckText(text, stream, at, limit);
            // Refused only for a message that really is longer than the limit.
            void const* nul = std::memchr(stream.data() + at, '\0', stream.size() - at);
            std::size_t const message =
                nul == nullptr ? stream.size() - at
                               : static_cast<std::size_t>(static_cast<char const*>(nul) -
                                                          (stream.data() + at));
            Check(message > limit);
            break;
        }
    }
    Abort(peer);
    ::close(fd);
    return 0;
}
