#pragma once
// The Safe service calls: list, create and change Safes, their folders,
// open, close, delete and compress them, read their details, log, owners,
// notes and requests, and change the user's own options in a Safe. Each is
// a row of one table run through the service call frame (VQSVCFrame.h):
// results 0, -1 (text in the connection's error text; the calls that need
// an answer return -1 without a text when a successful call brings none) or
// the code of a protocol exception raised while the request is built.
//
// Input records belong to the caller; each begins with its own size (a
// bundle copies that many bytes) and the texts, records and lists it points
// to must stay valid until a bundle holding the call has been executed.
// Narrow texts are NUL-terminated; null sends an empty value.

#include "MultiPlatClient/ServiceCallTypes.h"

#include <cstddef>
#include <cstdint>

class CQZGI18NString;

struct VqsvcSafeListInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pDepartment;
    std::int32_t bIncludeSubLocations;
    UITSOutput* pOutput;
};

// A Safe's properties as the create and change calls send them; the
// bracketed fields of the Safe details are kept for their order only.
struct VqsvcSafeDetailsInfo {
    CQZGI18NString const* pSafeDesc;
    std::int64_t SafeDelay;
    std::int64_t SafeLogRetPd;
    std::int64_t SafeKeyType;
    CQZGI18NString const* pSafeKeyFile;
    std::int16_t Flags;
    std::int64_t MaxSafeSize;
    std::int8_t FromHour;
    std::int8_t ToHour;
    std::int8_t DailyVersions;
    std::int8_t MonthlyVersions;
    std::int8_t YearlyVersions;
    std::int16_t WSSecurityLevel;           // signed: -1 travels as -1
    std::int32_t ReAuthenticateDuringOpen;  // not sent
    std::int64_t Options;                   // bits 16 to 31: the extended options
    std::uint16_t DefaultDisplayAccessFlagsMask;
    CQZGI18NString const* pQuotaOwner;  // not sent
    std::int64_t SafeObjectsRetPd;
    std::int64_t i64CurrSafeSize;     // not sent
    CQZGI18NString const* pSafePath;  // not sent
    std::int64_t ConfirmSupervisorsCount;
    CQZGI18NString const* pLocation;
    std::int64_t lRequestRetentionPeriod;
    std::int64_t MaxFileSize;
    CQZGI18NString const* pAllowedFileTypes;
    CQZGI18NString const* pCreatedBy;  // not sent
    std::int64_t CreationDate;         // not sent
    std::int32_t ConfirmedVersionsRetentionCount;
};

struct VqsvcSafeAddUpdateInfoNG {
    std::int64_t lSize;
    std::int16_t sMode;  // 3000 adds a Safe, any other value changes one
    char const* pszSafeName;
    std::int64_t lOptionsMask;                // bits 16 to 31: the extended-options mask
    VqsvcSafeDetailsInfo const* pProperties;  // required
    UITSOutput* pOutput;                      // may be null
};

struct VqsvcSafeFolderInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszFolder;
};
using VqsvcSafeAddDirInfoNG = VqsvcSafeFolderInfoNG;
using VqsvcSafeDelDirInfoNG = VqsvcSafeFolderInfoNG;

struct VqsvcSafeOneListInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    char const* pszSafeName;
};

struct VqsvcSafeNameInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
};
using VqsvcSafeResetFileFlagsInfoNG = VqsvcSafeNameInfoNG;
using VqsvcSafeClearHistoryInfoNG = VqsvcSafeNameInfoNG;
using VqsvcSafeCloseInfoNG = VqsvcSafeNameInfoNG;
using VqsvcSafeUnuseInfoNG = VqsvcSafeNameInfoNG;

struct VqsvcSafeDeleteInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
};

struct VQSVCSafeOpenInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    char const* pszSafeName;
    std::int64_t lRequestId;  // -1: none
    std::int32_t bAllowDelayedSafe;
    std::int32_t iConfirmationHandling;
    std::int32_t bCheckClearHistory;
    CQZGI18NString const* pOperationReason;
    std::int32_t iRequestAccessType;
    std::int64_t lRequestPeriodFrom;
    std::int64_t lRequestPeriodTo;
};

struct VqsvcSafeDetailsInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    char const* pszSafeName;
};

struct VqsvcSafeUpdateUserOptsInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    std::uint16_t usFlagsMask;
    std::int32_t bReadOnlyDefault;
};

struct VqsvcSafeLogInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    char const* pszSafeName;
    char const* pszLogDays;  // sent as it is
    std::int32_t bAlert;
};

struct VqsvcSafeOwnersInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    CQZGI18NString const* pSafePattern;
    CQZGI18NString const* pUserPattern;
    std::int32_t bIncludeGroupMembers;
};

struct VqsvcSafeAddUpdateOwnerInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    std::int16_t sMode;  // 3001 adds an owner, any other value changes one
    CQZGI18NString const* pUserName;
    std::int64_t lAuthsMask;
    std::int64_t lExpiryDate;  // seconds since 1970, 0: none
    std::int32_t bReadOnlyDefault;
    std::int64_t lActiveFrom;
    UITSOutput* pOutput;  // may be null
};

struct VqsvcSafeDeleteOwnerInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pUserName;
};

struct VqsvcSafeCompressInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    char const* pszSafeName;
};

struct VqsvcReqListInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    CQZGI18NString const* pSafePattern;
    CQZGI18NString const* pObjectsPattern;
    std::int32_t iMyOrIncoming;
    CQZGI18NString const* pRequestorName;
    std::int32_t iRequestStateMask;
    std::int32_t bOnlyRequestsUserShouldHandle;
    std::int32_t iShowInvalidRequests;
    std::int64_t lRequestId;
    std::int32_t iRequestObjectType;
};

struct VqsvcSafeAddNoteInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszNoteFirst;
    char const* pszNoteSecond;
};

struct VqsvcSafeGetNotesInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    char const* pszSafeName;
    std::int64_t lFromDate;  // its low 32 bits are sent
};

// Longest note (both parts together, without the line feed between them).
inline constexpr std::size_t VQSVC_NOTE_LIMIT = 998;

int VQSVCSafeList(VQSVCInfoSTC* info, VqsvcSafeListInfoNG* input);
int VQSVCSafeAddUpdate(VQSVCInfoSTC* info, VqsvcSafeAddUpdateInfoNG* input);
int VQSVCSafeAddDir(VQSVCInfoSTC* info, VqsvcSafeAddDirInfoNG* input);
int VQSVCSafeDelDir(VQSVCInfoSTC* info, VqsvcSafeDelDirInfoNG* input);
int VQSVCSafeOneList(VQSVCInfoSTC* info, VqsvcSafeOneListInfoNG* input);
int VQSVCSafeResetFileFlags(VQSVCInfoSTC* info, VqsvcSafeResetFileFlagsInfoNG* input);
int VQSVCSafeOpen(VQSVCInfoSTC* info, VQSVCSafeOpenInfoNG* input);
int VQSVCSafeClearHistory(VQSVCInfoSTC* info, VqsvcSafeClearHistoryInfoNG* input);
int VQSVCSafeClose(VQSVCInfoSTC* info, VqsvcSafeCloseInfoNG* input);
int VQSVCSafeDelete(VQSVCInfoSTC* info, VqsvcSafeDeleteInfoNG* input);
int VQSVCSafeUnuse(VQSVCInfoSTC* info, VqsvcSafeUnuseInfoNG* input);
int VQSVCSafeDetails(VQSVCInfoSTC* info, VqsvcSafeDetailsInfoNG* input);
int VQSVCSafeUpdateUserOpts(VQSVCInfoSTC* info, VqsvcSafeUpdateUserOptsInfoNG* input);
int VQSVCSafeLog(VQSVCInfoSTC* info, VqsvcSafeLogInfoNG* input);
// An empty answer hands over an empty list (no old results stay).
int VQSVCSafeOwners(VQSVCInfoSTC* info, VqsvcSafeOwnersInfoNG* input);
int VQSVCSafeAddUpdateOwner(VQSVCInfoSTC* info, VqsvcSafeAddUpdateOwnerInfoNG* input);
int VQSVCSafeDeleteOwner(VQSVCInfoSTC* info, VqsvcSafeDeleteOwnerInfoNG* input);
int VQSVCSafeCompress(VQSVCInfoSTC* info, VqsvcSafeCompressInfoNG* input);
int VQSVCReqList(VQSVCInfoSTC* info, VqsvcReqListInfoNG* input);
// "Message too long." (-1, nothing sent) for a note over VQSVC_NOTE_LIMIT.
int VQSVCSafeAddNote(VQSVCInfoSTC* info, VqsvcSafeAddNoteInfoNG* input);
int VQSVCSafeGetNotes(VQSVCInfoSTC* info, VqsvcSafeGetNotesInfoNG* input);
