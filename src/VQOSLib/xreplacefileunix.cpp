#include "VQOSLib/xreplacefileunix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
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
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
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
        !XOnlyOwnerMayWrite(status)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kSuffixLength = 6;

// Whether `entry` is "<name>." and six of kLetters: a name CreateBeside makes.
bool IsTemporaryOf(std::string const& name, char const* entry) {
    size_t const length = std::strlen(entry);
    if (length != name.size() + 1 + kSuffixLength ||
        name.compare(0, name.size(), entry, name.size()) != 0 || entry[name.size()] != '.')
        return false;
    for (size_t i = name.size() + 1; i < length; ++i)
        if (std::strchr(kLetters, entry[i]) == nullptr)
            return false;
    return true;
}

// Whether `fd` is still the file named `entry` in the folder.
bool StillNamed(int dirFd, char const* entry, int fd) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && open.st_nlink > 0 &&
           ::fstatat(dirFd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A new file "<name>.XXXXXX" in the folder, made exclusively (mode 0600
// before the umask), read-write, and locked (flock) for as long as the
// descriptor is open: a start that finds such a file unlocked knows that the
// process writing it has ended (XRemoveAbandonedReplacements). A file that
// such a sweep removed between its creation and the lock is given up for a
// new one. -1 with errno.
int CreateBeside(int dirFd, std::string const& name, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kSuffixLength];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        temporary = name + ".";
        for (unsigned char byte : random)
            temporary += kLetters[byte % (sizeof kLetters - 1)];
        int const fd = ::openat(dirFd, temporary.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        int locked;
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked == 0 && StillNamed(dirFd, temporary.c_str(), fd))
            return fd;
        int const error = errno;
        ::close(fd);
        if (locked != 0) {
            ::unlinkat(dirFd, temporary.c_str(), 0);
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// The folder in which the file at `path` is replaced, opened under the
// trusted-path rule, and the file's name in it: a link at the name is
// followed only when the whole path passes the rule (a link only root or
// this user can have made, leading to such a file), and its target's folder
// is then the one written in. `before` and `exists` tell what the name holds
// now. The folder's descriptor, or -1 with errno.
int OpenTargetFolder(char const* path, std::string& folder, std::string& name, struct stat& before,
                     bool& exists) {
    exists = false;
    try {
        if (!Split(path, folder, name)) {
            errno = EINVAL;
            return -1;
        }
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    int dirFd = OpenTrustedFolder(folder);
    if (dirFd < 0)
        return -1;
    auto fail = [&](int error) {
        if (dirFd >= 0)
            ::close(dirFd);
        errno = error;
        return -1;
    };
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? dirFd : fail(errno);
    if (S_ISLNK(before.st_mode)) {
        std::string resolved;
        try {
            std::string const named = folder == "/" ? "/" + name : folder + "/" + name;
            if (!XIsTrustedPath(named, XTrustedPathKind::kFile, ::geteuid(), &resolved, nullptr))
                return fail(errno);
            ::close(dirFd);
            dirFd = -1;
            if (!Split(resolved, folder, name))
                return fail(EINVAL);
        } catch (...) {
            return fail(ENOMEM);
        }
        dirFd = OpenTrustedFolder(folder);
        if (dirFd < 0)
            return -1;
        if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno);
    }
    if (!S_ISREG(before.st_mode))
        return fail(EINVAL);
    exists = true;
    return dirFd;
}

}  // namespace

XReplacement::~XReplacement() {
    Abandon();
}

void XReplacement::Abandon() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlinkat(m_dirFd, m_temporary.c_str(), 0);
    }
    if (m_dirFd >= 0) {
        ::close(m_dirFd);
        m_dirFd = -1;
    }
}

int XReplacement::Failed(XReplaceStage* stage, XReplaceStage at, int error) {
    Abandon();
    return Fail(stage, at, error);
}

