#pragma once
// The security-question record (78): a user's question by number.
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char UserSecuiryQuestionsOutputName[] = "UserSecuiryQuestionsOutput";
extern QZVOutputRecordTable const kUserSecuiryQuestionsOutputTable;
using UserSecuiryQuestionsOutputNG =
    QZVOutputTableRecord<78, UserSecuiryQuestionsOutputName, kUserSecuiryQuestionsOutputTable>;
