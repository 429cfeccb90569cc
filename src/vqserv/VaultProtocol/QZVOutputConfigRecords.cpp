#include "vqserv/VaultProtocol/QZVOutputConfigRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

constexpr QZVOutputFieldRow kUserSecuiryQuestionsOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_6_00>>("i64UserId"),
    QZVField<Number<std::int64_t, &VERSION_6_00>>("i64QuestionId"),
    QZVField<Number<std::int32_t, &VERSION_6_00>>("iOptions"),
};
constexpr std::span<QZVOutputFieldRow const> kUserSecuiryQuestionsOutputParts[] = {
    kUserSecuiryQuestionsOutputRows};

}  // namespace

QZVOutputRecordTable const kUserSecuiryQuestionsOutputTable{kUserSecuiryQuestionsOutputParts};
