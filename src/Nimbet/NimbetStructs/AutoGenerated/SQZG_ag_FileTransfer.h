#pragma once
// The state of an interrupted file store as the Vault holds it
// (SQZGFileTransferDetails, record 173: the size, key material, record count
// and chaining value a resumed store continues from) and the answer whether a
// proposed password repeats one of an object's history
// (SQZGCheckPasswordHistoryMatchResult, record 90).
//
// Details: dumps, no request parameter text holder, GetMaxCacheEntries 0, no
// sort field. FileKey and ResumeIV are kept in wiped buffers, compared in
// constant time, never dumped, wiped and emptied by Clear. Readers take the
// record's host form at [cursor, end) and raise the answer records' protocol
// exception (GXFMT075E) for a short one before any member changes. One
// thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"
#include "vqserv/VaultProtocol/QZVOutputMetadataRecords.h"

struct SQZGFileTransferDetails : SQZGStruct<SQZGFileTransferDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileTransferDetails)
    SQZG_I18N_EXPOSED(FileTransferDetails)  // set with the others; no Unicode field
    static constexpr char kDumpName[] = "FileTransferDetails";
    using OutputRecord = TransferFileDetailsOutputNG;
    static constexpr auto Fields() {
        using S = SQZGFileTransferDetails;
        return SQZGRows(SQZGField("OriginalFileSize", &S::OriginalFileSize, "int64"),
                        SQZGField("FileKey", &S::FileKey, "", kSQZGNotDumped),
                        SQZGField("Options", &S::Options, "long"),
                        SQZGField("nRecordsCount", &S::nRecordsCount, "int64"),
                        SQZGField("ResumeIV", &S::ResumeIV, "", kSQZGNotDumped),
                        SQZGField("FileName", &S::FileName, "String"));
    }
    static constexpr auto Reads() {
        using S = SQZGFileTransferDetails;
        return SQZGRows(SQZGRead("OriginalFileSize", &S::OriginalFileSize),
                        SQZGReadBytes("FileKey", &S::FileKey, 80), SQZGRead("Options", &S::Options),
                        SQZGRead("nRecordsCount", &S::nRecordsCount),
                        SQZGReadBytes("szCategoryValue", &S::ResumeIV, 16),
                        SQZGRead("FileName", &S::FileName));
    }
    std::int64_t OriginalFileSize = 0;
    CQZGDestructableBuffer FileKey;  // 80 bytes
    std::int64_t Options = 0;
    std::int64_t nRecordsCount = 0;   // records the Vault holds already
    CQZGDestructableBuffer ResumeIV;  // 16 bytes
    MuscleString FileName;            // compared exactly
};

// MatchFound travels from 7.10. An older Vault cannot say whether the
// password repeats its history: bMatchSupported stays false, and a caller
// reports the check as not supported rather than as no match.
struct SQZGCheckPasswordHistoryMatchResult
    : SQZGStruct<SQZGCheckPasswordHistoryMatchResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGCheckPasswordHistoryMatchResult)
    static constexpr char kDumpName[] = "CheckPasswordHistoryMatchResult";
    using OutputRecord = CheckPasswordHistoryMatchOutput;
    static constexpr auto Fields() {
        using S = SQZGCheckPasswordHistoryMatchResult;
        return SQZGRows(SQZGField("MatchFound", &S::MatchFound, "bool"),
                        SQZGField("bMatchSupported", &S::bMatchSupported, "bool", kSQZGNotDumped));
    }
    static constexpr auto Reads() {
        return SQZGRows(SQZGRead("MatchFound", &SQZGCheckPasswordHistoryMatchResult::MatchFound));
    }
    int ReadFromOutputRecord(BINVERSIONINFO const* peer, char const*& cursor, char const* end);

    bool MatchFound = false;
    bool bMatchSupported = false;  // the Vault sent MatchFound
};
