/*
 * Turns whole files into gzip files and back, in 4,096-byte chunks over a GzipStream, and opens
 * such streams by file name. The compressing and decompressing functions run one of two shared
 * loops, Compress or Decompress, inside Guarded, which maps exceptions to errno. Both loops note
 * the first failure in a FirstError, report through Progress to the process-wide hooks, and let a
 * failure take precedence over a stop. Decompress hands its output to a sink, so the same loop
 * serves a FILE target and a memory buffer.
 */
#include "OwbglblWire/CompressedFiles.h"

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Owbglbl/SecureRemove.h"
#include "VQOSLib/xdescriptorunix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kChunk = 4096;

// Process-wide, written at start-up only (see the header).
CompressProgressHooks g_hooks{};

// The hooks take long, which may be narrower than long long; larger values are cut to LONG_MAX
// instead of wrapping.
long ClampLong(long long value) {
    return value > LONG_MAX ? LONG_MAX : static_cast<long>(value);
}

long long FileSize(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Per-mille progress through the registered hooks.
class Progress {
public:
    // False when a hook asked to stop.
    bool Begin(int operation, long long total) {
        total_ = total;
        return g_hooks.begin == nullptr || g_hooks.begin(operation, COMPRESS_PROGRESS_SCALE,
                                                         ClampLong(total)) != COMPRESS_HOOK_STOP;
    }
    bool Update(long long done) {
        // An empty source, or a size that could not be read (-1), leaves nothing to divide by; the
        // work then runs without updates.
        if (total_ <= 0)
            return true;
        // Dividing before multiplying by 1000 keeps the products small for large files. With a
        // total of 40,960,000, a 4,096-byte chunk is a tenth of a per mille, so the hook is called
        // once in ten chunks: done = 40,960 gives 0 + 40,960,000 / 40,960,000 = 1. last_ starts at
        // 0, so nothing is reported below the first per mille.
        const long long perMille = done / total_ * 1000 + done % total_ * 1000 / total_;
        if (perMille == last_)
            return true;
        last_ = perMille;
        return g_hooks.update == nullptr || g_hooks.update(ClampLong(done)) != COMPRESS_HOOK_STOP;
    }
    bool End(long long size) {
        return g_hooks.end == nullptr || g_hooks.end(ClampLong(size)) != COMPRESS_HOOK_STOP;
    }

private:
    long long total_ = 0;
    long long last_ = 0;
};

// Keeps the system error number of the first failure.
class FirstError {
public:
    void Note(int error) {
        if (error_ == 0)
            error_ = error != 0 ? error : EIO;
    }
    bool Failed() const { return error_ != 0; }
    int Result() const {
        if (error_ != 0)
            errno = error_;
        return error_ != 0 ? COMPRESS_FAILED : COMPRESS_OK;
    }

private:
    int error_ = 0;
};

// The offset table written beside a compressed file.
class OffsetTableFile {
public:
    ~OffsetTableFile() {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    bool Open(CQZGI18NString const& name) {
        file_ = I18NFileOpen(name, "wb");
        // The first 8 bytes are left for the count, which is known only at the end.
        return file_ != nullptr && std::fseek(file_, 8, SEEK_SET) == 0;
    }
    bool Add(long long uncompressed, long long compressed) {
        const std::int64_t entry[2] = {uncompressed, compressed};
        if (std::fwrite(entry, sizeof entry, 1, file_) != 1)
            return false;
        ++count_;
        return true;
    }
    // Writes the count and closes.
    bool Finish() {
        const std::int64_t count = count_;
        const bool ok =
            std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(&count, sizeof count, 1, file_) == 1;
        // Buffered entries may reach the disk only in fclose, so its result counts too. file_ is
        // cleared even on failure, because the destructor must not close it a second time.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok && closed;
    }

private:
    std::FILE* file_ = nullptr;
    long long count_ = 0;
};

// Runs `work`, turning an exception of the Unicode layer (a name that has
// no file-system form) or a failed allocation into COMPRESS_FAILED.
template <class Work>
int Guarded(Work work) {
    try {
        return work();
    } catch (CQZGI18NBaseException const&) {
        errno = EINVAL;
    } catch (std::bad_alloc const&) {
        errno = ENOMEM;
    }
    return COMPRESS_FAILED;
}

int Compress(CQZGI18NString const& gzipName, CQZGI18NString const* tableName, std::FILE* source) {
    if (source == nullptr) {
        errno = EBADF;
        return COMPRESS_FAILED;
    }
    FirstError error;
    std::unique_ptr<GzipStream> stream = OpenGzipStream(gzipName, 't');
    if (!stream) {
        error.Note(errno);
        return error.Result();
    }
    OffsetTableFile table;
    long long uncompressed = 0;
    long long compressed = 0;
    if (tableName != nullptr) {
        if (!table.Open(*tableName) || !table.Add(0, 0))
            error.Note(errno);
        // The header is in the file as soon as the stream is open, and Write's results do not
        // include it; without this start every later entry would be too small by its length.
        compressed = stream->HeaderLength();
    }
    Progress progress;
    bool stopped = false;
    if (!error.Failed())
        stopped = !progress.Begin(COMPRESS_OPERATION_COMPRESS, FileSize(fileno(source)));
    unsigned char chunk[kChunk];
    while (!error.Failed() && !stopped) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, source);
        if (got == 0) {
            if (std::ferror(source))
                error.Note(errno);
            break;
        }
        // The result is the number of compressed bytes that reached the file in this call, 0 while
        // output gathers in the stream's buffer. If the first two writes give 0 and the third
        // gives n, the next entry is (12288, header length + n). Such entries lie inside the
        // single member, so OpenGzipStreamAt cannot start at them.
        const long long put = stream->Write(chunk, got);
        if (put < 0) {
            error.Note(stream->Errno());
            break;
        }
        uncompressed += static_cast<long long>(got);
        compressed += put;
        if (put > 0 && tableName != nullptr && !table.Add(uncompressed, compressed)) {
            error.Note(errno);
            break;
        }
        stopped = !progress.Update(uncompressed);
    }
    if (tableName != nullptr && !error.Failed() && !table.Finish())
        error.Note(errno);
    // Closing adds the last deflate output and the trailer, which the table does not count. It
    // comes before End so that the size reported there is the finished file's.
    if (stream->Close() != 0)
        error.Note(stream->Errno());
    if (error.Failed())
        return error.Result();
    if (stopped)
        return COMPRESS_STOPPED;
    return progress.End(I18NGetFileSize(gzipName)) ? COMPRESS_OK : COMPRESS_STOPPED;
}

