// File checks, path resolution and lock files of CQZGOSOUnixCommonUtils.

#include "OSObjects/CQZGOSOUnixCommonUtils.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOUtilsCommonUnix";
constexpr char const* kClass = CQZGOSOUnixCommonUtils::__class__;
// The directory text and the composed path are cut to this many characters.
constexpr size_t kPathText = 4095;

mode_t ModeOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        int err = errno;
        OSO_THROW(UnixCommonUtilsIOException, kClass, -1, kSourceFile, "QZSCU016E", fd, err);
    }
    return status.st_mode;
}

}  // namespace

bool CQZGOSOUnixCommonUtils::IsSetGID(int fd) {
    return (ModeOf(fd) & S_ISGID) != 0;
}

bool CQZGOSOUnixCommonUtils::IsSetUID(int fd) {
    return (ModeOf(fd) & S_ISUID) != 0;
}

int CQZGOSOUnixCommonUtils::GetFileBitLevel(int fd) {
    SeekSet(fd, 0);
    MuscleString head = Read(fd, 5);
    int level = 0;
    if (head.Length() == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' &&
        head[3] == 'F') {
        SeekSet(fd, 4);
        MuscleString elfClass = Read(fd, 2);
        if (elfClass.Length() == 1 && elfClass[0] == 1)
            level = 32;
        else if (elfClass.Length() == 1 && elfClass[0] == 2)
            level = 64;
        else
            OSO_THROW(UnixCommonUtilsIOException, kClass, -1, kSourceFile, "QZSCU017E", fd);
    }
    SeekSet(fd, 0);
    return level;
}

bool CQZGOSOUnixCommonUtils::IsFileEmptyOrDoesntExist(MuscleString path) {
    struct stat status {};
    if (::stat(path.Cstr(), &status) == 0)
        return status.st_size == 0;
    int err = errno;
    if (err == ENOENT)
        return true;
    OSO_THROW(UnixCommonUtilsIOException, kClass, -1, kSourceFile, "QZSCU018E", path.Cstr(), err);
}

void CQZGOSOUnixCommonUtils::SeekSet(int fd, int offset) {
    if (::lseek(fd, offset, SEEK_SET) == -1) {
        int err = errno;
        OSO_THROW(UnixCommonUtilsIOException, kClass, -1, kSourceFile, "QZSCU019E", fd, err);
    }
}

int CQZGOSOUnixCommonUtils::GetPathFromFD(int dirFd, char const* name, char* resolved) {
    OSO_TRACE(kClass, kSourceFile, "Getting path from fd %d.\n", dirFd);
    char composed[kPathText + 1] = {};
    if (name != nullptr && name[0] == '/') {
        int written = std::snprintf(composed, sizeof composed, "%s", name);
        (void)written;
        OSO_TRACE(kClass, kSourceFile, "Absolute path is %s.\n", composed);
    } else {
        char directory[kPathText + 1] = {};
        if (dirFd == AT_FDCWD) {
            if (::getcwd(directory, kPathText) == nullptr)
                OSO_THROW(UnixCommonUtilsFailedToListProc, kClass, errno, kSourceFile, "QZSCU089E");
        } else {
            OSO_TRACE(kClass, kSourceFile, "Pid is %d.\n", static_cast<int>(::getpid()));
            char link[64];
            std::snprintf(link, sizeof link, "/proc/%d/fd/%d", static_cast<int>(::getpid()), dirFd);
            ssize_t got = ::readlink(link, directory, kPathText);
            if (got < 0)
                OSO_THROW(UnixCommonUtilsFailedToListProc, kClass, errno, kSourceFile, "QZSCU090E");
            directory[got] = '\0';
            OSO_TRACE(kClass, kSourceFile, "Relative path is %s", directory);
        }
        // A longer path is cut (and stays terminated); realpath then decides.
        int written = name != nullptr
                          ? std::snprintf(composed, sizeof composed, "%s/%s", directory, name)
                          : std::snprintf(composed, sizeof composed, "%s", directory);
        (void)written;
        OSO_TRACE(kClass, kSourceFile, "Absolute path is %s", composed);
    }
    if (::realpath(composed, resolved) == nullptr)
        OSO_THROW(UnixCommonUtilsFailedToListProc, kClass, errno, kSourceFile, "QZSCU091E");
    OSO_TRACE(kClass, kSourceFile, "Resolved path is %s", resolved);
    return 0;
}

