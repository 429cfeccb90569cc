// The guard's stand-ins for the system-library functions that open, create,
// change, link, rename and remove files, and for the stat family (which
// never refuses, but clears the write bits of what the writable-path rule
// would not let the process change). Both the names that programs built
// against the current system library call (stat, fstatat, mknod, the
// fortified opens, ...) and the versioned entries of older programs
// (__xstat, __xmknod, ...) are covered, and the library's second names of
// its opens (__open, __open64, _IO_fopen); fopen, freopen and lchmod are
// checked themselves, because the system library runs them by an internal
// path that the other entries never see; an extended attribute set or
// removed (an ACL among them) is a mode change; bind names a Unix socket in
// a folder. A judged call runs through the descriptors its judgement holds
// (GatewellFiles.h): an open of what was judged through /proc/self/fd, a
// name made, removed or moved in the folder held.
//
// The system library's other functions that open a file by an internal path
// are judged as the open they make: updwtmp and updwtmpx (a write), utmpname
// and utmpxname (the file that setutent and the functions after it open for
// reading and writing, reading only where the process may not write it; it
// is reached now, and the library is given it through the descriptor the
// guard holds from then on), setmntent and __setmntent (a stream of the
// mode given), and _mcleanup (the profile it makes and truncates in the
// current folder: gmon.out, and GMON_OUT_PREFIX.<pid> first when that is
// set; refused, the profile is stopped and not written).

// Each entry is its own name with its own width: no large-file renaming.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE

#include <fcntl.h>
#include <mntent.h>
#include <stdio.h>
#include <sys/gmon.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utmp.h>
#include <utmpx.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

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
int __open(char const* path, int flags, ...);
int __open64(char const* path, int flags, ...);
FILE* _IO_fopen(char const* path, char const* mode);
FILE* __setmntent(char const* path, char const* mode) noexcept;
void moncontrol(int mode) noexcept;
}

