/*
 * Compresses blocks of varying size into a gzip file of consecutive members and records where each
 * further member begins. Blocks pass through the staging buffer into the current GzipStream; when
 * that stream lets compressed bytes out to the file, EndMember closes the member, completes a
 * table entry and opens the next member. The table is written front to back behind a gap of 8
 * bytes, which Close fills with the entry count. The first failure, kept in writer->error, closes
 * both files and makes later writes return at once.
 */
#include "OwbglblWire/CompressedFileWriter.h"

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

bool WriteNumber(std::FILE* file, long long value) {
    const std::int64_t number = value;
    return std::fwrite(&number, sizeof number, 1, file) == 1;
}

// Notes the first failure and closes both files.
int Fail(CompressedFileWriter* writer, int error) {
    // An errno of 0 becomes EIO, because 0 in writer->error means that nothing has failed.
    if (writer->error == 0)
        writer->error = error != 0 ? error : EIO;
    writer->stream.reset();
    if (writer->table != nullptr) {
        std::fclose(writer->table);
        writer->table = nullptr;
    }
    errno = writer->error;
    return COMPRESS_FAILED;
}

// Ends the current member at a new table entry and starts the next one.
int EndMember(CompressedFileWriter* writer) {
    // An entry is written in two halves, the compressed total only once the member is closed,
    // because Close still puts out the last deflate output and the trailer. With starting totals
    // (100, 50), three full chunks and a file of 5,000 bytes after the close, the entry is (12388,
    // 5050); if the next member ends at 9,000 bytes, 4,000 more are added, giving 9050.
    if (!WriteNumber(writer->table, writer->uncompressedTotal))
        return Fail(writer, errno);
    if (writer->stream->Close() != 0)
        return Fail(writer, writer->stream->Errno());
    writer->stream.reset();
    const long long size = I18NGetFileSize(writer->gzipName);
    if (size < 0)
        return Fail(writer, errno);
    writer->compressedTotal += size - writer->sizeAtLastEntry;
    writer->sizeAtLastEntry = size;
    ++writer->entryCount;
    if (!WriteNumber(writer->table, writer->compressedTotal))
        return Fail(writer, errno);
    // Opening writes the new member's header at once. The size was taken before that, so it is the
    // position where the header starts.
    writer->stream = OpenGzipStream(writer->gzipName, 'a');
    return writer->stream ? COMPRESS_OK : Fail(writer, errno);
}

// Compresses the staged bytes.
int WriteStaged(CompressedFileWriter* writer) {
    const long long put = writer->stream->Write(writer->staging, writer->staged);
    if (put < 0)
        return Fail(writer, writer->stream->Errno());
    writer->uncompressedTotal += static_cast<long long>(writer->staged);
    writer->staged = 0;
    // With 0 the compressed bytes are still held in memory, and the member goes on.
    return put > 0 ? EndMember(writer) : COMPRESS_OK;
}

int Write(CompressedFileWriter* writer, std::size_t length, const void* data) {
    if (writer->error != 0) {
        errno = writer->error;
        return COMPRESS_FAILED;
    }
    if (data == nullptr)
        return writer->staged > 0 ? WriteStaged(writer) : COMPRESS_OK;
    const auto* next = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // Room is at least 1 here, since a full buffer is compressed at once. With 4,000 bytes
        // staged and 5,000 arriving, 96 complete the first chunk, 4,096 make a second, and 808
        // stay staged.
        const std::size_t room = CompressedFileWriter::kStagingSize - writer->staged;
        const std::size_t take = length < room ? length : room;
        std::memcpy(writer->staging + writer->staged, next, take);
        writer->staged += take;
        next += take;
        length -= take;
        if (writer->staged == CompressedFileWriter::kStagingSize &&
            WriteStaged(writer) != COMPRESS_OK)
            return COMPRESS_FAILED;
    }
    return COMPRESS_OK;
}

}  // namespace

CompressedFileWriter* CompressedFileWriterOpen(CQZGI18NString const& gzipName,
                                               CQZGI18NString const& tableName,
                                               long long startUncompressed,
                                               long long startCompressed) {
    CompressedFileWriter* writer = new (std::nothrow) CompressedFileWriter;
    if (writer == nullptr) {
        errno = EPERM;
        return nullptr;
    }
    try {
        writer->gzipName = gzipName;
        writer->tableName = tableName;
        // Emptied: the totals count the file's growth from its start.
        writer->stream = OpenGzipStream(gzipName, 't');
        if (writer->stream)
            writer->table = I18NFileOpen(tableName, "wb");
    } catch (CQZGI18NBaseException const&) {
    } catch (std::bad_alloc const&) {
    }
    if (!writer->stream || writer->table == nullptr ||
        std::fseek(writer->table, 8, SEEK_SET) != 0 ||
        !WriteNumber(writer->table, startUncompressed) ||
        !WriteNumber(writer->table, startCompressed)) {
        // Fail closes whichever file did open; deleting the writer alone would not close the plain
        // FILE pointer.
        Fail(writer, EPERM);
        delete writer;
        errno = EPERM;
        return nullptr;
    }
    writer->uncompressedTotal = startUncompressed;
    writer->compressedTotal = startCompressed;
    writer->entryCount = 1;
    return writer;
}

int CompressedFileWriterWrite(CompressedFileWriter* writer, std::size_t length, const void* data) {
    if (writer == nullptr) {
        errno = EINVAL;
        return COMPRESS_FAILED;
    }
    return Write(writer, length, data);
}

int CompressedFileWriterAppendFile(CompressedFileWriter* writer, CQZGI18NString const& fileName) {
    if (writer == nullptr) {
        errno = EINVAL;
        return COMPRESS_FAILED;
    }
    std::FILE* file = nullptr;
    try {
        file = I18NFileOpen(fileName, "rb");
    } catch (CQZGI18NBaseException const&) {
        errno = EINVAL;
    }
    if (file == nullptr)
        return Fail(writer, errno);
    unsigned char chunk[CompressedFileWriter::kStagingSize];
    int result = COMPRESS_OK;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0) {
            if (std::ferror(file))
                result = Fail(writer, errno);
            break;
        }
        // The tail of the file may stay staged, so the next block or file continues the same
        // chunk.
        result = Write(writer, got, chunk);
        if (result != COMPRESS_OK)
            break;
    }
    std::fclose(file);
    return result;
}

int CompressedFileWriterClose(CompressedFileWriter* writer) {
    if (writer == nullptr) {
        errno = EINVAL;
        return COMPRESS_FAILED;
    }
    // A flush that fails has gone through Fail, so the steps below find both files closed already.
    if (writer->error == 0 && Write(writer, 0, nullptr) == COMPRESS_OK) {
        const std::int64_t count = writer->entryCount;
        if (std::fseek(writer->table, 0, SEEK_SET) != 0 ||
            std::fwrite(&count, sizeof count, 1, writer->table) != 1)
            Fail(writer, errno);
    }
    // fclose writes out buffered table bytes, so a full disk may first show here.
    if (writer->table != nullptr && std::fclose(writer->table) != 0 && writer->error == 0)
        writer->error = errno != 0 ? errno : EIO;
    writer->table = nullptr;
    if (writer->stream && writer->stream->Close() != 0 && writer->error == 0)
        writer->error = writer->stream->Errno();
    const int error = writer->error;
    delete writer;
    if (error != 0) {
        errno = error;
        return COMPRESS_FAILED;
    }
    return COMPRESS_OK;
}
