#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

constexpr QZVOutputFieldRow kPersonalDetailsRows[] = {
    QZVField<Text<30, &VERSION_7_00>>("FirstName"),
    QZVFormOf<TextFixedForm<30, &VERSION_3_10>>("FirstName_3_20SR1", "FirstName"),
    QZVField<Text<30, &VERSION_7_00>>("MiddleName"),
    QZVFormOf<TextFixedForm<30, &VERSION_3_10>>("MiddleName_3_20SR1", "MiddleName"),
    QZVField<Text<30, &VERSION_7_00>>("LastName"),
    QZVFormOf<TextFixedForm<30, &VERSION_3_10>>("LastName_3_20SR1", "LastName"),
    QZVField<Text<25, &VERSION_7_00>>("WorkPhone"),
    QZVFormOf<TextFixedForm<25, &VERSION_3_10>>("WorkPhone_3_20SR1", "WorkPhone"),
    QZVField<Text<25, &VERSION_7_00>>("HomePhone"),
    QZVFormOf<TextFixedForm<25, &VERSION_3_10>>("HomePhone_3_20SR1", "HomePhone"),
    QZVField<Text<25, &VERSION_7_00>>("Cellular"),
    QZVFormOf<TextFixedForm<25, &VERSION_3_10>>("Cellular_3_20SR1", "Cellular"),
    QZVField<Text<25, &VERSION_7_00>>("Fax"),
    QZVFormOf<TextFixedForm<25, &VERSION_3_10>>("Fax_3_20SR1", "Fax"),
    QZVField<Text<25, &VERSION_7_00>>("Pager"),
    QZVFormOf<TextFixedForm<25, &VERSION_3_10>>("Pager_3_20SR1", "Pager"),
    QZVField<Text<320, &VERSION_7_00>>("Email1"),
    QZVFormOf<TextFixedForm<50, &VERSION_3_10>>("Email1_3_20SR1", "Email1"),
    QZVField<Text<320, &VERSION_7_00>>("Email2"),
    QZVFormOf<TextFixedForm<50, &VERSION_3_10>>("Email2_3_20SR1", "Email2"),
    QZVField<Text<320, &VERSION_7_00>>("Email3"),
    QZVFormOf<TextFixedForm<50, &VERSION_3_10>>("Email3_3_20SR1", "Email3"),
    QZVField<Text<320, &VERSION_7_00>>("HomePage"),
    QZVFormOf<TextFixedForm<50, &VERSION_3_10>>("HomePage_3_20SR1", "HomePage"),
    QZVField<Text<50, &VERSION_7_00>>("JobTitle"),
    QZVFormOf<TextFixedForm<50, &VERSION_3_10>>("JobTitle_3_20SR1", "JobTitle"),
    QZVField<Text<50, &VERSION_7_00>>("Organization"),
    QZVFormOf<TextFixedForm<50, &VERSION_3_10>>("Organization_3_20SR1", "Organization"),
    QZVField<Text<50, &VERSION_7_00>>("Department"),
    QZVFormOf<TextFixedForm<50, &VERSION_3_10>>("Department_3_20SR1", "Department"),
    QZVField<Text<50, &VERSION_7_00>>("Profession"),
    QZVFormOf<TextFixedForm<50, &VERSION_3_10>>("Profession_3_20SR1", "Profession"),
    QZVField<Text<30, &VERSION_7_00>>("HomeStreet"),
    QZVFormOf<TextFixedForm<30, &VERSION_3_10>>("HomeStreet_3_20SR1", "HomeStreet"),
    QZVField<Text<20, &VERSION_7_00>>("HomeCity"),
    QZVFormOf<TextFixedForm<20, &VERSION_3_10>>("HomeCity_3_20SR1", "HomeCity"),
    QZVField<Text<20, &VERSION_7_00>>("HomeState"),
    QZVFormOf<TextFixedForm<20, &VERSION_3_10>>("HomeState_3_20SR1", "HomeState"),
    QZVField<Text<20, &VERSION_7_00>>("HomeCountry"),
    QZVFormOf<TextFixedForm<20, &VERSION_3_10>>("HomeCountry_3_20SR1", "HomeCountry"),
    QZVField<Text<20, &VERSION_7_00>>("HomeZip"),
    QZVFormOf<TextFixedForm<10, &VERSION_3_10>>("HomeZip_3_20SR1", "HomeZip"),
    QZVField<Text<30, &VERSION_7_00>>("JobStreet"),
    QZVFormOf<TextFixedForm<30, &VERSION_3_10>>("JobStreet_3_20SR1", "JobStreet"),
    QZVField<Text<20, &VERSION_7_00>>("JobCity"),
    QZVFormOf<TextFixedForm<20, &VERSION_3_10>>("JobCity_3_20SR1", "JobCity"),
    QZVField<Text<20, &VERSION_7_00>>("JobState"),
    QZVFormOf<TextFixedForm<20, &VERSION_3_10>>("JobState_3_20SR1", "JobState"),
    QZVField<Text<20, &VERSION_7_00>>("JobCountry"),
    QZVFormOf<TextFixedForm<20, &VERSION_3_10>>("JobCountry_3_20SR1", "JobCountry"),
    QZVField<Text<20, &VERSION_7_00>>("JobZip"),
    QZVFormOf<TextFixedForm<10, &VERSION_3_10>>("JobZip_3_20SR1", "JobZip"),
    QZVField<Text<100, &VERSION_7_00>>("Notes"),
    QZVFormOf<TextFixedForm<100, &VERSION_3_10>>("Notes_3_20SR1", "Notes"),
};

