/*
 * Builds the tables that lay out the provisioning and SSH key records on the wire. Rows list the
 * fields in travel order, parts string row arrays together, and each table at the end hands its
 * parts to the record type declared in the header. The version on a row is the oldest peer that
 * gets it, so reordering rows or changing a version changes the protocol.
 */
#include "vqserv/VaultProtocol/QZVOutputProvisioningRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

// "i64FileNumber" is a 4-byte number; it travels ahead of the Safe name.
constexpr QZVOutputFieldRow kProvisionedUserDetailsOutputRows[] = {
    QZVField<Text<129, &VERSION_9_10>>("UserName"),
    QZVField<Number<std::int32_t, &VERSION_9_10>>("i64FileNumber"),
    QZVField<Text<29, &VERSION_9_10>>("SafeName"),
    QZVField<Number<std::int64_t, &VERSION_9_10>>("i64ProvisionUnixID"),
    QZVField<Number<std::int64_t, &VERSION_9_30>>("i64ExistingUnixID"),
};
// A peer at 9.20 gets the first four rows only; i64ExistingUnixID is added from 9.30.
constexpr std::span<QZVOutputFieldRow const> kProvisionedUserDetailsOutputParts[] = {
    kProvisionedUserDetailsOutputRows};

constexpr QZVOutputFieldRow kProvisionedUserTaskDetailsOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_9_10>>("i64StatusCode"),
};
constexpr std::span<QZVOutputFieldRow const> kProvisionedUserTaskDetailsOutputParts[] = {
    kProvisionedUserTaskDetailsOutputRows};

// The time stamp travels as its low 32 bits and reads back zero-extended.
constexpr QZVOutputFieldRow kProvisionedUserTaskDetailsExOutputRows[] = {
    QZVField<Number<std::int32_t, &VERSION_9_10>>("iTaskType"),
    QZVField<Number<std::int32_t, &VERSION_9_10>>("iTaskRetries"),
    QZVField<Time<&VERSION_9_10>>("TaskTimeStamp"),
};
constexpr std::span<QZVOutputFieldRow const> kProvisionedUserTaskDetailsExOutputParts[] = {
    kProvisionedUserTaskDetailsExOutputRows};

// Both IDs start at 9.30 here, with the whole record, unlike the provisioned user above, which has
// an ID row from 9.10.
constexpr QZVOutputFieldRow kUnixUserDetailsOutputRows[] = {
    QZVField<Text<129, &VERSION_9_30>>("i18nUserName"),
    QZVField<Number<std::int64_t, &VERSION_9_30>>("i64GeneratedUnixID"),
    QZVField<Number<std::int64_t, &VERSION_9_30>>("i64ExistingUnixID"),
};
constexpr std::span<QZVOutputFieldRow const> kUnixUserDetailsOutputParts[] = {
    kUnixUserDetailsOutputRows};

// NumericValue and LiteralValue both have a row whatever ConfigDataType holds; the table makes no
// choice between them.
constexpr QZVOutputFieldRow kUserProvisioningConfigurationDetailsOutputRows[] = {
    QZVField<Text<257, &VERSION_9_30>>("ConfigParameter"),
    QZVField<Number<std::int32_t, &VERSION_9_30>>("ConfigDataType"),
    QZVField<Number<std::int64_t, &VERSION_9_30>>("NumericValue"),
    QZVField<Text<257, &VERSION_9_30>>("LiteralValue"),
};
constexpr std::span<QZVOutputFieldRow const> kUserProvisioningConfigurationDetailsOutputParts[] = {
    kUserProvisioningConfigurationDetailsOutputRows};

constexpr QZVOutputFieldRow kProvisionedUserGroupDetailsOutputRows[] = {
    QZVField<Text<129, &VERSION_9_30>>("i18nGroupName"),
};
constexpr std::span<QZVOutputFieldRow const> kProvisionedUserGroupDetailsOutputParts[] = {
    kProvisionedUserGroupDetailsOutputRows};

// A listed key starts with the same fingerprint as an added key's details.
constexpr QZVOutputFieldRow kFingerprintRows[] = {
    QZVField<Chars<33, &VERSION_9_60>>("Fingerprint"),
};
constexpr QZVOutputFieldRow kSSHPublicKeyRows[] = {
    QZVField<Chars<8193, &VERSION_9_60>>("SSHPublicKey"),
};
// Parts travel in this order, fingerprint first, then the key. kFingerprintRows is shared with the
// record below, so an edit to it changes both layouts.
constexpr std::span<QZVOutputFieldRow const> kUserSSHPublicKeyOutputParts[] = {kFingerprintRows,
                                                                               kSSHPublicKeyRows};
constexpr std::span<QZVOutputFieldRow const> kUserSSHPublicKeyDetailsOutputParts[] = {
    kFingerprintRows};

}  // namespace

// A const object at namespace scope is local to its file by default. The extern declarations in
// the included header give these tables external linkage, which the record aliases need in order
// to refer to them from other files.
QZVOutputRecordTable const kProvisionedUserDetailsOutputTable{kProvisionedUserDetailsOutputParts};
QZVOutputRecordTable const kProvisionedUserTaskDetailsOutputTable{
    kProvisionedUserTaskDetailsOutputParts};
QZVOutputRecordTable const kProvisionedUserTaskDetailsExOutputTable{
    kProvisionedUserTaskDetailsExOutputParts};
QZVOutputRecordTable const kUnixUserDetailsOutputTable{kUnixUserDetailsOutputParts};
QZVOutputRecordTable const kUserProvisioningConfigurationDetailsOutputTable{
    kUserProvisioningConfigurationDetailsOutputParts};
QZVOutputRecordTable const kProvisionedUserGroupDetailsOutputTable{
    kProvisionedUserGroupDetailsOutputParts};
QZVOutputRecordTable const kUserSSHPublicKeyOutputTable{kUserSSHPublicKeyOutputParts};
QZVOutputRecordTable const kUserSSHPublicKeyDetailsOutputTable{kUserSSHPublicKeyDetailsOutputParts};
