/*
 * Lays out the object-level rule records and the rule template record as tables of rows. Each row
 * names a field, its kind and the oldest peer version that gets it, and older text layouts stand
 * directly below the field they belong to. The three condition records draw on one shared row
 * array, while the others have rows of their own.
 */
#include "vqserv/VaultProtocol/QZVOutputRuleRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

// Shared by the resource, environment and obligation tables, so an edit here changes all three
// layouts at once. StringValue and NumericValue both have a row, whatever Type holds.
constexpr QZVOutputFieldRow kRuleBagRows[] = {
    QZVField<Number<std::int32_t, &VERSION_6_00>>("Type"),
    QZVField<Chars<65, &VERSION_6_00>>("Name"),
    QZVField<Number<std::int32_t, &VERSION_6_00>>("Operator"),
    QZVField<Chars<513, &VERSION_6_00>>("StringValue"),
    QZVField<Number<std::int32_t, &VERSION_6_00>>("NumericValue"),
};

// A peer at 5.00 gets the first three values, 4 + 2 + 8 = 14 bytes of numbers; from 5.50 the
// ownership options add 4 more.
constexpr QZVOutputFieldRow kOlacObjectEffectivePermissionOutputRows[] = {
    QZVField<Number<std::uint32_t, &VERSION_4_50>>("AccessLevel"),
    QZVField<Number<std::uint16_t, &VERSION_4_50>>("Effect"),
    QZVField<Number<std::int64_t, &VERSION_4_50>>("i64EffectiveRuleId"),
    QZVField<Number<std::int32_t, &VERSION_5_50>>("SafeOwnershipOptions"),
};
constexpr std::span<QZVOutputFieldRow const> kOlacObjectEffectivePermissionOutputParts[] = {
    kOlacObjectEffectivePermissionOutputRows};

// UserName is the one field here with an older form, used from 5.00 up to 7.00; SafeName and
// FullObjectName keep one layout for every version. Peers below 6.00 stop after
// szAttributesXmlStream.
constexpr QZVOutputFieldRow kOlacObjectRuleDetailsOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64RuleId"),
    QZVField<Text<129, &VERSION_7_00>>("UserName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("UserName_5_00", "UserName"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64UserId"),
    QZVField<Chars<29, &VERSION_5_00>>("SafeName"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64SafeId"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64ObjectId"),
    QZVField<Chars<171, &VERSION_5_00>>("FullObjectName"),
    QZVField<Number<std::uint16_t, &VERSION_5_00>>("Effect"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("RuleCreationDate"),
    QZVField<Chars<4000, &VERSION_5_00>>("szAttributesXmlStream"),
    QZVField<Number<std::int64_t, &VERSION_6_00>>("i64Options"),
    QZVField<Chars<200, &VERSION_6_00>>("ExternalObject"),
    QZVField<Chars<1025, &VERSION_6_00>>("RuleDescription"),
};
constexpr std::span<QZVOutputFieldRow const> kOlacObjectRuleDetailsOutputParts[] = {
    kOlacObjectRuleDetailsOutputRows};

// Each condition record has its own parts array over the shared rows, so one of them can gain a
// further part without changing the other two.
constexpr std::span<QZVOutputFieldRow const> kOlacObjectRuleResourceBagOutputParts[] = {
    kRuleBagRows};

constexpr std::span<QZVOutputFieldRow const> kOlacObjectRuleEnvironmentBagOutputParts[] = {
    kRuleBagRows};

constexpr std::span<QZVOutputFieldRow const> kOlacObjectRuleObligationBagOutputParts[] = {
    kRuleBagRows};

// Below 5.00 the template name has a fixed-size form of 29 instead of 129.
constexpr QZVOutputFieldRow kRulesListOutputRows[] = {
    QZVField<Text<129, &VERSION_7_00>>("szTemplateName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("szTemplateName_5_00", "szTemplateName"),
    QZVFormOf<TextFixedForm<29, &VERSION_4_00>>("szTemplateName_4_00", "szTemplateName"),
    QZVField<Number<std::int32_t, &VERSION_4_00>>("iTemplateQueryOrder"),
    QZVField<Number<std::uint32_t, &VERSION_4_00>>("iOptions"),
};
constexpr std::span<QZVOutputFieldRow const> kRulesListOutputParts[] = {kRulesListOutputRows};

}  // namespace

QZVOutputRecordTable const kOlacObjectEffectivePermissionOutputTable{
    kOlacObjectEffectivePermissionOutputParts};
QZVOutputRecordTable const kOlacObjectRuleDetailsOutputTable{kOlacObjectRuleDetailsOutputParts};
QZVOutputRecordTable const kOlacObjectRuleResourceBagOutputTable{
    kOlacObjectRuleResourceBagOutputParts};
QZVOutputRecordTable const kOlacObjectRuleEnvironmentBagOutputTable{
    kOlacObjectRuleEnvironmentBagOutputParts};
QZVOutputRecordTable const kOlacObjectRuleObligationBagOutputTable{
    kOlacObjectRuleObligationBagOutputParts};
QZVOutputRecordTable const kRulesListOutputTable{kRulesListOutputParts};
