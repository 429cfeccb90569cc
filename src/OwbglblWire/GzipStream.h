// A gzip stream on an open file descriptor: the transport's own gzip layer
// over zlib's raw deflate and inflate. Besides reading and writing it tells
// how many compressed bytes each write put into the file and how long the
// header it wrote is, and it can begin reading at a compressed offset where a
// gzip member starts (the members of a file written block-wise, see
// CompressedFileWriter.h, each start at an offset-table entry).
//
// Format (gzip members as the gzip tool writes them):
//   Writing makes one member: a 10-byte header (no name, time 0, system
//   byte 3), the deflate data at the given level, then the CRC-32 and the
//   length modulo 2^32 of the data, least significant byte first. The header
//   goes to the file when the stream is attached; the rest as deflate's
//   output fills the 16 KiB output buffer, and at Close.
//   Reading takes every member of the file in turn. A header's optional
//   fields (extra field, name, comment) are skipped within their stated
//   lengths and its header CRC is checked; each member's CRC-32 and length
//   are checked at its end. Bytes behind a complete member that do not begin
//   another member end the content (zlib's own reader does the same). An
//   empty file reads as empty content. Anything else that is not a complete
//   gzip stream is a data error, except in tolerant mode: there a last
//   member whose deflate data is complete but whose 8-byte trailer is
//   missing or cut short (a file still being written) ends the content
//   without error (its CRC cannot be checked).
//
// Ownership: from a successful Attach on, the stream owns the descriptor and
// closes it in Close or in its destructor; a failed Attach leaves it open.
// Not thread-safe: one owner at a time.
//
// Failures: results of -1. The first failure is kept: Errno() gives the
// system error number (EIO for data that is not a valid gzip stream, ENOMEM
// when zlib finds no memory), ErrorText() a short text; every later call
// fails the same way.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class GzipStream {
public:
    enum class Mode { Read, Write };

    static constexpr std::size_t kBufferSize = 16384;
    // The length of the header Attach writes.
    static constexpr int kHeaderLength = 10;

    // A stream on `fd` from its current offset. Writing writes the header at
    // once. Null with errno set when the stream cannot be set up or the
    // header cannot be written; the descriptor then stays the caller's.
    static std::unique_ptr<GzipStream> Attach(int fd, Mode mode, int level = Z_DEFAULT_COMPRESSION);

    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;
    // Closes without reporting when Close was not called (a written stream is
    // finished first).
    ~GzipStream();

    // Compresses `length` bytes. The result is the number of compressed bytes
    // written to the file during this call (0 while deflate keeps them), or -1.
    long long Write(const void* data, std::size_t length);

    // The bytes of the header written at Attach (0 for a read stream).
    int HeaderLength() const { return mode_ == Mode::Write ? kHeaderLength : 0; }

    // Up to `length` uncompressed bytes into `buffer`: their count, 0 at the
    // end of the content, or -1.
    long long Read(void* buffer, std::size_t length);

    // Reads and drops up to `count` uncompressed bytes: the count dropped
    // (less only at the end of the content), or -1.
    long long Skip(long long count);

    // Reading: the file offset up to which compressed bytes were consumed.
    // Writing: the file offset up to which bytes were written.
    long long CompressedPosition() const { return base_ + fileBytes_ - pendingInput(); }

    void SetTolerant(bool tolerant) { tolerant_ = tolerant; }

    // Writing: finishes the member (final deflate output and trailer). Closes
    // the descriptor in both modes. 0, or -1 (the descriptor is closed
    // anyway). A second Close fails.
    int Close();

    int Errno() const { return errno_; }
    const char* ErrorText() const { return errorText_; }

private:
    GzipStream(int fd, Mode mode) : fd_(fd), mode_(mode) {}

    std::size_t pendingInput() const { return mode_ == Mode::Read ? zs_.avail_in : 0; }
    int Fail(int error, const char* text);
    bool WriteOut(long long* counted);
    bool Finish();
    int NextByte();
    bool Refill();
    int ReadHeader();
    bool ReadTrailer();

    enum class State { Header, Body, Done, Closed, Failed };

    int fd_;
    Mode mode_;
    State state_ = State::Header;
    bool zInit_ = false;
    bool firstMember_ = true;
    bool tolerant_ = false;
    z_stream zs_{};
    unsigned long crc_ = 0;
    std::uint32_t size_ = 0;   // length of the member's data modulo 2^32
    long long base_ = 0;       // file offset at Attach
    long long fileBytes_ = 0;  // bytes read from or written to the file
    std::size_t outFill_ = 0;
    int errno_ = 0;
    const char* errorText_ = "";
    std::unique_ptr<unsigned char[]> buffer_;  // input (read) or output (write)
};
