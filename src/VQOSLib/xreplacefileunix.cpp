#include "VQOSLib/xreplacefileunix.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "VQOSLib/xdescriptorunix.h"
#include "VQOSLib/xtrustedpathunix.h"

namespace {

// Sets the stage and errno, and gives -1.
int Fail(XReplaceStage* stage, XReplaceStage at, int error) {
    if (stage != nullptr)
        *stage = at;
    errno = error;
    return -1;
}

// The folder and the last element of `path`, the folder absolute; false
// when the path names no file (empty last element, "." or "..").
bool Split(std::string const& path, std::string& folder, std::string& name) {
    size_t const slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    folder = slash == std::string::npos ? "" : path.substr(0, slash);
    if (slash == 0)
        folder = "/";
    if (!folder.empty() && folder[0] == '/')
        return true;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr)
        return false;
    folder = folder.empty() ? std::string(here) : std::string(here) + "/" + folder;
    return true;
}

// The folder opened, when no one but root and this process's user can
// change it or any folder above it, and no one else may write into it;
// -1 with errno otherwise.
int OpenTrustedFolder(std::string const& folder) {
    std::string resolved;
    if (!XIsTrustedPath(folder, XTrustedPathKind::kFolder, ::geteuid(), &resolved, nullptr))
        return -1;
    int const fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (status.st_uid != 0 && status.st_uid != ::geteuid()) ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// A new file "<name>.XXXXXX" in the folder, made exclusively (mode 0600
// before the umask), read-write; -1 with errno.
int CreateBeside(int dirFd, std::string const& name, std::string& temporary) {
    static char const kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        temporary = name + ".";
        for (unsigned char byte : random)
            temporary += kLetters[byte % (sizeof kLetters - 1)];
        int const fd = ::openat(dirFd, temporary.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int XReplaceFile(const char* path, const void* data, size_t size,
                 XReplaceFileOptions const& options, int* keepFd, XReplaceStage* stage) {
    if (path == nullptr || *path == '\0' || (data == nullptr && size > 0))
        return Fail(stage, XReplaceStage::kPrepare, EINVAL);

    std::string folder, name, temporary;
    try {
        if (!Split(path, folder, name))
            return Fail(stage, XReplaceStage::kPrepare, EINVAL);
    } catch (...) {
        return Fail(stage, XReplaceStage::kPrepare, ENOMEM);
    }

    // What the name holds now. A link there is followed only when the whole
    // path passes the trusted-path rule (a link only root or this user can
    // have made, leading to such a file): its target's folder is then the
    // one written in.
    int dirFd = OpenTrustedFolder(folder);
    if (dirFd < 0)
        return Fail(stage, XReplaceStage::kPrepare, errno);
    auto failPrepare = [&](int error) {
        if (dirFd >= 0)
            ::close(dirFd);
        return Fail(stage, XReplaceStage::kPrepare, error);
    };
    struct stat before {};
    bool exists = false;
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(before.st_mode)) {
            std::string resolved;
            try {
                std::string const named = folder == "/" ? "/" + name : folder + "/" + name;
                if (!XIsTrustedPath(named, XTrustedPathKind::kFile, ::geteuid(), &resolved,
                                    nullptr))
                    return failPrepare(errno);
                ::close(dirFd);
                dirFd = -1;
                if (!Split(resolved, folder, name))
                    return Fail(stage, XReplaceStage::kPrepare, EINVAL);
            } catch (...) {
                return failPrepare(ENOMEM);
            }
            dirFd = OpenTrustedFolder(folder);
            if (dirFd < 0)
                return Fail(stage, XReplaceStage::kPrepare, errno);
            if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
                return failPrepare(errno);
        }
        if (!S_ISREG(before.st_mode))
            return failPrepare(EINVAL);
        exists = true;
    } else if (errno != ENOENT) {
        return failPrepare(errno);
    }

    int fd = -1;
    try {
        fd = CreateBeside(dirFd, name, temporary);
    } catch (...) {
        return failPrepare(ENOMEM);
    }
    if (fd < 0)
        return failPrepare(errno);

    // From here a failure removes the new file; the old one is untouched.
    auto abandon = [&](XReplaceStage at, int error) {
        ::close(fd);
        ::unlinkat(dirFd, temporary.c_str(), 0);
        ::close(dirFd);
        return Fail(stage, at, error);
    };

    mode_t const mode = exists ? (before.st_mode & 07777) : (options.newFileMode & 07777);
    // Owner first: a change of owner may clear set-id bits that fchmod then sets again.
    if (exists && (before.st_uid != ::geteuid() || before.st_gid != ::getegid()) &&
        ::fchown(fd, before.st_uid, before.st_gid) != 0)
        return abandon(XReplaceStage::kPrepare, errno);
    if (::fchmod(fd, mode) != 0)
        return abandon(XReplaceStage::kPrepare, errno);

    if (!XWriteAll(fd, data, size) || ::fsync(fd) != 0)
        return abandon(XReplaceStage::kWrite, errno);
    if (options.beforeRename != nullptr &&
        options.beforeRename(fd, exists ? &before : nullptr, options.context) != 0)
        return abandon(XReplaceStage::kWrite, errno != 0 ? errno : EIO);
    if (::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0)
        return abandon(XReplaceStage::kRename, errno);

    // Make the rename itself durable; the new content is already on the disk.
    ::fsync(dirFd);
    ::close(dirFd);

    if (keepFd != nullptr)
        *keepFd = fd;
    else
        ::close(fd);
    if (stage != nullptr)
        *stage = XReplaceStage::kRename;
    return 0;
}
