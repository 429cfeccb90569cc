#include "QZProviderEngine/QZConfDownloadedFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "VQOSLib/xreplacefileunix.h"

namespace {

// Closes a descriptor on every way out, keeping errno.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            int const saved = errno;
            ::close(m_fd);
            errno = saved;
        }
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        int const fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

int Fail(int error) {
    errno = error;
    return -1;
}

// The new file takes the download's mode, as a rename would have given it.
int SetDownloadMode(int fd, struct stat const*, void* context) {
    return ::fchmod(fd, *static_cast<mode_t*>(context));
}

// The content copied into the target's folder and replaced there whole
// (XReplaceFile: its new file locked while it is written, so that a start
// after a kill removes the copy), then the download removed.
int CopyAcross(std::string const& from, std::string const& to) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.Get() < 0)
        return -1;
    struct stat status {};
    if (::fstat(source.Get(), &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode))
        return Fail(EINVAL);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t const got = ::read(source.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }
    mode_t mode = status.st_mode & 07777;
    XReplaceFileOptions options;
    options.newFileMode = mode;
    options.beforeRename = &SetDownloadMode;
    options.context = &mode;
    if (XReplaceFile(to.c_str(), content.data(), content.size(), options) != 0)
        return -1;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

int QZCheckPrivateFolder(std::string const& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        return -1;
    if (S_ISLNK(status.st_mode))
        return Fail(ELOOP);
    if (!S_ISDIR(status.st_mode))
        return Fail(ENOTDIR);
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        return Fail(EPERM);
    return 0;
}

int QZSetDownloadedFileMode(std::string const& path, mode_t mode) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0)
        return -1;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode))
        return Fail(EINVAL);
    return ::fchmod(file.Get(), mode);
}

int QZMoveDownloadedFile(std::string const& from, std::string const& to) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return -1;
    return CopyAcross(from, to);
}
