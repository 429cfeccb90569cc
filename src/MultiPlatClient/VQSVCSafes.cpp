#include "MultiPlatClient/VQSVCSafes.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"

#include <cstring>
#include <string>

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr char kMessageTooLong[] = "Message too long.";
constexpr char kNoProperties[] = "The Safe's properties are missing.";

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kRequired = VQSVC_ROW_REQUIRED_ANSWER;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;
constexpr std::uint32_t kReplaced = VQSVC_ROW_ALWAYS_REPLACED;

bool HasProperties(VQSVCRequest& request, void const* record) {
    if (static_cast<VqsvcSafeAddUpdateInfoNG const*>(record)->pProperties != nullptr)
        return true;
    SetCommErrorText(request.Block(), "%s", kNoProperties);
    return false;
}

// The security level with the bits of 9 set, as a signed 16-bit value.
bool WriteSecurityLevel(VQSVCRequest& request, int keyword, void const* record) {
    auto const* safe = static_cast<VqsvcSafeAddUpdateInfoNG const*>(record)->pProperties;
    request.Parms().AddLongParm(keyword, static_cast<std::int16_t>(safe->WSSecurityLevel | 9));
    return true;
}

// Bits 16 to 31 of the options and of the options mask.
bool WriteExtendedOptions(VQSVCRequest& request, int keyword, void const* record) {
    auto const* safe = static_cast<VqsvcSafeAddUpdateInfoNG const*>(record)->pProperties;
    request.Parms().AddLongParm(keyword, (safe->Options >> 16) & 0xFFFF);
    return true;
}
bool WriteExtendedOptionsMask(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<VqsvcSafeAddUpdateInfoNG const*>(record);
    request.Parms().AddLongParm(keyword, (input->lOptionsMask >> 16) & 0xFFFF);
    return true;
}

// The request id of a Safe open: its value, none for -1; to a Vault older
// than 1.41 not at all for -1.
bool WriteRequestId(VQSVCRequest& request, int keyword, void const* record) {
    std::int64_t const id = static_cast<VQSVCSafeOpenInfoNG const*>(record)->lRequestId;
    if (id != -1 || BinVersionIsLess(request.Version(), &VERSION_4_1) == 0)
        request.Parms().AddOptionalLongParm(keyword, id, id != -1);
    return true;
}

// The note's two parts as one text, a line feed between them.
bool CheckNoteLength(VQSVCRequest& request, void const* record) {
    auto const* input = static_cast<VqsvcSafeAddNoteInfoNG const*>(record);
    std::size_t const first = input->pszNoteFirst != nullptr ? std::strlen(input->pszNoteFirst) : 0;
    std::size_t const second =
        input->pszNoteSecond != nullptr ? std::strlen(input->pszNoteSecond) : 0;
    if (first + second <= VQSVC_NOTE_LIMIT)
        return true;
    SetCommErrorText(request.Block(), "%s", kMessageTooLong);
    return false;
}
bool WriteNote(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<VqsvcSafeAddNoteInfoNG const*>(record);
    std::string note = input->pszNoteFirst != nullptr ? input->pszNoteFirst : "";
    note += '\n';
    note += input->pszNoteSecond != nullptr ? input->pszNoteSecond : "";
    request.Text(keyword, note.c_str());
    return true;
}

// The low 32 bits of the notes' start date, signed.
bool WriteFromDate(VQSVCRequest& request, int keyword, void const* record) {
    std::int64_t const date = static_cast<VqsvcSafeGetNotesInfoNG const*>(record)->lFromDate;
    request.Number(keyword, static_cast<std::int32_t>(date & 0xFFFFFFFF));
    return true;
}

// The counters of the answer's first item, when the session asks for them.
int NotifyFirstItem(Comm_server_block* block, UITSOutput& answer, VQSVCRow const& /*row*/,
                    void const* /*record*/) {
    if (answer.pData != nullptr && IsCommBlockFlagSet(block) != 0)
        CallCountersCallback(block, answer.pData);
    return 0;
}

// The counters that follow the opened Safe's record.
int NotifyAfterSafe(Comm_server_block* block, UITSOutput& answer, VQSVCRow const& /*row*/,
                    void const* /*record*/) {
    VQSVCNotifyAfterFirstRecord(block, answer);
    return 0;
}

}  // namespace