namespace {

using gatewell::Log;

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// An open's mode argument exists only when the flags create a file.
bool TakesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// The empty text (the system library's own headers say a path is never
// null; a caller may still pass one).
__attribute__((noinline)) bool IsEmptyText(char const* text) {
    return text != nullptr && *text == '\0';
}

bool SeveralNames(mode_t mode, unsigned long links) {
    return !S_ISDIR(mode) && links > 1;
}

template <class Status>
int AfterStat(int result, int fd, char const* path, Status* buffer) {
    int const saved = errno;
    if (result == 0 && buffer != nullptr &&
        !gatewell::KeepsWriteBits(fd, path, SeveralNames(buffer->st_mode, buffer->st_nlink))) {
        Log(1, "Removing writable bits.\n");
        buffer->st_mode &= ~kWriteBits;
    }
    errno = saved;
    return result;
}

// A create that lost a race with a file made in between is decided again,
// as often as this.
constexpr int kOpenAttempts = 4;

// The body of an open entry: `front` are the arguments before the path (the
// folder's descriptor of the openat forms).
template <class Next, class... Front>
GW_ENTRY_BODY int OpenEntry(Next next, char const* name, void const* caller, int fd,
                            char const* path, int flags, mode_t mode, Front... front) {
    GW_ENTER_FROM(caller, next(front..., path, flags, mode));
    Log(1, "Running system call %s [%s].\n", name, path);
    for (int attempt = 1;; ++attempt) {
        gatewell::OpenPlan plan;
        if (!plan.Decide(fd, path, flags))
            return -1;
        int result = -1;
        {
            // An open may wait (a FIFO, a device): signals reach the caller.
            gatewell::CallerSignals const waits;
            result = next(front..., plan.Path(), plan.Flags(), mode);
        }
        if (result >= 0 || !plan.LostRace(errno) || attempt == kOpenAttempts)
            return result;
    }
}

// A stream mode for the plan's flags: the caller's, with 'x' where the plan
// creates the file itself (before any ",ccs=").
std::string PlannedMode(char const* mode, gatewell::OpenPlan const& plan) {
    std::string planned;
    for (char const* c = mode; *c != '\0'; ++c) {
        if (*c == ',') {
            planned += c;
            break;
        }
        if (*c != 'x')
            planned += *c;
    }
    if ((plan.Flags() & O_EXCL) != 0 && !planned.empty())
        planned.insert(1, "x");
    return planned;
}

// The body of a stream entry (`stream` the freopen one, or none).
template <class Open>
GW_ENTRY_BODY FILE* StreamEntry(char const* path, char const* mode, Open open) {
    for (int attempt = 1;; ++attempt) {
        gatewell::OpenPlan plan;
        if (!plan.Decide(AT_FDCWD, path, gatewell::StreamModeFlags(mode)))
            return nullptr;
        FILE* stream = nullptr;
        {
            gatewell::CallerSignals const waits;
            stream = plan.Path() == path ? open(path, mode)
                                         : open(plan.Path(), PlannedMode(mode, plan).c_str());
        }
        if (stream != nullptr || !plan.LostRace(errno) || attempt == kOpenAttempts)
            return stream;
    }
}

// The next definition of a name the entries call for another entry (creat
// through open).
template <class Function>
Function Next(char const* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// A name made or removed: `may(name, report)` judges it, then `call(folder,
// last)` runs through the folder held.
template <class Call>
int OnName(int dirfd, char const* path, bool (*may)(gatewell::Name const&, bool), bool report,
           Call call) {
    gatewell::Name name;
    if (!name.Open(dirfd, path) || !may(name, report))
        return -1;
    return call(name.Folder(), name.Last());
}

template <class Make>
int CreateName(int dirfd, char const* path, bool report, Make make) {
    return OnName(dirfd, path, gatewell::MayCreate, report, make);
}

template <class Remove>
int RemoveName(int dirfd, char const* path, bool report, Remove remove) {
    return OnName(dirfd, path, gatewell::MayRemove, report, remove);
}

// A rename: both names judged, a moved folder with what lies below it.
int MoveNames(int fromfd, char const* from, int tofd, char const* to, unsigned flags, bool report) {
    gatewell::Name source, target;
    if (!source.Open(fromfd, from) || !target.Open(tofd, to))
        return -1;
    struct stat sourceStatus {
    }, targetStatus{};
    bool const sourceFolder = source.Status(sourceStatus) && S_ISDIR(sourceStatus.st_mode);
    bool const targetFolder = target.Status(targetStatus) && S_ISDIR(targetStatus.st_mode);
    bool const exchange = (flags & RENAME_EXCHANGE) != 0;
    if (!gatewell::MayMove(source, sourceFolder || (exchange && targetFolder), report) ||
        !gatewell::MayMove(target, sourceFolder || (exchange && targetFolder), report))
        return -1;
    return flags == 0
               ? ::renameat(source.Folder(), source.Last(), target.Folder(), target.Last())
               : ::renameat2(source.Folder(), source.Last(), target.Folder(), target.Last(), flags);
}

// A hard link: the file that gets another name, judged as a file that
// changes, then the new name as a name made; the link is made to the file
// judged.
int LinkNames(int fromfd, char const* from, int tofd, char const* to, int flags, bool report) {
    gatewell::Reached file;
    bool const itself = (flags & AT_EMPTY_PATH) != 0 && IsEmptyText(from);
    bool const reached =
        itself ? file.Open(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fromfd)).c_str(), true)
               : file.Open(fromfd, from, (flags & AT_SYMLINK_FOLLOW) != 0);
    if (!reached || !gatewell::MayLinkFrom(file, report))
        return -1;
    gatewell::Name name;
    if (!name.Open(tofd, to) || !gatewell::MayCreate(name, report))
        return -1;
    // A link to a symbolic link itself: made by its name (a link put there
    // in between is no file whose content changes).
    if (S_ISLNK(file.Status().st_mode))
        return ::linkat(fromfd, from, name.Folder(), name.Last(), 0);
    return ::linkat(AT_FDCWD, file.Through().c_str(), name.Folder(), name.Last(),
                    AT_SYMLINK_FOLLOW);
}

