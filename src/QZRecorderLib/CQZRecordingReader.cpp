#include "QZRecorderLib/CQZRecordingReader.h"

#include <cstdlib>

namespace {

constexpr size_t kNumberWidth = 12;
constexpr size_t kCodeWidth = 4;

bool AllDigits(std::string const& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

CQZRecordingReader::CQZRecordingReader(std::FILE* file) : m_file(file) {}

size_t CQZRecordingReader::ReadBytes(std::string& out, size_t count) {
    out.resize(count);
    size_t got = 0;
    while (got < count) {
        size_t const n = std::fread(out.data() + got, 1, count - got, m_file);
        if (n == 0)
            break;
        got += n;
    }
    out.resize(got);
    m_offset += static_cast<long>(got);
    return got;
}

CQZRecordingReader::Result CQZRecordingReader::Next(SQZRecordingEntry& entry) {
    entry = SQZRecordingEntry();
    m_recordOffset = m_offset;
    std::string time;
    size_t got = ReadBytes(time, 2);
    if (got == 2 && time == "\r\n") {
        m_recordOffset = m_offset;
        got = ReadBytes(time, 2);
    }
    if (got == 0)
        return kEnd;
    std::string rest, bar1, code, bar2, length, bar3;
    if (got < 2 || ReadBytes(rest, kNumberWidth - 2) < kNumberWidth - 2 || ReadBytes(bar1, 1) < 1 ||
        ReadBytes(code, kCodeWidth) < kCodeWidth || ReadBytes(bar2, 1) < 1 ||
        ReadBytes(length, kNumberWidth) < kNumberWidth || ReadBytes(bar3, 1) < 1)
        return kTruncated;
    time += rest;
    if (!AllDigits(time) || !AllDigits(length) || bar1 != "|" || bar2 != "|" || bar3 != "|")
        return kCorrupt;
    uint64_t const size = std::strtoull(length.c_str(), nullptr, 10);
    if (size > kMaxDataLength)
        return kCorrupt;
    entry.time = std::strtoull(time.c_str(), nullptr, 10);
    entry.code = code;
    if (ReadBytes(entry.data, static_cast<size_t>(size)) < size)
        return kTruncated;
    return kRecord;
}
