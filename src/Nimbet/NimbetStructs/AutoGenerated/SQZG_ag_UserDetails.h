#pragma once
// The user area's answer structures: a user's personal details (record -1,
// and the block inside records 17 and 71), a user's details (17) with the
// groups the user belongs to (4), the user search result (71, each user with
// the metadata items of record 91) and the security questions that "SetPass"
// answers with (78).
//
// Details, results and lists: they dump, and a list owns its elements (deep
// copies, compared by value: a copy equals its source). SQZGUserPersonalDetails
// and SQZGUserDetails also serve as the user part of user add and update
// requests, so each owns a request parameter text holder, embeds the bundle
// information and answers GetMaxCacheEntries with 1; the others own none.
//
// Texts: every narrow/Unicode pair is one value (the Unicode member when it
// holds a text, else the narrow one). Equality compares that value: through
// the accessor by collator 0 ignoring case in the two request-part classes;
// by the narrow member's rule elsewhere (a Stringic ignoring case, a
// directory name exactly). Clear empties both members and restores class
// defaults (a user's location "\", its last hour 24), so a cleared structure
// neither compares nor dumps its old texts. The dump writes the value.
//
// Readers take a record's host form at [cursor, end) for the peer's version:
// a field that does not travel is 0 or empty and takes no bytes; a host form
// that ends early or is malformed raises the answer records' protocol
// exception (QZVaultOutputDeserializationException, GXFMT075E) before any
// member changes. While a class's I18N switch is false a text read goes to
// the narrow member, cut on a character boundary to the field's width, and
// the Unicode member is emptied; an embedded personal-details block follows
// its own class's switch. The certificate fingerprint is a wiped buffer,
// dumped "...".
//
// One thread at a time: even the const accessors write their shadows.

#include <cstddef>
#include <cstdint>

#include "MultiPlatClient/VQSVCUsers.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputConfigRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

