// The recording file format: records and header as bytes, the strict reader
// over them, and the library's converters, logger and exceptions.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "QZRecorderLib/CQZConverter.h"
#include "QZRecorderLib/CQZRecorderException.h"
#include "QZRecorderLib/CQZRecorderLogger.h"
#include "QZRecorderLib/CQZRecordingHeader.h"
#include "QZRecorderLib/CQZRecordingReader.h"
#include "QZRecorderLib/CQZRecordingRecord.h"

namespace {

MuscleString const kSession("s1");
std::string const kBlanks(20, ' ');

TEST(RecordingRecord, SerializeWritesTheFixedLayoutAndTheTrailerOnlyWhenNeeded) {
    struct Case {
        uint64_t time;
        int channel;
        std::string data;
        std::string bytes;
    };
    std::vector<Case> const cases = {
        {1500, 0, "ls\r\n", "000000001500|TERM|000000000004|ls\r\n"},
        {250, 1, "l", "000000000250|KYBD|000000000001|l\r\n"},
        {0, 0, "\r", "000000000000|TERM|000000000001|\r\r\n"},
        {7, 5, "", "000000000007|CMD |000000000000|\r\n"},
        {1, 8, "t", "000000000001|TITL|000000000001|t\r\n"},
        {2, 42, "x", "000000000002|UDEF|000000000001|x\r\n"},
        {3, -1, "x", "000000000003|UDEF|000000000001|x\r\n"},
        {4, 0, std::string("a\0b", 3), std::string("000000000004|TERM|000000000003|a\0b\r\n", 36)},
    };
    for (Case const& c : cases) {
        CQZRecordingRecord const record(kSession, c.time, c.channel, c.data);
        EXPECT_EQ(record.Serialize(), c.bytes) << c.channel;
    }
}

TEST(RecordingRecord, ChannelCodesMatchExactlyAndUnknownCodesPlayAsTerminal) {
    EXPECT_EQ(CQZRecordingRecord::GetChannelTypeFromString("CMD "), 5);
    EXPECT_EQ(CQZRecordingRecord::GetChannelTypeFromString("RCMD"), 7);
    EXPECT_EQ(CQZRecordingRecord::GetChannelTypeFromString("term"), 0);
    EXPECT_EQ(CQZRecordingRecord::GetChannelTypeFromString("KYBD"), 1);
    EXPECT_EQ(CQZRecordingRecord::GetChannelTypeFromString("UDEF"), 0);
    EXPECT_EQ(CQZRecordingRecord::GetChannelTypeFromString("cmd "), 0);
}

TEST(RecordingHeader, SerializesWithTheReservedBlockAndReadsBackStrictly) {
    CQZRecordingHeader const empty(kSession, MuscleString(""));
    EXPECT_EQ(empty.Serialize(),
              "000000000000|HDR |000000000036|000000000020|" + kBlanks + "|0|\r\n");

    CQZRecordingHeader const sealed(kSession, MuscleString("1|2|3|"), true);
    std::string const bytes = sealed.Serialize();
    std::string const data = bytes.substr(31, bytes.size() - 33);
    std::string reserved, properties;
    ASSERT_TRUE(CQZRecordingHeader::ReadHeaderData(data, reserved, properties)) << data;
    EXPECT_EQ(reserved, "ENCRYPTED" + std::string(11, ' '));
    EXPECT_TRUE(CQZRecordingHeader::IsEncryptedReserved(reserved));
    EXPECT_EQ(properties, "1|2|3|");
    EXPECT_FALSE(CQZRecordingHeader::IsEncryptedReserved(kBlanks));

    std::vector<std::string> const refused = {
        "",
        "00000000002|" + kBlanks + "|0|",                 // short length
        "000000000020|" + kBlanks + "|1|",                // properties shorter than said
        "000000000020|" + kBlanks + "|0|x",               // text after the properties
        "000000000021|" + kBlanks + "|0|",                // reserved runs into the separator
        "000000000020|" + std::string(19, ' ') + "||0|",  // separator inside the block
        "000000000020|" + std::string(1, '\0') + std::string(19, ' ') + "|0|",  // NUL inside it
        "000000000020|" + kBlanks + "|a|",  // properties length not a number
        "000000000020|" + kBlanks + "|99999999999999999999|",
    };
    for (std::string const& text : refused)
        EXPECT_FALSE(CQZRecordingHeader::ReadHeaderData(text, reserved, properties)) << text;
}

TEST(RecordingHeader, DeserializeIsNotSupported) {
    CQZRecordingHeader header(kSession, MuscleString(""));
    try {
        header.Deserialize();
        FAIL();
    } catch (CQZRecorderException const& e) {
        EXPECT_NE(e.GetMessage().find("024E Method [Deserialize] is not implemented"),
                  std::string::npos);
        EXPECT_EQ(e.GetCode(), -1);
        EXPECT_EQ(e.GetCodeEx(), -1);
    }
}

// Reads every record of `bytes`, with the result that ended the read.
struct ReadAll {
    std::vector<SQZRecordingEntry> entries;
    CQZRecordingReader::Result last = CQZRecordingReader::kEnd;
    long offset = 0;
};

ReadAll Read(std::string bytes) {
    ReadAll all;
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (bytes.empty())
        file = std::tmpfile();
    CQZRecordingReader reader(file);
    for (;;) {
        SQZRecordingEntry entry;
        all.last = reader.Next(entry);
        all.offset = reader.RecordOffset();
        if (all.last == CQZRecordingReader::kRecord || all.last == CQZRecordingReader::kTruncated)
            all.entries.push_back(entry);
        if (all.last != CQZRecordingReader::kRecord)
            break;
    }
    std::fclose(file);
    return all;
}

TEST(RecordingReader, ReadsBackWhatTheWriterWrote) {
    std::string bytes = CQZRecordingHeader(kSession, MuscleString("")).Serialize();
    std::vector<CQZRecordingRecord> const records = {
        {kSession, 1500, 0, "ls\r\n"},
        {kSession, 250, 1, "l"},
        {kSession, 0, 0, "\r"},
        {kSession, 9, 5, ""},
        {kSession, 3, 3, std::string("x\0y", 3)},
    };
    for (CQZRecordingRecord const& r : records)
        bytes += r.Serialize();
    ReadAll const all = Read(bytes);
    EXPECT_EQ(all.last, CQZRecordingReader::kEnd);
    ASSERT_EQ(all.entries.size(), records.size() + 1);
    EXPECT_EQ(all.entries[0].code, "HDR ");
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(all.entries[i + 1].time, records[i].GetTime());
        EXPECT_EQ(all.entries[i + 1].code,
                  CQZRecordingRecord::GetChannelTypeString(records[i].GetChannelType()).Cstr());
        EXPECT_EQ(all.entries[i + 1].data, records[i].GetData());
    }
}

