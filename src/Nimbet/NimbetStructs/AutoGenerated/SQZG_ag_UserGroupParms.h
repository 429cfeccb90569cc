#pragma once
// The request parameters of the user and group administration services:
// reading, deleting and locking a user, unlocking the session's own user,
// renaming a user, and adding, updating, deleting, reading and renaming
// groups and their members. Vault-service inputs (holder, bundle
// information, one cache entry, no dump). Names are paired fields, compared
// through their values ignoring case; the unlock password is a paired secret
// (wiped in both members by Clear, assignment and destruction, compared
// exactly in constant time). A Department starts as "\", the root of the
// Vault's location tree, and Clear gives it back.
//
// CheckValid: user names through the strict user-name check, group names
// through the basic one and a member through the full one, each mandatory
// (QZSVL009E to QZSVL012E on the thread's error stack); the first refused
// name ends the check. One thread at a time.
//
// The input of adding and updating users (it embeds the user details) comes
// with the user details structure.

#include <cstdint>
#include <tuple>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGUserParms : SQZGStruct<SQZGUserParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserParms)
    static constexpr auto Fields() {
        return std::make_tuple(SQZG_PAIR_ROW(SQZGUserParms, UserName, "UserNameI18N"));
    }
    int CheckValid() const;
    SQZG_PAIR(Stringic, UserName)  // 22
};

// The session user's password, taken by the manager to authenticate again.
struct SQZGUserUnlockParms : SQZGStruct<SQZGUserUnlockParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserUnlockParms)
    static constexpr auto Fields() {
        return std::make_tuple(SQZG_PAIR_ROW(SQZGUserUnlockParms, Password, "Password"));
    }
    SQZG_SECRET_PAIR(Password)
};

struct SQZGUserRenameParms : SQZGStruct<SQZGUserRenameParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserRenameParms)
    static constexpr auto Fields() {
        using S = SQZGUserRenameParms;
        return std::make_tuple(SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
                               SQZG_PAIR_ROW(S, NewUserName, "UserNameI18N"));
    }
    int CheckValid() const;
    SQZG_PAIR(Stringic, UserName)     // 22
    SQZG_PAIR(Stringic, NewUserName)  // 364
};

struct SQZGGroupAddUpdateParms : SQZGStruct<SQZGGroupAddUpdateParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGroupAddUpdateParms)
    static constexpr auto Fields() {
        using S = SQZGGroupAddUpdateParms;
        return std::make_tuple(SQZG_PAIR_ROW(S, GroupName, "GroupNameI18N"),
                               SQZG_PAIR_ROW(S, Department, "I18NString"),
                               SQZG_PAIR_ROW(S, Description, "I18NString"),
                               SQZG_PAIR_ROW(S, ExternalGroupName, "I18NString"),
                               SQZGField("GroupOptions", &S::GroupOptions, "long"));
    }
    int CheckValid() const;
    SQZG_PAIR(Stringic, GroupName)              // 105
    SQZG_PAIR_INIT(Stringic, Department, "\\")  // 70
    SQZG_PAIR(Stringic, Description)            // 4
    SQZG_PAIR(Stringic, ExternalGroupName)      // 203
    std::int64_t GroupOptions = 0;              // 286
};

struct SQZGGroupDeleteParms : SQZGStruct<SQZGGroupDeleteParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGroupDeleteParms)
    static constexpr auto Fields() {
        return std::make_tuple(SQZG_PAIR_ROW(SQZGGroupDeleteParms, GroupName, "GroupNameI18N"));
    }
    int CheckValid() const;
    SQZG_PAIR(Stringic, GroupName)
};

struct SQZGGroupDetailsParms : SQZGStruct<SQZGGroupDetailsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGroupDetailsParms)
    static constexpr auto Fields() {
        return std::make_tuple(SQZG_PAIR_ROW(SQZGGroupDetailsParms, GroupName, "GroupNameI18N"));
    }
    int CheckValid() const;
    SQZG_PAIR(Stringic, GroupName)
};

// Adding and removing a member share their fields and checks: the group
// through the basic check, then the member through the full one.
int SQZGCheckGroupMember(CQZGI18NString const& group, CQZGI18NString const& member);

template <class TDerived>
struct SQZGGroupMemberParms : SQZGStruct<TDerived, SQZGVaultInputKind> {
    static constexpr auto Fields() {
        using S = SQZGGroupMemberParms;
        return std::make_tuple(SQZG_PAIR_ROW(S, GroupName, "GroupNameI18N"),
                               SQZG_PAIR_ROW(S, UserName, "UserNameI18N"));
    }
    int CheckValid() const { return SQZGCheckGroupMember(GetGroupNameI18N(), GetUserNameI18N()); }
    SQZG_PAIR(Stringic, GroupName)  // 105
    SQZG_PAIR(Stringic, UserName)   // 22, sent first

protected:
    SQZGGroupMemberParms() = default;
    SQZGGroupMemberParms(SQZGGroupMemberParms const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGGroupMemberParms& operator=(SQZGGroupMemberParms const&) { return *this; }
};

struct SQZGGroupAddMemberParms : SQZGGroupMemberParms<SQZGGroupAddMemberParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGGroupAddMemberParms, SQZGGroupMemberParms)
};

struct SQZGGroupDeleteMemberParms : SQZGGroupMemberParms<SQZGGroupDeleteMemberParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGGroupDeleteMemberParms, SQZGGroupMemberParms)
};

struct SQZGGroupRenameParms : SQZGStruct<SQZGGroupRenameParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGroupRenameParms)
    static constexpr auto Fields() {
        using S = SQZGGroupRenameParms;
        return std::make_tuple(SQZG_PAIR_ROW(S, GroupName, "GroupNameI18N"),
                               SQZG_PAIR_ROW(S, NewGroupName, "GroupNameI18N"));
    }
    int CheckValid() const;
    SQZG_PAIR(Stringic, GroupName)     // 105
    SQZG_PAIR(Stringic, NewGroupName)  // 365
};
