#pragma once
// Reads a recording file record by record, as the player needs it: the
// time, the channel code and the data of each record, the header included
// (code "HDR "). A CR LF where a record would start is the previous record's
// trailer and is dropped.
//
// Bounded and strict: the time and the length must be 12 decimal digits,
// each separator a "|", and the length at most kMaxDataLength; anything else
// is kCorrupt, with the file offset of the bad record, and ends the read (a
// wrong field would put every later field in the wrong place). A file that
// ends inside a record gives kTruncated: inside the data with the bytes that
// were there, inside the fields before it with nothing. kEnd only where a
// record (or its trailer) ended.
//
// The file belongs to the caller; the reader only reads it. One thread.

#include <cstdint>
#include <cstdio>
#include <string>

struct SQZRecordingEntry {
    uint64_t time = 0;
    std::string code;  // 4 characters
    std::string data;
};

class CQZRecordingReader {
public:
    // 16 MiB: far above any chunk a terminal session hands the recorder.
    static constexpr uint64_t kMaxDataLength = 16u * 1024u * 1024u;

    enum Result { kRecord, kTruncated, kEnd, kCorrupt };

    explicit CQZRecordingReader(std::FILE* file);

    Result Next(SQZRecordingEntry& entry);

    // Where the last record read (or refused) starts.
    long RecordOffset() const { return m_recordOffset; }

private:
    // Reads exactly `count` bytes (fewer only at the end of the file).
    size_t ReadBytes(std::string& out, size_t count);

    std::FILE* m_file;
    long m_offset = 0;
    long m_recordOffset = 0;
};
