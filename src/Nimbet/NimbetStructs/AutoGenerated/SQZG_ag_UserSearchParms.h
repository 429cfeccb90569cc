#pragma once
// The request parameters of listing a location's users, searching users (in
// the Vault and its external directories), operating on a user's application
// metadata and operating on the Vault's counterpart of an external directory
// object. Vault-service inputs (holder, bundle information, one cache entry,
// no dump); paired fields compare through their values ignoring case and
// Clear empties both members. None validates its fields: CheckValid is 0.
// One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGUsersListParms : SQZGStruct<SQZGUsersListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUsersListParms)
    // The user-flags bit of a disabled user, sent when ExcludeDisabledUsers.
    static constexpr std::int64_t kDisabledUserMask = 1024;
    static constexpr auto Fields() {
        using S = SQZGUsersListParms;
        return SQZGRows(SQZGField("KnownUsers", &S::KnownUsers, "bool"),
                        SQZG_PAIR_ROW(S, UserPattern, "UserNameI18N"),
                        SQZG_PAIR_ROW(S, Department, "VQFolderNameI18N"),
                        SQZGField("IncludeSubLocations", &S::IncludeSubLocations, "bool"),
                        SQZGField("ExcludeDisabledUsers", &S::ExcludeDisabledUsers, "bool"));
    }
    bool KnownUsers = false;                  // true: "KnownUsersListServ", false: "UsersList"
    SQZG_PAIR(Stringic, UserPattern)          // 121
    SQZG_PAIR(CQZGVaultFileName, Department)  // 70
    bool IncludeSubLocations = false;         // 176
    bool ExcludeDisabledUsers = false;        // 191 as 1024 or 0
};

// Sent with all fifteen keywords, in this order, whatever their values.
struct SQZGFindUserParms : SQZGStruct<SQZGFindUserParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFindUserParms)
    static constexpr auto Fields() {
        using S = SQZGFindUserParms;
        char const* const text = "I18NString";
        return SQZGRows(
            SQZG_PAIR_ROW(S, FindUserEntriesPattern, text),
            SQZG_PAIR_ROW(S, LDAPEntriesPattern, text), SQZG_PAIR_ROW(S, LDAPDirectoryName, text),
            SQZG_PAIR_ROW(S, RequestedLocation, text),
            SQZG_PAIR_ROW(S, RequestedLDAPUserContext, text),
            SQZG_PAIR_ROW(S, RequestedLDAPGroupContext, text),
            SQZGField("ServiceBehaviourOptions", &S::ServiceBehaviourOptions, "int"),
            SQZGField("PatternMatchOption", &S::PatternMatchOption, "int"),
            SQZGField("FilterBehaviourOptions", &S::FilterBehaviourOptions, "int"),
            SQZGField("MatchLogicalFields", &S::MatchLogicalFields, "int"),
            SQZGField("UserOptionsFilter", &S::UserOptionsFilter, "int"),
            SQZG_PAIR_ROW(S, UserIdsList, text), SQZG_PAIR_ROW(S, UserTypesRegexp, text),
            SQZG_PAIR_ROW(S, UserApplicationMetadataRegexp, text),
            SQZGField("LimitResultsNumber", &S::LimitResultsNumber, "int"));
    }
    SQZG_PAIR(Stringic, FindUserEntriesPattern)         // 306
    SQZG_PAIR(Stringic, LDAPEntriesPattern)             // 318
    SQZG_PAIR(Stringic, LDAPDirectoryName)              // 319
    SQZG_PAIR(Stringic, RequestedLocation)              // 307
    SQZG_PAIR(Stringic, RequestedLDAPUserContext)       // 320
    SQZG_PAIR(Stringic, RequestedLDAPGroupContext)      // 321
    std::int32_t ServiceBehaviourOptions = 0;           // 308
    std::int32_t PatternMatchOption = 0;                // 322
    std::int32_t FilterBehaviourOptions = 0;            // 309
    std::int32_t MatchLogicalFields = 0;                // 310
    std::int32_t UserOptionsFilter = 0;                 // 311
    SQZG_PAIR(Stringic, UserIdsList)                    // 323
    SQZG_PAIR(Stringic, UserTypesRegexp)                // 331
    SQZG_PAIR(Stringic, UserApplicationMetadataRegexp)  // 334
    std::int32_t LimitResultsNumber = 0;                // 355
};

struct SQZGFindUserOutputMetaDataParms
    : SQZGStruct<SQZGFindUserOutputMetaDataParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFindUserOutputMetaDataParms)
    static constexpr auto Fields() {
        using S = SQZGFindUserOutputMetaDataParms;
        return SQZGRows(
            SQZGField("UserID", &S::UserID, "long"),
            SQZGField("MetaDataOperationCode", &S::MetaDataOperationCode, "int"),
            SQZGField("UserApplicationMetadata", &S::UserApplicationMetadata, "I18NString"));
    }
    std::int64_t UserID = 0;                 // 102
    std::int32_t MetaDataOperationCode = 0;  // 404
    CQZGI18NString UserApplicationMetadata;  // 332
};

// Clear leaves ExternalObjectType as it is.
struct SQZGExternalObjectOperationParms
    : SQZGStruct<SQZGExternalObjectOperationParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGExternalObjectOperationParms)
    static constexpr auto Fields() {
        using S = SQZGExternalObjectOperationParms;
        return SQZGRows(SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
                        SQZG_PAIR_ROW(S, ObjectLDAPDirName, "I18NString"),
                        SQZG_PAIR_ROW(S, LDAPFullDN, "I18NString"),
                        SQZGField("ExternalObjectType", &S::ExternalObjectType, "unsigned int",
                                  kSQZGNotCleared),
                        SQZGField("ExternalObjectOperationMode", &S::ExternalObjectOperationMode,
                                  "unsigned int"));
    }
    SQZG_PAIR(Stringic, UserName)                   // 22
    SQZG_PAIR(Stringic, ObjectLDAPDirName)          // 256
    SQZG_PAIR(Stringic, LDAPFullDN)                 // 261, sent base64-encoded
    std::uint32_t ExternalObjectType = 0;           // 272
    std::uint32_t ExternalObjectOperationMode = 0;  // 273
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGUsersListParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGFindUserParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGFindUserOutputMetaDataParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGExternalObjectOperationParms, SQZGVaultInputKind>;
