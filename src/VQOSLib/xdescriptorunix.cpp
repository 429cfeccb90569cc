#include "VQOSLib/xdescriptorunix.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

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

int XWholeFileLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : -1;
}