int XReplacement::Begin(const char* path, XReplaceFileOptions const& options,
                        XReplaceStage* stage) {
    Abandon();
    if (path == nullptr || *path == '\0')
        return Fail(stage, XReplaceStage::kPrepare, EINVAL);
    m_options = options;
    std::string folder;
    m_dirFd = OpenTargetFolder(path, folder, m_name, m_before, m_exists);
    if (m_dirFd < 0)
        return Fail(stage, XReplaceStage::kPrepare, errno);
    int fd = -1;
    try {
        fd = CreateBeside(m_dirFd, m_name, m_temporary);
    } catch (...) {
        return Failed(stage, XReplaceStage::kPrepare, ENOMEM);
    }
    if (fd < 0)
        return Failed(stage, XReplaceStage::kPrepare, errno);
    // From here a failure removes the new file; the old one is untouched.
    m_fd = fd;
    mode_t const mode = m_exists ? (m_before.st_mode & 07777) : (options.newFileMode & 07777);
    // Owner first: a change of owner may clear set-id bits that fchmod then sets again.
    if (m_exists && (m_before.st_uid != ::geteuid() || m_before.st_gid != ::getegid()) &&
        ::fchown(m_fd, m_before.st_uid, m_before.st_gid) != 0)
        return Failed(stage, XReplaceStage::kPrepare, errno);
    if (::fchmod(m_fd, mode) != 0)
        return Failed(stage, XReplaceStage::kPrepare, errno);
    return 0;
}

int XReplacement::Write(const void* data, size_t size, XReplaceStage* stage) {
    if (m_fd < 0 || (data == nullptr && size > 0))
        return Failed(stage, XReplaceStage::kWrite, m_fd < 0 ? EBADF : EINVAL);
    if (!XWriteAll(m_fd, data, size))
        return Failed(stage, XReplaceStage::kWrite, errno);
    return 0;
}

int XReplacement::Commit(int* keepFd, XReplaceStage* stage) {
    if (m_fd < 0)
        return Failed(stage, XReplaceStage::kWrite, EBADF);
    if (::fsync(m_fd) != 0)
        return Failed(stage, XReplaceStage::kWrite, errno);
    if (m_options.beforeRename != nullptr &&
        m_options.beforeRename(m_fd, m_exists ? &m_before : nullptr, m_options.context) != 0)
        return Failed(stage, XReplaceStage::kWrite, errno != 0 ? errno : EIO);
    if (::renameat(m_dirFd, m_temporary.c_str(), m_dirFd, m_name.c_str()) != 0)
        return Failed(stage, XReplaceStage::kRename, errno);

    // Make the rename itself durable; the new content is already on the disk.
    // A folder that cannot be flushed fails the save: the name holds the new
    // content now, but a crash may still bring the old one back.
    int const synced = ::fsync(m_dirFd) == 0 ? 0 : errno;
    ::close(m_dirFd);
    m_dirFd = -1;
    int const fd = m_fd;
    m_fd = -1;

    // The temporary name is gone: the lock that guarded it is not the
    // caller's to keep.
    if (keepFd != nullptr) {
        ::flock(fd, LOCK_UN);
        *keepFd = fd;
    } else {
        ::close(fd);
    }
    if (synced != 0)
        return Fail(stage, XReplaceStage::kSync, synced);
    if (stage != nullptr)
        *stage = XReplaceStage::kRename;
    return 0;
}

int XReplaceFile(const char* path, const void* data, size_t size,
                 XReplaceFileOptions const& options, int* keepFd, XReplaceStage* stage) {
    if (path == nullptr || *path == '\0' || (data == nullptr && size > 0))
        return Fail(stage, XReplaceStage::kPrepare, EINVAL);
    XReplacement replacement;
    if (replacement.Begin(path, options, stage) != 0 || replacement.Write(data, size, stage) != 0)
        return -1;
    return replacement.Commit(keepFd, stage);
}

int XRemoveAbandonedReplacements(const char* path, int* removed) {
    if (removed != nullptr)
        *removed = 0;
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return -1;
    }
    std::string folder, name;
    struct stat before {};
    bool exists = false;
    int const dirFd = OpenTargetFolder(path, folder, name, before, exists);
    if (dirFd < 0)
        return -1;
    int const listFd = ::dup(dirFd);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (list == nullptr) {
        int const error = errno;
        if (listFd >= 0)
            ::close(listFd);
        ::close(dirFd);
        errno = error;
        return -1;
    }
    while (struct dirent const* entry = ::readdir(list)) {
        if (!IsTemporaryOf(name, entry->d_name))
            continue;
        struct stat status {};
        if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        int const fd =
            ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A lock that can be taken is one no living writer holds; the name
        // must still be the file locked (not one made anew since).
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(dirFd, entry->d_name, fd) &&
            ::unlinkat(dirFd, entry->d_name, 0) == 0 && removed != nullptr)
            ++*removed;
        ::close(fd);
    }
    ::closedir(list);
    ::close(dirFd);
    return 0;
}
