// Fuzz target of the recording file reader as the player drives it: any
// bytes are read record by record until the end, a truncated record or a
// refused one, never past the bound, and each header's data is split by the
// strict header reader. A record read is written again and must read back
// the same; the end is reported only where every byte was read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QZRecorderLib/CQZRecordingHeader.h"
#include "QZRecorderLib/CQZRecordingReader.h"
#include "QZRecorderLib/CQZRecordingRecord.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size == 0)
        return 0;
    std::string bytes(reinterpret_cast<char const*>(data), size);
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (file == nullptr)
        return 0;
    CQZRecordingReader reader(file);
    SQZRecordingEntry entry;
    CQZRecordingReader::Result result = CQZRecordingReader::kRecord;
    for (int i = 0; i < 10000 && (result = reader.Next(entry)) == CQZRecordingReader::kRecord;
         ++i) {
        if (entry.data.size() > CQZRecordingReader::kMaxDataLength)
            std::abort();
        if (entry.code == "HDR ") {
            std::string reserved, properties;
            CQZRecordingHeader::ReadHeaderData(entry.data, reserved, properties);
            continue;
        }
        CQZRecordingRecord const again(MuscleString("fuzz"), entry.time, 0, entry.data);
        std::string written = again.Serialize();
        std::FILE* back = fmemopen(written.data(), written.size(), "rb");
        CQZRecordingReader second(back);
        SQZRecordingEntry read;
        if (second.Next(read) != CQZRecordingReader::kRecord || read.data != entry.data ||
            read.time != entry.time)
            std::abort();
        std::fclose(back);
    }
    // The end is only where the bytes ran out at a record's end.
    if (result == CQZRecordingReader::kEnd && reader.RecordOffset() != static_cast<long>(size))
        std::abort();
    std::fclose(file);
    return 0;
}
