/*
 * Gives a scan one way to read bytes, whether they sit in memory or in a file. Open picks the
 * source and sets left_, the count of bytes still to be handed out; Read lowers it and reports 0
 * once it is used up, so Open must succeed before the first Read.
 */
#include "contentscan/ScanSource.h"

#include "VQOSLib/xdescriptorunix.h"
#include "contentscan/ContentScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

ScanSource::~ScanSource() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::uint32_t ScanSource::Open(const char* path, const unsigned char* content,
                               std::size_t contentLength, long long fileOffset, long long limit) {
    long long size = 0;
    if (content != nullptr) {
        content_ = content;
        size = static_cast<long long>(contentLength);
    } else {
        fd_ = path != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY) : -1;
        struct stat st;
        // After a failure here or in the seek, an open descriptor stays in fd_ and the destructor
        // closes it.
        if (fd_ < 0 || ::fstat(fd_, &st) != 0)
            return SCAN_OPEN_FAILED;
        size = st.st_size;
        if (fileOffset != -1) {
            if (fileOffset < 0 || ::lseek(fd_, fileOffset, SEEK_SET) != fileOffset)
                return SCAN_SEEK_FAILED;
            // A 100-byte file read from offset 30 has 70 bytes left here; a limit of 50 then makes
            // left_ 50.
            size = fileOffset < size ? size - fileOffset : 0;
        }
    }
    left_ = limit >= 0 && limit < size ? limit : size;
    return 0;
}

long long ScanSource::Read(unsigned char* out, std::size_t size) {
    const std::size_t want =
        static_cast<unsigned long long>(left_) < size ? static_cast<std::size_t>(left_) : size;
    if (want == 0)
        return 0;
    if (content_ != nullptr) {
        std::memcpy(out, content_, want);
        content_ += want;
        left_ -= static_cast<long long>(want);
        return static_cast<long long>(want);
    }
    const ssize_t got = XReadUpTo(fd_, out, want);
    if (got < 0)
        return -1;
    // A file that shrank while it was read ends where it ends.
    left_ = static_cast<std::size_t>(got) < want ? 0 : left_ - got;
    return got;
}