MuscleString CQZGOSOUnixCommonUtils::ResolveCommandPath(char const* path) {
    char resolved[PATH_MAX] = {};
    if (path == nullptr || ::realpath(path, resolved) == nullptr) {
        int err = path == nullptr ? EINVAL : errno;
        OSO_THROW_FILE(UnixCommonUtilsInternalException, kClass, -1, kSourceFile,
                       path != nullptr ? path : "", "QZSCU097E", err);
    }
    return MuscleString(resolved);
}

bool CQZGOSOUnixCommonUtils::LockFile(int* fd, char* path) {
    LockedFile made;
    return LockFile(fd, path, &made);
}

bool CQZGOSOUnixCommonUtils::LockFile(int* fd, char* path, LockedFile* made) {
    return LockFileAt(AT_FDCWD, path, fd, made);
}

bool CQZGOSOUnixCommonUtils::LockFileAt(int folder, char const* name, int* fd, LockedFile* made,
                                        bool* refused, bool* missing) {
    // O_EXCL with O_CREAT: only a name nobody has taken is used; whatever is
    // there (a file of anyone, a folder, a FIFO, a symbolic link, dangling
    // or not) is never opened, followed or changed. O_NOFOLLOW and
    // O_NONBLOCK add nothing to that, and stay as a second guard.
    *fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                   0600);
    if (*fd == -1) {
        int err = errno;
        if (err == EEXIST)
            return false;
        if (refused != nullptr && (err == EACCES || err == EPERM)) {
            *refused = true;
            return false;
        }
        if (missing != nullptr && (err == ENOENT || err == ENOTDIR)) {
            *missing = true;
            return false;
        }
        OSO_THROW_FILE(UnixCommonUtilsLockFileFailure, kClass, -1, kSourceFile, name, "QZSCU092E",
                       err);
    }
    // The file's identity, kept for the removal (the creation tells none),
    // and its owner. The umask (or a default access list of the folder) may
    // have narrowed the creation mode: only then is it set again, because a
    // mode change is a journalled write of the inode that a folder shared by
    // many clients pays for on every request. The file is this process's own.
    struct stat status {};
    if (::fstat(*fd, &status) == 0) {
        made->device = status.st_dev;
        made->inode = status.st_ino;
        made->owner = status.st_uid;
        if ((status.st_mode & 07777) != 0600)
            (void)::fchmod(*fd, 0600);
    } else {
        *made = LockedFile{};
        (void)::fchmod(*fd, 0600);
    }

    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(*fd, F_SETLK, &lock) == -1) {
        int err = errno;
        // The file was made here and is removed again.
        int const held = UnnameLockFileAt(folder, name, fd, made);
        if (held != -1)
            ::close(held);
        OSO_THROW_FILE(UnixCommonUtilsLockFileFailure, kClass, -1, kSourceFile, name, "QZSCU093E",
                       err);
    }
    return true;
}

void CQZGOSOUnixCommonUtils::UnLockFile(int* fd, char* path) {
    if (*fd == -1)
        return;
    struct stat held {};
    LockedFile made;
    if (::fstat(*fd, &held) == 0) {
        made.device = held.st_dev;
        made.inode = held.st_ino;
    }
    UnLockFile(fd, path, &made);
}

void CQZGOSOUnixCommonUtils::UnLockFile(int* fd, char* path, LockedFile const* made) {
    int const held = UnnameLockFile(fd, path, made);
    if (held != -1)
        ::close(held);
}

int CQZGOSOUnixCommonUtils::UnnameLockFile(int* fd, char* path, LockedFile const* made) {
    int const held = UnnameLockFileAt(AT_FDCWD, path, fd, made);
    if (held != -1)
        path[0] = '\0';
    return held;
}

int CQZGOSOUnixCommonUtils::UnnameLockFileAt(int folder, char const* name, int* fd,
                                             LockedFile const* made) {
    if (*fd == -1)
        return -1;
    // Only the file this descriptor holds is removed: a name that now leads
    // elsewhere is left alone. An identity that could not be read (inode 0)
    // matches no name.
    struct stat named {};
    bool const same = made->inode != 0 &&
                      ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      made->device == named.st_dev && made->inode == named.st_ino;
    if (same)
        (void)::unlinkat(folder, name, 0);
    int const held = *fd;
    *fd = -1;
    return held;
}
