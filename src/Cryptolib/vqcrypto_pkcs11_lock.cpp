/*
 * Implements the lock as a poll loop: it opens the lock file once, then retries a non-blocking
 * flock() with short sleeps until it succeeds, fails or runs out of time. A held lock is just the
 * open descriptor in the caller's object, so giving it back means unlocking, closing and resetting
 * that field to -1. The file itself stays on disk, since deleting it could let two processes lock
 * different files under one name.
 */
#include "Cryptolib/vqcrypto_pkcs11_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr long kPollMs = 10;

long elapsedMs(const timespec& since) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200.
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// Opens (creating when needed) the lock file; -1 with errno on failure.
int openLockFile(const char* module_name) {
    const char* dir = getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0')
        dir = "/tmp";
    char path[PATH_MAX];
    int n = snprintf(path, sizeof path, "%s/vqcrypto_pkcs11_%u_%s.lock", dir,
                     static_cast<unsigned>(getuid()), module_name);
    // A cut-off path would name a different file, and so a different lock.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // Somebody else's file in a shared folder must not decide our lock.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // close() may change errno, which the caller reports.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_pkcs11_lock_take(vqcrypto_pkcs11_lock* lock, const char* module_name,
                                          long wait_ms, int* error) {
    *error = 0;
    if (lock->fd >= 0)
        return VQCRYPTO_OK;
    if (module_name == nullptr || *module_name == '\0' || strchr(module_name, '/') != nullptr) {
        *error = EINVAL;
        return 1114;
    }
    errno = 0;
    int fd = openLockFile(module_name);
    if (fd < 0) {
        *error = errno;
        return 1114;
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // Tried before the clock is looked at, so a wait of 0 still gets one attempt.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock->fd = fd;
            return VQCRYPTO_OK;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = errno;
            close(fd);
            return 1114;
        }
        long waited = elapsedMs(start);
        if (wait_ms >= 0 && waited >= wait_ms) {
            close(fd);
            return 1115;
        }
        // The last nap is shortened to the time left: with a wait of 25, naps of about 10, 10 and
        // 5 ms.
        long pause = kPollMs;
        if (wait_ms >= 0 && wait_ms - waited < pause)
            pause = wait_ms - waited;
        timespec nap{0, pause * 1000000L};
        nanosleep(&nap, nullptr);
    }
}

void vqcrypto_pkcs11_lock_give(vqcrypto_pkcs11_lock* lock) {
    if (lock->fd < 0)
        return;
    flock(lock->fd, LOCK_UN);
    close(lock->fd);
    lock->fd = -1;
}