// A user's personal and contact details: 27 texts, keywords 73 to 99 of the
// user add and update requests. CheckValid accepts every content.
struct SQZGUserPersonalDetails : SQZGStruct<SQZGUserPersonalDetails, SQZGDetailsVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserPersonalDetails)
    SQZG_I18N_EXPOSED(UserPersonalDetails)
    static constexpr char kDumpName[] = "UserPersonalDetails";
    using OutputRecord = UserPersonalDetailsOutputNG;

    // The user requests' personal details: each field points to this
    // structure's text (its Unicode member, or the shadow its narrow member
    // converts into), never null; valid while the structure lives unchanged.
    void FillVqsvcInfo(VqsvcUserPersonalDetailsInfoNG* info) const;
    static constexpr auto Fields() {
        using S = SQZGUserPersonalDetails;
        char const* const t = "I18NString";
        return SQZGRows(SQZG_PAIR_ROW(S, FirstName, t), SQZG_PAIR_ROW(S, MiddleName, t),
                        SQZG_PAIR_ROW(S, LastName, t), SQZG_PAIR_ROW(S, WorkPhone, t),
                        SQZG_PAIR_ROW(S, HomePhone, t), SQZG_PAIR_ROW(S, Cellular, t),
                        SQZG_PAIR_ROW(S, Fax, t), SQZG_PAIR_ROW(S, Pager, t),
                        SQZG_PAIR_ROW(S, Email1, t), SQZG_PAIR_ROW(S, Email2, t),
                        SQZG_PAIR_ROW(S, Email3, t), SQZG_PAIR_ROW(S, HomePage, t),
                        SQZG_PAIR_ROW(S, JobTitle, t), SQZG_PAIR_ROW(S, Organization, t),
                        SQZG_PAIR_ROW(S, Department, t), SQZG_PAIR_ROW(S, Profession, t),
                        SQZG_PAIR_ROW(S, HomeStreet, t), SQZG_PAIR_ROW(S, HomeCity, t),
                        SQZG_PAIR_ROW(S, HomeState, t), SQZG_PAIR_ROW(S, HomeCountry, t),
                        SQZG_PAIR_ROW(S, HomeZip, t), SQZG_PAIR_ROW(S, JobStreet, t),
                        SQZG_PAIR_ROW(S, JobCity, t), SQZG_PAIR_ROW(S, JobState, t),
                        SQZG_PAIR_ROW(S, JobCountry, t), SQZG_PAIR_ROW(S, JobZip, t),
                        SQZG_PAIR_ROW(S, Notes, t));
    }
    static constexpr auto Reads() {
        using S = SQZGUserPersonalDetails;
        return SQZGRows(
            SQZG_READ_PAIR(S, FirstName, "FirstName", 30),
            SQZG_READ_PAIR(S, MiddleName, "MiddleName", 30),
            SQZG_READ_PAIR(S, LastName, "LastName", 30),
            SQZG_READ_PAIR(S, WorkPhone, "WorkPhone", 25),
            SQZG_READ_PAIR(S, HomePhone, "HomePhone", 25),
            SQZG_READ_PAIR(S, Cellular, "Cellular", 25), SQZG_READ_PAIR(S, Fax, "Fax", 25),
            SQZG_READ_PAIR(S, Pager, "Pager", 25), SQZG_READ_PAIR(S, Email1, "Email1", 320),
            SQZG_READ_PAIR(S, Email2, "Email2", 320), SQZG_READ_PAIR(S, Email3, "Email3", 320),
            SQZG_READ_PAIR(S, HomePage, "HomePage", 320),
            SQZG_READ_PAIR(S, JobTitle, "JobTitle", 50),
            SQZG_READ_PAIR(S, Organization, "Organization", 50),
            SQZG_READ_PAIR(S, Department, "Department", 50),
            SQZG_READ_PAIR(S, Profession, "Profession", 50),
            SQZG_READ_PAIR(S, HomeStreet, "HomeStreet", 30),
            SQZG_READ_PAIR(S, HomeCity, "HomeCity", 20),
            SQZG_READ_PAIR(S, HomeState, "HomeState", 20),
            SQZG_READ_PAIR(S, HomeCountry, "HomeCountry", 20),
            SQZG_READ_PAIR(S, HomeZip, "HomeZip", 20),
            SQZG_READ_PAIR(S, JobStreet, "JobStreet", 30),
            SQZG_READ_PAIR(S, JobCity, "JobCity", 20), SQZG_READ_PAIR(S, JobState, "JobState", 20),
            SQZG_READ_PAIR(S, JobCountry, "JobCountry", 20),
            SQZG_READ_PAIR(S, JobZip, "JobZip", 20), SQZG_READ_PAIR(S, Notes, "Notes", 100));
    }
    SQZG_PAIR(Stringic, FirstName)     // 73 FirstName
    SQZG_PAIR(Stringic, MiddleName)    // 74 MiddleName
    SQZG_PAIR(Stringic, LastName)      // 75 LastName
    SQZG_PAIR(Stringic, WorkPhone)     // 76 JobPhone
    SQZG_PAIR(Stringic, HomePhone)     // 77 HomePhone
    SQZG_PAIR(Stringic, Cellular)      // 78 CellPhone
    SQZG_PAIR(Stringic, Fax)           // 79 FaxNumber
    SQZG_PAIR(Stringic, Pager)         // 80 PagerNumber
    SQZG_PAIR(Stringic, Email1)        // 81 EMAILAddress1
    SQZG_PAIR(Stringic, Email2)        // 82 EMAILAddress2
    SQZG_PAIR(Stringic, Email3)        // 83 EMAILAddress3
    SQZG_PAIR(Stringic, HomePage)      // 84 HomePage
    SQZG_PAIR(Stringic, JobTitle)      // 85 JobTitle
    SQZG_PAIR(Stringic, Organization)  // 86 Organization
    SQZG_PAIR(Stringic, Department)    // 87 OrgDepartment
    SQZG_PAIR(Stringic, Profession)    // 88 Profession
    SQZG_PAIR(Stringic, HomeStreet)    // 89 HomeStreet
    SQZG_PAIR(Stringic, HomeCity)      // 90 HomeCity
    SQZG_PAIR(Stringic, HomeState)     // 91 HomeState
    SQZG_PAIR(Stringic, HomeCountry)   // 92 HomeCountry
    SQZG_PAIR(Stringic, HomeZip)       // 93 HomeZip
    SQZG_PAIR(Stringic, JobStreet)     // 94 JobStreet
    SQZG_PAIR(Stringic, JobCity)       // 95 JobCity
    SQZG_PAIR(Stringic, JobState)      // 96 JobState
    SQZG_PAIR(Stringic, JobCountry)    // 97 JobCountry
    SQZG_PAIR(Stringic, JobZip)        // 98 JobZip
    SQZG_PAIR(Stringic, Notes)         // 99 Notes
};

