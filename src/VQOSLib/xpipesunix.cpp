// Message pipes of the OS layer.
#include "VQOSLib/xpipesunix.h"

#include "VQOSLib/xdescriptorunix.h"
#include "VQOSLib/xsyncunix.h"
#include "VQOSLib/xtime.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kConnectAttempts = 10;
constexpr int kConnectPauseMs = 100;

UXHandle* pipeHandle(XHANDLE handle) {
    return uxHandleOfType(handle, UX_OBJECT_PIPE);
}

bool socketAddress(const UXHandle* h, sockaddr_un* address) {
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    int n = snprintf(address->sun_path, sizeof address->sun_path, "%s~Data", h->data->directory);
    if (n < 0 || static_cast<size_t>(n) >= sizeof address->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

int connection(const UXHandle* h) {
    return h->listening ? h->acceptedSocket : h->dataSocket;
}

// Waits without limit until the socket is ready for `events`.
bool waitReady(int socket, short events) {
    return XPollDescriptor(socket, events, -1) > 0;
}

bool sendAll(int socket, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        if (!waitReady(socket, POLLOUT))
            return false;
        ssize_t n = send(socket, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Receives exactly `size` bytes; false (ECONNRESET when the peer closed)
// otherwise. `into` may be null to discard.
bool receiveAll(int socket, char* into, uint64_t size) {
    char scratch[4096];
    uint64_t got = 0;
    while (got < size) {
        if (!waitReady(socket, POLLIN))
            return false;
        size_t want =
            static_cast<size_t>(std::min<uint64_t>(size - got, into ? size - got : sizeof scratch));
        ssize_t n = recv(socket, into ? into + got : scratch, want, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n == 0)
            errno = ECONNRESET;
        if (n <= 0)
            return false;
        got += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

XHANDLE uxCreatePipe(int64_t inputSize, int64_t outputSize, int64_t timeout, const char* name,
                     bool server) {
    if (inputSize <= 0 || outputSize <= 0 || timeout <= 0) {
        errno = EINVAL;
        return UX_PIPE_FAILED;
    }
    XHANDLE handle = nullptr;
    int existed = 0;
    int r = uxCreateObject(&handle, UX_OBJECT_PIPE, name, &existed);
    if (r != 0) {
        errno = r;
        return UX_PIPE_FAILED;
    }
    auto* h = static_cast<UXHandle*>(handle);
    auto& state = h->state->state.pipe;
    if (!existed) {
        state.bufferSize = std::max(inputSize, outputSize);
        state.timeout = timeout;
    }
    int error = 0;
    sockaddr_un address;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        error = errno;
    if (error == 0 && !socketAddress(h, &address))
        error = errno;
    if (error == 0 && server) {
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        mkdir(h->data->directory, 0700);
        // A socket file left by a server that is gone is replaced.
        if (!existed || state.serverPid <= 0 || kill(state.serverPid, 0) != 0)
            unlink(address.sun_path);
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(s, 5) != 0) {
            error = errno;
        } else {
            state.serverPid = getpid();
            h->listening = 1;
        }
    }
    if (error == 0) {
        h->dataSocket = s;
    } else if (s >= 0) {
        close(s);
    }
    uxReleaseLock(h->data);
    if (error != 0) {
        uxCloseHandle(handle);
        errno = error;
        return UX_PIPE_FAILED;
    }
    return handle;
}

int uxConnectPipe(XHANDLE pipe, int64_t timeoutMs) {
    UXHandle* h = pipeHandle(pipe);
    if (h == nullptr || h->dataSocket < 0)
        return 0;
    if (h->listening) {
        // A signal neither ends the wait nor starts it again.
        int r = XPollDescriptor(
            h->dataSocket, POLLIN,
            timeoutMs == XINFINITE ? -1 : static_cast<int>(std::min<int64_t>(timeoutMs, 1 << 30)));
        if (r == 0)
            return 2;
        if (r < 0)
            return 0;
        int accepted;
        do {
            accepted = accept4(h->dataSocket, nullptr, nullptr, SOCK_CLOEXEC);
        } while (accepted < 0 && errno == EINTR);
        if (accepted < 0)
            return 0;
        if (h->acceptedSocket >= 0)
            close(h->acceptedSocket);
        h->acceptedSocket = accepted;
        return 1;
    }
    sockaddr_un address;
    if (!socketAddress(h, &address))
        return 0;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0)
            XSleep(kConnectPauseMs);
        if (connect(h->dataSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return 1;
        if (errno == EISCONN)
            return 1;
    }
    return 0;
}

void uxDisconnectPipe(XHANDLE pipe) {
    UXHandle* h = pipeHandle(pipe);
    if (h == nullptr || !h->listening || h->acceptedSocket < 0)
        return;
    close(h->acceptedSocket);
    h->acceptedSocket = -1;
}

bool uxWritePipe(XHANDLE pipe, const void* buffer, size_t size, size_t* written) {
    UXHandle* h = pipeHandle(pipe);
    if (h == nullptr || (buffer == nullptr && size > 0)) {
        errno = EINVAL;
        return false;
    }
    if (written != nullptr)
        *written = 0;
    int s = connection(h);
    if (s < 0) {
        errno = ENOTCONN;
        return false;
    }
    uint64_t length = size;
    if (!sendAll(s, reinterpret_cast<const char*>(&length), sizeof length))
        return false;
    uxWakeUpOnObject(h->data->syncWrite);
    if (!sendAll(s, static_cast<const char*>(buffer), size))
        return false;
    if (written != nullptr)
        *written = size;
    return true;
}

bool uxReadPipe(XHANDLE pipe, void* buffer, size_t size, size_t* received) {
    UXHandle* h = pipeHandle(pipe);
    if (h == nullptr || (buffer == nullptr && size > 0)) {
        errno = EINVAL;
        return false;
    }
    if (received != nullptr)
        *received = 0;
    XWAITRESULT w = XWaitForSingleObject(pipe, XINFINITE);
    if (w == XWAIT_TIMEOUT)
        errno = ETIMEDOUT;
    if (w != 0)
        return false;
    int s = connection(h);
    uint64_t length = 0;
    if (!receiveAll(s, reinterpret_cast<char*>(&length), sizeof length))
        return false;
    uint64_t stored = std::min<uint64_t>(length, size);
    if (!receiveAll(s, static_cast<char*>(buffer), stored))
        return false;
    if (received != nullptr)
        *received = static_cast<size_t>(stored);
    if (stored < length) {
        // The rest of a message that does not fit is taken off the stream, so
        // the next read starts at the next message.
        if (!receiveAll(s, nullptr, length - stored))
            return false;
        errno = EMSGSIZE;
        return false;
    }
    return true;
}
