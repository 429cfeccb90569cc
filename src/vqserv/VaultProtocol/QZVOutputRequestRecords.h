#pragma once
// The dual-control request record (33) and the confirmation record (54),
// which moves a group supervisor into the supervisor fields for peers older
// than 4.00 before it is written.
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char ReqRecordOutputName[] = "ReqRecordOutput";
extern QZVOutputRecordTable const kSafeRequestOutputTable;
using SafeRequestOutputNG = QZVOutputTableRecord<33, ReqRecordOutputName, kSafeRequestOutputTable>;

inline constexpr char ConfirmationStatusListOutputName[] = "ConfirmationStatusListOutput";
extern QZVOutputRecordTable const kConfirmationStatusListOutputTable;
using ConfirmationStatusListOutputNG =
    QZVOutputTableRecord<54, ConfirmationStatusListOutputName, kConfirmationStatusListOutputTable>;