// Decompresses the range into `sink` (bool(const unsigned char*, size_t)).
template <class Sink>
int Decompress(CQZGI18NString const& gzipName, bool tolerant, long long offset, long long length,
               Sink sink) {
    FirstError error;
    std::unique_ptr<GzipStream> stream = OpenGzipStream(gzipName, 'r');
    if (!stream) {
        error.Note(errno);
        return error.Result();
    }
    stream->SetTolerant(tolerant);
    const long long compressedSize = I18NGetFileSize(gzipName);
    if (offset > 0) {
        // Deflate data has no index, so the bytes before the offset are decompressed and thrown
        // away, at a cost that grows with the offset. An offset equal to the content's length is
        // accepted and yields nothing; one byte more is EINVAL.
        const long long skipped = stream->Skip(offset);
        if (skipped < 0)
            error.Note(stream->Errno());
        else if (skipped < offset)
            error.Note(EINVAL);
    }
    if (error.Failed())
        return error.Result();
    Progress progress;
    // The total is in uncompressed bytes when a length is given and otherwise in compressed bytes,
    // since the content's size is not known beforehand; the Update below must use the same unit.
    bool stopped =
        !progress.Begin(COMPRESS_OPERATION_DECOMPRESS, length >= 0 ? length : compressedSize);
    unsigned char chunk[kChunk];
    long long produced = 0;
    while (!stopped && (length < 0 || produced < length)) {
        const long long want = length < 0 ? static_cast<long long>(sizeof chunk)
                                          : std::min<long long>(sizeof chunk, length - produced);
        const long long got = stream->Read(chunk, static_cast<std::size_t>(want));
        if (got < 0) {
            error.Note(stream->Errno());
            break;
        }
        // The content has ended: the normal way out for a negative length, and a short but
        // successful result for a length that reaches past the end.
        if (got == 0)
            break;
        if (!sink(chunk, static_cast<std::size_t>(got))) {
            error.Note(errno);
            break;
        }
        produced += got;
        stopped = !progress.Update(length >= 0 ? produced : stream->CompressedPosition());
    }
    // The stream is dropped before Result sets errno, so closing the file cannot change it.
    stream.reset();
    if (error.Failed())
        return error.Result();
    if (stopped)
        return COMPRESS_STOPPED;
    return progress.End(compressedSize) ? COMPRESS_OK : COMPRESS_STOPPED;
}

bool WriteToFile(std::FILE* target, const unsigned char* data, std::size_t size) {
    if (std::fwrite(data, 1, size, target) == size)
        return true;
    if (errno == 0)
        errno = EIO;
    return false;
}

}  // namespace

void SetCompressProgressHooks(const CompressProgressHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : CompressProgressHooks{};
}

