/*
 * Lays out the Safe records: list entry, details, owners, locations, events and file categories.
 * Each row array gives the fields in wire order, with the oldest peer version that gets each one.
 * Where a layout changed over time, form rows under the field cover older peers and take their
 * value from the field they name, so code that fills a record sets just the main field. The row
 * arrays are wrapped as parts, and the tables at the end expose them to the record types in the
 * header.
 */
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

// A peer at 4.50 gets the fixed-size SafeName, the 16-bit SafeOptions form, the fixed-size
// location, both object IDs and xtLastUpdated, but no Flags, which start at 4.60. The 16-bit form
// has no room for bits 16 to 31 of SafeOptions, so an option placed there cannot reach a peer
// below 5.00. The _3_20SR1 suffix is only a name: those rows apply from 3.10.
constexpr QZVOutputFieldRow kSafesListOutputRows[] = {
    QZVField<Chars<29, &VERSION_5_00>>("SafeName"),
    QZVFormOf<CharsFixedForm<29, &VERSION_3_10>>("SafeName_3_20SR1", "SafeName"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("AccessLevel"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Opened"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("OpenDate"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("LastUsed"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("FileWasAccessed"),
    QZVField<Number<std::int64_t, &VERSION_3_10>>("CurrSafeSize"),
    QZVField<Number<std::uint32_t, &VERSION_5_00>>("SafeOptions"),
    QZVFormOf<ShortForm<&VERSION_3_10>>("SafeOptions_3_20SR1", "SafeOptions"),
    QZVField<Number<std::uint16_t, &VERSION_3_10>>("DisplayAccessFlagsMask"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("SecondsUntilOpen"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("bNewNotes"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("bOwnerIsGroup"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Expdt"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("OwnerOptions"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("MaxSafeSize"),
    QZVField<Text<129, &VERSION_7_00>>("i18nLocation"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nLocation_5_00", "i18nLocation"),
    QZVFormOf<TextFixedForm<129, &VERSION_3_10>>("i18nLocation_3_20SR1", "i18nLocation"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64SafeObjectId"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64LocationId"),
    QZVField<Number<std::int64_t, &VERSION_4_00>>("xtLastUpdated"),
    QZVField<Number<std::int16_t, &VERSION_4_60>>("Flags"),
};
// The span takes its length from the row array, so a new row needs no count changed. It only
// points at the rows, which must therefore keep static storage.
constexpr std::span<QZVOutputFieldRow const> kSafesListOutputParts[] = {kSafesListOutputRows};

constexpr QZVOutputFieldRow kSafeDetailsOutputRows[] = {
    QZVField<Text<101, &VERSION_7_00>>("SafeDesc"),
    QZVFormOf<TextForm<101, &VERSION_5_00>>("SafeDesc_5_00", "SafeDesc"),
    QZVFormOf<TextFixedForm<101, &VERSION_3_10>>("SafeDesc_3_20SR1", "SafeDesc"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("SafeDelay"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("SafeLogRetPd"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("SafeKeyType"),
    QZVField<Text<171, &VERSION_7_00>>("SafeKeyFile"),
    QZVFormOf<TextForm<171, &VERSION_5_00>>("SafeKeyFile_5_00", "SafeKeyFile"),
    QZVFormOf<TextFixedForm<171, &VERSION_3_10>>("SafeKeyFile_3_20SR1", "SafeKeyFile"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("Flags"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("MaxSafeSize"),
    QZVField<Number<char, &VERSION_3_10>>("FromHour"),
    QZVField<Number<char, &VERSION_3_10>>("ToHour"),
    QZVField<Number<char, &VERSION_3_10>>("DailyVersions"),
    QZVField<Number<char, &VERSION_3_10>>("MonthlyVersions"),
    QZVField<Number<char, &VERSION_3_10>>("YearlyVersions"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("WSSecurityLevel"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("ReAuthenticateDuringOpen"),
    QZVField<Number<std::uint32_t, &VERSION_5_00>>("Options"),
    QZVFormOf<ShortForm<&VERSION_3_10>>("Options_3_20SR1", "Options"),
    QZVField<Number<std::uint16_t, &VERSION_3_10>>("DefaultDisplayAccessFlagsMask"),
    QZVField<Text<129, &VERSION_7_00>>("i18nQuotaOwner"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nQuotaOwner_5_00", "i18nQuotaOwner"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("i18nQuotaOwner_3_20SR1", "i18nQuotaOwner"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("SafeObjectsRetPd"),
    QZVField<Number<std::int64_t, &VERSION_3_10>>("CurrSafeSize"),
    QZVField<Text<261, &VERSION_7_00>>("i18nSafePath"),
    QZVFormOf<TextForm<261, &VERSION_5_00>>("i18nSafePath_5_00", "i18nSafePath"),
    QZVFormOf<TextFixedForm<261, &VERSION_3_10>>("i18nSafePath_3_20SR1", "i18nSafePath"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("ConfirmSupervisorsCount"),
    QZVField<Text<129, &VERSION_7_00>>("i18nLocation"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nLocation_5_00", "i18nLocation"),
    QZVFormOf<TextFixedForm<129, &VERSION_3_10>>("i18nLocation_3_20SR1", "i18nLocation"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("lRequestRetentionPeriod"),
    QZVField<Number<std::int64_t, &VERSION_5_50>>("i64MaxFileSize"),
    QZVField<Text<256, &VERSION_7_00>>("i18nAllowedFileTypes"),
    QZVFormOf<TextForm<256, &VERSION_5_50>>("i18nAllowedFileTypes_5_50", "i18nAllowedFileTypes"),
    QZVField<Text<129, &VERSION_7_00>>("i18nCreatedBy"),
    QZVField<Number<std::int32_t, &VERSION_7_10>>("CreationDate"),
    QZVField<Number<std::int32_t, &VERSION_7_10>>("iConfirmedVersionsRetentionCount"),
};
constexpr std::span<QZVOutputFieldRow const> kSafeDetailsOutputParts[] = {kSafeDetailsOutputRows};

// SafeName has the same limit of 29 in all three layouts, but UserName falls from 129 to 29 for
// peers below 5.00. SafeName is a Text field here and a Chars field in the list entry, so the two
// records need separate care when the layout of a Safe name changes.
constexpr QZVOutputFieldRow kOwnersListOutputRows[] = {
    QZVField<Text<29, &VERSION_7_00>>("SafeName"),
    QZVFormOf<TextForm<29, &VERSION_5_00>>("SafeName_5_00", "SafeName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SafeName_3_20SR1", "SafeName"),
    QZVField<Text<129, &VERSION_7_00>>("UserName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("UserName_5_00", "UserName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("UserName_3_20SR1", "UserName"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("AccessLevel"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Opened"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("OpenDate"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Expdt"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Options"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64SafeObjectId"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64UserObjectId"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("ActiveFrom"),
};
constexpr std::span<QZVOutputFieldRow const> kOwnersListOutputParts[] = {kOwnersListOutputRows};

// The location has no 5.00 form here, so a peer at 6.00 gets the fixed-size layout, while in the
// list entry and the details the same peer gets the 5.00 form.
constexpr QZVOutputFieldRow kLocationsOutputRows[] = {
    QZVField<Text<129, &VERSION_7_00>>("i18nLocation"),
    QZVFormOf<TextFixedForm<129, &VERSION_3_10>>("i18nLocation_3_20SR1", "i18nLocation"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("nQuota"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("nUsedQuota"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64LocationId"),
    QZVField<Number<std::uint32_t, &VERSION_4_00>>("iOptions"),
};
constexpr std::span<QZVOutputFieldRow const> kLocationsOutputParts[] = {kLocationsOutputRows};

// Fields added later can sit in the middle: iEventVersion and iOptions start at 4.60, so for older
// peers the rows after them move up, and no field has a position that holds for every version.
// szEventData uses the Text layout from 5.00 on, not from 7.00 as the names do. Below that its
// limit shrinks with the version: 4000 at 4.60, 1001 at 4.50 and 501 at 3.51. IssuerClientVersion
// is an array of four 16-bit numbers.
constexpr QZVOutputFieldRow kSafeEventOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_3_50>>("i64EventInstanceId"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iSourceId"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("iEventTypeId"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("iEventVersion"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("EventCreationDate"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("EventExpirationDate"),
    QZVField<Text<129, &VERSION_7_00>>("i18nIssuerUserName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nIssuerUserName500", "i18nIssuerUserName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_50>>("i18nIssuerUserName350", "i18nIssuerUserName"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("i64IssuerUserObjectId"),
    QZVField<Text<129, &VERSION_7_00>>("i18nIssuerBehalfAgentName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nIssuerBehalfAgentName500",
                                            "i18nIssuerBehalfAgentName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_50>>("i18nIssuerBehalfAgentName350",
                                                "i18nIssuerBehalfAgentName"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("i64IssuerBehalfAgentUserObjectId"),
    QZVField<Chars<11, &VERSION_5_00>>("szIssuerClientId"),
    QZVFormOf<CharsFixedForm<11, &VERSION_3_50>>("szIssuerClientId350", "szIssuerClientId"),
    QZVField<Numbers<std::uint16_t, 4, &VERSION_3_50>>("IssuerClientVersion"),
    QZVField<Chars<17, &VERSION_5_00>>("szIssuerIP"),
    QZVFormOf<CharsFixedForm<17, &VERSION_3_50>>("szIssuerIP350", "szIssuerIP"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("iOptions"),
    QZVField<Number<std::int64_t, &VERSION_3_50>>("i64SafeObjectId"),
    QZVField<Chars<29, &VERSION_5_00>>("szSafeName"),
    QZVFormOf<CharsFixedForm<29, &VERSION_3_50>>("szSafeName350", "szSafeName"),
    QZVField<Text<4000, &VERSION_5_00>>("szEventData"),
    QZVFormOf<TextFixedForm<4000, &VERSION_4_60>>("szEventData460", "szEventData"),
    QZVFormOf<TextFixedForm<1001, &VERSION_4_00>>("szEventData400", "szEventData"),
    QZVFormOf<TextFixedForm<501, &VERSION_3_50>>("szEventData350", "szEventData"),
};
constexpr std::span<QZVOutputFieldRow const> kSafeEventOutputParts[] = {kSafeEventOutputRows};

// "ValidValues" keeps the Unicode layouts down to 7.00 (its 7.00 form is a
// Unicode text too); the direct get reads it so by the record's and the
// field's names, which must read exactly so.
constexpr QZVOutputFieldRow kSafeFileCategoryOutputRows[] = {
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("Id"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("UseCount"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Type"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("Options"),
    QZVField<Text<29, &VERSION_7_00>>("Name"),
    QZVFormOf<TextForm<29, &VERSION_6_00>>("Name_6_00", "Name"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("Name_3_20SR1", "Name"),
    QZVField<Text<4001, &VERSION_8_60>>("ValidValues"),
    QZVFormOf<TextUnicodeForm<2001, &VERSION_7_00>>("ValidValues_7_00", "ValidValues"),
    QZVFormOf<TextForm<2001, &VERSION_6_00>>("ValidValues_6_00", "ValidValues"),
    QZVFormOf<TextFixedForm<2001, &VERSION_4_00>>("ValidValues_4_00", "ValidValues"),
    QZVFormOf<TextFixedForm<501, &VERSION_3_50>>("ValidValues_3_50", "ValidValues"),
    QZVFormOf<TextFixedForm<161, &VERSION_3_10>>("ValidValues_3_20SR1", "ValidValues"),
    QZVField<Text<4000, &VERSION_7_00>>("DefaultValue"),
    QZVFormOf<TextForm<4000, &VERSION_6_00>>("DefaultValue_6_00", "DefaultValue"),
    QZVFormOf<TextFixedForm<161, &VERSION_3_10>>("DefaultValue_3_20SR1", "DefaultValue"),
};
// ValidValues and DefaultValue change layout at different versions. A peer at 7.10 gets the 2001
// form of ValidValues but the full Text row of DefaultValue; a peer at 3.51 gets limits of 501 and
// 161. A change to one field's forms therefore says nothing about the other's.
constexpr std::span<QZVOutputFieldRow const> kSafeFileCategoryOutputParts[] = {
    kSafeFileCategoryOutputRows};

// Both rows date from 3.10 and have no forms, so peers from 3.10 on share one layout: a 2-byte
// flag and a 4-byte option mask.
constexpr QZVOutputFieldRow kSafeFileCategoriesGeneralOutputRows[] = {
    QZVField<Number<std::int16_t, &VERSION_3_10>>("bEnabled"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("Options"),
};
constexpr std::span<QZVOutputFieldRow const> kSafeFileCategoriesGeneralOutputParts[] = {
    kSafeFileCategoriesGeneralOutputRows};

}  // namespace

// The included header declares these tables extern; without that, const would keep them local to
// this file and the record types could not link to them. Names and types must match those
// declarations.
QZVOutputRecordTable const kSafesListOutputTable{kSafesListOutputParts};
QZVOutputRecordTable const kSafeDetailsOutputTable{kSafeDetailsOutputParts};
QZVOutputRecordTable const kOwnersListOutputTable{kOwnersListOutputParts};
QZVOutputRecordTable const kLocationsOutputTable{kLocationsOutputParts};
QZVOutputRecordTable const kSafeEventOutputTable{kSafeEventOutputParts};
QZVOutputRecordTable const kSafeFileCategoryOutputTable{kSafeFileCategoryOutputParts};
QZVOutputRecordTable const kSafeFileCategoriesGeneralOutputTable{
    kSafeFileCategoriesGeneralOutputParts};
