#include "vqserv/VaultProtocol/QZVOutputMetadataRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

constexpr QZVOutputFieldRow kCheckPasswordHistoryMatchOutputRows[] = {
    QZVField<Number<bool, &VERSION_7_10>>("MatchFound"),
};
constexpr std::span<QZVOutputFieldRow const> kCheckPasswordHistoryMatchOutputParts[] = {
    kCheckPasswordHistoryMatchOutputRows};

constexpr QZVOutputFieldRow kAccountMetadataItemOutputRows[] = {
    QZVField<Text<256, &VERSION_9_80>>("Value"),
};
constexpr std::span<QZVOutputFieldRow const> kAccountMetadataItemOutputParts[] = {
    kAccountMetadataItemOutputRows};

constexpr QZVOutputFieldRow kSessionMetadataOutputRows[] = {
    QZVField<Text<37, &VERSION_9_80>>("SessionUUID"),
    QZVField<Number<std::int32_t, &VERSION_9_80>>("RiskScore"),
    QZVField<Text<4001, &VERSION_9_80>>("IncidentDetails"),
};
constexpr std::span<QZVOutputFieldRow const> kSessionMetadataOutputParts[] = {
    kSessionMetadataOutputRows};

}  // namespace

QZVOutputRecordTable const kCheckPasswordHistoryMatchOutputTable{
    kCheckPasswordHistoryMatchOutputParts};
QZVOutputRecordTable const kAccountMetadataItemOutputTable{kAccountMetadataItemOutputParts};
QZVOutputRecordTable const kSessionMetadataOutputTable{kSessionMetadataOutputParts};