// One Vault user's properties (record 17). The provider reads its own user's
// UserTypeId. Run-dependent: the expiry, the logon and creation dates, the
// type and the creator's and managing group's ids.
struct SQZGUserDetails : SQZGStruct<SQZGUserDetails, SQZGDetailsVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserDetails)
    SQZG_I18N_EXPOSED(UserDetails)
    static constexpr char kDumpName[] = "UserDetails";
    using OutputRecord = UserDetailsOutputNG;

    // The record of a user add or change: numbers and flags copied (the
    // admin flags as 0 or 1, iTemplateQueryOrder's low 32 bits), texts as
    // pointers to this structure's texts (never null), the personal details
    // through their own fill, and the certificate fingerprint: min(size, 64)
    // bytes of the buffer, the rest of the 64 zero. The record owns nothing:
    // the structure must outlive it unchanged.
    void FillVqsvcInfo(VqsvcUserAddUpdateDetails* info) const;

    // Before a user is added or updated, in this order: the user name by the
    // strict user-name rules (optional, no wildcards; QZSVL009E to
    // QZSVL012E); the directory name at most 1024 characters (QZSVL020E with
    // "LDAPFullDN" and 1024; a distinguished name may hold "\" escapes,
    // slashes and more than 128 characters); the application metadata at most
    // 3999 characters of its value (QZSVL020E with "ApplicationMetadata" and
    // 3999); then the personal details' check.
    int CheckValid() const;

    static constexpr auto Fields() {
        using S = SQZGUserDetails;
        constexpr unsigned V = kSQZGVolatile;
        char const* const entity = "VQEntityNameI18N";
        return SQZGRows(
            SQZGField("UserRetPd", &S::UserRetPd, "long"),
            SQZGField("bUsersAdmin", &S::bUsersAdmin, "bool"),
            SQZGField("bSafesAdmin", &S::bSafesAdmin, "bool"),
            SQZGField("bStationsAdmin", &S::bStationsAdmin, "bool"),
            SQZGField("bRulesAdmin", &S::bRulesAdmin, "bool"),
            SQZGField("UserAuths", &S::UserAuths, "unsigned long"),
            SQZG_PAIR_ROW(S, Location, entity), SQZG_PAIR_ROW(S, KeyFileName, entity),
            SQZGField("FromHour", &S::FromHour, "char"), SQZGField("ToHour", &S::ToHour, "char"),
            SQZGField("Expdt", &S::Expdt, "time_t", V),
            SQZGField("AuthType", &S::AuthType, "short"), SQZGField("Options", &S::Options, "long"),
            SQZGField("UserPersonalDetails", &S::UserPersonalDetails, ""),
            SQZG_PAIR_ROW(S, CertificateDN, entity),
            SQZGField("mdCertFingerprint", &S::mdCertFingerprint, "DestructableBuffer"),
            SQZGField("nQuota", &S::nQuota, "long"),
            SQZGField("nUsedQuota", &S::nUsedQuota, "long"),
            SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
            SQZGField("iTemplateQueryOrder", &S::iTemplateQueryOrder, "long"),
            SQZG_PAIR_ROW(S, LDAPFullDN, "UserNameI18N"),
            SQZG_PAIR_ROW(S, LDAPDirName, "FSFileNameI18N"),
            SQZGField("iTemplateOptions", &S::iTemplateOptions, "unsigned int"),
            SQZGField("i64CreatorObjectId", &S::i64CreatorObjectId, "int64", V),
            SQZG_PAIR_ROW(S, CreatorName, entity),
            SQZGField("PrevLogonDate", &S::PrevLogonDate, "time_t", V),
            SQZGField("LastLogonDate", &S::LastLogonDate, "time_t", V),
            SQZGField("UserTypeId", &S::UserTypeId, "int", V),
            SQZG_PAIR_ROW(S, NonAllowedClients, "I18NString"),
            SQZG_PAIR_ROW(S, ApplicationMetadata, "I18NString"),
            SQZGField("CreationDate", &S::CreationDate, "time_t", V),
            SQZGField("i64ManagingGroupObjectId", &S::i64ManagingGroupObjectId, "int64", V),
            SQZGField("i18nManagingGroupName", &S::i18nManagingGroupName, "I18NString"));
    }
    static constexpr auto Reads() {
        using S = SQZGUserDetails;
        return SQZGRows(
            SQZGRead("UserRetPd", &S::UserRetPd), SQZGRead("UsersAdmin", &S::bUsersAdmin),
            SQZGRead("SafesAdmin", &S::bSafesAdmin), SQZGRead("StationsAdmin", &S::bStationsAdmin),
            SQZGRead("RulesAdmin", &S::bRulesAdmin), SQZGRead("UserAuths", &S::UserAuths),
            SQZG_READ_PAIR(S, Location, "Location", 129),
            SQZG_READ_PAIR(S, KeyFileName, "KeyFileName", 32), SQZGRead("FromHour", &S::FromHour),
            SQZGRead("ToHour", &S::ToHour), SQZGRead("Expdt", &S::Expdt),
            SQZGRead("AuthType", &S::AuthType), SQZGRead("Options", &S::Options),
            SQZGReadNested(&S::UserPersonalDetails),
            SQZG_READ_PAIR(S, CertificateDN, "CertificateDN", 512),
            SQZGReadBytes("mdCertFingerprint", &S::mdCertFingerprint, 64),
            SQZGRead("nQuota", &S::nQuota), SQZGRead("nUsedQuota", &S::nUsedQuota),
            SQZG_READ_PAIR(S, UserName, "UserName", 129),
            SQZGRead("iTemplateQueryOrder", &S::iTemplateQueryOrder),
            SQZG_READ_PAIR(S, LDAPFullDN, "LDAPFullDN", 1025),
            SQZG_READ_PAIR(S, LDAPDirName, "LDAPDirName", 257),
            SQZGRead("iTemplateOptions", &S::iTemplateOptions),
            SQZGRead("i64CreatorObjectId", &S::i64CreatorObjectId),
            SQZG_READ_PAIR(S, CreatorName, "i18nCreatorName", 129),
            SQZGRead("PrevLogonDate", &S::PrevLogonDate),
            SQZGRead("LastLogonDate", &S::LastLogonDate), SQZGRead("iUserTypeId", &S::UserTypeId),
            SQZG_READ_PAIR(S, NonAllowedClients, "i18nNonAllowedClients", 1024),
            SQZG_READ_PAIR(S, ApplicationMetadata, "i18nApplicationMetadata", 4000),
            SQZGRead("CreationDate", &S::CreationDate),
            SQZGRead("i64ManagingGroupObjectId", &S::i64ManagingGroupObjectId),
            SQZGRead("i18nManagingGroupName", &S::i18nManagingGroupName));
    }

    std::int64_t UserRetPd = 0;
    bool bUsersAdmin = false;
    bool bSafesAdmin = false;
    bool bStationsAdmin = false;
    bool bRulesAdmin = false;
    std::uint64_t UserAuths = 0;  // an unsigned 32-bit value
    SQZG_PAIR_INIT(Stringic, Location, "\\")
    SQZG_PAIR(Stringic, KeyFileName)
    std::uint8_t FromHour = 0;
    std::uint8_t ToHour = 24;
    std::int64_t Expdt = 0;
    std::int16_t AuthType = 0;
    std::int64_t Options = 0;
    SQZGUserPersonalDetails UserPersonalDetails;
    SQZG_PAIR(Stringic, CertificateDN)
    CQZGDestructableBuffer mdCertFingerprint;  // 64 bytes when filled
    std::int64_t nQuota = 0;
    std::int64_t nUsedQuota = 0;
    SQZG_PAIR(Stringic, UserName)
    std::int64_t iTemplateQueryOrder = 0;
    SQZG_PAIR(Stringic, LDAPFullDN)
    SQZG_PAIR(CQZGUnixFSFileName, LDAPDirName)  // compared exactly
    std::uint32_t iTemplateOptions = 0;
    std::int64_t i64CreatorObjectId = 0;
    SQZG_PAIR(Stringic, CreatorName)
    std::int64_t PrevLogonDate = 0;
    std::int64_t LastLogonDate = 0;
    std::int32_t UserTypeId = 0;
    SQZG_PAIR(Stringic, NonAllowedClients)
    SQZG_PAIR(Stringic, ApplicationMetadata)
    std::int64_t CreationDate = 0;
    std::int64_t i64ManagingGroupObjectId = 0;
    CQZGI18NString i18nManagingGroupName;  // Unicode only, whatever the switch
};

