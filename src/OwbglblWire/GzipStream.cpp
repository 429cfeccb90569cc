/*
 * Reads and writes gzip data on a file descriptor: zlib does raw deflate, this code the header,
 * CRC, length and trailer. A writing stream stays in Body from Attach, which writes the header,
 * until Close, which writes the trailer. A reading stream goes from Header to Body and, after a
 * good trailer, back to Header, so that consecutive members read as one content, until it is Done.
 * One buffer serves either direction, holding output not yet written or input not yet used. The
 * first failure is final, and later reads and writes repeat its errno.
 */
#include "OwbglblWire/GzipStream.h"

#include "VQOSLib/xdescriptorunix.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace {
constexpr unsigned char kMagic1 = 0x1f;
constexpr unsigned char kMagic2 = 0x8b;
constexpr unsigned char kDeflate = 8;
// Header flags (RFC 1952).
constexpr int kFlagHeaderCrc = 0x02;
constexpr int kFlagExtra = 0x04;
constexpr int kFlagName = 0x08;
constexpr int kFlagComment = 0x10;
constexpr int kFlagsReserved = 0xe0;
// The system byte of the header: unix.
constexpr unsigned char kSystemUnix = 3;
// Raw deflate: the gzip framing is ours.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;

// Both are negative so that they cannot be mistaken for a byte (0 to 255) and one test, b < 0,
// catches either.
enum : int { kEnd = -1, kReadError = -2 };
enum : int { kHeaderOk = 0, kHeaderNone = 1, kHeaderError = 2 };

// gzip stores its trailer numbers lowest byte first: 0x12345678 becomes 78 56 34 12.
void PutLittleEndian32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}
}  // namespace

