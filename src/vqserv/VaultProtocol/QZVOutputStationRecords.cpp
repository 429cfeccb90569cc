#include "vqserv/VaultProtocol/QZVOutputStationRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

// An area's description is narrow text in every form.
constexpr QZVOutputFieldRow kAreaDescRows[] = {
    QZVField<Chars<129, &VERSION_7_00>>("AreaDesc"),
    QZVFormOf<CharsFixedForm<129, &VERSION_3_10>>("AreaDesc_3_20SR1", "AreaDesc"),
};

constexpr QZVOutputFieldRow kStationRows[] = {
    QZVField<Number<std::int32_t, &VERSION_3_10>>("MaxViolCount"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("ViolCount"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("Active"),
    QZVField<Number<char, &VERSION_3_10>>("FromHour"),
    QZVField<Number<char, &VERSION_3_10>>("ToHour"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Expdt"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("ContAuth"),
};
constexpr std::span<QZVOutputFieldRow const> kStationsListOutputParts[] = {kAreaDescRows,
                                                                           kStationRows};

constexpr QZVOutputFieldRow kAddressRows[] = {
    QZVField<Chars<32, &VERSION_7_00>>("IPMask"),
    QZVFormOf<CharsFixedForm<32, &VERSION_3_10>>("IPMask_3_20SR1", "IPMask"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("MaskSize"),
    QZVField<Chars<32, &VERSION_7_00>>("EndOfRange"),
    QZVFormOf<CharsFixedForm<32, &VERSION_3_10>>("EndOfRange_3_20SR1", "EndOfRange"),
};
constexpr std::span<QZVOutputFieldRow const> kAddressesListOutputParts[] = {kAreaDescRows,
                                                                            kAddressRows};

constexpr QZVOutputFieldRow kNotesListOutputRows[] = {
    QZVField<Chars<129, &VERSION_5_00>>("FromUserName"),
    QZVFormOf<CharsFixedForm<29, &VERSION_3_10>>("FromUserName_3_20SR1", "FromUserName"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("NoteDate"),
};
constexpr std::span<QZVOutputFieldRow const> kNotesListOutputParts[] = {kNotesListOutputRows};

constexpr QZVOutputFieldRow kPicturesListOutputRows[] = {
    QZVField<Text<29, &VERSION_7_00>>("UserName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("UserName_3_20SR1", "UserName"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("LastUpdateDate"),
};
constexpr std::span<QZVOutputFieldRow const> kPicturesListOutputParts[] = {kPicturesListOutputRows};

constexpr QZVOutputFieldRow kRunBLServiceOutputRows[] = {
    QZVField<Text<20480, &VERSION_7_10>>("Result"),
};
constexpr std::span<QZVOutputFieldRow const> kRunBLServiceOutputParts[] = {kRunBLServiceOutputRows};

}  // namespace

QZVOutputRecordTable const kStationsListOutputTable{kStationsListOutputParts};
QZVOutputRecordTable const kAddressesListOutputTable{kAddressesListOutputParts};
QZVOutputRecordTable const kNotesListOutputTable{kNotesListOutputParts};
QZVOutputRecordTable const kPicturesListOutputTable{kPicturesListOutputParts};
QZVOutputRecordTable const kRunBLServiceOutputTable{kRunBLServiceOutputParts};
