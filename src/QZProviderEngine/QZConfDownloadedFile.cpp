#include "QZProviderEngine/QZConfDownloadedFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

std::string FolderOf(std::string const& path) {
    size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int Fail(int error) {
    errno = error;
    return -1;
}

int WriteAll(int fd, char const* bytes, size_t size) {
    while (size > 0) {
        ssize_t const written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

// Copy, flush and rename within the target's folder.
int CopyAcross(std::string const& from, std::string const& to) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.Get() < 0)
        return -1;
    struct stat status {};
    if (::fstat(source.Get(), &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode))
        return Fail(EINVAL);
    std::string temporary = to + ".XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    Descriptor target(::mkostemp(pattern.data(), O_CLOEXEC));
    if (target.Get() < 0)
        return -1;
    temporary.assign(pattern.data());
    auto const abandon = [&]() {
        int const saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return -1;
    };
    if (::fchmod(target.Get(), status.st_mode & 07777) != 0)
        return abandon();
    char buffer[64 * 1024];
    for (;;) {
        ssize_t const got = ::read(source.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return abandon();
        }
        if (got == 0)
            break;
        if (WriteAll(target.Get(), buffer, static_cast<size_t>(got)) != 0)
            return abandon();
    }
    if (::fsync(target.Get()) != 0 || ::close(target.Release()) != 0)
        return abandon();
    if (::rename(temporary.c_str(), to.c_str()) != 0)
        return abandon();
    Descriptor folder(::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0)
        ::fsync(folder.Get());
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
