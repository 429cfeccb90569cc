#include "VQOSLib/xdescriptorunix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

bool XWriteAll(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, next, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        next += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t XReadUpTo(int fd, void* data, size_t size) {
    char* next = static_cast<char*>(data);
    size_t total = 0;
    while (total < size) {
        const ssize_t n = read(fd, next + total, size - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

int XPollDescriptor(int fd, short events, int timeoutMs, short* revents) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        struct pollfd query = {fd, events, 0};
        const int count = poll(&query, 1, timeoutMs);
        if (count >= 0 || errno != EINTR) {
            if (revents != nullptr) {
                *revents = count > 0 ? query.revents : 0;
            }
            return count;
        }
        if (timeoutMs > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            timeoutMs = static_cast<int>(std::max<long long>(left.count(), 0));
        }
    }
}

int XPlaceDescriptor(int fd, int target) {
    if (fd == target) {
        return fcntl(fd, F_SETFD, 0);
    }
    return dup2(fd, target) == target ? 0 : -1;
}

int XWholeFileLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : -1;
}