// The stream takes over the descriptor only on success. Each failure after its construction first
// sets fd_ to -1, since the destructor would otherwise close a descriptor that the caller still
// closes itself.
std::unique_ptr<GzipStream> GzipStream::Attach(int fd, Mode mode, int level) {
    if (fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    std::unique_ptr<GzipStream> stream(new (std::nothrow) GzipStream(fd, mode));
    if (!stream) {
        errno = ENOMEM;
        return nullptr;
    }
    stream->buffer_.reset(new (std::nothrow) unsigned char[kBufferSize]);
    if (!stream->buffer_) {
        stream->fd_ = -1;
        errno = ENOMEM;
        return nullptr;
    }
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    stream->base_ = at < 0 ? 0 : at;
    z_stream& zs = stream->zs_;
    const int rc = mode == Mode::Write ? deflateInit2(&zs, level, Z_DEFLATED, kRawWindowBits,
                                                      kMemLevel, Z_DEFAULT_STRATEGY)
                                       : inflateInit2(&zs, kRawWindowBits);
    if (rc != Z_OK) {
        stream->fd_ = -1;
        errno = rc == Z_MEM_ERROR ? ENOMEM : EINVAL;
        return nullptr;
    }
    stream->zInit_ = true;
    stream->crc_ = crc32(0L, Z_NULL, 0);
    if (mode == Mode::Write) {
        // A header without optional fields and with a zero time stamp. It goes straight to the
        // file, not through the buffer, so Write's results never include it, and a stream closed
        // without any data still leaves a complete, empty member.
        const unsigned char header[kHeaderLength] = {kMagic1, kMagic2, kDeflate, 0, 0,
                                                     0,       0,       0,        0, kSystemUnix};
        if (!XWriteAll(fd, header, sizeof header)) {
            const int error = errno;
            stream->fd_ = -1;
            errno = error;
            return nullptr;
        }
        stream->fileBytes_ = kHeaderLength;
        stream->state_ = State::Body;
    }
    return stream;
}

GzipStream::~GzipStream() {
    // This also finishes a member still being written, but the result is lost; a caller that needs
    // to know of a failure has to call Close itself.
    if (fd_ >= 0)
        Close();
    if (zInit_) {
        if (mode_ == Mode::Write)
            deflateEnd(&zs_);
        else
            inflateEnd(&zs_);
    }
}

// Returns -1 so that callers can pass the result straight on. Using a stream in the wrong mode
// also comes through here and leaves it Failed.
int GzipStream::Fail(int error, const char* text) {
    if (state_ != State::Failed) {
        errno_ = error;
        errorText_ = text;
        state_ = State::Failed;
    }
    errno = errno_;
    return -1;
}

// Writes the filled part of the output buffer; adds the bytes to *counted.
bool GzipStream::WriteOut(long long* counted) {
    if (outFill_ == 0)
        return true;
    if (!XWriteAll(fd_, buffer_.get(), outFill_)) {
        Fail(errno != 0 ? errno : EIO, "write failed");
        return false;
    }
    fileBytes_ += static_cast<long long>(outFill_);
    if (counted != nullptr)
        *counted += static_cast<long long>(outFill_);
    outFill_ = 0;
    return true;
}

long long GzipStream::Write(const void* data, std::size_t length) {
    if (mode_ != Mode::Write || state_ != State::Body)
        return state_ == State::Failed ? Fail(errno_, errorText_) : Fail(EBADF, "not writable");
    if (length > 0 && data == nullptr)
        return Fail(EINVAL, "no data");
    long long written = 0;
    const auto* next = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // zlib counts input in uInt, so longer data is passed in pieces. size_ wraps at 2^32,
        // which is how the gzip trailer defines the length.
        const uInt piece = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
        crc_ = crc32(crc_, next, piece);
        size_ += static_cast<std::uint32_t>(piece);
        zs_.next_in = const_cast<Bytef*>(next);
        zs_.avail_in = piece;
        // Output room is never 0 here, because a full buffer is written out at once. The loop ends
        // when deflate has taken the input, even if compressed data is still inside zlib or the
        // buffer; a later Write or Finish brings it out. A result of 0 thus means that nothing
        // reached the file in this call, not that nothing was accepted.
        while (zs_.avail_in > 0) {
            zs_.next_out = buffer_.get() + outFill_;
            zs_.avail_out = static_cast<uInt>(kBufferSize - outFill_);
            if (deflate(&zs_, Z_NO_FLUSH) == Z_STREAM_ERROR)
                return Fail(EIO, "compression failed");
            outFill_ = kBufferSize - zs_.avail_out;
            if (outFill_ == kBufferSize && !WriteOut(&written))
                return -1;
        }
        next += piece;
        length -= piece;
    }
    return written;
}

bool GzipStream::Refill() {
    // Overwrites the buffer, so it may run only when avail_in is 0. Success with avail_in still 0
    // means the end of the file.
    const ssize_t got = XReadUpTo(fd_, buffer_.get(), kBufferSize);
    if (got < 0) {
        Fail(errno != 0 ? errno : EIO, "read failed");
        return false;
    }
    zs_.next_in = buffer_.get();
    zs_.avail_in = static_cast<uInt>(got);
    fileBytes_ += got;
    return true;
}

// The next input byte, kEnd at the end of the file, kReadError on failure.
int GzipStream::NextByte() {
    if (zs_.avail_in == 0) {
        if (!Refill())
            return kReadError;
        if (zs_.avail_in == 0)
            return kEnd;
    }
    --zs_.avail_in;
    return *zs_.next_in++;
}

