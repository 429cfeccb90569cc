#pragma once
// The inputs of the Vault's Safe management services: list the Safes of a
// location ("SafesList"), open ("OpenSafe"), close ("CloseSafe"), add or
// update ("AddSafe" / "UpdSafe"), delete ("DelSafe"), read the details
// ("SafeDetails") and list one Safe ("OneSafeListServ").
//
// Vault-service inputs: each owns a request parameter text holder (a copy
// owns none; a default-constructed one that is assigned keeps its own, as
// service objects copy), embeds the bundle information (copied first, never
// compared or cleared), answers GetMaxCacheEntries with 1 and has no dump. A
// narrow/Unicode pair compares through its value ignoring case and Clear
// empties both members (and restores a class default such as the root
// location "\").
//
// CheckValid returns 0 or the negative code of the first failed check, with
// its message on the calling thread's error stack (QZSVL013E to QZSVL016E for
// a Safe name: at most 28 characters, none of \ / : * ? " < > . | TAB CR LF
// 0x1F, no blank at either end; QZSVL020E for a request reason of more than
// 3699 UTF-16 units). The server session builds SafeDetails, OpenSafe and
// SafesList inputs itself from a client's password query; it must run their
// CheckValid too before the request goes out, so that a Safe name from a
// query is held to the same rules as one from a caller. One thread at a time.

#include <cstdint>
#include <tuple>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// The Safe-name check of an input (mandatory or not, no wildcards).
int SQZGCheckSafeName(Stringic const& name, bool mandatory);

// An input whose one member is the Safe's narrow name (1 SafeName).
template <class TDerived, bool Mandatory>
struct SQZGSafeNameParms : SQZGStruct<TDerived, SQZGVaultInputKind> {
    static constexpr auto Fields() {
        return std::make_tuple(SQZGField("SafeName", &SQZGSafeNameParms::SafeName, "SafeName"));
    }
    int CheckValid() const { return SQZGCheckSafeName(SafeName, Mandatory); }
    Stringic SafeName;

protected:
    SQZGSafeNameParms() = default;
    SQZGSafeNameParms(SQZGSafeNameParms const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGSafeNameParms& operator=(SQZGSafeNameParms const&) { return *this; }
};

// "SafesList": the Safes of a location (by default the root with every
// location below it). Nothing to check.
struct SQZGSafesListParms : SQZGStruct<SQZGSafesListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafesListParms)
    static constexpr auto Fields() {
        using S = SQZGSafesListParms;
        return std::make_tuple(SQZG_PAIR_ROW(S, Department, "VQFolderNameI18N"),
                               SQZGField("bIncludeSubLocation", &S::bIncludeSubLocation, "bool"));
    }
    SQZG_PAIR_INIT(CQZGVaultFileName, Department, "\\")  // 70 Department, UTF-8 from 7.00
    bool bIncludeSubLocation = true;                     // 176 IncludeSubLocations
};

// "OpenSafe". To a Vault older than 1.41 only the name and the request id go.
struct SQZGSafeOpenParms : SQZGStruct<SQZGSafeOpenParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeOpenParms)
    static constexpr auto Fields() {
        using S = SQZGSafeOpenParms;
        return std::make_tuple(
            SQZGField("SafeName", &S::SafeName, "SafeName"),
            SQZGField("nRequestId", &S::nRequestId, "long"),
            SQZGField("bAllowDelayedSafe", &S::bAllowDelayedSafe, "bool"),
            SQZGField("bCheckSafeClearHist", &S::bCheckSafeClearHist, "bool"),
            SQZGField("nConfirmationHandling", &S::nConfirmationHandling, "long"),
            SQZGField("OperationReason", &S::OperationReason, "I18NString"),
            SQZGField("iRequestAccessType", &S::iRequestAccessType, "int"),
            SQZGField("nRequestPeriodFrom", &S::nRequestPeriodFrom, "long"),
            SQZGField("nRequestPeriodTo", &S::nRequestPeriodTo, "long"));
    }
    // The Safe name (mandatory), then the request reason (optional).
    int CheckValid() const;

    Stringic SafeName;                       // 1 SafeName
    std::int64_t nRequestId = 0;             // 2 RequestID; -1: none
    bool bAllowDelayedSafe = false;          // 125 AllowDelayed
    bool bCheckSafeClearHist = false;        // 127 CheckSafeClearHistory
    std::int64_t nConfirmationHandling = 0;  // 220, its low 32 bits; the server opens with 5
    CQZGI18NString OperationReason;          // 221
    std::int32_t iRequestAccessType = 0;     // 228
    std::int64_t nRequestPeriodFrom = 0;     // 226
    std::int64_t nRequestPeriodTo = 0;       // 227
};

// "CloseSafe": the Safe name is mandatory.
struct SQZGSafeCloseParms : SQZGSafeNameParms<SQZGSafeCloseParms, true> {
    SQZG_STRUCT_MEMBERS_OF(SQZGSafeCloseParms, SQZGSafeNameParms)
};

// "SafeDetails", which the server session sends before every password read:
// an empty Safe name passes, any other is checked.
struct SQZGSafeDetailsParms : SQZGSafeNameParms<SQZGSafeDetailsParms, false> {
    SQZG_STRUCT_MEMBERS_OF(SQZGSafeDetailsParms, SQZGSafeNameParms)
};

// "OneSafeListServ" (with ListSafes "N"): the Safe name is mandatory.
struct SQZGSafeOneListParms : SQZGSafeNameParms<SQZGSafeOneListParms, true> {
    SQZG_STRUCT_MEMBERS_OF(SQZGSafeOneListParms, SQZGSafeNameParms)
};

// "DelSafe": the Safe name goes as Unicode (UTF-8 from 7.00); mandatory,
// checked in code points.
struct SQZGSafeDelParms : SQZGStruct<SQZGSafeDelParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeDelParms)
    static constexpr auto Fields() {
        return std::make_tuple(SQZG_PAIR_ROW(SQZGSafeDelParms, SafeName, "SafeNameI18N"));
    }
    int CheckValid() const;
    SQZG_PAIR(Stringic, SafeName)
};
