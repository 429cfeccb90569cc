#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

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

constexpr QZVOutputFieldRow kLocationsOutputRows[] = {
    QZVField<Text<129, &VERSION_7_00>>("i18nLocation"),
    QZVFormOf<TextFixedForm<129, &VERSION_3_10>>("i18nLocation_3_20SR1", "i18nLocation"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("nQuota"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("nUsedQuota"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64LocationId"),
    QZVField<Number<std::uint32_t, &VERSION_4_00>>("iOptions"),
};
constexpr std::span<QZVOutputFieldRow const> kLocationsOutputParts[] = {kLocationsOutputRows};

}  // namespace

QZVOutputRecordTable const kSafesListOutputTable{kSafesListOutputParts};
QZVOutputRecordTable const kSafeDetailsOutputTable{kSafeDetailsOutputParts};
QZVOutputRecordTable const kOwnersListOutputTable{kOwnersListOutputParts};
QZVOutputRecordTable const kLocationsOutputTable{kLocationsOutputParts};
