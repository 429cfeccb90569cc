#pragma once
// The metadata the Vault keeps for accounts and sessions: one value of an
// account's metadata (SQZGAccountMetadataItem, record 106), the list of them
// that the metadata read and update answer (SQZGAccountMetadata), and a
// session's UUID, risk score and incident details (SQZGSessionMetadata,
// record 107).
//
// Details and a list: dumps, no request parameter text holder,
// GetMaxCacheEntries 0. Texts are Unicode strings compared by the operative
// collation ignoring case; the list compares by value, element by element.
// No class has a sort field: a sorted dump of two or more items throws
// kSQZGNoSortField. Readers take the record's host form at [cursor, end) and
// raise the answer records' protocol exception (GXFMT075E) for a short one
// before any member changes; below 9.80 nothing travels. One thread at a
// time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputMetadataRecords.h"

struct SQZGAccountMetadataItem : SQZGStruct<SQZGAccountMetadataItem, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGAccountMetadataItem)
    static constexpr char kDumpName[] = "AccountMetadataItem";
    using OutputRecord = AccountMetadataItemOutputNG;
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Value", &SQZGAccountMetadataItem::Value, "I18NString"));
    }
    static constexpr auto Reads() {
        return SQZGRows(SQZGRead("Value", &SQZGAccountMetadataItem::Value));
    }
    CQZGI18NString Value;
};

struct SQZGAccountMetadata : SQZGStruct<SQZGAccountMetadata, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGAccountMetadata)
    static constexpr char kDumpName[] = "AccountMetadata";
    static constexpr auto Fields() {
        // The dump's item word is "AccountMetadataItemss".
        return SQZGRows(
            SQZGField("AccountMetadataItemss", &SQZGAccountMetadata::AccountMetadataItems, ""));
    }
    SQZGList<SQZGAccountMetadataItem> AccountMetadataItems;  // in answer order
};

struct SQZGSessionMetadata : SQZGStruct<SQZGSessionMetadata, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSessionMetadata)
    static constexpr char kDumpName[] = "SessionMetadata";
    using OutputRecord = SessionMetadataOutputNG;
    static constexpr auto Fields() {
        using S = SQZGSessionMetadata;
        return SQZGRows(SQZGField("SessionUUID", &S::SessionUUID, "I18NString"),
                        SQZGField("RiskScore", &S::RiskScore, "int"),
                        SQZGField("IncidentDetails", &S::IncidentDetails, "I18NString"));
    }
    static constexpr auto Reads() {
        using S = SQZGSessionMetadata;
        return SQZGRows(SQZGRead("SessionUUID", &S::SessionUUID),
                        SQZGRead("RiskScore", &S::RiskScore),
                        SQZGRead("IncidentDetails", &S::IncidentDetails));
    }
    CQZGI18NString SessionUUID;
    std::int32_t RiskScore = 0;
    CQZGI18NString IncidentDetails;
};
