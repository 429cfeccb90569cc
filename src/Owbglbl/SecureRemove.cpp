#include "Owbglbl/SecureRemove.h"

#include "VQOSLib/xdescriptorunix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace {
constexpr std::size_t kBlock = 4096;
}  // namespace

int secremove(const char* path) {
    static const unsigned char kZeros[kBlock] = {};
    if (path == nullptr)
        return -1;
    // No link is followed: a link planted in place of the copy must not
    // make us zero the file it points to.
    const int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const auto length = static_cast<unsigned long long>(st.st_size);

    bool ok = true;
    for (unsigned long long i = 0; ok && i < length / kBlock; ++i)
        ok = XWriteAll(fd, kZeros, kBlock);
    if (ok)
        ok = XWriteAll(fd, kZeros, static_cast<std::size_t>(length % kBlock));
    if (ok && length > 0)
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (std::remove(path) != 0)
        ok = false;
    return ok ? 0 : -1;
}
