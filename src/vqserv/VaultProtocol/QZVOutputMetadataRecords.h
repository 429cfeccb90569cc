#pragma once
// The password-history and metadata records: the outcome of a password
// history check (90), one value of an account's metadata (106) and the
// metadata of a session whose risk score was updated (107).
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char CheckPasswordHistoryMatchOutputName[] = "CheckPasswordHistoryMatchOutput";
extern QZVOutputRecordTable const kCheckPasswordHistoryMatchOutputTable;
using CheckPasswordHistoryMatchOutput =
    QZVOutputTableRecord<90, CheckPasswordHistoryMatchOutputName,
                         kCheckPasswordHistoryMatchOutputTable>;

inline constexpr char AccountMetadataItemOutputName[] = "AccountMetadataItemOutput";
extern QZVOutputRecordTable const kAccountMetadataItemOutputTable;
using AccountMetadataItemOutputNG =
    QZVOutputTableRecord<106, AccountMetadataItemOutputName, kAccountMetadataItemOutputTable>;

inline constexpr char SessionMetadataOutputName[] = "SessionMetadataOutput";
extern QZVOutputRecordTable const kSessionMetadataOutputTable;
using SessionMetadataOutputNG =
    QZVOutputTableRecord<107, SessionMetadataOutputName, kSessionMetadataOutputTable>;
