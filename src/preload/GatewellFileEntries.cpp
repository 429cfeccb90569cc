// The guard's stand-ins for the system-library functions that open, create,
// change, link, rename and remove files, and for the stat family (which
// never refuses, but clears the write bits of what the writable-path rule
// would not let the process change). Both the names that programs built
// against the current system library call (stat, fstatat, mknod, the
// fortified opens, ...) and the versioned entries of older programs
// (__xstat, __xmknod, ...) are covered; fopen and freopen are checked
// themselves, because the system library opens their files by an internal
// path that the open entries never see.

// Each entry is its own name with its own width: no large-file renaming.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "preload/GatewellFiles.h"
#include "preload/GatewellNext.h"
#include "preload/GatewellState.h"

// Entries the headers of the current system library no longer declare, or
// declare only for fortified builds.
extern "C" {
int __xmknod(int version, char const* path, mode_t mode, dev_t* device) noexcept;
int __xmknodat(int version, int dirfd, char const* path, mode_t mode, dev_t* device) noexcept;
int __xstat(int version, char const* path, struct stat* buffer) noexcept;
int __xstat64(int version, char const* path, struct stat64* buffer) noexcept;
int __lxstat(int version, char const* path, struct stat* buffer) noexcept;
int __lxstat64(int version, char const* path, struct stat64* buffer) noexcept;
int __fxstat(int version, int fd, struct stat* buffer) noexcept;
int __fxstat64(int version, int fd, struct stat64* buffer) noexcept;
int __fxstatat(int version, int dirfd, char const* path, struct stat* buffer, int flags) noexcept;
int __fxstatat64(int version, int dirfd, char const* path, struct stat64* buffer,
                 int flags) noexcept;
int __open_2(char const* path, int flags);
int __open64_2(char const* path, int flags);
int __openat_2(int dirfd, char const* path, int flags);
int __openat64_2(int dirfd, char const* path, int flags);
}

namespace {

using gatewell::CheckFD;
using gatewell::CheckPath;
using gatewell::Log;

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// An open's mode argument exists only when the flags create a file.
bool TakesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

template <class Status>
int AfterStat(int result, int fd, char const* path, Status* buffer) {
    int const saved = errno;
    if (result == 0 && buffer != nullptr && !gatewell::KeepsWriteBits(fd, path)) {
        Log(1, "Removing writable bits.\n");
        buffer->st_mode &= ~kWriteBits;
    }
    errno = saved;
    return result;
}

// The body of an open entry: `front` are the arguments before the path (the
// folder's descriptor of the openat forms).
template <class Next, class... Front>
GW_ENTRY_BODY int OpenEntry(Next next, char const* name, int fd, char const* path, int flags,
                            mode_t mode, Front... front) {
    GW_ENTER(next(front..., path, flags, mode));
    Log(1, "Running system call %s [%s].\n", name, path);
    if (!gatewell::CheckFDForOpen(fd, path, flags))
        return -1;
    return next(front..., path, flags, mode);
}

}  // namespace

