#include "VQOSLib/xfilehandleunix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "VQOSLib/xdescriptorunix.h"
#include "VQOSLib/xfilesunix.h"
#include "VQOSLib/xsyncunix.h"
#include "VQOSLib/xtime.h"

namespace {

constexpr int kRetryMs = 10;

bool IsUsable(XFILEHANDLE handle) {
    return handle != nullptr && handle->fd > 0;
}

}  // namespace

XFILEHANDLE XFileOpen(const char* path, unsigned flags) {
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    // Close-on-exec: no program the process starts inherits the file.
    int mode = ((flags & (XFILE_READ | XFILE_WRITE)) != 0 ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if ((flags & XFILE_CREATE) != 0) {
        mode |= O_CREAT | O_TRUNC;
    }
    int fd = open(path, mode, 0700);
    if (fd == 0) {
        // Descriptor 0 is standard input to whatever the process starts: keep another.
        const int second = open(path, mode & ~O_TRUNC, 0700);
        close(0);
        fd = second;
    }
    if (fd < 0) {
        return nullptr;
    }
    if ((flags & XFILE_DELETE_ON_OPEN) != 0) {
        unlink(path);
    }
    struct stat status;
    auto* handle = static_cast<XFileHandle*>(calloc(1, sizeof(XFileHandle)));
    if (handle == nullptr || fstat(fd, &status) != 0) {
        const int error = handle == nullptr ? ENOMEM : errno;
        free(handle);
        close(fd);
        errno = error;
        return nullptr;
    }
    handle->fd = fd;
    snprintf(handle->identity, sizeof handle->identity, "%d%d", static_cast<int32_t>(status.st_ino),
             static_cast<int32_t>(status.st_dev));
    handle->lockMutex = nullptr;
    return handle;
}

bool XFileClose(XFILEHANDLE handle) {
    if (handle == nullptr) {
        errno = EINVAL;
        return false;
    }
    bool closed = close(handle->fd) == 0;
    if (handle->lockMutex != nullptr) {
        XReleaseMutex(handle->lockMutex);  // only fails when this thread does not hold it
        closed = XCloseObject(handle->lockMutex) && closed;
    }
    free(handle);
    return closed;
}

bool XFileSetPointer(XFILEHANDLE handle, int64_t offset, int64_t* newPosition, int method) {
    if (!IsUsable(handle)) {
        errno = EINVAL;
        return false;
    }
    const int whence = method == XFILE_CURRENT ? SEEK_CUR
                       : method == XFILE_END   ? SEEK_END
                                               : SEEK_SET;
    const off_t position = lseek(handle->fd, static_cast<off_t>(offset), whence);
    if (position < 0) {
        return false;
    }
    if (newPosition != nullptr) {
        *newPosition = position;
    }
    return true;
}

size_t XFileRead(XFILEHANDLE handle, void* buffer, size_t size) {
    if (!IsUsable(handle) || buffer == nullptr) {
        errno = EINVAL;
        return 0;
    }
    ssize_t n;
    do {
        n = read(handle->fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t XFileWrite(XFILEHANDLE handle, const void* buffer, size_t size) {
    if (!IsUsable(handle) || buffer == nullptr) {
        errno = EINVAL;
        return 0;
    }
    ssize_t n;
    do {
        n = write(handle->fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool XFileGetSize(XFILEHANDLE handle, int64_t* size) {
    struct stat status;
    if (!IsUsable(handle) || fstat(handle->fd, &status) != 0) {
        return false;
    }
    if (size != nullptr) {
        *size = status.st_size;
    }
    return true;
}

bool XFileSetEnd(XFILEHANDLE handle) {
    if (!IsUsable(handle)) {
        errno = EINVAL;
        return false;
    }
    const off_t offset = lseek(handle->fd, 0, SEEK_CUR);
    return offset >= 0 && ftruncate(handle->fd, offset) == 0;
}

bool XFileIsEof(XFILEHANDLE handle) {
    return IsUsable(handle) && XIseof(handle->fd);
}

FILE* XFdOpen(XFILEHANDLE handle, const char* mode) {
    if (!IsUsable(handle) || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return fdopen(handle->fd, mode);
}

bool XLockFile(XFILEHANDLE handle, int type, int64_t timeoutMs) {
    if (!IsUsable(handle) || type != XFILE_LOCK_EXCLUSIVE || timeoutMs < -1) {
        errno = EINVAL;
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    if (handle->lockMutex == nullptr) {
        handle->lockMutex = XCreateMutex(nullptr, false, handle->identity);
        if (handle->lockMutex == nullptr) {
            return false;
        }
    }
    // A mutex wait with time-out 0 only tests; a lock needs it taken.
    if (XWaitForSingleObject(handle->lockMutex, timeoutMs == 0 ? 1 : timeoutMs) != 0) {
        return false;
    }
    for (;;) {
        if (XWholeFileLock(handle->fd, F_WRLCK) == 0) {
            return true;
        }
        const int error = errno;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        if ((error != EAGAIN && error != EACCES) || (timeoutMs != -1 && elapsed >= timeoutMs)) {
            XReleaseMutex(handle->lockMutex);
            errno = error;
            return false;
        }
        XSleep(kRetryMs);
    }
}

bool XUnlockFile(XFILEHANDLE handle) {
    if (!IsUsable(handle) || handle->lockMutex == nullptr) {
        errno = EINVAL;
        return false;
    }
    bool unlocked = XWholeFileLock(handle->fd, F_UNLCK) == 0;
    unlocked = XReleaseMutex(handle->lockMutex) && unlocked;
    unlocked = XCloseObject(handle->lockMutex) && unlocked;
    handle->lockMutex = nullptr;
    return unlocked;
}