// A change of a file's content, mode or owner: the file reached judged,
// then `change(file)` through its descriptor.
template <class Change>
int ChangeFile(int dirfd, char const* path, bool follow, bool report, Change change) {
    gatewell::Reached file;
    if (!file.Open(dirfd, path, follow) || !gatewell::MayChangeFile(file, report))
        return -1;
    return change(file);
}

}  // namespace

// An entry whose calls go straight to the next definition while no rule
// judges changes; otherwise `body`, inside the guard.
#define GW_FILE_ENTRY(name, except, params, args, body) \
    extern "C" GW_ENTRY int name params except {        \
        GW_NEXT(name);                                  \
        GW_ENTER(next args);                            \
        Log(1, "Running system call " #name ".\n");     \
        if (gatewell::ChangesUnjudged())                \
            return next args;                           \
        body                                            \
    }

GW_FILE_ENTRY(chmod, noexcept, (char const* path, mode_t mode), (path, mode), {
    return ChangeFile(AT_FDCWD, path, true, true,
                      [&](auto& file) { return next(file.Through().c_str(), mode); });
})
GW_FILE_ENTRY(chown, noexcept, (char const* path, uid_t owner, gid_t group), (path, owner, group), {
    return ChangeFile(AT_FDCWD, path, true, true, [&](auto& file) {
        return ::fchownat(file.Fd(), "", owner, group, AT_EMPTY_PATH);
    });
})
GW_FILE_ENTRY(lchown, noexcept, (char const* path, uid_t owner, gid_t group), (path, owner, group),
              {
                  return ChangeFile(AT_FDCWD, path, false, true, [&](auto& file) {
                      return ::fchownat(file.Fd(), "", owner, group, AT_EMPTY_PATH);
                  });
              })
GW_FILE_ENTRY(truncate, noexcept, (char const* path, off_t length), (path, length), {
    return ChangeFile(AT_FDCWD, path, true, true,
                      [&](auto& file) { return next(file.Through().c_str(), length); });
})
GW_FILE_ENTRY(truncate64, noexcept, (char const* path, off64_t length), (path, length), {
    return ChangeFile(AT_FDCWD, path, true, true,
                      [&](auto& file) { return next(file.Through().c_str(), length); });
})
GW_FILE_ENTRY(fchmodat, noexcept, (int dirfd, char const* path, mode_t mode, int flags),
              (dirfd, path, mode, flags), {
                  bool const follow = (flags & AT_SYMLINK_NOFOLLOW) == 0;
                  return ChangeFile(dirfd, path, follow, false, [&](auto& file) {
                      // The mode of a link itself is the system's to refuse.
                      return S_ISLNK(file.Status().st_mode)
                                 ? next(dirfd, path, mode, flags)
                                 : next(AT_FDCWD, file.Through().c_str(), mode, 0);
                  });
              })
// lchmod: the file itself, a symbolic link not followed (whose mode the
// system does not change).
GW_FILE_ENTRY(lchmod, noexcept, (char const* path, mode_t mode), (path, mode), {
    return ChangeFile(AT_FDCWD, path, false, true, [&](auto& file) {
        if (S_ISLNK(file.Status().st_mode)) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return ::fchmodat(AT_FDCWD, file.Through().c_str(), mode, 0);
    });
})

// An extended attribute set or removed, whatever its name (an ACL, a
// security label, a user attribute), is a change of the file's mode. The
// forms that do not follow a link change a link itself by its name, as
// fchmodat does.
GW_FILE_ENTRY(setxattr, noexcept,
              (char const* path, char const* name, void const* value, size_t size, int flags),
              (path, name, value, size, flags), {
                  return ChangeFile(AT_FDCWD, path, true, true, [&](auto& file) {
                      return next(file.Through().c_str(), name, value, size, flags);
                  });
              })
GW_FILE_ENTRY(lsetxattr, noexcept,
              (char const* path, char const* name, void const* value, size_t size, int flags),
              (path, name, value, size, flags), {
                  return ChangeFile(AT_FDCWD, path, false, true, [&](auto& file) {
                      return S_ISLNK(file.Status().st_mode)
                                 ? next(path, name, value, size, flags)
                                 : ::setxattr(file.Through().c_str(), name, value, size, flags);
                  });
              })
GW_FILE_ENTRY(removexattr, noexcept, (char const* path, char const* name), (path, name), {
    return ChangeFile(AT_FDCWD, path, true, true,
                      [&](auto& file) { return next(file.Through().c_str(), name); });
})
GW_FILE_ENTRY(lremovexattr, noexcept, (char const* path, char const* name), (path, name), {
    return ChangeFile(AT_FDCWD, path, false, true, [&](auto& file) {
        return S_ISLNK(file.Status().st_mode) ? next(path, name)
                                              : ::removexattr(file.Through().c_str(), name);
    });
})
GW_FILE_ENTRY(fchownat, noexcept,
              (int dirfd, char const* path, uid_t owner, gid_t group, int flags),
              (dirfd, path, owner, group, flags), {
                  if ((flags & AT_EMPTY_PATH) != 0 && IsEmptyText(path))
                      return gatewell::CheckFD(dirfd) ? next(dirfd, path, owner, group, flags) : -1;
                  bool const follow = (flags & AT_SYMLINK_NOFOLLOW) == 0;
                  return ChangeFile(dirfd, path, follow, false, [&](auto& file) {
                      return next(file.Fd(), "", owner, group, AT_EMPTY_PATH);
                  });
              })

GW_FILE_ENTRY(mkdir, noexcept, (char const* path, mode_t mode), (path, mode), {
    return CreateName(AT_FDCWD, path, true,
                      [&](int folder, char const* last) { return ::mkdirat(folder, last, mode); });
})
GW_FILE_ENTRY(mknod, noexcept, (char const* path, mode_t mode, dev_t device), (path, mode, device),
              {
                  return CreateName(AT_FDCWD, path, true, [&](int folder, char const* last) {
                      return ::mknodat(folder, last, mode, device);
                  });
              })
GW_FILE_ENTRY(__xmknod, noexcept, (int version, char const* path, mode_t mode, dev_t* device),
              (version, path, mode, device), {
                  return CreateName(AT_FDCWD, path, true, [&](int folder, char const* last) {
                      return ::mknodat(folder, last, mode, device != nullptr ? *device : 0);
                  });
              })
GW_FILE_ENTRY(mkfifo, noexcept, (char const* path, mode_t mode), (path, mode), {
    return CreateName(AT_FDCWD, path, true,
                      [&](int folder, char const* last) { return ::mkfifoat(folder, last, mode); });
})
GW_FILE_ENTRY(mkdirat, noexcept, (int dirfd, char const* path, mode_t mode), (dirfd, path, mode), {
    return CreateName(dirfd, path, false,
                      [&](int folder, char const* last) { return next(folder, last, mode); });
})
GW_FILE_ENTRY(mknodat, noexcept, (int dirfd, char const* path, mode_t mode, dev_t device),
              (dirfd, path, mode, device), {
                  return CreateName(dirfd, path, false, [&](int folder, char const* last) {
                      return next(folder, last, mode, device);
                  });
              })
GW_FILE_ENTRY(__xmknodat, noexcept,
              (int version, int dirfd, char const* path, mode_t mode, dev_t* device),
              (version, dirfd, path, mode, device), {
                  return CreateName(dirfd, path, false, [&](int folder, char const* last) {
                      return next(version, folder, last, mode, device);
                  });
              })
GW_FILE_ENTRY(mkfifoat, noexcept, (int dirfd, char const* path, mode_t mode), (dirfd, path, mode), {
    return CreateName(dirfd, path, false,
                      [&](int folder, char const* last) { return next(folder, last, mode); });
})
GW_FILE_ENTRY(symlink, noexcept, (char const* target, char const* path), (target, path), {
    if (!gatewell::CheckPathForExtendedProtection(target))
        return -1;
    return CreateName(AT_FDCWD, path, true, [&](int folder, char const* last) {
        return ::symlinkat(target, folder, last);
    });
})
GW_FILE_ENTRY(symlinkat, noexcept, (char const* target, int tofd, char const* path),
              (target, tofd, path), {
                  if (!gatewell::CheckPathForExtendedProtection(target))
                      return -1;
                  return CreateName(tofd, path, false, [&](int folder, char const* last) {
                      return next(target, folder, last);
                  });
              })

GW_FILE_ENTRY(unlink, noexcept, (char const* path), (path), {
    return RemoveName(AT_FDCWD, path, true,
                      [&](int folder, char const* last) { return ::unlinkat(folder, last, 0); });
})
GW_FILE_ENTRY(rmdir, noexcept, (char const* path), (path), {
    return RemoveName(AT_FDCWD, path, true, [&](int folder, char const* last) {
        return ::unlinkat(folder, last, AT_REMOVEDIR);
    });
})
// remove: a file's name, else a folder's.
GW_FILE_ENTRY(remove, noexcept, (char const* path), (path), {
    return RemoveName(AT_FDCWD, path, true, [&](int folder, char const* last) {
        int const removed = ::unlinkat(folder, last, 0);
        return removed == 0 || errno != EISDIR ? removed : ::unlinkat(folder, last, AT_REMOVEDIR);
    });
})
GW_FILE_ENTRY(unlinkat, noexcept, (int dirfd, char const* path, int flags), (dirfd, path, flags), {
    return RemoveName(dirfd, path, false,
                      [&](int folder, char const* last) { return next(folder, last, flags); });
})

GW_FILE_ENTRY(rename, noexcept, (char const* from, char const* to), (from, to),
              { return MoveNames(AT_FDCWD, from, AT_FDCWD, to, 0, true); })
GW_FILE_ENTRY(renameat, noexcept, (int fromfd, char const* from, int tofd, char const* to),
              (fromfd, from, tofd, to), { return MoveNames(fromfd, from, tofd, to, 0, false); })
GW_FILE_ENTRY(renameat2, noexcept,
              (int fromfd, char const* from, int tofd, char const* to, unsigned flags),
              (fromfd, from, tofd, to, flags),
              { return MoveNames(fromfd, from, tofd, to, flags, false); })
GW_FILE_ENTRY(link, noexcept, (char const* from, char const* to), (from, to),
              { return LinkNames(AT_FDCWD, from, AT_FDCWD, to, 0, true); })
GW_FILE_ENTRY(linkat, noexcept, (int fromfd, char const* from, int tofd, char const* to, int flags),
              (fromfd, from, tofd, to, flags),
              { return LinkNames(fromfd, from, tofd, to, flags, false); })

// A Unix socket's name is a name made in its folder; the socket is bound
// through the folder judged. Other families, the abstract names and
// autobind go through as they are.
extern "C" GW_ENTRY int bind(int fd, struct sockaddr const* address, socklen_t length) noexcept {
    GW_NEXT(bind);
    GW_ENTER(next(fd, address, length));
    constexpr size_t kPathAt = offsetof(struct sockaddr_un, sun_path);
    if (address == nullptr || address->sa_family != AF_UNIX || length <= kPathAt)
        return next(fd, address, length);
    sockaddr_un named{};
    std::memcpy(&named, address, std::min(static_cast<size_t>(length), sizeof named));
    size_t const room = std::min(static_cast<size_t>(length), sizeof named) - kPathAt;
    if (room == 0 || named.sun_path[0] == '\0')
        return next(fd, address, length);
    Log(1, "Running system call bind.\n");
    if (gatewell::ChangesUnjudged())
        return next(fd, address, length);
    std::string const path(named.sun_path, strnlen(named.sun_path, room));
    return CreateName(AT_FDCWD, path.c_str(), true, [&](int folder, char const* last) {
        std::string const through = "/proc/self/fd/" + std::to_string(folder) + "/" + last;
        sockaddr_un bound{};
        bound.sun_family = AF_UNIX;
        if (through.size() >= sizeof bound.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(bound.sun_path, through.c_str(), through.size() + 1);
        return next(fd, reinterpret_cast<sockaddr const*>(&bound),
                    static_cast<socklen_t>(kPathAt + through.size() + 1));
    });
}

// A change through a descriptor: the file it is open on.
#define GW_FD_ENTRY(name, params, args)             \
    extern "C" GW_ENTRY int name params noexcept {  \
        GW_NEXT(name);                              \
        GW_ENTER(next args);                        \
        Log(1, "Running system call " #name ".\n"); \
        if (!gatewell::CheckFD(fd))                 \
            return -1;                              \
        return next args;                           \
    }

GW_FD_ENTRY(fchmod, (int fd, mode_t mode), (fd, mode))
GW_FD_ENTRY(fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
GW_FD_ENTRY(ftruncate, (int fd, off_t length), (fd, length))
GW_FD_ENTRY(ftruncate64, (int fd, off64_t length), (fd, length))
GW_FD_ENTRY(fsetxattr, (int fd, char const* name, void const* value, size_t size, int flags),
            (fd, name, value, size, flags))
GW_FD_ENTRY(fremovexattr, (int fd, char const* name), (fd, name))

// A W_OK question is answered as the writable-path rule would answer a
// change; no protection test, no message for access.
GW_FILE_ENTRY(access, noexcept, (char const* path, int mode), (path, mode), {
    if ((mode & W_OK) != 0 && !gatewell::CheckFDForWritablePath(AT_FDCWD, path, false)) {
        errno = EACCES;
        return -1;
    }
    return next(path, mode);
})
GW_FILE_ENTRY(faccessat, noexcept, (int dirfd, char const* path, int mode, int flags),
              (dirfd, path, mode, flags), {
                  if ((mode & W_OK) != 0 && !gatewell::CheckFDForWritablePath(dirfd, path, true))
                      return -1;
                  return next(dirfd, path, mode, flags);
              })

// The opens: the mode is passed on only when the flags create a file.
#define GW_OPEN_MODE(flags, mode)                      \
    mode_t mode = 0;                                   \
    if (TakesMode(flags)) {                            \
        va_list args;                                  \
        va_start(args, flags);                         \
        mode = static_cast<mode_t>(va_arg(args, int)); \
        va_end(args);                                  \
    }
#define GW_OPEN_ENTRY(name)                                                                      \
    extern "C" GW_ENTRY int name(char const* path, int flags, ...) {                             \
        GW_OPEN_MODE(flags, mode);                                                               \
        GW_NEXT(name);                                                                           \
        return OpenEntry(next, #name, __builtin_return_address(0), AT_FDCWD, path, flags, mode); \
    }
#define GW_OPENAT_ENTRY(name)                                                                \
    extern "C" GW_ENTRY int name(int dirfd, char const* path, int flags, ...) {              \
        GW_OPEN_MODE(flags, mode);                                                           \
        GW_NEXT(name);                                                                       \
        return OpenEntry(next, #name, __builtin_return_address(0), dirfd, path, flags, mode, \
                         dirfd);                                                             \
    }

GW_OPEN_ENTRY(open)
GW_OPEN_ENTRY(open64)
GW_OPEN_ENTRY(__open)
GW_OPEN_ENTRY(__open64)
GW_OPENAT_ENTRY(openat)
GW_OPENAT_ENTRY(openat64)

// creat is an open that creates and truncates.
#define GW_CREAT_ENTRY(name, open)                                                    \
    extern "C" GW_ENTRY int name(char const* path, mode_t mode) {                     \
        GW_NEXT(name);                                                                \
        static auto const opening = Next<int (*)(char const*, int, ...)>(#open);      \
        if (opening == nullptr)                                                       \
            return next(path, mode);                                                  \
        return OpenEntry(opening, #name, __builtin_return_address(0), AT_FDCWD, path, \
                         O_CREAT | O_WRONLY | O_TRUNC, mode);                         \
    }

GW_CREAT_ENTRY(creat, open)
GW_CREAT_ENTRY(creat64, open64)

// The fortified opens (no mode: the caller's build checked that none is
// needed).
#define GW_OPEN2_ENTRY(name)                                                              \
    extern "C" GW_ENTRY int name(char const* path, int flags) {                           \
        GW_NEXT(name);                                                                    \
        return OpenEntry([&](char const* p, int f, mode_t) { return next(p, f); }, #name, \
                         __builtin_return_address(0), AT_FDCWD, path, flags, 0);          \
    }
#define GW_OPENAT2_ENTRY(name)                                                               \
    extern "C" GW_ENTRY int name(int dirfd, char const* path, int flags) {                   \
        GW_NEXT(name);                                                                       \
        return OpenEntry([&](int d, char const* p, int f, mode_t) { return next(d, p, f); }, \
                         #name, __builtin_return_address(0), dirfd, path, flags, 0, dirfd);  \
    }

GW_OPEN2_ENTRY(__open_2)
GW_OPEN2_ENTRY(__open64_2)
GW_OPENAT2_ENTRY(__openat_2)
GW_OPENAT2_ENTRY(__openat64_2)

// The streams: a mode that writes is a change of the file.
#define GW_FOPEN_ENTRY(name, except)                                                              \
    extern "C" GW_ENTRY FILE* name(char const* path, char const* mode) except {                   \
        static auto const next = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name));    \
        if (next == nullptr) {                                                                    \
            errno = ENOSYS;                                                                       \
            return nullptr;                                                                       \
        }                                                                                         \
        GW_ENTER(next(path, mode));                                                               \
        Log(1, "Running system call " #name " [%s].\n", path);                                    \
        return StreamEntry(path, mode, [&](char const* p, char const* m) { return next(p, m); }); \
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
        /* No path: the stream's own file, opened again with the new mode. */                  \
        if (path == nullptr)                                                                   \
            return !gatewell::IsChangeOpen(gatewell::StreamModeFlags(mode)) ||                 \
                           gatewell::CheckFD(stream != nullptr ? fileno(stream) : -1)          \
                       ? next(path, mode, stream)                                              \
                       : nullptr;                                                              \
        return StreamEntry(path, mode,                                                         \
                           [&](char const* p, char const* m) { return next(p, m, stream); });  \
    }

GW_FOPEN_ENTRY(fopen, )
GW_FOPEN_ENTRY(fopen64, )
GW_FOPEN_ENTRY(_IO_fopen, )
GW_FOPEN_ENTRY(setmntent, noexcept)
GW_FOPEN_ENTRY(__setmntent, noexcept)
GW_FREOPEN_ENTRY(freopen)
GW_FREOPEN_ENTRY(freopen64)

// The accounting files: a write to the file named.
#define GW_UPDWTMP_ENTRY(name, record, except)                                                 \
    extern "C" GW_ENTRY void name(char const* path, record const* entry) except {              \
        static auto const next = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name)); \
        if (next == nullptr)                                                                   \
            return;                                                                            \
        GW_ENTER(next(path, entry));                                                           \
        Log(1, "Running system call " #name " [%s].\n", path);                                 \
        gatewell::OpenPlan plan;                                                               \
        if (plan.Decide(AT_FDCWD, path, O_WRONLY))                                             \
            next(plan.Path(), entry);                                                          \
    }

GW_UPDWTMP_ENTRY(updwtmp, utmp, noexcept)
GW_UPDWTMP_ENTRY(updwtmpx, utmpx, )

namespace {

// The descriptor of the file that utmpname named last (-1: none), which the
// library opens through /proc/self/fd, and what it is open on.
int g_utmpHeld = -1;
dev_t g_utmpDevice = 0;
ino_t g_utmpInode = 0;
std::mutex g_utmpLock;

// The name the library is to open for the utmp file `path` names: "" for a
// refusal (errno set), `path` itself when nothing is judged.
std::string UtmpName(char const* path) {
    if (path == nullptr || gatewell::ChangesUnjudged())
        return path != nullptr ? path : "";
    gatewell::Reached file;
    if (!file.Open(AT_FDCWD, path, true))
        return "";
    // The library opens it for reading and writing, for reading alone
    // where the system refuses that.
    bool const writes = ::faccessat(AT_FDCWD, file.Through().c_str(), W_OK, AT_EACCESS) == 0;
    if (writes ? !gatewell::MayChangeFile(file, true) : !gatewell::MayReadFile(file))
        return "";
    int const held = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return "";
    std::lock_guard<std::mutex> lock(g_utmpLock);
    // The one held before, unless the program closed it and the number is
    // another descriptor now.
    struct stat before {};
    if (g_utmpHeld >= 0 && ::fstat(g_utmpHeld, &before) == 0 && before.st_dev == g_utmpDevice &&
        before.st_ino == g_utmpInode && (::fcntl(g_utmpHeld, F_GETFL) & O_PATH) != 0)
        ::close(g_utmpHeld);
    g_utmpHeld = held;
    g_utmpDevice = file.Status().st_dev;
    g_utmpInode = file.Status().st_ino;
    return "/proc/self/fd/" + std::to_string(held);
}

}  // namespace

#define GW_UTMPNAME_ENTRY(name, except)                           \
    extern "C" GW_ENTRY int name(char const* path) except {       \
        GW_NEXT(name);                                            \
        GW_ENTER(next(path));                                     \
        Log(1, "Running system call " #name " [%s].\n", path);    \
        std::string const reached = UtmpName(path);               \
        if (reached.empty() && path != nullptr)                   \
            return -1;                                            \
        return next(path != nullptr ? reached.c_str() : nullptr); \
    }

GW_UTMPNAME_ENTRY(utmpname, noexcept)
GW_UTMPNAME_ENTRY(utmpxname, )

// The profile's end: each name it may make judged as the create that makes
// it; a refusal stops the profile without writing it.
extern "C" GW_ENTRY void _mcleanup() noexcept {
    static auto const next =
        reinterpret_cast<decltype(&::_mcleanup)>(dlsym(RTLD_NEXT, "_mcleanup"));
    if (next == nullptr)
        return;
    GW_ENTER(next());
    Log(1, "Running system call _mcleanup.\n");
    constexpr int kProfileOpen = O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW;
    char const* const prefix = std::getenv("GMON_OUT_PREFIX");
    std::string const named =
        prefix != nullptr ? std::string(prefix) + "." + std::to_string(::getpid()) : "";
    gatewell::OpenPlan first, fallback;
    if ((prefix != nullptr && !first.Decide(AT_FDCWD, named.c_str(), kProfileOpen)) ||
        !fallback.Decide(AT_FDCWD, "gmon.out", kProfileOpen)) {
        ::moncontrol(0);
        return;
    }
    next();
}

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
    if (result == 0 &&
        !gatewell::KeepsWriteBits(dirfd, path, SeveralNames(buffer->stx_mode, buffer->stx_nlink))) {
        Log(1, "Removing writable bits.\n");
        buffer->stx_mode &= static_cast<unsigned short>(~kWriteBits);
    }
    errno = saved;
    return result;
}
