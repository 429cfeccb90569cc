#pragma once
// The inputs of the Vault services on a Safe's owners and shares: list the
// owners ("OwnersList"), add or update one ("AddOwner" / "UpdOwner"), remove
// one ("DelOwner"), add and remove a user's share ("AddSafeShareServ",
// "DelSafeShareServ").
//
// Vault-service inputs: each owns a request parameter text holder (a copy
// owns none; a default-constructed one that is assigned keeps its own),
// embeds the bundle information (copied first, never compared or cleared),
// answers GetMaxCacheEntries with 1 and has no dump. A narrow/Unicode pair
// compares through its value ignoring case, and Clear empties both members.
// CheckValid returns 0 or the negative code of the first failed name check
// (Safe names QZSVL013E to QZSVL016E, at most 28 characters; user names
// QZSVL009E to QZSVL012E, at most 128) with its message on the calling
// thread's error stack. The service objects' fill tables take the texts of
// the calls' input records (MultiPlatClient/VQSVCSafes.h, VQSVCSafeAdmin.h)
// as pointers to accessor values, valid while the structure lives
// unchanged. One thread at a time.

#include <cstdint>

#include "MultiPlatClient/VQSVCSafeAdmin.h"
#include "MultiPlatClient/VQSVCSafes.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// "OwnersList": Safe and owner patterns may hold "*"; both may be empty.
struct SQZGSafeOwnersParms : SQZGStruct<SQZGSafeOwnersParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeOwnersParms)
    static constexpr auto Fields() {
        using S = SQZGSafeOwnersParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafePattern, "SafeNameI18N"),
                        SQZG_PAIR_ROW(S, UserPattern, "UserNameI18N"),
                        SQZGField("bIncludeGroupMembers", &S::bIncludeGroupMembers, "bool"));
    }
    int CheckValid() const;

    SQZG_PAIR(Stringic, SafePattern)    // 122
    SQZG_PAIR(Stringic, UserPattern)    // 121; empty: every owner
    bool bIncludeGroupMembers = false;  // 186, Y/N
};

// "AddOwner" (bAdd) or "UpdOwner": the authorisations mask passes as it is;
// the expiry goes through the service call's date rule for old Vaults.
struct SQZGSafeOwnerAddUpdParms : SQZGStruct<SQZGSafeOwnerAddUpdParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeOwnerAddUpdParms)
    static constexpr auto Fields() {
        using S = SQZGSafeOwnerAddUpdParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
                        SQZG_PAIR_ROW(S, UserName, "GroupOrUserNameI18N"),
                        SQZGField("nAuthsMask", &S::nAuthsMask, "long"),
                        SQZGField("nExpdt", &S::nExpdt, "long"),
                        SQZGField("bReadOnlyDefault", &S::bReadOnlyDefault, "bool"),
                        SQZGField("nActiveFrom", &S::nActiveFrom, "long"),
                        SQZGField("bAdd", &S::bAdd, "bool"));
    }
    int CheckValid() const;
    // Every field but the add-or-update code (3001 or 3026, the service
    // object's).

    SQZG_PAIR(Stringic, SafeName)   // 1
    SQZG_PAIR(Stringic, UserName)   // 22
    std::int64_t nAuthsMask = 0;    // 23
    std::int64_t nExpdt = 0;        // 24; 0: none
    bool bReadOnlyDefault = false;  // 141, Y/N
    std::int64_t nActiveFrom = 0;   // 392
    bool bAdd = false;
};

// How the two names of the owner removal and the share inputs are checked.
enum class ESQZGSafeUserCheck {
    OwnerRemoval,  // both mandatory, the user name by the full rules
    ShareAdd,      // both mandatory, the user name by the strict rules
    ShareRemoval,  // neither mandatory, the user name by the strict rules
};
int SQZGCheckSafeUser(CQZGI18NString const& safe, CQZGI18NString const& user,
                      ESQZGSafeUserCheck check);

// A Safe and a user (1 SafeName, 22 UserName).
template <class TDerived, ESQZGSafeUserCheck Check>
struct SQZGSafeUserParms : SQZGStruct<TDerived, SQZGVaultInputKind> {
    static constexpr auto Fields() {
        using S = SQZGSafeUserParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
                        SQZG_PAIR_ROW(S, UserName, "GroupOrUserNameI18N"));
    }
    int CheckValid() const {
        return SQZGCheckSafeUser(GetSafeNameI18N(), GetUserNameI18N(), Check);
    }
    SQZG_PAIR(Stringic, SafeName)
    SQZG_PAIR(Stringic, UserName)

protected:
    SQZGSafeUserParms() = default;
    SQZGSafeUserParms(SQZGSafeUserParms const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGSafeUserParms& operator=(SQZGSafeUserParms const&) { return *this; }
};

// "DelOwner".
struct SQZGSafeOwnerDelParms
    : SQZGSafeUserParms<SQZGSafeOwnerDelParms, ESQZGSafeUserCheck::OwnerRemoval> {
    SQZG_STRUCT_MEMBERS_OF(SQZGSafeOwnerDelParms, SQZGSafeUserParms)
};

// "AddSafeShareServ".
struct SQZGSafeAddShareParms
    : SQZGSafeUserParms<SQZGSafeAddShareParms, ESQZGSafeUserCheck::ShareAdd> {
    SQZG_STRUCT_MEMBERS_OF(SQZGSafeAddShareParms, SQZGSafeUserParms)
};

// "DelSafeShareServ".
struct SQZGSafeDelShareParms
    : SQZGSafeUserParms<SQZGSafeDelShareParms, ESQZGSafeUserCheck::ShareRemoval> {
    SQZG_STRUCT_MEMBERS_OF(SQZGSafeDelShareParms, SQZGSafeUserParms)
};

extern template class SQZGStruct<SQZGSafeOwnersParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeOwnerAddUpdParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeOwnerDelParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeAddShareParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeDelShareParms, SQZGVaultInputKind>;
