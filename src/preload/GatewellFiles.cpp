#include "preload/GatewellFiles.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "preload/GatewellState.h"
#include "preload/RUXCC.h"

namespace gatewell {
namespace {

constexpr size_t kRefusalMax = 576;

bool Matches(char const* path, char const* patterns) {
    return patterns != nullptr && RUXCC_DoesPathMatch(path, patterns) == 1;
}

bool MayChange(char const* resolved) {
    return Matches(resolved, MandatoryAllowedPath()) ||
           (!Matches(resolved, DenyWritablePath()) && Matches(resolved, AllowWritablePath()));
}

bool Known() {
    if (GetPreloadType(true))
        return true;
    errno = EACCES;
    return false;
}

bool Empty(int fd, char const* path) {
    bool const noPath = path == nullptr || *path == '\0';
    // A descriptor of no file on a path (a pipe, a socket, an anonymous
    // inode) changes nothing the rules name.
    return noPath && (fd == AT_FDCWD || IsPathlessDescriptor(fd));
}

// The protection rule for a canonical path.
bool Protected(char const* resolved) {
    Log(1, "Full real path: %s.\n", resolved);
    if (std::strstr(resolved, kInstallTree) != nullptr) {
        Report(kMsgProtected);
        return true;
    }
    Log(1, "Path %s valid.\n", resolved);
    return false;
}

// Both lists are there (else RUXPL002E naming the one that is not, when
// `report`): a rule with a list missing allows no change.
bool ListsKnown(bool report) {
    if (GetAllowWritablePath(report) && GetDenyWritablePath(report))
        return true;
    errno = EACCES;
    return false;
}

bool WritablePath(int fd, char const* path, bool report) {
    if (!IsWritablePathRestrictionEnabled(CommandPreloadType()) || Empty(fd, path))
        return true;
    if (!ListsKnown(report))
        return false;
    Log(1, "Checking if fd [%d] relpath [%s] is writeable.\n", fd, path != nullptr ? path : "");
    char resolved[PATH_MAX] = {};
    int const got = GetPathFromFD(fd, path, resolved);
    if (got != 0)
        return false;  // errno: ENOENT, or EACCES after the report
    Log(1, "Full real path: %s.\n", resolved);
    if (MayChange(resolved))
        return true;
    if (report) {
        std::string message = std::string("RUXPL019E You are not authorized to open file [") +
                              resolved + "] for writing.";
        if (message.size() > kRefusalMax)
            message.resize(kRefusalMax);
        Report(message.c_str());
    }
    errno = EACCES;
    return false;
}

bool Protection(int fd, char const* path) {
    if (!IsExtendedProtectionRestrictionEnabled() || Empty(fd, path))
        return true;
    Log(1, "Checking if path [%s] is protected.\n", path != nullptr ? path : "");
    char resolved[PATH_MAX] = {};
    int const got = GetPathFromFD(fd, path, resolved);
    if (got == kUnresolved)
        Report(kMsgResolve);
    return got == 0 && !Protected(resolved);
}

}  // namespace

bool IsChangeOpen(int flags) {
    return (flags & (O_CREAT | O_APPEND | O_WRONLY | O_RDWR | O_TRUNC)) != 0 ||
           (flags & O_TMPFILE) == O_TMPFILE;
}

int StreamModeFlags(char const* mode) {
    if (mode == nullptr)
        return O_RDONLY;
    int flags = O_RDONLY;
    switch (mode[0]) {
        case 'w':
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = O_WRONLY | O_CREAT | O_APPEND;
            break;
        default:
            break;
    }
    if (std::strchr(mode, '+') != nullptr)
        flags = (flags & ~O_WRONLY) | O_RDWR;
    return flags;
}

bool CheckPath(char const* path) {
    return Known() && Protection(AT_FDCWD, path) && WritablePath(AT_FDCWD, path, true);
}

bool CheckFD(int fd, char const* path) {
    return Known() && Protection(fd, path) && WritablePath(fd, path, false);
}

bool CheckPathForExtendedProtection(char const* path) {
    return Known() && Protection(AT_FDCWD, path);
}

bool CheckFDForExtendedProtection(int fd, char const* path) {
    return Known() && Protection(fd, path);
}

bool CheckFDForWritablePath(int fd, char const* path, bool report) {
    return Known() && WritablePath(fd, path, report);
}

bool CheckFDForOpen(int fd, char const* path, int flags) {
    if (!Known())
        return false;
    if (Empty(fd, path))
        return true;  // the next definition reports it
    bool const change = IsChangeOpen(flags);
    bool const creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    // A read is judged only by the protection rule; a missing file is the
    // next definition's to report.
    if (!change && !IsExtendedProtectionRestrictionEnabled())
        return true;
    char resolved[PATH_MAX] = {};
    int const got = GetPathFromFD(fd, path, resolved);
    if (got != 0 || (!creates && !DoesFileExist(resolved))) {
        if (got != kNoBase) {
            Log(1, "Path [%s] does not exists.\n", path);
            errno = ENOENT;
        }
        return false;
    }
    if (IsExtendedProtectionRestrictionEnabled() && Protected(resolved))
        return false;
    return !change || WritablePath(AT_FDCWD, resolved, true);
}

bool KeepsWriteBits(int fd, char const* path) {
    if (!GetPreloadType(false))
        return false;
    if (!IsWritablePathRestrictionEnabled(CommandPreloadType()) || Empty(fd, path))
        return true;
    if (!ListsKnown(false))
        return false;
    char resolved[PATH_MAX] = {};
    if (GetPathFromFD(fd, path, resolved) != 0)
        return true;  // a pipe, a socket: nothing the rule judges
    return MayChange(resolved);
}

}  // namespace gatewell