// Reads a member header. kHeaderNone when the content ends instead: the end
// of the file, or (after a first member) bytes that do not begin a member.
int GzipStream::ReadHeader() {
    const int first = NextByte();
    if (first == kReadError)
        return kHeaderError;
    // An empty file is therefore empty content, not an error, even before the first member.
    if (first == kEnd)
        return kHeaderNone;
    const int second = NextByte();
    if (second == kReadError)
        return kHeaderError;
    // A lone last byte comes here too, as second is then kEnd. After a complete member such bytes
    // are ignored; before the first one they are an error.
    if (first != kMagic1 || second != kMagic2) {
        if (!firstMember_)
            return kHeaderNone;
        Fail(EIO, "not in gzip format");
        return kHeaderError;
    }
    unsigned long crc = crc32(0L, Z_NULL, 0);
    unsigned char fixed[10] = {kMagic1, kMagic2};
    for (int i = 2; i < 10; ++i) {
        const int b = NextByte();
        if (b < 0) {
            if (b == kEnd)
                Fail(EIO, "unexpected end of file");
            return kHeaderError;
        }
        fixed[i] = static_cast<unsigned char>(b);
    }
    crc = crc32(crc, fixed, sizeof fixed);
    const int flags = fixed[3];
    // Reserved flags could announce fields that this code cannot step over, so they are refused.
    if (fixed[2] != kDeflate || (flags & kFlagsReserved) != 0) {
        Fail(EIO, "invalid gzip header");
        return kHeaderError;
    }
    // The optional fields, each read byte by byte within the file.
    auto byte = [&](int* out) {
        const int b = NextByte();
        if (b < 0) {
            if (b == kEnd)
                Fail(EIO, "unexpected end of file");
            return false;
        }
        const unsigned char c = static_cast<unsigned char>(b);
        crc = crc32(crc, &c, 1);
        *out = b;
        return true;
    };
    int b = 0;
    if (flags & kFlagExtra) {
        int low = 0;
        int high = 0;
        if (!byte(&low) || !byte(&high))
            return kHeaderError;
        // The length is two bytes, low one first: 5 and 1 give 5 + 256 = 261 bytes to pass over.
        for (int n = low | (high << 8); n > 0; --n)
            if (!byte(&b))
                return kHeaderError;
    }
    for (int field : {kFlagName, kFlagComment}) {
        if (flags & field) {
            do {
                if (!byte(&b))
                    return kHeaderError;
            } while (b != 0);
        }
    }
    if (flags & kFlagHeaderCrc) {
        // The stored value is the low half of the CRC over everything before it, so its own two
        // bytes are read without the lambda, which would add them to the sum.
        const unsigned long expected = crc & 0xffff;
        int low = NextByte();
        int high = low < 0 ? low : NextByte();
        if (low < 0 || high < 0) {
            if (low == kEnd || high == kEnd)
                Fail(EIO, "unexpected end of file");
            return kHeaderError;
        }
        if (static_cast<unsigned long>(low | (high << 8)) != expected) {
            Fail(EIO, "header crc error");
            return kHeaderError;
        }
    }
    // inflateReset leaves next_in and avail_in alone, so the buffered bytes behind the header are
    // inflated next. The CRC and length start anew because a trailer covers its own member only.
    if (inflateReset(&zs_) != Z_OK) {
        Fail(EIO, "decompression failed");
        return kHeaderError;
    }
    crc_ = crc32(0L, Z_NULL, 0);
    size_ = 0;
    firstMember_ = false;
    return kHeaderOk;
}

// Reads and checks a member's trailer. A trailer that the file's end cuts
// short ends the content in tolerant mode.
bool GzipStream::ReadTrailer() {
    unsigned char trailer[8];
    for (int i = 0; i < 8; ++i) {
        const int b = NextByte();
        if (b == kReadError)
            return false;
        if (b == kEnd) {
            // Tolerance covers missing trailer bytes only: a complete trailer with a wrong CRC or
            // length still fails, and so does a file that ends inside the compressed data.
            if (tolerant_) {
                state_ = State::Done;
                return true;
            }
            Fail(EIO, "unexpected end of file");
            return false;
        }
        trailer[i] = static_cast<unsigned char>(b);
    }
    unsigned char expected[8];
    PutLittleEndian32(expected, static_cast<std::uint32_t>(crc_));
    PutLittleEndian32(expected + 4, size_);
    if (std::memcmp(trailer, expected, 4) != 0) {
        Fail(EIO, "crc error");
        return false;
    }
    if (std::memcmp(trailer + 4, expected + 4, 4) != 0) {
        Fail(EIO, "length error");
        return false;
    }
    state_ = State::Header;
    return true;
}