TEST(RecordingReader, AFileEndingInTheDataGivesWhatWasThereAndEnds) {
    std::string const bytes = "000000000010|TERM|000000000010|abc";
    ReadAll const all = Read(bytes);
    EXPECT_EQ(all.last, CQZRecordingReader::kTruncated);
    ASSERT_EQ(all.entries.size(), 1u);
    EXPECT_EQ(all.entries[0].data, "abc");
    // Inside the fields, or one byte of a record: truncated too, with
    // nothing to play; only the end of a record or of its trailer is the end.
    for (std::string const bytes :
         {"000000000010|TER", "0", "000000000001|TERM|000000000001|a\r\n0"}) {
        ReadAll const cut = Read(bytes);
        EXPECT_EQ(cut.last, CQZRecordingReader::kTruncated) << bytes;
        EXPECT_TRUE(cut.entries.back().code.empty()) << bytes;
    }
    EXPECT_EQ(Read("000000000001|TERM|000000000001|a\r\n").last, CQZRecordingReader::kEnd);
    EXPECT_EQ(Read("").last, CQZRecordingReader::kEnd);
}

TEST(RecordingReader, ABadRecordEndsTheReadAtItsOffset) {
    std::string const good = "000000000001|TERM|000000000001|a\r\n";
    std::vector<std::string> const bad = {
        "00000000001x|TERM|000000000001|a\r\n",  // time not a number
        "000000000001|TERM|00000000000x|a\r\n",  // length not a number
        "000000000001|TERM|-00000000001|a\r\n",  // negative length
        "000000000001#TERM|000000000001|a\r\n",  // separators
        "000000000001|TERM#000000000001|a\r\n", "000000000001|TERM|000000000001#a\r\n",
        "000000000001|TERM|999999999999|a\r\n",  // beyond the bound
        "000000000001|TERM|000016777217|a\r\n",
    };
    for (std::string const& record : bad) {
        ReadAll const all = Read(good + record + good);
        EXPECT_EQ(all.last, CQZRecordingReader::kCorrupt) << record;
        EXPECT_EQ(all.entries.size(), 1u) << record;
        EXPECT_EQ(all.offset, static_cast<long>(good.size())) << record;
    }
}

TEST(RecorderConverter, ConvertsNumbersAndDurations) {
    EXPECT_EQ(std::string(CQZConverter::SecondsToTimeString(3725).Cstr()), "01:02:05");
    EXPECT_EQ(std::string(CQZConverter::SecondsToTimeString(0).Cstr()), "00:00:00");
    EXPECT_EQ(std::string(CQZConverter::SecondsToTimeString(360000).Cstr()), "100:00:00");
    EXPECT_EQ(std::string(CQZConverter::IntToString(-5).Cstr()), "-5");
    EXPECT_EQ(std::string(CQZConverter::IntToString(0x100000002L).Cstr()), "2");
    EXPECT_EQ(CQZConverter::StringToLong("12ab"), 12);
    EXPECT_EQ(CQZConverter::StringToLong("x"), 0);
    EXPECT_EQ(CQZConverter::StringToLong(static_cast<char const*>(nullptr)), 0);
}

std::vector<std::string> g_records;

void Capture(CQZGLogMessageInfo& record) {
    g_records.push_back(record.GetLogMessage());
}

TEST(RecorderLogger, OneInstanceAndEveryExceptionLeavesItsCodesInTheLog) {
    EXPECT_EQ(CQZRecorderLogger::GetInstance(), CQZRecorderLogger::GetInstance());
    std::map<unsigned int, unsigned int> map = {{CQZRecorderLogger::LOG_CATEGORY_EXCEPTIONS, 4}};
    CQZRecorderLogger::GetInstance()->InitLogger(Capture, map, "", "");
    std::string const saved = CQZGProductPrefix::GetProductPrefix();
    CQZGProductPrefix::SetProductPrefix("PLR");
    g_records.clear();
    try {
        QZ_RECORDER_THROW("STATIC", 13, "019E [%s] write failed", "s1");
    } catch (CQZRecorderException const& e) {
        EXPECT_EQ(e.GetMessage(), "PLRRC019E [s1] write failed");
    }
    CQZGProductPrefix::SetProductPrefix(saved);
    std::map<unsigned int, unsigned int> none;
    CQZRecorderLogger::GetInstance()->InitLogger(nullptr, none, "", "");
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_NE(g_records[0].find("001E Recorder exception occurred. PLRRC019E [s1] write failed "
                                "(Codes: -1, 13)"),
              std::string::npos)
        << g_records[0];
}

}  // namespace
