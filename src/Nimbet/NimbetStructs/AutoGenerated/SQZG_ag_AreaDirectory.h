#pragma once
// The request parameters of the network-area services (areas and their
// address ranges) and of the directory-branch services (the LDAP branches of
// a directory mapping). Vault-service inputs: an owned request parameter text
// holder (the manager stores the separator and version there), the bundle
// information, one cache entry, no dump. Paired fields hold a name in either
// member; Equals compares their values ignoring case and Clear empties both.
// The directory-branch structures refuse a user name that the full user-name
// check refuses (mandatory: QZSVL009E to QZSVL012E on the thread's error
// stack). The structures write nothing to the Vault themselves: the service
// calls send their fields. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGAreaAddUpdateParms : SQZGStruct<SQZGAreaAddUpdateParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGAreaAddUpdateParms)
    // Action: the service object's choice (3009 adds, anything else updates).
    static constexpr std::int64_t kAdd = 3009;
    static constexpr std::int64_t kUpdate = 3029;
    static constexpr auto Fields() {
        using S = SQZGAreaAddUpdateParms;
        return SQZGRows(SQZGField("Action", &S::Action, "long"),
                        SQZGField("AreaDescription", &S::AreaDescription, "icString"),
                        SQZGField("SecLevel", &S::SecLevel, "short"),
                        SQZGField("AreaOptions", &S::AreaOptions, "long"));
    }
    std::int64_t Action = 0;
    Stringic AreaDescription;      // keyword AreaDescription (106)
    std::int16_t SecLevel = 0;     // keyword SecLevel (15)
    std::int64_t AreaOptions = 0;  // keyword AreaOptions (329)
};

struct SQZGAreasListParms : SQZGStruct<SQZGAreasListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGAreasListParms)
    static constexpr auto Fields() { return SQZGRows(); }
};

struct SQZGAreaDeleteParms : SQZGStruct<SQZGAreaDeleteParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGAreaDeleteParms)
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("AreaDescription", &SQZGAreaDeleteParms::AreaDescription, "icString"));
    }
    Stringic AreaDescription;
};

struct SQZGAreaAddressAddParms : SQZGStruct<SQZGAreaAddressAddParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGAreaAddressAddParms)
    static constexpr auto Fields() {
        using S = SQZGAreaAddressAddParms;
        return SQZGRows(SQZGField("AreaDescription", &S::AreaDescription, "icString"),
                        SQZGField("FromAddress", &S::FromAddress, "icString"),
                        SQZGField("ToAddress", &S::ToAddress, "icString"),
                        SQZGField("MaskSize", &S::MaskSize, "long"));
    }
    Stringic AreaDescription;   // 106
    Stringic FromAddress;       // 107
    Stringic ToAddress;         // 108
    std::int64_t MaskSize = 0;  // 109
};

// The user-name check the four directory-branch structures share.
int SQZGCheckBranchUserName(CQZGI18NString const& userName);

struct SQZGAddLDAPBranchParms : SQZGStruct<SQZGAddLDAPBranchParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGAddLDAPBranchParms)
    static constexpr auto Fields() {
        using S = SQZGAddLDAPBranchParms;
        return SQZGRows(SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
                        SQZG_PAIR_ROW(S, ObjectLDAPDirName, "I18NString"),
                        SQZG_PAIR_ROW(S, ObjectLDAPBranchName, "I18NString"),
                        SQZG_PAIR_ROW(S, ObjectLDAPQuery, "I18NString"),
                        SQZG_PAIR_ROW(S, ObjectLDAPGroupMatch, "I18NString"));
    }
    int CheckValid() const { return SQZGCheckBranchUserName(GetUserNameI18N()); }

    SQZG_PAIR(Stringic, UserName)              // 22
    SQZG_PAIR(Stringic, ObjectLDAPDirName)     // 256
    SQZG_PAIR(Stringic, ObjectLDAPBranchName)  // 257, sent base64-encoded
    SQZG_PAIR(Stringic, ObjectLDAPQuery)       // 258, sent base64-encoded
    SQZG_PAIR(Stringic, ObjectLDAPGroupMatch)  // 343
};

struct SQZGUpdateLDAPBranchParms : SQZGStruct<SQZGUpdateLDAPBranchParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUpdateLDAPBranchParms)
    static constexpr auto Fields() {
        using S = SQZGUpdateLDAPBranchParms;
        return SQZGRows(SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
                        SQZGField("ObjectLDAPBranchId", &S::ObjectLDAPBranchId, "long"),
                        SQZG_PAIR_ROW(S, ObjectLDAPDirName, "I18NString"),
                        SQZG_PAIR_ROW(S, ObjectLDAPBranchName, "I18NString"),
                        SQZG_PAIR_ROW(S, ObjectLDAPQuery, "I18NString"),
                        SQZG_PAIR_ROW(S, ObjectLDAPGroupMatch, "I18NString"));
    }
    int CheckValid() const { return SQZGCheckBranchUserName(GetUserNameI18N()); }

    SQZG_PAIR(Stringic, UserName)
    std::int64_t ObjectLDAPBranchId = 0;  // 259
    SQZG_PAIR(Stringic, ObjectLDAPDirName)
    SQZG_PAIR(Stringic, ObjectLDAPBranchName)
    SQZG_PAIR(Stringic, ObjectLDAPQuery)
    SQZG_PAIR(Stringic, ObjectLDAPGroupMatch)
};

struct SQZGDeleteLDAPBranchParms : SQZGStruct<SQZGDeleteLDAPBranchParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGDeleteLDAPBranchParms)
    static constexpr auto Fields() {
        using S = SQZGDeleteLDAPBranchParms;
        return SQZGRows(SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
                        SQZGField("ObjectLDAPBranchId", &S::ObjectLDAPBranchId, "long"));
    }
    int CheckValid() const { return SQZGCheckBranchUserName(GetUserNameI18N()); }

    SQZG_PAIR(Stringic, UserName)
    std::int64_t ObjectLDAPBranchId = 0;
};

struct SQZGLDAPBranchesListParms : SQZGStruct<SQZGLDAPBranchesListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGLDAPBranchesListParms)
    static constexpr auto Fields() {
        using S = SQZGLDAPBranchesListParms;
        return SQZGRows(SQZG_PAIR_ROW(S, UserName, "UserNameI18N"));
    }
    int CheckValid() const { return SQZGCheckBranchUserName(GetUserNameI18N()); }

    SQZG_PAIR(Stringic, UserName)
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGAreaAddUpdateParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGAreasListParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGAreaDeleteParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGAreaAddressAddParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGAddLDAPBranchParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGUpdateLDAPBranchParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGDeleteLDAPBranchParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGLDAPBranchesListParms, SQZGVaultInputKind>;