long long GzipStream::Read(void* buffer, std::size_t length) {
    if (mode_ != Mode::Read || state_ == State::Closed || state_ == State::Failed)
        return state_ == State::Failed ? Fail(errno_, errorText_) : Fail(EBADF, "not readable");
    if (length > 0 && buffer == nullptr)
        return Fail(EINVAL, "no buffer");
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t produced = 0;
    // Fewer bytes than asked for come back only at the content's end. An error gives -1 even if
    // this call has already put bytes into the buffer. The loop stops once length is reached, so a
    // trailer right behind may go unchecked until another Read.
    while (produced < length && state_ != State::Done) {
        if (state_ == State::Header) {
            const int header = ReadHeader();
            if (header == kHeaderError)
                return -1;
            if (header == kHeaderNone) {
                state_ = State::Done;
                break;
            }
            state_ = State::Body;
        }
        if (zs_.avail_in == 0) {
            if (!Refill())
                return -1;
            if (zs_.avail_in == 0)
                return Fail(EIO, "unexpected end of file");
        }
        const std::size_t room = length - produced;
        zs_.next_out = out + produced;
        zs_.avail_out = room > UINT_MAX ? UINT_MAX : static_cast<uInt>(room);
        const uInt before = zs_.avail_out;
        const int rc = inflate(&zs_, Z_NO_FLUSH);
        const uInt made = before - zs_.avail_out;
        crc_ = crc32(crc_, out + produced, made);
        size_ += static_cast<std::uint32_t>(made);
        produced += made;
        if (rc == Z_STREAM_END) {
            if (!ReadTrailer())
                return -1;
        } else if (rc == Z_MEM_ERROR) {
            return Fail(ENOMEM, "out of memory");
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return Fail(EIO, "invalid compressed data");
        }
    }
    return static_cast<long long>(produced);
}

long long GzipStream::Skip(long long count) {
    unsigned char scratch[4096];
    long long skipped = 0;
    while (skipped < count) {
        const long long want = count - skipped;
        // Going through Read keeps the CRC and length right for the trailer check.
        const long long got = Read(scratch, want < static_cast<long long>(sizeof scratch)
                                                ? static_cast<std::size_t>(want)
                                                : sizeof scratch);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        skipped += got;
    }
    return skipped;
}

int GzipStream::Close() {
    if (fd_ < 0)
        return Fail(EBADF, "closed");
    // A stream that has failed gets no trailer, but its descriptor is closed all the same.
    bool ok = state_ != State::Failed;
    if (mode_ == Mode::Write && ok)
        ok = Finish();
    if (::close(fd_) != 0 && ok) {
        Fail(errno, "close failed");
        ok = false;
    }
    // Cleared whatever close returned, so that the destructor does not close a number that may by
    // then belong to another file.
    fd_ = -1;
    if (!ok) {
        errno = errno_;
        return -1;
    }
    state_ = State::Closed;
    return 0;
}

// The final deflate output and the trailer.
bool GzipStream::Finish() {
    zs_.next_in = nullptr;
    zs_.avail_in = 0;
    for (;;) {
        zs_.next_out = buffer_.get() + outFill_;
        zs_.avail_out = static_cast<uInt>(kBufferSize - outFill_);
        const int rc = deflate(&zs_, Z_FINISH);
        if (rc == Z_STREAM_ERROR) {
            Fail(EIO, "compression failed");
            return false;
        }
        outFill_ = kBufferSize - zs_.avail_out;
        // The trailer needs 8 free bytes behind the last output. If only 5 are left, the buffer is
        // written out and deflate called again; it returns Z_STREAM_END once more without output,
        // and the trailer goes to the front of the empty buffer.
        if (rc == Z_STREAM_END && outFill_ + 8 <= kBufferSize) {
            PutLittleEndian32(buffer_.get() + outFill_, static_cast<std::uint32_t>(crc_));
            PutLittleEndian32(buffer_.get() + outFill_ + 4, size_);
            outFill_ += 8;
            return WriteOut(nullptr);
        }
        if (!WriteOut(nullptr))
            return false;
    }
}
