#pragma once
// The inputs of the access-request workflow: the request list ("ReqList"),
// the confirmations of one request ("ConfirmationStatusListServ"), confirm or
// reject ("ConfirmReq"), delete ("DelReq") and hide ("HideReqServ").
//
// All are Vault-service inputs (holder, bundle information, one cache entry,
// no dump). A narrow/Unicode pair counts with whichever member holds its
// text and compares through its accessor ignoring case; numbers and flags
// exactly. Clear restores every default, the list's filters included, so a
// reused structure sends no old filter. CheckValid returns 0 or the negative
// number of the first check that fails, its QZSVL message on the thread's
// error stack. One thread at a time (the accessors write their shadows).

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// The low 32 bits of a mask as the signed number the Vault reads.
inline std::int32_t SQZGLow32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

struct SQZGRequestListParms : SQZGStruct<SQZGRequestListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGRequestListParms)
    static constexpr auto Fields() {
        using S = SQZGRequestListParms;
        char const* const text = "I18NString";
        return SQZGRows(SQZG_PAIR_ROW(S, SafePattern, text), SQZG_PAIR_ROW(S, ObjectsPattern, text),
                        SQZGField("RequestMyOrIncoming", &S::RequestMyOrIncoming, "int"),
                        SQZG_PAIR_ROW(S, RequestorName, text),
                        SQZGField("RequestStateMask", &S::RequestStateMask, "int64"),
                        SQZGField("ShowOnlyRequestsUserShouldHandle",
                                  &S::ShowOnlyRequestsUserShouldHandle, "bool"),
                        SQZGField("ShowInvalidRequests", &S::ShowInvalidRequests, "int"),
                        SQZGField("RequestID", &S::RequestID, "int64"),
                        SQZGField("ReqObjectType", &S::ReqObjectType, "int64"));
    }
    int CheckValid() const { return 0; }

    SQZG_PAIR(Stringic, SafePattern)
    SQZG_PAIR(Stringic, ObjectsPattern)
    std::int32_t RequestMyOrIncoming = 0;
    SQZG_PAIR(Stringic, RequestorName)
    std::int64_t RequestStateMask = 15;  // its low 32 bits are sent
    bool ShowOnlyRequestsUserShouldHandle = false;
    std::int32_t ShowInvalidRequests = 0;
    std::int64_t RequestID = 0;
    std::int64_t ReqObjectType = 7;  // its low 32 bits are sent
};

// One request of a Safe: the Safe name (mandatory, no wildcards) and its
// identifier.
template <class TDerived>
struct SQZGRequestInSafeParms : SQZGStruct<TDerived, SQZGVaultInputKind> {
    static constexpr auto Fields() {
        return SQZGRows(SQZG_PAIR_ROW(TDerived, SafeName, "SafeName"),
                        SQZGField("RequestID", &TDerived::RequestID, "int64"));
    }
    int CheckValid() const;

    SQZG_PAIR(Stringic, SafeName)
    std::int64_t RequestID = 0;

protected:
    SQZGRequestInSafeParms() = default;
    SQZGRequestInSafeParms(SQZGRequestInSafeParms const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGRequestInSafeParms& operator=(SQZGRequestInSafeParms const&) { return *this; }
};
int SQZGCheckRequestSafe(CQZGI18NString const& safe);
template <class TDerived>
int SQZGRequestInSafeParms<TDerived>::CheckValid() const {
    return SQZGCheckRequestSafe(this->GetSafeNameI18N());
}

struct SQZGRequestDeleteParms : SQZGRequestInSafeParms<SQZGRequestDeleteParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGRequestDeleteParms, SQZGRequestInSafeParms)
};
struct SQZGRequestHideParms : SQZGRequestInSafeParms<SQZGRequestHideParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGRequestHideParms, SQZGRequestInSafeParms)
};

struct SQZGConfirmationStatusParms : SQZGRequestInSafeParms<SQZGConfirmationStatusParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGConfirmationStatusParms, SQZGRequestInSafeParms)
    static constexpr auto Fields() {
        using S = SQZGConfirmationStatusParms;
        return SQZGRowsCat(
            SQZGRequestInSafeParms::Fields(),
            SQZGRows(SQZGField("ConfirmationsListFilter", &S::ConfirmationsListFilter, "int")));
    }
    std::int32_t ConfirmationsListFilter = 0;
};

// "ConfirmReq": SafeName, RequestID, RequestConfirm, OperationReason.
struct SQZGRequestConfirmRejectParms
    : SQZGStruct<SQZGRequestConfirmRejectParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGRequestConfirmRejectParms)
    static constexpr auto Fields() {
        using S = SQZGRequestConfirmRejectParms;
        return SQZGRows(SQZGField("Confirm", &S::Confirm, "bool"),
                        SQZG_PAIR_ROW(S, SafeName, "SafeName"),
                        SQZGField("RequestID", &S::RequestID, "int64"),
                        SQZGField("OperationReason", &S::OperationReason, "I18NString"));
    }
    // The Safe name, then the reason at most 3699 UTF-16 units (QZSVL020E).
    int CheckValid() const;
    char const* RequestConfirmValue() const { return Confirm ? "Y" : "N"; }

    bool Confirm = false;  // false rejects
    SQZG_PAIR(Stringic, SafeName)
    std::int64_t RequestID = 0;
    CQZGI18NString OperationReason;  // UTF-8 from 6.00
};