// One group a user belongs to (record 4).
struct SQZGUserGroup : SQZGStruct<SQZGUserGroup, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserGroup)
    SQZG_I18N_EXPOSED(UserGroup)
    static constexpr char kDumpName[] = "UserGroup";
    using OutputRecord = UserGroupOutputNG;
    static constexpr auto Fields() {
        return SQZGRows(SQZG_PAIR_ROW(SQZGUserGroup, GroupName, "I18NString"));
    }
    static constexpr auto Reads() {
        return SQZGRows(SQZG_READ_PAIR(SQZGUserGroup, GroupName, "GroupName", 129));
    }
    SQZG_PAIR(Stringic, GroupName)
};

// The answer of UserDetails, UserAddUpdate and UserRename: the details (from
// record 17) and the user's groups (one record 4 each). operator+= takes the
// other's details and appends copies of its groups.
struct SQZGUserDetailsEX : SQZGStruct<SQZGUserDetailsEX, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserDetailsEX)
    static constexpr char kDumpName[] = "UserDetailsEX";
    static constexpr auto Fields() {
        using S = SQZGUserDetailsEX;
        return SQZGRows(SQZGField("UserDetails", &S::UserDetails, ""),
                        SQZGField("UserGroupLists", &S::UserGroupLists, ""));
    }
    SQZGUserDetails UserDetails;
    SQZGList<SQZGUserGroup> UserGroupLists;
};