constexpr std::span<QZVOutputFieldRow const> kUserPersonalDetailsOutputParts[] = {
    kPersonalDetailsRows};

constexpr QZVOutputFieldRow kUsersListOutputRows[] = {
    QZVField<Text<129, &VERSION_7_00>>("UserName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("UserName_5_00", "UserName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("UserName_3_20SR1", "UserName"),
    QZVField<Text<129, &VERSION_7_00>>("Location"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("Location_5_00", "Location"),
    QZVFormOf<TextFixedForm<129, &VERSION_3_10>>("Location_3_20SR1", "Location"),
    QZVField<Text<30, &VERSION_7_00>>("FirstName"),
    QZVFormOf<TextForm<30, &VERSION_5_00>>("szFirstName_5_00", "FirstName"),
    QZVFormOf<TextFixedForm<30, &VERSION_3_10>>("szFirstName_3_20SR1", "FirstName"),
    QZVField<Text<30, &VERSION_7_00>>("LastName"),
    QZVFormOf<TextForm<30, &VERSION_5_00>>("szLastName_5_00", "LastName"),
    QZVFormOf<TextFixedForm<30, &VERSION_3_10>>("szLastName_3_20SR1", "LastName"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Auth"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Options"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("nQuota"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("nUsedQuota"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64UserObjectId"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64LocationId"),
};
constexpr std::span<QZVOutputFieldRow const> kUsersListOutputParts[] = {kUsersListOutputRows};

constexpr QZVOutputFieldRow kActiveUsersOutputRows[] = {
    QZVField<Text<129, &VERSION_7_00>>("UserName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("UserName_5_00", "UserName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("UserName_3_20SR1", "UserName"),
    QZVField<Chars<29, &VERSION_5_00>>("SafeName"),
    QZVFormOf<CharsFixedForm<29, &VERSION_3_10>>("SafeName_3_20SR1", "SafeName"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Opened"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("OpenDate"),
    QZVField<Chars<32, &VERSION_5_00>>("StationDesc"),
    QZVFormOf<CharsFixedForm<32, &VERSION_3_10>>("StationDesc_3_20SR1", "StationDesc"),
};
constexpr std::span<QZVOutputFieldRow const> kActiveUsersOutputParts[] = {kActiveUsersOutputRows};

constexpr QZVOutputFieldRow kUserDetailsOutputRows0[] = {
    QZVField<Number<std::int32_t, &VERSION_3_10>>("UserRetPd"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("UsersAdmin"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("SafesAdmin"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("StationsAdmin"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("RulesAdmin"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("UserAuths"),
    QZVField<Text<129, &VERSION_7_00>>("Location"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("Location_5_00", "Location"),
    QZVFormOf<TextFixedForm<129, &VERSION_3_10>>("Location_3_20SR1", "Location"),
    QZVField<Text<32, &VERSION_7_00>>("KeyFileName"),
    QZVFormOf<TextForm<32, &VERSION_5_00>>("KeyFileName_5_00", "KeyFileName"),
    QZVFormOf<TextFixedForm<32, &VERSION_3_10>>("KeyFileName_3_20SR1", "KeyFileName"),
    QZVField<Number<char, &VERSION_3_10>>("FromHour"),
    QZVField<Number<char, &VERSION_3_10>>("ToHour"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Expdt"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("AuthType"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Options"),
};
constexpr QZVOutputFieldRow kUserDetailsOutputRows1[] = {
    QZVField<Text<512, &VERSION_7_00>>("CertificateDN"),
    QZVFormOf<TextUTF8Form<512, &VERSION_5_00>>("CertificateDN_5_00", "CertificateDN"),
    QZVFormOf<TextFixedForm<512, &VERSION_3_10>>("CertificateDN_3_20SR1", "CertificateDN"),
    QZVField<Numbers<unsigned char, 64, &VERSION_3_10>>("mdCertFingerprint"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("nQuota"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("nUsedQuota"),
    QZVField<Text<129, &VERSION_7_00>>("UserName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("UserName_5_00", "UserName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("UserName_3_20SR1", "UserName"),
    QZVField<Number<std::int32_t, &VERSION_4_00>>("iTemplateQueryOrder"),
    QZVField<Text<1025, &VERSION_7_00>>("LDAPFullDN"),
    QZVFormOf<TextForm<1025, &VERSION_5_00>>("LDAPFullDN_5_00", "LDAPFullDN"),
    QZVFormOf<TextFixedForm<1025, &VERSION_4_00>>("LDAPFullDN_4_00", "LDAPFullDN"),
    QZVFormOf<TextFixedForm<512, &VERSION_3_50>>("LDAPFullDN_3_50", "LDAPFullDN"),
    QZVField<Text<257, &VERSION_7_00>>("LDAPDirName"),
    QZVFormOf<TextForm<257, &VERSION_5_00>>("LDAPDirName_5_00", "LDAPDirName"),
    QZVFormOf<TextFixedForm<257, &VERSION_4_00>>("LDAPDirName_4_00", "LDAPDirName"),
    QZVField<Number<std::uint32_t, &VERSION_4_00>>("iTemplateOptions"),
    QZVField<Number<std::int64_t, &VERSION_4_00>>("i64CreatorObjectId"),
    QZVField<Text<129, &VERSION_7_00>>("i18nCreatorName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nCreatorName_5_00", "i18nCreatorName"),
    QZVFormOf<TextFixedForm<29, &VERSION_4_00>>("i18nCreatorName_4_00", "i18nCreatorName"),
    QZVField<Number<std::int32_t, &VERSION_4_50>>("PrevLogonDate"),
    QZVField<Number<std::int32_t, &VERSION_4_50>>("LastLogonDate"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iUserTypeId"),
    QZVField<Text<1024, &VERSION_7_00>>("i18nNonAllowedClients"),
    QZVFormOf<TextForm<1024, &VERSION_5_00>>("i18nNonAllowedClients_5_00", "i18nNonAllowedClients"),
    QZVField<Text<4000, &VERSION_7_00>>("i18nApplicationMetadata"),
    QZVFormOf<TextForm<4000, &VERSION_5_50>>("i18nApplicationMetadata_5_50",
                                             "i18nApplicationMetadata"),
    QZVFormOf<TextForm<1025, &VERSION_5_00>>("i18nApplicationMetadata_5_00",
                                             "i18nApplicationMetadata"),
    QZVField<Number<std::int32_t, &VERSION_7_10>>("CreationDate"),
    QZVField<Number<std::int64_t, &VERSION_8_60>>("i64ManagingGroupObjectId"),
    QZVField<Text<129, &VERSION_8_60>>("i18nManagingGroupName"),
};
constexpr std::span<QZVOutputFieldRow const> kUserDetailsOutputParts[] = {
    kUserDetailsOutputRows0, kPersonalDetailsRows, kUserDetailsOutputRows1};

constexpr QZVOutputFieldRow kFindUserOutputRows0[] = {
    QZVField<Text<129, &VERSION_7_00>>("UserName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("UserName_5_00", "UserName"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("UserName_4_60", "UserName"),
    QZVField<Text<129, &VERSION_7_00>>("Location"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("Location_5_00", "Location"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("Options"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("nQuota"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("nUsedQuota"),
    QZVField<Number<std::int64_t, &VERSION_4_60>>("i64UserObjectId"),
    QZVField<Number<std::int64_t, &VERSION_4_60>>("i64LocationId"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("UserRetPd"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("UsersAdmin"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("SafesAdmin"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("RulesAdmin"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("StationsAdmin"),
    QZVField<Number<std::uint32_t, &VERSION_4_60>>("UserAuths"),
    QZVField<Text<32, &VERSION_7_00>>("KeyFileName"),
    QZVFormOf<TextForm<32, &VERSION_5_00>>("KeyFileName_5_00", "KeyFileName"),
    QZVField<Number<char, &VERSION_4_60>>("FromHour"),
    QZVField<Number<char, &VERSION_4_60>>("ToHour"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("Expdt"),
    QZVField<Number<std::int16_t, &VERSION_4_60>>("AuthType"),
};
constexpr QZVOutputFieldRow kFindUserOutputRows1[] = {
    QZVField<Text<512, &VERSION_7_00>>("CertificateDN"),
    QZVFormOf<TextForm<512, &VERSION_5_00>>("CertificateDN_5_00", "CertificateDN"),
    QZVField<Text<1025, &VERSION_7_00>>("LDAPFullDN"),
    QZVFormOf<TextForm<1025, &VERSION_5_00>>("LDAPFullDN_5_00", "LDAPFullDN"),
    QZVField<Text<257, &VERSION_7_00>>("LDAPDirName"),
    QZVFormOf<TextForm<257, &VERSION_5_00>>("LDAPDirName_5_00", "LDAPDirName"),
    QZVField<Number<std::int64_t, &VERSION_4_00>>("i64CreatorObjectId"),
    QZVField<Text<129, &VERSION_7_00>>("i18nCreatorName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nCreatorName_5_00", "i18nCreatorName"),
    QZVFormOf<TextForm<29, &VERSION_4_00>>("i18nCreatorName_4_00", "i18nCreatorName"),
    QZVField<Number<std::int32_t, &VERSION_4_50>>("PrevLogonDate"),
    QZVField<Number<std::int32_t, &VERSION_4_50>>("LastLogonDate"),
    QZVField<Text<101, &VERSION_7_00>>("i18nGroupDescription"),
    QZVFormOf<TextForm<101, &VERSION_3_50>>("i18nGroupDescription_3_50", "i18nGroupDescription"),
    QZVField<Number<std::int64_t, &VERSION_4_00>>("i64ExternalGroupObjectId"),
    QZVField<Text<129, &VERSION_7_00>>("i18nExternalGroupName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nExternalGroupName_5_00", "i18nExternalGroupName"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("i18nExternalGroupName_4_60", "i18nExternalGroupName"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iUserTypeId"),
    QZVField<Text<1024, &VERSION_7_00>>("i18nNonAllowedClients"),
    QZVFormOf<TextForm<1024, &VERSION_5_00>>("i18nNonAllowedClients_5_00", "i18nNonAllowedClients"),
    QZVField<Text<4000, &VERSION_7_00>>("i18nApplicationMetadata"),
    QZVFormOf<TextForm<4000, &VERSION_5_50>>("i18nApplicationMetadata_5_50",
                                             "i18nApplicationMetadata"),
    QZVFormOf<TextForm<1025, &VERSION_5_00>>("i18nApplicationMetadata_5_00",
                                             "i18nApplicationMetadata"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("CreationDate"),
    QZVField<Text<129, &VERSION_7_00>>("CreatedBy"),
    QZVField<Text<30, &VERSION_7_00>>("LastClientVersion"),
    QZVField<Text<129, &VERSION_7_00>>("LastModifiedBy"),
    QZVField<Number<std::int16_t, &VERSION_7_00>>("bIsUserLoggedOn"),
};
constexpr std::span<QZVOutputFieldRow const> kFindUserOutputParts[] = {
    kFindUserOutputRows0, kPersonalDetailsRows, kFindUserOutputRows1};

constexpr QZVOutputFieldRow kFindUserExtendMetaDataRows[] = {
    QZVField<Text<4000, &VERSION_7_16>>("i18nApplicationMetadata"),
};
constexpr std::span<QZVOutputFieldRow const> kFindUserExtendMetaDataParts[] = {
    kFindUserExtendMetaDataRows};

constexpr QZVOutputFieldRow kGroupDetailsOutputRows[] = {
    QZVField<Text<101, &VERSION_7_00>>("i18nDescription"),
    QZVFormOf<TextForm<101, &VERSION_5_00>>("i18nDescription_5_00", "i18nDescription"),
    QZVFormOf<TextFixedForm<101, &VERSION_3_10>>("i18nDescription_3_20SR1", "i18nDescription"),
    QZVField<Text<1025, &VERSION_7_00>>("i18nLDAPFullDN"),
    QZVFormOf<TextForm<1025, &VERSION_5_00>>("i18nLDAPFullDN_5_00", "i18nLDAPFullDN"),
    QZVFormOf<TextFixedForm<1025, &VERSION_4_00>>("i18nLDAPFullDN_4_00", "i18nLDAPFullDN"),
    QZVField<Text<257, &VERSION_7_00>>("i18nLDAPDirName"),
    QZVFormOf<TextForm<257, &VERSION_5_00>>("i18nLDAPDirName_5_00", "i18nLDAPDirName"),
    QZVFormOf<TextFixedForm<257, &VERSION_4_00>>("i18nLDAPDirName_4_00", "i18nLDAPDirName"),
    QZVField<Text<129, &VERSION_7_00>>("i18nGroupName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nGroupName_5_00", "i18nGroupName"),
    QZVFormOf<TextFixedForm<29, &VERSION_4_00>>("i18nGroupName_4_00", "i18nGroupName"),
    QZVField<Text<129, &VERSION_7_00>>("i18nCreatorName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nCreatorName_5_00", "i18nCreatorName"),
    QZVFormOf<TextFixedForm<29, &VERSION_4_00>>("i18nCreatorName_4_00", "i18nCreatorName"),
    QZVField<Number<std::int64_t, &VERSION_4_00>>("i64CreatorObjectId"),
    QZVField<Text<129, &VERSION_7_00>>("i18nExternalGroupName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("i18nExternalGroupName_5_00", "i18nExternalGroupName"),
    QZVFormOf<TextFixedForm<29, &VERSION_4_00>>("i18nExternalGroupName_4_00",
                                                "i18nExternalGroupName"),
    QZVFormOf<TextFixedForm<257, &VERSION_3_10>>("i18nExternalGroupName_3_20SR1",
                                                 "i18nExternalGroupName"),
    QZVField<Number<std::int32_t, &VERSION_4_50>>("iGroupOptions"),
};
constexpr std::span<QZVOutputFieldRow const> kGroupDetailsOutputParts[] = {kGroupDetailsOutputRows};

constexpr QZVOutputFieldRow kGroupMemberOutputRows[] = {
    QZVField<Text<129, &VERSION_7_00>>("UserName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("UserName_5_00", "UserName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("UserName_3_20SR1", "UserName"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64UserObjectId"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iMemberOptions"),
};
constexpr std::span<QZVOutputFieldRow const> kGroupMemberOutputParts[] = {kGroupMemberOutputRows};

constexpr QZVOutputFieldRow kUserGroupOutputRows[] = {
    QZVField<Text<129, &VERSION_7_00>>("GroupName"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("GroupName_5_00", "GroupName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("GroupName_3_20SR1", "GroupName"),
};
constexpr std::span<QZVOutputFieldRow const> kUserGroupOutputParts[] = {kUserGroupOutputRows};

constexpr QZVOutputFieldRow kUserSafesListOutputRows[] = {
    QZVField<Chars<29, &VERSION_5_00>>("SafeName"),
    QZVFormOf<CharsFixedForm<29, &VERSION_3_10>>("SafeName_3_20SR1", "SafeName"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("AccessLevel"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Expdt"),
    QZVField<Number<std::int32_t, &VERSION_5_50>>("SafeOwnershipOptions"),
};
constexpr std::span<QZVOutputFieldRow const> kUserSafesListOutputParts[] = {
    kUserSafesListOutputRows};

constexpr QZVOutputFieldRow kUserSafeFilesListOutputRows[] = {
    QZVField<Chars<171, &VERSION_7_00>>("Folder"),
    QZVFormOf<CharsFixedForm<171, &VERSION_4_50>>("Folder_4_50", "Folder"),
    QZVField<Number<std::int32_t, &VERSION_4_50>>("FolderNumber"),
    QZVField<Chars<171, &VERSION_7_00>>("FileName"),
    QZVFormOf<CharsFixedForm<171, &VERSION_4_50>>("FileName_4_50", "FileName"),
    QZVField<Number<std::int32_t, &VERSION_4_50>>("FileNumber"),
};
constexpr std::span<QZVOutputFieldRow const> kUserSafeFilesListOutputParts[] = {
    kUserSafeFilesListOutputRows};

constexpr QZVOutputFieldRow kExternalObjectOperationOutputRows[] = {
    QZVField<Text<129, &VERSION_7_00>>("i18nUserName"),
    QZVFormOf<TextForm<129, &VERSION_5_90>>("i18nUserName_5_90", "i18nUserName"),
    QZVFormOf<TextForm<29, &VERSION_4_00>>("i18nUserName_4_00", "i18nUserName"),
};
constexpr std::span<QZVOutputFieldRow const> kExternalObjectOperationOutputParts[] = {
    kExternalObjectOperationOutputRows};

}  // namespace

QZVOutputRecordTable const kUserPersonalDetailsOutputTable{kUserPersonalDetailsOutputParts};
QZVOutputRecordTable const kUsersListOutputTable{kUsersListOutputParts};
QZVOutputRecordTable const kActiveUsersOutputTable{kActiveUsersOutputParts};
QZVOutputRecordTable const kUserDetailsOutputTable{kUserDetailsOutputParts};
QZVOutputRecordTable const kFindUserOutputTable{kFindUserOutputParts};
QZVOutputRecordTable const kFindUserExtendMetaDataTable{kFindUserExtendMetaDataParts};
QZVOutputRecordTable const kGroupDetailsOutputTable{kGroupDetailsOutputParts};
QZVOutputRecordTable const kGroupMemberOutputTable{kGroupMemberOutputParts};
QZVOutputRecordTable const kUserGroupOutputTable{kUserGroupOutputParts};
QZVOutputRecordTable const kUserSafesListOutputTable{kUserSafesListOutputParts};
QZVOutputRecordTable const kUserSafeFilesListOutputTable{kUserSafeFilesListOutputParts};
QZVOutputRecordTable const kExternalObjectOperationOutputTable{kExternalObjectOperationOutputParts};
