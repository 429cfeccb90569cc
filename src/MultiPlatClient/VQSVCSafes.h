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
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstddef>
#include <cstdint>

class CQZGI18NString;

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

// clang-format off
#define SAFE_INPUTS(R, F)                                                                          \
    R(VqsvcSafeListInfoNG,                                                                         \
      F(CQZGI18NString const*, pDepartment)                                                        \
      F(std::int32_t, bIncludeSubLocations)                                                        \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcSafeAddUpdateInfoNG,                                                                    \
      F(std::int16_t, sMode) /* 3000 adds a Safe, any other value changes one */                   \
      F(char const*, pszSafeName)                                                                  \
      F(std::int64_t, lOptionsMask) /* bits 16 to 31: the extended-options mask */                 \
      F(VqsvcSafeDetailsInfo const*, pProperties) /* required */                                   \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcSafeFolderInfoNG,                                                                       \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder))                                                                   \
    R(VqsvcSafeOneListInfoNG,                                                                      \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszSafeName))                                                                 \
    R(VqsvcSafeNameInfoNG,                                                                         \
      F(char const*, pszSafeName))                                                                 \
    R(VqsvcSafeDeleteInfoNG,                                                                       \
      F(CQZGI18NString const*, pSafeName))                                                         \
    R(VQSVCSafeOpenInfoNG,                                                                         \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszSafeName)                                                                  \
      F(std::int64_t, lRequestId) /* -1: none */                                                   \
      F(std::int32_t, bAllowDelayedSafe)                                                           \
      F(std::int32_t, iConfirmationHandling)                                                       \
      F(std::int32_t, bCheckClearHistory)                                                          \
      F(CQZGI18NString const*, pOperationReason)                                                   \
      F(std::int32_t, iRequestAccessType)                                                          \
      F(std::int64_t, lRequestPeriodFrom)                                                          \
      F(std::int64_t, lRequestPeriodTo))                                                           \
    R(VqsvcSafeDetailsInfoNG,                                                                      \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(char const*, pszSafeName))                                                                 \
    R(VqsvcSafeUpdateUserOptsInfoNG,                                                               \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::uint16_t, usFlagsMask)                                                                \
      F(std::int32_t, bReadOnlyDefault))                                                           \
    R(VqsvcSafeLogInfoNG,                                                                          \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszLogDays) /* sent as it is */                                               \
      F(std::int32_t, bAlert))                                                                     \
    R(VqsvcSafeOwnersInfoNG,                                                                       \
      F(UITSOutput*, pOutput)                                                                      \
      F(CQZGI18NString const*, pSafePattern)                                                       \
      F(CQZGI18NString const*, pUserPattern)                                                       \
      F(std::int32_t, bIncludeGroupMembers))                                                       \
    R(VqsvcSafeAddUpdateOwnerInfoNG,                                                               \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::int16_t, sMode) /* 3001 adds an owner, any other value changes one */                 \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(std::int64_t, lAuthsMask)                                                                  \
      F(std::int64_t, lExpiryDate) /* seconds since 1970, 0: none */                               \
      F(std::int32_t, bReadOnlyDefault)                                                            \
      F(std::int64_t, lActiveFrom)                                                                 \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcSafeDeleteOwnerInfoNG,                                                                  \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pUserName))                                                         \
    R(VqsvcSafeCompressInfoNG,                                                                     \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszSafeName))                                                                 \
    R(VqsvcReqListInfoNG,                                                                          \
      F(UITSOutput*, pOutput)                                                                      \
      F(CQZGI18NString const*, pSafePattern)                                                       \
      F(CQZGI18NString const*, pObjectsPattern)                                                    \
      F(std::int32_t, iMyOrIncoming)                                                               \
      F(CQZGI18NString const*, pRequestorName)                                                     \
      F(std::int32_t, iRequestStateMask)                                                           \
      F(std::int32_t, bOnlyRequestsUserShouldHandle)                                               \
      F(std::int32_t, iShowInvalidRequests)                                                        \
      F(std::int64_t, lRequestId)                                                                  \
      F(std::int32_t, iRequestObjectType))                                                         \
    R(VqsvcSafeAddNoteInfoNG,                                                                      \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszNoteFirst)                                                                 \
      F(char const*, pszNoteSecond))                                                               \
    R(VqsvcSafeGetNotesInfoNG,                                                                     \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszSafeName)                                                                  \
      F(std::int64_t, lFromDate)) /* its low 32 bits are sent */
// clang-format on
VQSVC_INPUT_RECORDS(SAFE_INPUTS)
using VqsvcSafeAddDirInfoNG = VqsvcSafeFolderInfoNG;
using VqsvcSafeDelDirInfoNG = VqsvcSafeFolderInfoNG;
using VqsvcSafeResetFileFlagsInfoNG = VqsvcSafeNameInfoNG;
using VqsvcSafeClearHistoryInfoNG = VqsvcSafeNameInfoNG;
using VqsvcSafeCloseInfoNG = VqsvcSafeNameInfoNG;
using VqsvcSafeUnuseInfoNG = VqsvcSafeNameInfoNG;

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