// One further metadata item of a found user (record 91, from 7.10.60);
// Unicode only, whatever the switch.
struct SQZGExtendMetaData : SQZGStruct<SQZGExtendMetaData, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGExtendMetaData)
    static constexpr char kDumpName[] = "ExtendMetaData";
    using OutputRecord = FindUserExtendMetaDataNG;
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("ApplicationMetadata", &SQZGExtendMetaData::ApplicationMetadata,
                                  "I18NString"));
    }
    static constexpr auto Reads() {
        return SQZGRows(
            SQZGRead("i18nApplicationMetadata", &SQZGExtendMetaData::ApplicationMetadata));
    }
    CQZGI18NString ApplicationMetadata;
};

// One user or group a search found (record 71), its personal details and its
// further metadata items. Each administration flag comes from the record
// field of its own name, whatever the order the record sends them in.
// Run-dependent: the ids, the expiry, logon and creation dates, the type and
// the client version.
struct SQZGFindUser : SQZGStruct<SQZGFindUser, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFindUser)
    SQZG_I18N_EXPOSED(FindUser)
    static constexpr char kDumpName[] = "FindUser";
    using OutputRecord = FindUserOutputNG;

    // Reads `count` consecutive records 91 into new items appended to
    // ExtendMetaDataLists; a record that fails drops only the items this call
    // added (the user and its earlier items stay), leaves the cursor and
    // passes the exception on. Returns 0.
    int ReadExtendMetaData(BINVERSIONINFO const* peer, char const*& cursor, char const* end,
                           std::size_t count);

    static constexpr auto Fields() {
        using S = SQZGFindUser;
        constexpr unsigned V = kSQZGVolatile;
        char const* const entity = "VQEntityNameI18N";
        char const* const who = "GroupOrUserNameI18N";
        return SQZGRows(
            SQZG_PAIR_ROW(S, UserName, who), SQZG_PAIR_ROW(S, Location, entity),
            SQZGField("Options", &S::Options, "long"), SQZGField("nQuota", &S::nQuota, "long"),
            SQZGField("nUsedQuota", &S::nUsedQuota, "long"),
            SQZGField("i64UserObjectId", &S::i64UserObjectId, "int64", V),
            SQZGField("i64LocationId", &S::i64LocationId, "int64", V),
            SQZGField("UserRetPd", &S::UserRetPd, "long"),
            SQZGField("bUsersAdmin", &S::bUsersAdmin, "long"),
            SQZGField("bSafesAdmin", &S::bSafesAdmin, "long"),
            SQZGField("bStationsAdmin", &S::bStationsAdmin, "long"),
            SQZGField("bRulesAdmin", &S::bRulesAdmin, "long"),
            SQZGField("UserAuths", &S::UserAuths, "unsigned long"),
            SQZG_PAIR_ROW(S, KeyFileName, entity), SQZGField("FromHour", &S::FromHour, "char"),
            SQZGField("ToHour", &S::ToHour, "char"), SQZGField("Expdt", &S::Expdt, "time_t", V),
            SQZGField("AuthType", &S::AuthType, "short"),
            SQZGField("UserPersonalDetails", &S::UserPersonalDetails, ""),
            SQZG_PAIR_ROW(S, CertificateDN, entity), SQZG_PAIR_ROW(S, LDAPFullDN, who),
            SQZG_PAIR_ROW(S, LDAPDirName, "FSFileNameI18N"),
            SQZGField("i64CreatorObjectId", &S::i64CreatorObjectId, "int64", V),
            SQZG_PAIR_ROW(S, CreatorName, "UserNameI18N"),
            SQZGField("PrevLogonDate", &S::PrevLogonDate, "time_t", V),
            SQZGField("LastLogonDate", &S::LastLogonDate, "time_t", V),
            SQZG_PAIR_ROW(S, GroupDescription, "I18NString"),
            SQZGField("i64ExternalGroupObjectId", &S::i64ExternalGroupObjectId, "int64", V),
            SQZG_PAIR_ROW(S, ExternalGroupName, "I18NString"),
            SQZGField("UserTypeId", &S::UserTypeId, "int", V),
            SQZG_PAIR_ROW(S, NonAllowedClients, "I18NString"),
            SQZG_PAIR_ROW(S, ApplicationMetadata, "I18NString"),
            SQZGField("CreationDate", &S::CreationDate, "time_t", V),
            SQZGField("CreatedBy", &S::CreatedBy, "UserNameI18N"),
            SQZGField("LastClientVersion", &S::LastClientVersion, "I18NString", V),
            SQZGField("LastModifiedBy", &S::LastModifiedBy, "UserNameI18N"),
            SQZGField("bIsUserLoggedOn", &S::bIsUserLoggedOn, "short"),
            SQZGField("ExtendMetaDataLists", &S::ExtendMetaDataLists, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGFindUser;
        return SQZGRows(
            SQZG_READ_PAIR(S, UserName, "UserName", 129),
            SQZG_READ_PAIR(S, Location, "Location", 129), SQZGRead("Options", &S::Options),
            SQZGRead("nQuota", &S::nQuota), SQZGRead("nUsedQuota", &S::nUsedQuota),
            SQZGRead("i64UserObjectId", &S::i64UserObjectId),
            SQZGRead("i64LocationId", &S::i64LocationId), SQZGRead("UserRetPd", &S::UserRetPd),
            SQZGRead("UsersAdmin", &S::bUsersAdmin), SQZGRead("SafesAdmin", &S::bSafesAdmin),
            SQZGRead("StationsAdmin", &S::bStationsAdmin), SQZGRead("RulesAdmin", &S::bRulesAdmin),
            SQZGRead("UserAuths", &S::UserAuths), SQZG_READ_PAIR(S, KeyFileName, "KeyFileName", 32),
            SQZGRead("FromHour", &S::FromHour), SQZGRead("ToHour", &S::ToHour),
            SQZGRead("Expdt", &S::Expdt), SQZGRead("AuthType", &S::AuthType),
            SQZGReadNested(&S::UserPersonalDetails),
            SQZG_READ_PAIR(S, CertificateDN, "CertificateDN", 512),
            SQZG_READ_PAIR(S, LDAPFullDN, "LDAPFullDN", 1025),
            SQZG_READ_PAIR(S, LDAPDirName, "LDAPDirName", 257),
            SQZGRead("i64CreatorObjectId", &S::i64CreatorObjectId),
            SQZG_READ_PAIR(S, CreatorName, "i18nCreatorName", 129),
            SQZGRead("PrevLogonDate", &S::PrevLogonDate),
            SQZGRead("LastLogonDate", &S::LastLogonDate),
            SQZG_READ_PAIR(S, GroupDescription, "i18nGroupDescription", 101),
            SQZGRead("i64ExternalGroupObjectId", &S::i64ExternalGroupObjectId),
            SQZG_READ_PAIR(S, ExternalGroupName, "i18nExternalGroupName", 129),
            SQZGRead("iUserTypeId", &S::UserTypeId),
            SQZG_READ_PAIR(S, NonAllowedClients, "i18nNonAllowedClients", 1024),
            SQZG_READ_PAIR(S, ApplicationMetadata, "i18nApplicationMetadata", 4000),
            SQZGRead("CreationDate", &S::CreationDate), SQZGRead("CreatedBy", &S::CreatedBy),
            SQZGRead("LastClientVersion", &S::LastClientVersion),
            SQZGRead("LastModifiedBy", &S::LastModifiedBy),
            SQZGRead("bIsUserLoggedOn", &S::bIsUserLoggedOn));
    }

    SQZG_PAIR(Stringic, UserName)
    SQZG_PAIR(Stringic, Location)
    std::int64_t Options = 0;
    std::int64_t nQuota = 0;
    std::int64_t nUsedQuota = 0;
    std::int64_t i64UserObjectId = 0;
    std::int64_t i64LocationId = 0;
    std::int64_t UserRetPd = 0;
    std::int64_t bUsersAdmin = 0;  // the values as received
    std::int64_t bSafesAdmin = 0;
    std::int64_t bStationsAdmin = 0;
    std::int64_t bRulesAdmin = 0;
    std::uint64_t UserAuths = 0;  // an unsigned 32-bit value
    SQZG_PAIR(Stringic, KeyFileName)
    std::int8_t FromHour = 0;
    std::int8_t ToHour = 0;
    std::int64_t Expdt = 0;
    std::int16_t AuthType = 0;
    SQZGUserPersonalDetails UserPersonalDetails;
    SQZG_PAIR(Stringic, CertificateDN)
    SQZG_PAIR(Stringic, LDAPFullDN)
    SQZG_PAIR(CQZGUnixFSFileName, LDAPDirName)  // compared exactly
    std::int64_t i64CreatorObjectId = 0;
    SQZG_PAIR(Stringic, CreatorName)
    std::int64_t PrevLogonDate = 0;
    std::int64_t LastLogonDate = 0;
    SQZG_PAIR(Stringic, GroupDescription)
    std::int64_t i64ExternalGroupObjectId = 0;
    SQZG_PAIR(Stringic, ExternalGroupName)
    std::int32_t UserTypeId = 0;
    SQZG_PAIR(Stringic, NonAllowedClients)
    SQZG_PAIR(Stringic, ApplicationMetadata)
    std::int64_t CreationDate = 0;
    CQZGI18NString CreatedBy;  // these three are Unicode only, whatever the switch
    CQZGI18NString LastClientVersion;
    CQZGI18NString LastModifiedBy;
    std::int16_t bIsUserLoggedOn = 0;
    SQZGList<SQZGExtendMetaData> ExtendMetaDataLists;
};

// The answer of FindUserServ: the users found, in answer order.
struct SQZGFindUsersList : SQZGStruct<SQZGFindUsersList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFindUsersList)
    static constexpr char kDumpName[] = "FindUsersList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("FindUsers", &SQZGFindUsersList::FindUsers, ""));
    }
    SQZGList<SQZGFindUser> FindUsers;
};