// clang-format off
#define SAFE_PROPERTIES                                                                            \
    KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                               \
    KW_VIA(VQSVCKEYWORD_ID_DESCRIPTION, I18N, pProperties, pSafeDesc),                             \
    KW_VIA(VQSVCKEYWORD_ID_DELAY, Long, pProperties, SafeDelay),                                   \
    KW_VIA(VQSVCKEYWORD_ID_RETPD, Long, pProperties, SafeLogRetPd),                                \
    KW_VIA(VQSVCKEYWORD_ID_KEYTYPE, Long, pProperties, SafeKeyType),                               \
    KW_VIA(VQSVCKEYWORD_ID_KEYFILENAME, I18N, pProperties, pSafeKeyFile),                          \
    KW_VIA(VQSVCKEYWORD_ID_FLAGS, Long, pProperties, Flags),                                       \
    KW_VIA(VQSVCKEYWORD_ID_DAILYVERSIONS, Long, pProperties, DailyVersions),                       \
    KW_VIA(VQSVCKEYWORD_ID_MONTHLYVERSIONS, Long, pProperties, MonthlyVersions),                   \
    KW_VIA(VQSVCKEYWORD_ID_YEARLYVERSIONS, Long, pProperties, YearlyVersions),                     \
    KW_VIA(VQSVCKEYWORD_ID_SIZE, Long, pProperties, MaxSafeSize),                                  \
    KW_VIA(VQSVCKEYWORD_ID_FROMHOUR, Long, pProperties, FromHour),                                 \
    KW_VIA(VQSVCKEYWORD_ID_TOHOUR, Long, pProperties, ToHour),                                     \
    KW(VQSVCKEYWORD_ID_SECLEVEL, Own, &WriteSecurityLevel),                                        \
    KW_VIA(VQSVCKEYWORD_ID_FLAGSMASK, Long, pProperties, DefaultDisplayAccessFlagsMask),           \
    KW_VIA(VQSVCKEYWORD_ID_VIRUSFREE, Masked, pProperties, Options, 0x1002),                       \
    KW_VIA(VQSVCKEYWORD_ID_COMPRESSFILES, Bit, pProperties, Options, 0x4),                         \
    KW(VQSVCKEYWORD_ID_EMAILKEYS, Constant, "N"),                                                  \
    KW_VIA(VQSVCKEYWORD_ID_FORCEFILECATEGORIES, Bit, pProperties, Options, 0x10),                  \
    KW_VIA(VQSVCKEYWORD_ID_READONLYDEFAULT, Bit, pProperties, Options, 0x20),                      \
    KW_VIA(VQSVCKEYWORD_ID_OBJECTSRETPD, Long, pProperties, SafeObjectsRetPd),                     \
    KW_VIA(VQSVCKEYWORD_ID_SAFESHAREOPTIONS, Masked, pProperties, Options, 0x3C0),                 \
    KW_VIA(VQSVCKEYWORD_ID_CONFIRMSUPERVISORSCOUNT, Long, pProperties, ConfirmSupervisorsCount),   \
    KW_VIA(VQSVCKEYWORD_ID_DEPARTMENT, I18N, pProperties, pLocation),                              \
    KW_VIA(VQSVCKEYWORD_ID_DIRECTACCESSTYPE, Masked, pProperties, Options, 0x400),                 \
    KW_VIA(VQSVCKEYWORD_ID_REQUESTRETPERIOD, Long, pProperties, lRequestRetentionPeriod),          \
    KW_VIA(VQSVCKEYWORD_ID_REQUIRE_REASON_ON_GETFILE, Bit, pProperties, Options, 0x2000),          \
    KW_VIA(VQSVCKEYWORD_ID_REQUIRE_CONTENT_VALIDATION, Bit, pProperties, Options, 0x4000),         \
    KW_VIA(VQSVCKEYWORD_ID_LOCK_PASSWORD_OBJECTS, Bit, pProperties, Options, 0x8000),              \
    KW_VIA(VQSVCKEYWORD_ID_SAFEOPTIONS, Masked, pProperties, Options, 0x809),                      \
    KW(VQSVCKEYWORD_ID_EXTENDEDOPTIONS, Own, &WriteExtendedOptions),                               \
    KW(VQSVCKEYWORD_ID_EXTENDEDOPTIONSMASK, Own, &WriteExtendedOptionsMask),                       \
    KW_VIA(VQSVCKEYWORD_ID_SAFE_MAX_FILE_SIZE_LIMITATION, Long, pProperties, MaxFileSize),         \
    KW_VIA(VQSVCKEYWORD_ID_SAFE_FILE_TYPES_LIMITATION, I18N, pProperties, pAllowedFileTypes),      \
    KW_VIA(VQSVCKEYWORD_ID_CONFIRMEDVERSIONSRETENTIONCOUNT,                                        \
       Long, pProperties, ConfirmedVersionsRetentionCount),                                        \
    KW_OUTPUT(pOutput)

