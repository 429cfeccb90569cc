// Compressed files of the transport: a whole file compressed into a gzip file
// before a store (with the offset table the store sends after the trailer),
// a fetched gzip file decompressed whole or from an uncompressed offset, the
// test whether a file is compressed, and the secure removal of temporary
// copies. The streams are this system's gzip layer (GzipStream.h).
//
// Offset table file (the compressed file's name followed by ".ot"; native
// byte order): an 8-byte entry count, then 16-byte entries of two 8-byte
// numbers: the uncompressed bytes consumed and the compressed bytes in the
// file up to that point. The first entry is (0, 0); then one entry after
// every 4,096-byte chunk whose write put compressed bytes into the file.
//
// Progress: the functions report to the compress hooks a higher layer
// registers (the user interface's compress callbacks); an answer of 2 from
// any hook stops the work with COMPRESS_STOPPED and leaves the partly written
// file for the caller to remove. Without hooks nothing is reported.
//
// Results: COMPRESS_OK, COMPRESS_FAILED with errno kept from the first
// failure (EIO for content that is not a valid gzip stream, EINVAL for an
// offset past the content's end, EOVERFLOW for a range larger than the
// caller's buffer), or COMPRESS_STOPPED. Files these functions open are
// closed on every path; the caller's open FILE streams are never closed.
// Nothing throws.
//
// Threads: any thread may compress or decompress its own files. The hooks
// are process-wide: registered once at transport start-up, before any of
// these calls, and only read afterwards.
#pragma once

#include "OwbglblWire/GzipStream.h"

#include <cstddef>
#include <cstdio>
#include <memory>

class CQZGI18NString;

inline constexpr int COMPRESS_OK = 0;
inline constexpr int COMPRESS_FAILED = 1;
inline constexpr int COMPRESS_STOPPED = 2;

// The operation argument of the begin hook.
enum : int { COMPRESS_OPERATION_DECOMPRESS = 0, COMPRESS_OPERATION_COMPRESS = 1 };
// The answer of a hook that stops the work.
inline constexpr int COMPRESS_HOOK_STOP = 2;
// The scale of the progress values: per mille.
inline constexpr long COMPRESS_PROGRESS_SCALE = 1000;

// The compress callbacks of the calling thread's user interface. Any member
// may be null (not called).
struct CompressProgressHooks {
    // (operation, scale, total): before the work starts.
    int (*begin)(int operation, long scale, long total);
    // (done): when the per-mille progress changes; compressing passes the
    // uncompressed bytes done, decompressing the bytes done in the units of
    // the total given to begin.
    int (*update)(long done);
    // (compressed file's size): after the work.
    int (*end)(long size);
};

// Registers the hooks (copied); null removes them.
void SetCompressProgressHooks(const CompressProgressHooks* hooks);

// Opens `name` with the I18N file layer's mode letter ('a' append, 'r' read,
// 't' truncate, 'w' write from the start; created files get mode 0600) and
// attaches a gzip stream: 'r' reads, the others write. Null on failure, with
// errno; the descriptor is closed then.
std::unique_ptr<GzipStream> OpenGzipStream(CQZGI18NString const& name, char mode);
// A read stream that starts at `compressedOffset` of the file, which must be
// where a gzip member begins (an offset-table entry of a file written
// block-wise). Null on failure.
std::unique_ptr<GzipStream> OpenGzipStreamAt(CQZGI18NString const& name,
                                             long long compressedOffset);

// Compresses the rest of `source` into a new gzip file `gzipName`.
int CompressFile(CQZGI18NString const& gzipName, std::FILE* source);
// The same, writing the offset table `tableName` alongside.
int CompressFileWithOffsetTable(CQZGI18NString const& gzipName, CQZGI18NString const& tableName,
                                std::FILE* source);

// Writes the whole uncompressed content to `target`.
int DecompressFile(CQZGI18NString const& gzipName, std::FILE* target);
// Writes `length` bytes (all when negative) from the uncompressed `offset` on
// to `target`, in tolerant mode (GzipStream.h). An offset past the end is an
// error; a length past the end gives what there is.
int DecompressFileAt(CQZGI18NString const& gzipName, std::FILE* target, long long offset,
                     long long length);
// The same into `buffer` of `capacity` bytes, tolerant when `tolerant` is
// non-zero; *produced receives the bytes written (0 on failure). Nothing is
// written past the capacity: a range (the given length, or the rest of the
// content when it is negative) that exceeds it fails with EOVERFLOW.
int DecompressFileRangeToMemory(CQZGI18NString const& gzipName, void* buffer, std::size_t capacity,
                                int tolerant, long long offset, long long length,
                                long long* produced);

// 1 when the file begins as a gzip stream or cannot be opened, 0 for a plain
// file (an empty file is plain).
int IsCompressedFile(CQZGI18NString const& name);

// Overwrites the file with zeros and removes it (secremove, SecureRemove.h):
// 0, or -1 when it cannot be opened, is not a regular file, its size cannot
// be read, or overwriting or removing failed.
int SecureRemoveFile(CQZGI18NString const& name);