// One security question of the user whose password "SetPass" set (record 78,
// from 6.00): ids and options only, no text and no answer.
struct SQZGUserSecuiryQuestions : SQZGStruct<SQZGUserSecuiryQuestions, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserSecuiryQuestions)
    static constexpr char kDumpName[] = "UserSecuiryQuestions";
    using OutputRecord = UserSecuiryQuestionsOutputNG;
    static constexpr auto Fields() {
        using S = SQZGUserSecuiryQuestions;
        return SQZGRows(SQZGField("i64UserId", &S::i64UserId, "int64"),
                        SQZGField("i64QuestionId", &S::i64QuestionId, "int64"),
                        SQZGField("iOptions", &S::iOptions, "int"));
    }
    static constexpr auto Reads() {
        using S = SQZGUserSecuiryQuestions;
        return SQZGRows(SQZGRead("i64UserId", &S::i64UserId),
                        SQZGRead("i64QuestionId", &S::i64QuestionId),
                        SQZGRead("iOptions", &S::iOptions));
    }
    std::int64_t i64UserId = 0;
    std::int64_t i64QuestionId = 0;
    std::int32_t iOptions = 0;
};

// The output list of UserSetPassword (the answer of "SetPass"); the list's
// item word is "UserSecuiryQuestionss".
struct SQZGUserSecuiryQuestionsList : SQZGStruct<SQZGUserSecuiryQuestionsList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserSecuiryQuestionsList)
    static constexpr char kDumpName[] = "UserSecuiryQuestionsList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("UserSecuiryQuestionss",
                                  &SQZGUserSecuiryQuestionsList::UserSecuiryQuestions, ""));
    }
    SQZGList<SQZGUserSecuiryQuestions> UserSecuiryQuestions;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGUserPersonalDetails, SQZGDetailsVaultInputKind>;
extern template class SQZGStruct<SQZGUserDetails, SQZGDetailsVaultInputKind>;
extern template class SQZGStruct<SQZGUserGroup, SQZGResultKind>;
extern template class SQZGStruct<SQZGUserDetailsEX, SQZGResultKind>;
extern template class SQZGStruct<SQZGExtendMetaData, SQZGResultKind>;
extern template class SQZGStruct<SQZGFindUser, SQZGResultKind>;
extern template class SQZGStruct<SQZGFindUsersList, SQZGResultKind>;
extern template class SQZGStruct<SQZGUserSecuiryQuestions, SQZGResultKind>;
extern template class SQZGStruct<SQZGUserSecuiryQuestionsList, SQZGResultKind>;
