#pragma once
// The structures of bundles and of their outcome: the input of BundleStart,
// the result of a bundle's execution with one error entry per call
// (SQZGError), and the SMB lock record (SQZGSMBLockInfo), which no component
// builds but which is held, copied, compared and dumped like any structure.
// The bundle information that every Vault-service input embeds is
// SQZGBundleParms (SQZGBase/SQZGBundleParms.h).
//
// SQZGBundleStartParms is an input structure (holder, one cache entry,
// CheckValid 0, no dump, no bundle information of its own); the others are
// details and results (dumps, no holder). SQZGError has no default sort
// field: a sorted dump of a bundle result with two or more entries throws
// kSQZGNoSortField. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGBundleStartParms : SQZGStruct<SQZGBundleStartParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGBundleStartParms)
    // Bit 0 of BundleStartOptions: the Vault is told that the bundle starts.
    static constexpr std::int64_t kTellVault = 1;
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("BundleStartOptions", &SQZGBundleStartParms::BundleStartOptions, "int64"));
    }
    std::int64_t BundleStartOptions = 0;  // sent under "BundleStartOptions"
};

// The outcome of one call of a bundle: Rc 0 and an empty Msg for a call that
// succeeded, else the numeric message code and the call's error text.
struct SQZGError : SQZGStruct<SQZGError, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGError)
    static constexpr char kDumpName[] = "Error";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Rc", &SQZGError::Rc, "long"),
                        SQZGField("Msg", &SQZGError::Msg, "String"));
    }
    std::int64_t Rc = 0;
    MuscleString Msg;  // compared exactly
};

struct SQZGBundleResult : SQZGStruct<SQZGBundleResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGBundleResult)
    static constexpr char kDumpName[] = "BundleResult";
    static constexpr auto Fields() {
        using S = SQZGBundleResult;
        return SQZGRows(SQZGField("VQSVCsNumber", &S::VQSVCsNumber, "long"),
                        SQZGField("VQSVCsSuccessfullyProcessedNumber",
                                  &S::VQSVCsSuccessfullyProcessedNumber, "long"),
                        SQZGField("VQSVCResultss", &S::VQSVCResults, ""));
    }
    std::int64_t VQSVCsNumber = 0;
    std::int64_t VQSVCsSuccessfullyProcessedNumber = 0;
    SQZGList<SQZGError> VQSVCResults;  // one entry per call, in bundle order
};

struct SQZGSMBLockInfo : SQZGStruct<SQZGSMBLockInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSMBLockInfo)
    static constexpr char kDumpName[] = "SMBLockInfo";
    static constexpr auto Fields() {
        using S = SQZGSMBLockInfo;
        return SQZGRows(SQZGField("szLockedBy", &S::szLockedBy, "UserName"),
                        SQZGField("iSmbLockOptions", &S::iSmbLockOptions, "unsigned int"));
    }
    Stringic szLockedBy;  // compared ignoring case
    std::uint32_t iSmbLockOptions = 0;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGBundleStartParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGError, SQZGResultKind>;
extern template class SQZGStruct<SQZGBundleResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGSMBLockInfo, SQZGResultKind>;
