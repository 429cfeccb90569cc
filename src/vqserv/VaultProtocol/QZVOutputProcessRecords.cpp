#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

constexpr QZVOutputFieldRow kProcessEndBlockRows[] = {
    QZVField<NativeNumber<std::int64_t, &VERSION_ANY>>("Length"),
    QZVField<NativeNumber<std::int64_t, &VERSION_ANY>>("Request_id"),
    QZVField<NativeNumber<std::int64_t, &VERSION_ANY>>("ClientIndex"),
    QZVField<NativeNumber<std::int64_t, &VERSION_ANY>>("Rc"),
    QZVField<Text<257, &VERSION_6_00>>("Error_msg"),
    QZVFormOf<TextFixedForm<257, &VERSION_ANY>>("Error_msg Ver<6.00", "Error_msg"),
    QZVField<Text<257, &VERSION_6_00>>("Msg"),
    QZVFormOf<TextFixedForm<257, &VERSION_ANY>>("Msg Ver<6.00", "Msg"),
    QZVField<NativeNumber<std::int64_t, &VERSION_ANY>>("Output_records_count"),
    QZVField<NativeNumber<std::int64_t, &VERSION_ANY>>("Output_size"),
    QZVField<NativeNumber<std::int64_t, &VERSION_3_10>>("Raw_output_size"),
    QZVField<NativeNumber<std::int64_t, &VERSION_ANY>>("New_information"),
    QZVField<Number<std::uint32_t, &VERSION_3_50>>("uiTransactionId"),
};
constexpr std::span<QZVOutputFieldRow const> kProcessEndBlockParts[] = {kProcessEndBlockRows};

constexpr QZVOutputFieldRow kBackupFilesListOutputRows[] = {
    QZVField<Text<261, &VERSION_7_00>>("szFullFileName"),
    QZVFormOf<TextFixedForm<261, &VERSION_3_20SR1>>("szFullFileName_3_20SR1", "szFullFileName"),
    QZVField<Number<std::int32_t, &VERSION_3_20SR1>>("LastModifiedDate"),
    QZVField<Number<std::int16_t, &VERSION_3_20SR1>>("ObjectType"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("i64FileSize"),
};
constexpr std::span<QZVOutputFieldRow const> kBackupFilesListOutputParts[] = {
    kBackupFilesListOutputRows};

}  // namespace

QZVOutputRecordTable const kProcessEndBlockTable{kProcessEndBlockParts};
QZVOutputRecordTable const kBackupFilesListOutputTable{kBackupFilesListOutputParts};