std::unique_ptr<GzipStream> OpenGzipStream(CQZGI18NString const& name, char mode) {
    if (mode != 'a' && mode != 'r' && mode != 't' && mode != 'w') {
        errno = EINVAL;
        return nullptr;
    }
    int fd = -1;
    try {
        fd = I18NOpen(name, mode);
    } catch (CQZGI18NBaseException const&) {
        errno = EINVAL;
        return nullptr;
    }
    if (fd < 0)
        return nullptr;
    std::unique_ptr<GzipStream> stream =
        GzipStream::Attach(fd, mode == 'r' ? GzipStream::Mode::Read : GzipStream::Mode::Write);
    // Attach leaves the descriptor open when it fails, so it is closed here; errno is put aside
    // because close may change it.
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

std::unique_ptr<GzipStream> OpenGzipStreamAt(CQZGI18NString const& name,
                                             long long compressedOffset) {
    if (compressedOffset < 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::unique_ptr<GzipStream> stream;
    int fd = -1;
    try {
        fd = I18NOpen(name, 'r');
    } catch (CQZGI18NBaseException const&) {
        errno = EINVAL;
        return nullptr;
    }
    if (fd < 0)
        return nullptr;
    // The stream starts at the descriptor's position, so the seek must come before Attach. lseek
    // accepts a position past the file's end; the first Read then finds no member and returns 0.
    if (::lseek(fd, compressedOffset, SEEK_SET) == compressedOffset)
        stream = GzipStream::Attach(fd, GzipStream::Mode::Read);
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

int CompressFile(CQZGI18NString const& gzipName, std::FILE* source) {
    return Guarded([&] { return Compress(gzipName, nullptr, source); });
}

int CompressFileWithOffsetTable(CQZGI18NString const& gzipName, CQZGI18NString const& tableName,
                                std::FILE* source) {
    return Guarded([&] { return Compress(gzipName, &tableName, source); });
}

int DecompressFile(CQZGI18NString const& gzipName, std::FILE* target) {
    return Guarded([&] {
        if (target == nullptr) {
            errno = EBADF;
            return COMPRESS_FAILED;
        }
        // Strict mode and no length: reading goes on to the end of the content, so the trailers
        // are checked as well.
        return Decompress(gzipName, false, 0, -1, [&](const unsigned char* data, std::size_t size) {
            return WriteToFile(target, data, size);
        });
    });
}

int DecompressFileAt(CQZGI18NString const& gzipName, std::FILE* target, long long offset,
                     long long length) {
    return Guarded([&] {
        if (target == nullptr || offset < 0) {
            errno = target == nullptr ? EBADF : EINVAL;
            return COMPRESS_FAILED;
        }
        return Decompress(gzipName, true, offset, length,
                          [&](const unsigned char* data, std::size_t size) {
                              return WriteToFile(target, data, size);
                          });
    });
}

int DecompressFileRangeToMemory(CQZGI18NString const& gzipName, void* buffer, std::size_t capacity,
                                int tolerant, long long offset, long long length,
                                long long* produced) {
    if (produced != nullptr)
        *produced = 0;
    return Guarded([&] {
        if ((buffer == nullptr && capacity > 0) || offset < 0) {
            errno = EINVAL;
            return COMPRESS_FAILED;
        }
        if (length >= 0 && static_cast<unsigned long long>(length) > capacity) {
            errno = EOVERFLOW;
            return COMPRESS_FAILED;
        }
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t filled = 0;
        const int result = Decompress(gzipName, tolerant != 0, offset, length,
                                      [&](const unsigned char* data, std::size_t size) {
                                          // filled never exceeds capacity, so the subtraction
                                          // cannot wrap. With a negative length, a capacity of
                                          // 5,000 and 6,000 bytes of content, the first 4,096 are
                                          // copied; the next 1,904 exceed the 904 left and the
                                          // call fails, with the buffer partly written.
                                          if (size > capacity - filled) {
                                              errno = EOVERFLOW;
                                              return false;
                                          }
                                          std::memcpy(out + filled, data, size);
                                          filled += size;
                                          return true;
                                      });
        // After a stop the buffer may hold data, but *produced stays 0.
        if (result == COMPRESS_OK && produced != nullptr)
            *produced = static_cast<long long>(filled);
        return result;
    });
}

int IsCompressedFile(CQZGI18NString const& name) {
    int fd = -1;
    try {
        fd = I18NOpen(name, 'r');
    } catch (CQZGI18NBaseException const&) {
        return 1;
    }
    if (fd < 0)
        return 1;
    unsigned char magic[2] = {};
    const ssize_t got = XReadUpTo(fd, magic, sizeof magic);
    ::close(fd);
    // Both magic bytes are needed: a file of one byte, or one whose read fails after opening,
    // counts as plain.
    return got == 2 && magic[0] == 0x1f && magic[1] == 0x8b ? 1 : 0;
}

int SecureRemoveFile(CQZGI18NString const& name) {
    try {
        // The conversion to UTF-8 may throw; that ends as -1, like a failed removal.
        return secremove(name.GetUTF8());
    } catch (CQZGI18NBaseException const&) {
        return -1;
    }
}
