// Fuzz target over the decompressors: the input as a compressed answer body
// in every compression-header form, as a run-length coding alone, and as a
// gzip file read strictly and tolerantly. Whatever the input, nothing is
// written past the room given, and a reported length never exceeds it.

#include "OwbglblWire/BufferCompression.h"
#include "OwbglblWire/GzipStream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

unsigned char g_out[1 << 16];

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void ReadGzip(const uint8_t* data, size_t size, bool tolerant) {
    const int fd = memfd_create("fuzz.gz", MFD_CLOEXEC);
    if (fd < 0)
        return;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        written += static_cast<size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    std::unique_ptr<GzipStream> stream = GzipStream::Attach(fd, GzipStream::Mode::Read);
    if (!stream) {
        ::close(fd);
        return;
    }
    stream->SetTolerant(tolerant);
    // Bounded: a small input may announce a large content.
    for (long long total = 0; total < (4 << 20);) {
        const long long got = stream->Read(g_out, sizeof g_out);
        Check(got <= static_cast<long long>(sizeof g_out));
        if (got <= 0)
            break;
        total += got;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const BINVERSIONINFO kVersions[] = {{{1, 41, 0, 0}}, {{2, 50, 0, 0}}, {{9, 80, 0, 0}}};
    for (const BINVERSIONINFO& version : kVersions) {
        for (size_t room : {size_t{0}, size_t{100}, sizeof g_out}) {
            size_t length = room;
            const int rc = UncompressBuffer(g_out, &length, data, size, &version);
            Check(length <= room && (rc == 0 || length == 0));
        }
        std::uint64_t announced = 0;
        if (ReadCompressedBufferLength(data, size, &version, &announced) == 0)
            Check(announced <= GetUncompressedBufferLimit());
    }
    const long long decoded = RunLengthDecode(data, size, g_out, sizeof g_out);
    Check(decoded <= static_cast<long long>(sizeof g_out));
    ReadGzip(data, size, false);
    ReadGzip(data, size, true);
    return 0;
}
