#include "VQOSLib/xreplacefileunix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "VQOSLib/xdescriptorunix.h"

namespace {

// Sets the stage and errno, and gives -1.
int Fail(XReplaceStage* stage, XReplaceStage at, int error) {
    if (stage != nullptr)
        *stage = at;
    errno = error;
    return -1;
}

}  // namespace

int XReplaceFile(const char* path, const void* data, size_t size,
                 XReplaceFileOptions const& options, int* keepFd, XReplaceStage* stage) {
    if (path == nullptr || *path == '\0' || (data == nullptr && size > 0))
        return Fail(stage, XReplaceStage::kPrepare, EINVAL);

    std::string target;
    std::string temporary;
    try {
        target = path;
    } catch (...) {
        return Fail(stage, XReplaceStage::kPrepare, ENOMEM);
    }

    struct stat before {};
    bool exists = false;
    if (::lstat(target.c_str(), &before) == 0) {
        if (S_ISLNK(before.st_mode)) {
            char resolved[PATH_MAX];
            if (::realpath(target.c_str(), resolved) == nullptr)
                return Fail(stage, XReplaceStage::kPrepare, errno);
            target = resolved;
            if (::stat(target.c_str(), &before) != 0)
                return Fail(stage, XReplaceStage::kPrepare, errno);
        }
        if (!S_ISREG(before.st_mode))
            return Fail(stage, XReplaceStage::kPrepare, EINVAL);
        exists = true;
    } else if (errno != ENOENT) {
        return Fail(stage, XReplaceStage::kPrepare, errno);
    }

    std::string const folder =
        target.find('/') == std::string::npos ? "." : target.substr(0, target.rfind('/') + 1);
    try {
        temporary = target + ".XXXXXX";
    } catch (...) {
        return Fail(stage, XReplaceStage::kPrepare, ENOMEM);
    }
    int const fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0)
        return Fail(stage, XReplaceStage::kPrepare, errno);

    // From here a failure removes the new file; the old one is untouched.
    auto abandon = [&](XReplaceStage at, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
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
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return abandon(XReplaceStage::kRename, errno);

    // Make the rename itself durable; the new content is already on the disk.
    int const dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }

    if (keepFd != nullptr)
        *keepFd = fd;
    else
        ::close(fd);
    if (stage != nullptr)
        *stage = XReplaceStage::kRename;
    return 0;
}
