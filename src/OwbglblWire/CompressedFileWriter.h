// The streaming compressed writer: a file that reaches the transport block by
// block is compressed into a gzip file together with its offset table
// (CompressedFiles.h), in a form from which decompression can start at every
// entry of the table.
//
// Bytes are staged in 4,096-byte chunks; each full chunk (and at a flush
// whatever is staged) is compressed into the current gzip member. When a
// chunk's write put compressed bytes into the file, the member is ended: a
// new table entry gets the uncompressed total and the compressed total
// advanced by the file's growth since the last entry, and the file is
// reopened for appending so that the next bytes start a new member. The
// first entry holds the starting totals given at open, so the entries count
// from where the caller's content begins.
//
// Ownership: Open allocates the writer; Close finishes and frees it on every
// path. The writer owns its two files. Not thread-safe: one writer per file,
// one thread at a time.
//
// Failures: Open returns null with errno EPERM. The other calls return
// COMPRESS_OK or COMPRESS_FAILED with errno kept from the first failure;
// after a failure both files are closed, later writes fail, and Close only
// frees the writer (reporting the failure again).
#pragma once

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "OwbglblWire/CompressedFiles.h"
#include "OwbglblWire/GzipStream.h"

#include <cstddef>
#include <cstdio>
#include <memory>

struct CompressedFileWriter {
    static constexpr std::size_t kStagingSize = 4096;

    std::unique_ptr<GzipStream> stream;  // the current member; null after a failure
    std::FILE* table = nullptr;          // the offset table; null after a failure
    CQZGI18NString gzipName;
    CQZGI18NString tableName;
    long long uncompressedTotal = 0;
    long long compressedTotal = 0;
    long long sizeAtLastEntry = 0;  // the compressed file's size at the last entry
    long long entryCount = 0;
    int error = 0;  // the first failure's errno; 0 while none
    std::size_t staged = 0;
    unsigned char staging[kStagingSize];
};

// Creates the gzip file (emptied when it exists) and the table, whose first
// entry is (startUncompressed, startCompressed).
CompressedFileWriter* CompressedFileWriterOpen(CQZGI18NString const& gzipName,
                                               CQZGI18NString const& tableName,
                                               long long startUncompressed,
                                               long long startCompressed);
// Adds `length` bytes; null data flushes what is staged instead.
int CompressedFileWriterWrite(CompressedFileWriter* writer, std::size_t length, const void* data);
// Feeds the whole file `fileName` to the writer.
int CompressedFileWriterAppendFile(CompressedFileWriter* writer, CQZGI18NString const& fileName);
// Flushes, writes the entry count, closes both files and frees the writer.
int CompressedFileWriterClose(CompressedFileWriter* writer);
