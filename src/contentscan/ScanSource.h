// The bytes a scan reads: the caller's content in memory, or a file opened
// read-only, whole or from an offset, with an optional limit on the bytes
// read. Owns the descriptor it opens. One scan, one thread.
#pragma once

#include <cstddef>
#include <cstdint>

class ScanSource {
public:
    ScanSource() = default;
    ScanSource(const ScanSource&) = delete;
    ScanSource& operator=(const ScanSource&) = delete;
    ~ScanSource();

    // Memory when `content` is not null (offsets do not apply to it);
    // otherwise the file at `path`, positioned at `fileOffset` unless it is
    // -1. At most `limit` bytes are read (negative: no limit). 0, or the
    // scan codes SCAN_OPEN_FAILED and SCAN_SEEK_FAILED (ContentScan.h).
    std::uint32_t Open(const char* path, const unsigned char* content, std::size_t contentLength,
                       long long fileOffset, long long limit);

    // Reads up to `size` bytes, as many as there are: the count (less only
    // at the end), or -1 when reading fails.
    long long Read(unsigned char* out, std::size_t size);

    // Whether nothing is left to read (the end of the file or of the limit).
    bool AtEnd() const { return left_ == 0; }

private:
    const unsigned char* content_ = nullptr;
    int fd_ = -1;
    long long left_ = 0;  // bytes the source still holds
};
