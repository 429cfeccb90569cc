/*
 * Builds constant tables that say which fields a record holds, in which order and from which
 * protocol version. A row names a field with its type and first version; further rows under the
 * same base name give the forms for older peers. Rows are gathered into parts, a list of parts
 * makes up one record, and the tables at the end hand these lists to the record classes of the
 * header. Everything here is constant data, so a change to a row changes the record itself, not
 * just its description.
 */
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

// AreaDesc keeps the size 129 in both forms and only changes its kind at 5.00. The suffix 3_20SR1
// is just part of the row's name: the form counts from VERSION_3_10. Options has no form below
// 5.00, so a 3.10 peer has only the description and the security level.
constexpr QZVOutputFieldRow kAreasListOutputRows[] = {
    QZVField<Chars<129, &VERSION_5_00>>("AreaDesc"),
    QZVFormOf<CharsFixedForm<129, &VERSION_3_10>>("AreaDesc_3_20SR1", "AreaDesc"),
    QZVField<Number<std::uint16_t, &VERSION_3_10>>("WSSecurityLevel"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("Options"),
};
constexpr std::span<QZVOutputFieldRow const> kAreasListOutputParts[] = {kAreasListOutputRows};

// The group match has no fixed 4.00 form: a peer below 5.50 gets none.
constexpr QZVOutputFieldRow kObjectLDAPBranchOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_4_00>>("i64OLBRecordId"),
    QZVField<Number<std::int64_t, &VERSION_4_00>>("i64ObjectId"),
    QZVField<Text<129, &VERSION_7_00>>("i18nObjectName"),
    QZVFormOf<TextForm<129, &VERSION_5_50>>("i18nObjectName_5_50", "i18nObjectName"),
    QZVFormOf<TextFixedForm<29, &VERSION_4_00>>("i18nObjectName_4_00", "i18nObjectName"),
    QZVField<Text<257, &VERSION_7_00>>("i18nLDAPDirName"),
    QZVFormOf<TextForm<257, &VERSION_5_50>>("i18nLDAPDirName_5_50", "i18nLDAPDirName"),
    QZVFormOf<TextFixedForm<257, &VERSION_4_00>>("i18nLDAPDirName_4_00", "i18nLDAPDirName"),
    QZVField<Text<1025, &VERSION_7_00>>("i18nLDAPBranchName"),
    QZVFormOf<TextForm<1025, &VERSION_5_50>>("i18nLDAPBranchName_5_50", "i18nLDAPBranchName"),
    QZVFormOf<TextFixedForm<1025, &VERSION_4_00>>("i18nLDAPBranchName_4_00", "i18nLDAPBranchName"),
    QZVField<Text<1025, &VERSION_7_00>>("i18nLDAPQuery"),
    QZVFormOf<TextForm<1025, &VERSION_5_50>>("i18nLDAPQuery_5_50", "i18nLDAPQuery"),
    QZVFormOf<TextFixedForm<1025, &VERSION_4_00>>("i18nLDAPQuery_4_00", "i18nLDAPQuery"),
    QZVField<Text<1025, &VERSION_7_00>>("i18nLDAPGroupMatch"),
    QZVFormOf<TextForm<1025, &VERSION_5_50>>("i18nLDAPGroupMatch_5_50", "i18nLDAPGroupMatch"),
};
constexpr std::span<QZVOutputFieldRow const> kObjectLDAPBranchOutputParts[] = {
    kObjectLDAPBranchOutputRows};

// The outcome of a configuration request and of each directory and host
// test: a status and a message, the tests behind their subject.
constexpr QZVOutputFieldRow kStatusMessageRows[] = {
    QZVField<Number<std::int32_t, &VERSION_7_00>>("Status"),
    QZVField<Text<4000, &VERSION_7_00>>("Message"),
};
// Kept apart from the status rows so that the directory and host tests can share those and differ
// only in this leading field.
constexpr QZVOutputFieldRow kDirectorySubjectRows[] = {
    QZVField<Text<4000, &VERSION_7_00>>("Directory"),
};
constexpr QZVOutputFieldRow kHostSubjectRows[] = {
    QZVField<Text<4000, &VERSION_7_00>>("Host"),
};
constexpr std::span<QZVOutputFieldRow const> kControlVaultConfigurationOutputParts[] = {
    kStatusMessageRows};
// The order of the parts is the order of the fields: Directory, then Status, then Message. A row
// added to kStatusMessageRows would also appear in the host test and in the configuration outcome.
constexpr std::span<QZVOutputFieldRow const> kLDAPDirectoryConfTestDetailsOutputParts[] = {
    kDirectorySubjectRows, kStatusMessageRows};
constexpr std::span<QZVOutputFieldRow const> kLDAPHostConfTestDetailsOutputParts[] = {
    kHostSubjectRows, kStatusMessageRows};

constexpr QZVOutputFieldRow kUserNameToImpersonateDetailsOutputRows[] = {
    QZVField<Text<129, &VERSION_8_50>>("UserName"),
};
constexpr std::span<QZVOutputFieldRow const> kUserNameToImpersonateDetailsOutputParts[] = {
    kUserNameToImpersonateDetailsOutputRows};

}  // namespace

// A const object at namespace scope is private to its source file unless declared extern first.
// The header's extern declarations therefore have to be included here, or the record classes would
// find no table at link time.
QZVOutputRecordTable const kUserSecuiryQuestionsOutputTable{kUserSecuiryQuestionsOutputParts};
QZVOutputRecordTable const kAreasListOutputTable{kAreasListOutputParts};
QZVOutputRecordTable const kObjectLDAPBranchOutputTable{kObjectLDAPBranchOutputParts};
QZVOutputRecordTable const kControlVaultConfigurationOutputTable{
    kControlVaultConfigurationOutputParts};
QZVOutputRecordTable const kLDAPDirectoryConfTestDetailsOutputTable{
    kLDAPDirectoryConfTestDetailsOutputParts};
QZVOutputRecordTable const kLDAPHostConfTestDetailsOutputTable{kLDAPHostConfTestDetailsOutputParts};
QZVOutputRecordTable const kUserNameToImpersonateDetailsOutputTable{
    kUserNameToImpersonateDetailsOutputParts};