// An entry that changes what its arguments name: `check` decides, then the
// next definition runs with the caller's arguments.
#define GW_CHANGE_ENTRY(name, spec, params, args, check) \
    extern "C" GW_ENTRY int name params spec {           \
        GW_NEXT(name);                                   \
        GW_ENTER(next args);                             \
        Log(1, "Running system call " #name ".\n");      \
        if (!(check))                                    \
            return -1;                                   \
        return next args;                                \
    }

GW_CHANGE_ENTRY(chmod, noexcept, (char const* path, mode_t mode), (path, mode), CheckPath(path))
GW_CHANGE_ENTRY(chown, noexcept, (char const* path, uid_t owner, gid_t group), (path, owner, group),
                CheckPath(path))
GW_CHANGE_ENTRY(lchown, noexcept, (char const* path, uid_t owner, gid_t group),
                (path, owner, group), CheckPath(path))
GW_CHANGE_ENTRY(creat, , (char const* path, mode_t mode), (path, mode), CheckPath(path))
GW_CHANGE_ENTRY(creat64, , (char const* path, mode_t mode), (path, mode), CheckPath(path))
GW_CHANGE_ENTRY(mkdir, noexcept, (char const* path, mode_t mode), (path, mode), CheckPath(path))
GW_CHANGE_ENTRY(mknod, noexcept, (char const* path, mode_t mode, dev_t device),
                (path, mode, device), CheckPath(path))
GW_CHANGE_ENTRY(__xmknod, noexcept, (int version, char const* path, mode_t mode, dev_t* device),
                (version, path, mode, device), CheckPath(path))
GW_CHANGE_ENTRY(mkfifo, noexcept, (char const* path, mode_t mode), (path, mode), CheckPath(path))
GW_CHANGE_ENTRY(unlink, noexcept, (char const* path), (path), CheckPath(path))
GW_CHANGE_ENTRY(remove, noexcept, (char const* path), (path), CheckPath(path))
GW_CHANGE_ENTRY(rmdir, noexcept, (char const* path), (path), CheckPath(path))
GW_CHANGE_ENTRY(truncate, noexcept, (char const* path, off_t length), (path, length),
                CheckPath(path))
GW_CHANGE_ENTRY(truncate64, noexcept, (char const* path, off64_t length), (path, length),
                CheckPath(path))
GW_CHANGE_ENTRY(rename, noexcept, (char const* from, char const* to), (from, to),
                CheckPath(from) && CheckPath(to))
GW_CHANGE_ENTRY(fchmod, noexcept, (int fd, mode_t mode), (fd, mode), CheckFD(fd, ""))
GW_CHANGE_ENTRY(fchown, noexcept, (int fd, uid_t owner, gid_t group), (fd, owner, group),
                CheckFD(fd, ""))
GW_CHANGE_ENTRY(ftruncate, noexcept, (int fd, off_t length), (fd, length), CheckFD(fd, ""))
GW_CHANGE_ENTRY(ftruncate64, noexcept, (int fd, off64_t length), (fd, length), CheckFD(fd, ""))
GW_CHANGE_ENTRY(fchmodat, noexcept, (int dirfd, char const* path, mode_t mode, int flags),
                (dirfd, path, mode, flags), CheckFD(dirfd, path))
GW_CHANGE_ENTRY(fchownat, noexcept,
                (int dirfd, char const* path, uid_t owner, gid_t group, int flags),
                (dirfd, path, owner, group, flags), CheckFD(dirfd, path))
GW_CHANGE_ENTRY(mkdirat, noexcept, (int dirfd, char const* path, mode_t mode), (dirfd, path, mode),
                CheckFD(dirfd, path))
GW_CHANGE_ENTRY(mknodat, noexcept, (int dirfd, char const* path, mode_t mode, dev_t device),
                (dirfd, path, mode, device), CheckFD(dirfd, path))
GW_CHANGE_ENTRY(__xmknodat, noexcept,
                (int version, int dirfd, char const* path, mode_t mode, dev_t* device),
                (version, dirfd, path, mode, device), CheckFD(dirfd, path))
GW_CHANGE_ENTRY(mkfifoat, noexcept, (int dirfd, char const* path, mode_t mode), (dirfd, path, mode),
                CheckFD(dirfd, path))
GW_CHANGE_ENTRY(unlinkat, noexcept, (int dirfd, char const* path, int flags), (dirfd, path, flags),
                CheckFD(dirfd, path))
GW_CHANGE_ENTRY(renameat, noexcept, (int fromfd, char const* from, int tofd, char const* to),
                (fromfd, from, tofd, to), CheckFD(fromfd, from) && CheckFD(tofd, to))
GW_CHANGE_ENTRY(renameat2, noexcept,
                (int fromfd, char const* from, int tofd, char const* to, unsigned flags),
                (fromfd, from, tofd, to, flags), CheckFD(fromfd, from) && CheckFD(tofd, to))
GW_CHANGE_ENTRY(link, noexcept, (char const* from, char const* to), (from, to),
                gatewell::CheckPathForExtendedProtection(from) && CheckPath(to))
GW_CHANGE_ENTRY(symlink, noexcept, (char const* target, char const* path), (target, path),
                gatewell::CheckPathForExtendedProtection(target) && CheckPath(path))
GW_CHANGE_ENTRY(linkat, noexcept,
                (int fromfd, char const* from, int tofd, char const* to, int flags),
                (fromfd, from, tofd, to, flags),
                gatewell::CheckFDForExtendedProtection(fromfd, from) && CheckFD(tofd, to))
GW_CHANGE_ENTRY(symlinkat, noexcept, (char const* target, int tofd, char const* path),
                (target, tofd, path),
                gatewell::CheckPathForExtendedProtection(target) && CheckFD(tofd, path))
// A W_OK question is answered as the writable-path rule would answer a
// change; no protection test, no message for access.
GW_CHANGE_ENTRY(access, noexcept, (char const* path, int mode), (path, mode),
                (mode & W_OK) == 0 || gatewell::CheckFDForWritablePath(AT_FDCWD, path, false) ||
                    (errno = EACCES, false))
GW_CHANGE_ENTRY(faccessat, noexcept, (int dirfd, char const* path, int mode, int flags),
                (dirfd, path, mode, flags),
                (mode & W_OK) == 0 || gatewell::CheckFDForWritablePath(dirfd, path, true))

// The opens: the mode is passed on only when the flags create a file.
#define GW_OPEN_MODE(flags, mode)                      \
    mode_t mode = 0;                                   \
    if (TakesMode(flags)) {                            \
        va_list args;                                  \
        va_start(args, flags);                         \
        mode = static_cast<mode_t>(va_arg(args, int)); \
        va_end(args);                                  \
    }
#define GW_OPEN_ENTRY(name)                                          \
    extern "C" GW_ENTRY int name(char const* path, int flags, ...) { \
        GW_OPEN_MODE(flags, mode);                                   \
        GW_NEXT(name);                                               \
        return OpenEntry(next, #name, AT_FDCWD, path, flags, mode);  \
    }
#define GW_OPENAT_ENTRY(name)                                                   \
    extern "C" GW_ENTRY int name(int dirfd, char const* path, int flags, ...) { \
        GW_OPEN_MODE(flags, mode);                                              \
        GW_NEXT(name);                                                          \
        return OpenEntry(next, #name, dirfd, path, flags, mode, dirfd);         \
    }

GW_OPEN_ENTRY(open)
GW_OPEN_ENTRY(open64)
GW_OPENAT_ENTRY(openat)
GW_OPENAT_ENTRY(openat64)
// The fortified opens (no mode: the caller's build checked that none is
// needed).
GW_CHANGE_ENTRY(__open_2, , (char const* path, int flags), (path, flags),
                gatewell::CheckFDForOpen(AT_FDCWD, path, flags))
GW_CHANGE_ENTRY(__open64_2, , (char const* path, int flags), (path, flags),
                gatewell::CheckFDForOpen(AT_FDCWD, path, flags))
GW_CHANGE_ENTRY(__openat_2, , (int dirfd, char const* path, int flags), (dirfd, path, flags),
                gatewell::CheckFDForOpen(dirfd, path, flags))
GW_CHANGE_ENTRY(__openat64_2, , (int dirfd, char const* path, int flags), (dirfd, path, flags),
                gatewell::CheckFDForOpen(dirfd, path, flags))

// The streams: a mode that writes is a change of the file.
#define GW_FOPEN_ENTRY(name)                                                                   \
    extern "C" GW_ENTRY FILE* name(char const* path, char const* mode) {                       \
        static auto const next = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name)); \
        if (next == nullptr) {                                                                 \
            errno = ENOSYS;                                                                    \
            return nullptr;                                                                    \
        }                                                                                      \
        GW_ENTER(next(path, mode));                                                            \
        Log(1, "Running system call " #name " [%s].\n", path);                                 \
        if (!gatewell::CheckFDForOpen(AT_FDCWD, path, gatewell::StreamModeFlags(mode)))        \
            return nullptr;                                                                    \
        return next(path, mode);                                                               \
    }
#define GW_FREOPEN_ENTRY(name)                                                                 \
    extern "C" GW_ENTRY FILE* name(char const* path, char const* mode, FILE* stream) {         \
        static auto const next = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name)); \
        if (next == nullptr) {                                                                 \
            errno = ENOSYS;                                                                    \
            return nullptr;                                                                    \
        }                                                                                      \
        GW_ENTER(next(path, mode, stream));                                                    \
        Log(1, "Running system call " #name ".\n");                                            \
        int const flags = gatewell::StreamModeFlags(mode);                                     \
        /* No path: the stream's own file, opened again with the new mode. */                  \
        bool const allowed = path != nullptr ? gatewell::CheckFDForOpen(AT_FDCWD, path, flags) \
                             : gatewell::IsChangeOpen(flags)                                   \
                                 ? CheckFD(stream != nullptr ? fileno(stream) : -1, "")        \
                                 : true;                                                       \
        if (!allowed)                                                                          \
            return nullptr;                                                                    \
        return next(path, mode, stream);                                                       \
    }

GW_FOPEN_ENTRY(fopen)
GW_FOPEN_ENTRY(fopen64)
GW_FREOPEN_ENTRY(freopen)
GW_FREOPEN_ENTRY(freopen64)

// The stat family: the next definition, then the write bits.
#define GW_STAT_ENTRY(name, params, args, fd, path, buffer) \
    extern "C" GW_ENTRY int name params noexcept {          \
        GW_NEXT(name);                                      \
        GW_ENTER(next args);                                \
        Log(1, "Running system call " #name ".\n");         \
        return AfterStat(next args, fd, path, buffer);      \
    }

GW_STAT_ENTRY(stat, (char const* path, struct stat* buffer), (path, buffer), AT_FDCWD, path, buffer)
GW_STAT_ENTRY(stat64, (char const* path, struct stat64* buffer), (path, buffer), AT_FDCWD, path,
              buffer)
GW_STAT_ENTRY(lstat, (char const* path, struct stat* buffer), (path, buffer), AT_FDCWD, path,
              buffer)
GW_STAT_ENTRY(lstat64, (char const* path, struct stat64* buffer), (path, buffer), AT_FDCWD, path,
              buffer)
GW_STAT_ENTRY(fstat, (int fd, struct stat* buffer), (fd, buffer), fd, "", buffer)
GW_STAT_ENTRY(fstat64, (int fd, struct stat64* buffer), (fd, buffer), fd, "", buffer)
GW_STAT_ENTRY(fstatat, (int dirfd, char const* path, struct stat* buffer, int flags),
              (dirfd, path, buffer, flags), dirfd, path, buffer)
GW_STAT_ENTRY(fstatat64, (int dirfd, char const* path, struct stat64* buffer, int flags),
              (dirfd, path, buffer, flags), dirfd, path, buffer)
GW_STAT_ENTRY(__xstat, (int version, char const* path, struct stat* buffer),
              (version, path, buffer), AT_FDCWD, path, buffer)
GW_STAT_ENTRY(__xstat64, (int version, char const* path, struct stat64* buffer),
              (version, path, buffer), AT_FDCWD, path, buffer)
GW_STAT_ENTRY(__lxstat, (int version, char const* path, struct stat* buffer),
              (version, path, buffer), AT_FDCWD, path, buffer)
GW_STAT_ENTRY(__lxstat64, (int version, char const* path, struct stat64* buffer),
              (version, path, buffer), AT_FDCWD, path, buffer)
GW_STAT_ENTRY(__fxstat, (int version, int fd, struct stat* buffer), (version, fd, buffer), fd, "",
              buffer)
GW_STAT_ENTRY(__fxstat64, (int version, int fd, struct stat64* buffer), (version, fd, buffer), fd,
              "", buffer)
GW_STAT_ENTRY(__fxstatat,
              (int version, int dirfd, char const* path, struct stat* buffer, int flags),
              (version, dirfd, path, buffer, flags), dirfd, path, buffer)
GW_STAT_ENTRY(__fxstatat64,
              (int version, int dirfd, char const* path, struct stat64* buffer, int flags),
              (version, dirfd, path, buffer, flags), dirfd, path, buffer)

extern "C" GW_ENTRY int statx(int dirfd, char const* path, int flags, unsigned mask,
                              struct statx* buffer) noexcept {
    GW_NEXT(statx);
    GW_ENTER(next(dirfd, path, flags, mask, buffer));
    Log(1, "Running system call statx.\n");
    int const result = next(dirfd, path, flags, mask, buffer);
    int const saved = errno;
    if (result == 0 && !gatewell::KeepsWriteBits(dirfd, path)) {
        Log(1, "Removing writable bits.\n");
        buffer->stx_mode &= static_cast<unsigned short>(~kWriteBits);
    }
    errno = saved;
    return result;
}
