/*
 * Lays out the request and confirmation records for peers from 3.50 on. A QZVField row is a field
 * in its current layout; the QZVFormOf rows right below it give older layouts of the same value,
 * tied to it by name and running from newer to older versions. The confirmation table also carries
 * a hook that rewrites the record for old peers during the measuring pass, before any byte is
 * written.
 */
#include "vqserv/VaultProtocol/QZVOutputRequestRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

// The version argument decides which layout a peer gets, not the digits in the row's name:
// szReqNote550 applies from 5.00. For Req, a peer at 7.00 gets the Text row, one at 6.50 gets
// Req600, one at 5.50 gets Req500 and one at 3.51 gets Req350. The limit drops from 4100 to 601
// below 6.00, and UserName drops from 129 to 29 below 5.00.
constexpr QZVOutputFieldRow kSafeRequestOutputRows[] = {
    QZVField<Number<std::int32_t, &VERSION_3_50>>("ReqId"),
    QZVField<Text<4100, &VERSION_7_00>>("Req"),
    QZVFormOf<TextForm<4100, &VERSION_6_00>>("Req600", "Req"),
    QZVFormOf<TextForm<601, &VERSION_5_00>>("Req500", "Req"),
    QZVFormOf<TextFixedForm<601, &VERSION_3_50>>("Req350", "Req"),
    QZVField<Chars<2, &VERSION_5_00>>("Reserved"),
    QZVFormOf<CharsFixedForm<2, &VERSION_3_50>>("Reserved350", "Reserved"),
    QZVField<Text<129, &VERSION_7_00>>("UserName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("UserName500", "UserName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_50>>("UserName350", "UserName"),
    QZVField<Text<3700, &VERSION_6_00>>("szReqNote"),
    QZVFormOf<TextForm<201, &VERSION_5_00>>("szReqNote550", "szReqNote"),
    QZVFormOf<TextFixedForm<201, &VERSION_3_50>>("szReqNote350", "szReqNote"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("i64SafeObjectId"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("i64UserObjectId"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iObjectType"),
    QZVField<Text<29, &VERSION_7_00>>("i18nSafeName"),
    QZVFormOf<TextForm<29, &VERSION_5_00>>("i18nSafeName500", "i18nSafeName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_50>>("i18nSafeName350", "i18nSafeName"),
    QZVField<Text<171, &VERSION_7_00>>("i18nFullFileName"),
    QZVFormOf<TextForm<171, &VERSION_5_00>>("i18nFullFileName500", "i18nFullFileName"),
    QZVFormOf<TextFixedForm<171, &VERSION_3_50>>("i18nFullFileName350", "i18nFullFileName"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iRequestState"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iInvalidReason"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iConfirmersCount"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iRejectersCount"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iLeftCount"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("ttCreationDate"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("ttExpirationDate"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("ttLastExecuteDate"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iRequestType"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("ttRequestUsableFrom"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("ttRequestUsableTo"),
    QZVField<Number<std::uint32_t, &VERSION_3_51>>("FileNumber"),
    QZVField<Number<std::int32_t, &VERSION_8_60>>("CurrentLevel"),
    QZVField<Number<std::int32_t, &VERSION_8_60>>("RequiredConfirmLevels"),
    QZVField<Number<std::int32_t, &VERSION_8_60>>("RequiredConfirmersCountLevel2"),
};
constexpr std::span<QZVOutputFieldRow const> kSafeRequestOutputParts[] = {kSafeRequestOutputRows};

// The hook below looks up several of these rows by name, so a renamed row must be renamed there
// too.
constexpr QZVOutputFieldRow kConfirmationStatusListOutputRows[] = {
    QZVField<Text<129, &VERSION_7_00>>("i18nSupervisorName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nSupervisorNameg00", "i18nSupervisorName"),
    QZVFormOf<TextFixedForm<28, &VERSION_3_50>>("i18nSupervisorName350", "i18nSupervisorName"),
    QZVField<Text<129, &VERSION_7_00>>("i18nGroupSupervisorName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nGroupSupervisorName500",
                                            "i18nGroupSupervisorName"),
    QZVFormOf<TextFixedForm<28, &VERSION_3_50>>("i18nGroupSupervisorName350",
                                                "i18nGroupSupervisorName"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("i64SupervisorUserObjectId"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("i64GroupSupervisorUserObjectId"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iAction"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("ttActionDate"),
    QZVField<Text<3700, &VERSION_6_00>>("szNotes"),
    QZVFormOf<TextForm<201, &VERSION_5_00>>("szNotes500", "szNotes"),
    QZVFormOf<TextFixedForm<201, &VERSION_3_50>>("szNotes350", "szNotes"),
};
constexpr std::span<QZVOutputFieldRow const> kConfirmationStatusListOutputParts[] = {
    kConfirmationStatusListOutputRows};

// Peers older than 4.00 know no group supervisor: an action taken through a
// group (action 2, no supervisor of its own) names the group as the
// supervisor. Done in the measuring pass, so both passes write it.
void MoveGroupSupervisorForOldPeers(QZVOutputRecordBase& record, BINVERSIONINFO const* peer,
                                    char* buffer) {
    // A non-null buffer means the writing pass, where the sizes are already settled; changing a
    // name then would break the measured length. A peer at exactly 4.00 is not less than 4.00 and
    // is left alone, while 3.51 goes on.
    if (buffer != nullptr || BinVersionIsLess(peer, &VERSION_4_00) == 0) {
        return;
    }
    // Once moved, the supervisor ID is normally no longer -1, so measuring the same record again
    // stops here.
    if (record.GetNumber("iAction") != 2 || record.GetNumber("i64SupervisorUserObjectId") != -1) {
        return;
    }
    // With supervisor -1 and group 57, the record ends up with supervisor 57 and group -1. ID and
    // name are copied before the group fields are reset, or the values would be lost. The change
    // is made in the record itself, not in a copy.
    record.SetNumber("i64SupervisorUserObjectId",
                     record.GetNumber("i64GroupSupervisorUserObjectId"));
    *record.FindField("i18nSupervisorName")->GetI18NValue() =
        *record.FindField("i18nGroupSupervisorName")->GetI18NValue();
    record.SetNumber("i64GroupSupervisorUserObjectId", -1);
    // Only the current-layout fields are touched; the older forms refer to them by name and so
    // follow the change.
    record.FindField("i18nGroupSupervisorName")->Clear();
}

}  // namespace

QZVOutputRecordTable const kSafeRequestOutputTable{kSafeRequestOutputParts};
// The second argument installs the hook; the request table above has none.
QZVOutputRecordTable const kConfirmationStatusListOutputTable{kConfirmationStatusListOutputParts,
                                                              &MoveGroupSupervisorForOldPeers};