#define SAFE_OWNER                                                                                 \
    KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                                 \
    KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                                 \
    KW(VQSVCKEYWORD_ID_AUTHSMASK, Long, lAuthsMask),                                               \
    KW(VQSVCKEYWORD_ID_EXPDT, Date, lExpiryDate),                                                  \
    KW(VQSVCKEYWORD_ID_READONLYDEFAULT, Bool, bReadOnlyDefault),                                   \
    KW(VQSVCKEYWORD_ID_ACTIVE_FROM, Long, lActiveFrom),                                            \
    KW_OUTPUT(pOutput)

#define SAFE_SERVICES(X)                                                                           \
    X(SafeList, Run, SafeList, VqsvcSafeListInfoNG,                                                \
      (.szService = "SafesList", .lServiceId = 15, .eHandover = List,                              \
       .pfnCount = &VQSVCCountByType<1>, .uiFlags = kCode),                                        \
      KW(VQSVCKEYWORD_ID_DEPARTMENT, I18N, pDepartment),                                           \
      KW(VQSVCKEYWORD_ID_INCLUDESUBLOCATION, Bool, bIncludeSubLocations),                          \
      KW_OUTPUT(pOutput))                                                                          \
    X(SafeAdd, Own, SafeAddUpdate, VqsvcSafeAddUpdateInfoNG,                                       \
      (.szService = "AddSafe", .lServiceId = 6, .eHandover = OptionalList, .uiFlags = kCode,       \
       .pfnCheck = &HasProperties), SAFE_PROPERTIES)                                               \
    X(SafeUpdate, Own, SafeAddUpdate, VqsvcSafeAddUpdateInfoNG,                                    \
      (.szService = "UpdSafe", .lServiceId = 8, .eHandover = OptionalList, .uiFlags = kCode,       \
       .pfnCheck = &HasProperties), SAFE_PROPERTIES)                                               \
    X(SafeAddDir, Run, SafeAddDir, VqsvcSafeAddDirInfoNG,                                          \
      (.szService = "AddDir", .lServiceId = 25, .uiFlags = kCode),                                 \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FOLDERNAME, Path, pszFolder))                                             \
    X(SafeDelDir, Run, SafeDelDir, VqsvcSafeDelDirInfoNG,                                          \
      (.szService = "DelDir", .lServiceId = 26, .uiFlags = kCode),                                 \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FOLDERNAME, Path, pszFolder))                                             \
    X(SafeOneList, Run, SafeOneList, VqsvcSafeOneListInfoNG,                                       \
      (.szService = "OneSafeListServ", .lServiceId = 72, .eHandover = List,                        \
       .uiFlags = kCode | kRequired),                                                              \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_LISTSAFES, Constant, "N"),                                                \
      KW_OUTPUT(pOutput))                                                                          \
    X(SafeResetFileFlags, Run, SafeResetFileFlags, VqsvcSafeResetFileFlagsInfoNG,                  \
      (.szService = "ResetFileFlags", .lServiceId = 42, .uiFlags = kCode,                          \
       .pfnAfter = &NotifyFirstItem),                                                              \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FLAGS, Constant, ""))                                                     \
    X(SafeOpen, Run, SafeOpen, VQSVCSafeOpenInfoNG,                                                \
      (.szService = "OpenSafe", .lServiceId = 10, .eHandover = List, .uiFlags = kRequired,         \
       .pfnAfter = &NotifyAfterSafe),                                                              \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_REQUESTID, Own, &WriteRequestId),                                         \
      KW_FROM(VERSION_4_1, KW(VQSVCKEYWORD_ID_ALLOWDELAYEDSAFE, Bool, bAllowDelayedSafe)),         \
      KW_FROM(VERSION_4_1,                                                                         \
         KW(VQSVCKEYWORD_ID_CONFIRMATION_HANDLING, Long, iConfirmationHandling)),                  \
      KW_FROM(VERSION_4_1, KW(VQSVCKEYWORD_ID_CHECKSAFECLEARHIST, Bool, bCheckClearHistory)),      \
      KW_FROM(VERSION_4_1, KW(VQSVCKEYWORD_ID_OPERATION_REASON, I18N6, pOperationReason)),         \
      KW_FROM(VERSION_4_1, KW(VQSVCKEYWORD_ID_REQUESTACCESSTYPE, Long, iRequestAccessType)),       \
      KW_FROM(VERSION_4_1, KW(VQSVCKEYWORD_ID_REQUESTPERIODFROM, Long, lRequestPeriodFrom)),       \
      KW_FROM(VERSION_4_1, KW(VQSVCKEYWORD_ID_REQUESTPERIODTO, Long, lRequestPeriodTo)),           \
      KW_OUTPUT(pOutput))                                                                          \
    X(SafeClearHistory, Run, SafeClearHistory, VqsvcSafeClearHistoryInfoNG,                        \
      (.szService = "DelSafeHistory", .lServiceId = 27, .uiFlags = kCode),                         \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName))                                             \
    X(SafeClose, Run, SafeClose, VqsvcSafeCloseInfoNG,                                             \
      (.szService = "CloseSafe", .lServiceId = 11, .uiFlags = kCode),                              \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName))                                             \
    X(SafeDelete, Run, SafeDelete, VqsvcSafeDeleteInfoNG,                                          \
      (.szService = "DelSafe", .lServiceId = 7, .uiFlags = kCode),                                 \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName))                                               \
    X(SafeUnuse, Run, SafeUnuse, VqsvcSafeUnuseInfoNG,                                             \
      (.szService = "UnuseServ", .lServiceId = 66, .uiFlags = kLegacy),                            \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName))                                             \
    X(SafeDetails, Run, SafeDetails, VqsvcSafeDetailsInfoNG,                                       \
      (.szService = "SafeDetails", .lServiceId = 30, .eHandover = OptionalList,                    \
       .uiFlags = kCode | kRequired),                                                              \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(SafeUpdateUserOpts, Run, SafeUpdateUserOpts, VqsvcSafeUpdateUserOptsInfoNG,                  \
      (.szService = "UpdUserSafeOptsServ", .lServiceId = 68, .uiFlags = kCode,                     \
       .pfnAfter = &NotifyFirstItem),                                                              \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FLAGSMASK, Long, usFlagsMask),                                            \
      KW(VQSVCKEYWORD_ID_READONLYDEFAULT, Bool, bReadOnlyDefault))                                 \
    X(SafeLog, Run, SafeLog, VqsvcSafeLogInfoNG,                                                   \
      (.szService = "SafeLog", .lServiceId = 34, .eHandover = List, .uiFlags = kRequired),         \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_LOGDAYS, Text, pszLogDays),                                               \
      KW(VQSVCKEYWORD_ID_LOGALERT, Bool, bAlert),                                                  \
      KW_OUTPUT(pOutput))                                                                          \
    X(SafeOwners, Run, SafeOwners, VqsvcSafeOwnersInfoNG,                                          \
      (.szService = "OwnersList", .lServiceId = 16, .eHandover = List,                             \
       .pfnCount = &VQSVCCountByType<2>, .uiFlags = kCode),                                        \
      KW(VQSVCKEYWORD_ID_SAFEPATTERN, I18N, pSafePattern),                                         \
      KW(VQSVCKEYWORD_ID_USERPATTERN, I18N, pUserPattern),                                         \
      KW(VQSVCKEYWORD_ID_INCLUDEGROUPMEMBERS, Bool, bIncludeGroupMembers),                         \
      KW_OUTPUT(pOutput))                                                                          \
    X(SafeAddOwner, Own, SafeAddUpdateOwner, VqsvcSafeAddUpdateOwnerInfoNG,                        \
      (.szService = "AddOwner", .lServiceId = 12, .eHandover = OptionalList,                       \
       .pfnCount = &VQSVCCountByType<2>, .uiFlags = kCode | kReplaced), SAFE_OWNER)                \
    X(SafeUpdateOwner, Own, SafeAddUpdateOwner, VqsvcSafeAddUpdateOwnerInfoNG,                     \
      (.szService = "UpdOwner", .lServiceId = 14, .eHandover = OptionalList,                       \
       .pfnCount = &VQSVCCountByType<2>, .uiFlags = kCode | kReplaced), SAFE_OWNER)                \
    X(SafeDeleteOwner, Run, SafeDeleteOwner, VqsvcSafeDeleteOwnerInfoNG,                           \
      (.szService = "DelOwner", .lServiceId = 13, .uiFlags = kCode),                               \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName))                                               \
    X(SafeCompress, Run, SafeCompress, VqsvcSafeCompressInfoNG,                                    \
      (.szService = "CompressSafeServ", .lServiceId = 85, .eHandover = List, .uiFlags = kLegacy),  \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(ReqList, Run, ReqList, VqsvcReqListInfoNG,                                                   \
      (.szService = "ReqList", .lServiceId = 48, .eHandover = List, .uiFlags = kCode),             \
      KW(VQSVCKEYWORD_ID_SAFEPATTERN, I18N, pSafePattern),                                         \
      KW(VQSVCKEYWORD_ID_OBJECTSPATTERN, I18N, pObjectsPattern),                                   \
      KW(VQSVCKEYWORD_ID_REQUESTMYORINCOMING, Long, iMyOrIncoming),                                \
      KW(VQSVCKEYWORD_ID_REQUESTORNAME, I18N, pRequestorName),                                     \
      KW(VQSVCKEYWORD_ID_REQUESTSTATEMASK, Long, iRequestStateMask),                               \
      KW(VQSVCKEYWORD_ID_SHOW_ONLY_REQUESTS_USER_SHOULD_HANDLE,                                    \
         Bool, bOnlyRequestsUserShouldHandle),                                                     \
      KW(VQSVCKEYWORD_ID_SHOW_INVALID_REQUESTS, Long, iShowInvalidRequests),                       \
      KW(VQSVCKEYWORD_ID_REQUESTID, Long, lRequestId),                                             \
      KW(VQSVCKEYWORD_ID_REQ_OBJECT_TYPE, Long, iRequestObjectType),                               \
      KW_OUTPUT(pOutput))                                                                          \
    X(SafeAddNote, Run, SafeAddNote, VqsvcSafeAddNoteInfoNG,                                       \
      (.szService = "AddNoteServ", .lServiceId = 103, .uiFlags = kLegacy,                          \
       .pfnCheck = &CheckNoteLength),                                                              \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_NOTETEXT, Own, &WriteNote))                                               \
    X(SafeGetNotes, Run, SafeGetNotes, VqsvcSafeGetNotesInfoNG,                                    \
      (.szService = "GetNotesServ", .lServiceId = 104, .eHandover = List, .uiFlags = kLegacy),     \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FROMDATE, Own, &WriteFromDate),                                           \
      KW_OUTPUT(pOutput))
// clang-format on

VQSVC_TABLE_ROWS(SAFE_SERVICES)
VQSVC_TABLE_FUNCTIONS(SAFE_SERVICES)

std::span<VQSVCRow const> VQSVCSafeRows() {
    return kRows;
}

int VQSVCSafeAddUpdate(VQSVCInfoSTC* info, VqsvcSafeAddUpdateInfoNG* input) {
    return VQSVCRun(info, kRows[input->sMode == 3000 ? kSafeAdd : kSafeUpdate], input);
}

int VQSVCSafeAddUpdateOwner(VQSVCInfoSTC* info, VqsvcSafeAddUpdateOwnerInfoNG* input) {
    return VQSVCRun(info, kRows[input->sMode == 3001 ? kSafeAddOwner : kSafeUpdateOwner], input);
}
