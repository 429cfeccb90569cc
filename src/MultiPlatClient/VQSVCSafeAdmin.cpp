#include "MultiPlatClient/VQSVCSafeAdmin.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "OwbglblWire/CompressedFiles.h"

#include <cstdio>
#include <string>

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr char kCannotOpenFile[] = "Morvane cannot open file %.256s to write to the Workspace";
// The longest target path of a backup get.
constexpr std::size_t kMaxBackupTargetPath = 260;

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kRequired = VQSVC_ROW_REQUIRED_ANSWER;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

// The item size the category lists carry.
int CategoryItems(Comm_server_block* /*block*/, UITSOutput& answer, VQSVCRow const& /*row*/,
                  void const* /*record*/) {
    answer.lItemSize = VQSVC_FILE_CATEGORY_ITEM_SIZE;
    return 0;
}
int BackupFileItems(Comm_server_block* /*block*/, UITSOutput& answer, VQSVCRow const& /*row*/,
                    void const* /*record*/) {
    answer.lItemSize = VQSVC_BACKUP_FILE_ITEM_SIZE;
    return 0;
}

// The folder as the backup calls send it: followed by one backslash when
// it is not empty.
template <class TRecord>
bool WriteBackupFolder(VQSVCRequest& request, int keyword, void const* record) {
    char const* folder = static_cast<TRecord const*>(record)->pszFolder;
    std::string text = folder != nullptr ? folder : "";
    if (!text.empty())
        text += '\\';
    request.Parms().AddStdStringParm(keyword, text);
    return true;
}

// The session's records per send with the records per chunk of a fetch
// (second count) or of a store (fourth count).
template <int TChunk>
bool WriteRecordsPerSend(VQSVCRequest& request, int keyword, void const* /*record*/) {
    Comm_server_block const* b = request.Block();
    request.Parms().AddVersionParm(keyword, b->lTransferCounts[0], b->lTransferCounts[TChunk]);
    return true;
}

}  // namespace

// clang-format off
#define SAFE_SHARE                                                                                 \
    KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                                 \
    KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName)

#define SAFE_REQUEST                                                                               \
    KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                                 \
    KW(VQSVCKEYWORD_ID_REQUESTID, Long, lRequestId),                                               \
    KW_OUTPUT(pOutput)

#define SAFE_ADMIN_SERVICES(X)                                                                     \
    X(CategoriesList, Run, SafeFileCategoriesList, VqsvcSafeFileCategoriesListInfoNG,              \
      (.szService = "SafeFileCategoriesListServ", .lServiceId = 115, .eHandover = List,            \
       .pfnCount = &VQSVCCountByType<39>, .uiFlags = kCode, .pfnAfter = &CategoryItems),           \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FILECATEGORYPATTERN, I18N, pCategoryPattern),                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(AddCategory, Run, AddSafeFileCategory, VqsvcAddSafeFileCategoryInfoNG,                       \
      (.szService = "AddSafeFileCategoryServ", .lServiceId = 116, .eHandover = OptionalList,       \
       .pfnCount = &VQSVCCountByType<39>, .uiFlags = kCode, .pfnAfter = &CategoryItems),           \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FILECATEGORYNAME, I18N, pCategoryName),                                   \
      KW(VQSVCKEYWORD_ID_FILECATEGORYTYPE, Long, iCategoryType),                                   \
      KW(VQSVCKEYWORD_ID_FILECATEGORYREQUIRED, Bool, bRequired),                                   \
      KW(VQSVCKEYWORD_ID_FILECATEGORYVALIDVALUES, I18N, pValidValues),                             \
      KW(VQSVCKEYWORD_ID_FILECATEGORYDEFAULTVALUE, I18N, pDefaultValue),                           \
      KW(VQSVCKEYWORD_ID_SAFEISOPEN, Bool, bSafeIsOpen),                                           \
      KW_OUTPUT(pOutput))                                                                          \
    X(UpdateCategory, Run, UpdateSafeFileCategory, VqsvcUpdateSafeFileCategoryInfoNG,              \
      (.szService = "UpdateSafeFileCategoryServ", .lServiceId = 117, .eHandover = OptionalList,    \
       .pfnCount = &VQSVCCountByType<39>, .uiFlags = kCode, .pfnAfter = &CategoryItems),           \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FILECATEGORYID, NonZero, lCategoryId),                                    \
      KW(VQSVCKEYWORD_ID_FILECATEGORYNAME, I18N, pCategoryName),                                   \
      KW(VQSVCKEYWORD_ID_FILECATEGORYREQUIRED, Bool, bRequired),                                   \
      KW(VQSVCKEYWORD_ID_FILECATEGORYVALIDVALUES, I18N, pValidValues),                             \
      KW(VQSVCKEYWORD_ID_FILECATEGORYDEFAULTVALUE, I18N, pDefaultValue),                           \
      KW(VQSVCKEYWORD_ID_SAFEISOPEN, Bool, bSafeIsOpen),                                           \
      KW_OUTPUT(pOutput))                                                                          \
    X(DeleteCategory, Run, DeleteSafeFileCategory, VqsvcDeleteSafeFileCategoryInfoNG,              \
      (.szService = "DeleteSafeFileCategoryServ", .lServiceId = 118, .uiFlags = kCode),            \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FILECATEGORYID, Long, lCategoryId))                                       \
    X(EnableCategories, Run, EnableVaultFileCategories, VqsvcEnableVaultFileCategoriesInfoNG,      \
      (.szService = "EnableVaultFileCategoriesServ", .lServiceId = 115, .uiFlags = kLegacy),       \
      KW(VQSVCKEYWORD_ID_ENABLEVAULTFILECATEGORIES, Bool, bEnable))                                \
    X(CategoriesStatus, Run, SafeFileCategoriesStatus, VqsvcSafeFileCategoriesStatusInfoNG,        \
      (.szService = "SafeFileCategoriesStatusServ", .lServiceId = 123, .eHandover = List,          \
       .uiFlags = kLegacy | kRequired),                                                            \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(TakeQuotaOwnership, Run, SafeTakeQuotaOwnership, VqsvcSafeTakeQuotaOwnershipInfoNG,          \
      (.szService = "TakeQuotaOwnershipServ", .lServiceId = 47, .uiFlags = kLegacy),               \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName))                                               \
    X(AddShare, Run, SafeAddShare, VqsvcSafeAddShareInfoNG,                                        \
      (.szService = "AddSafeShareServ", .lServiceId = 137, .uiFlags = kCode), SAFE_SHARE)          \
    X(DelShare, Run, SafeDelShare, VqsvcSafeDelShareInfoNG,                                        \
      (.szService = "DelSafeShareServ", .lServiceId = 138, .uiFlags = kCode), SAFE_SHARE)          \
    X(PostRestore, Run, SafePostRestore, VqsvcSafePostRestoreInfoNG,                               \
      (.szService = "SyncSafeServ", .lServiceId = 141, .eHandover = List, .uiFlags = kCode),       \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_TARGET_SAFENAME, Text, pszTargetSafeName),                                \
      KW_OUTPUT(pOutput))                                                                          \
    X(BackupFilesList, Run, SafeBackupFilesList, VqsvcSafeBackupFilesListInfoNG,                   \
      (.szService = "BackupFilesListServ", .lServiceId = 169, .eHandover = List,                   \
       .pfnCount = &VQSVCCountByType<47>, .uiFlags = kCode, .pfnAfter = &BackupFileItems),         \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FROMDATE, Long, lFromDate),                                               \
      KW_OUTPUT(pOutput))                                                                          \
    X(BackupGet, Own, SafeBackupGet, VqsvcSafeBackupGetInfoNG,                                     \
      (.szService = "BackupGetFileServ", .lServiceId = 170, .uiFlags = kCode),                     \
      KW(VQSVCKEYWORD_ID_OBJECTTYPE, Long, iObjectType),                                           \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FOLDERNAME, Own, &WriteBackupFolder<VqsvcSafeBackupGetInfoNG>),           \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFileName),                                             \
      KW(VQSVCKEYWORD_ID_BACKUPPOOLNAME, Text, pszBackupPoolName),                                 \
      KW(VQSVCKEYWORD_ID_KEEP_DUMP_FILE, Bool, bKeepDumpFile),                                     \
      KW(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, Own, &WriteRecordsPerSend<1>))                         \
    X(RestorePut, Own, SafeRestorePut, VqsvcSafeRestorePutInfoNG,                                  \
      (.szService = "RestorePutFileServ", .lServiceId = 171, .uiFlags = kCode),                    \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FOLDERNAME, Own, &WriteBackupFolder<VqsvcSafeRestorePutInfoNG>),          \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFileName),                                             \
      KW(VQSVCKEYWORD_ID_OBJECTTYPE, Long, sObjectType),                                           \
      KW(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, Own, &WriteRecordsPerSend<3>))                         \
    X(Rename, Run, SafeRename, VqsvcSafeRenameInfoNG,                                              \
      (.szService = "RenameSafeServ", .lServiceId = 190, .eHandover = OptionalList,                \
       .uiFlags = kCode),                                                                          \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_NEW_SAFENAME, Text, pszNewSafeName),                                      \
      KW_OUTPUT(pOutput))                                                                          \
    X(ConfirmationStatusList, Run, ConfirmationStatusList, VqsvcConfirmationStatusListInfoNG,      \
      (.szService = "ConfirmationStatusListServ", .lServiceId = 216, .eHandover = OptionalList,    \
       .uiFlags = kCode),                                                                          \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_REQUESTID, Long, lRequestId),                                             \
      KW(VQSVCKEYWORD_ID_CONFIRMATIONS_LIST_FILTER, Long, iListFilter),                            \
      KW_OUTPUT(pOutput))                                                                          \
    X(ReqDelete, Run, ReqDelete, VqsvcReqDeleteInfoNG,                                             \
      (.szService = "DelReq", .lServiceId = 49, .eHandover = OptionalList, .uiFlags = kCode),      \
      SAFE_REQUEST)                                                                                \
    X(ReqHide, Run, ReqHide, VqsvcReqHideInfoNG,                                                   \
      (.szService = "HideReqServ", .lServiceId = 219, .eHandover = OptionalList, .uiFlags = kCode), \
      SAFE_REQUEST)                                                                                \
    X(ReqConfirmReject, Run, ReqConfirmReject, VQSVCSafeReqConfirmRejectInfoNG,                    \
      (.szService = "ConfirmReq", .lServiceId = 50, .eHandover = OptionalList),                    \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_REQUESTID, Long, lRequestId),                                             \
      KW(VQSVCKEYWORD_ID_REQUESTCONFIRM, Bool, bConfirm),                                          \
      KW(VQSVCKEYWORD_ID_OPERATION_REASON, I18N6, pOperationReason),                               \
      KW_OUTPUT(pOutput))                                                                          \
    X(EventAdd, Run, SafeEventAdd, VqsvcSafeEventAddInfoNG,                                        \
      (.szService = "SafeEventAddServ", .lServiceId = 220, .eHandover = List),                     \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_SOURCEID, Long, iSourceId),                                               \
      KW(VQSVCKEYWORD_ID_EVENTTYPEID, Long, iEventTypeId),                                         \
      KW(VQSVCKEYWORD_ID_EVENTDATA, I18N6, pEventData),                                            \
      KW(VQSVCKEYWORD_ID_EVENT_VERSION, Long, iEventVersion),                                      \
      KW(VQSVCKEYWORD_ID_EVENT_OPTIONS, Long, iEventOptions),                                      \
      KW_OUTPUT(pOutput))                                                                          \
    X(EventsList, Run, SafesEventsList, VqsvcSafesEventsListInfoNG,                                \
      (.szService = "SafesEventsListServ", .lServiceId = 221, .eHandover = List,                   \
       .uiFlags = kLegacy),                                                                        \
      KW(VQSVCKEYWORD_ID_SAFESPATTERN, Text, pszSafesPattern),                                     \
      KW(VQSVCKEYWORD_ID_SOURCEID, Text, pszSourceId),                                             \
      KW(VQSVCKEYWORD_ID_FROMTIME, Long, lFromTime),                                               \
      KW(VQSVCKEYWORD_ID_EVENTDATASUBSTRING, Text, pszEventDataSubstring),                         \
      KW(VQSVCKEYWORD_ID_LAST_REQUIRED_EVENTS, Long, iLastRequiredEvents),                         \
      KW(VQSVCKEYWORD_ID_EVENT_TYPE_ID, Text, pszEventTypeId),                                     \
      KW(VQSVCKEYWORD_ID_CASE_SENSITIVE, Bool, bCaseSensitive),                                    \
      KW(VQSVCKEYWORD_ID_TOTIME, Long, lToTime),                                                   \
      KW(VQSVCKEYWORD_ID_FILTER_BY_CLIENT_ID, Text, pszClientIdFilter),                            \
      KW(VQSVCKEYWORD_ID_EVENT_MIN_VERSION, Long, iEventMinVersion),                               \
      KW(VQSVCKEYWORD_ID_EVENT_DATA_REGEXP, Text, pszEventDataRegExp),                             \
      KW(VQSVCKEYWORD_ID_FILTER_NEWER_THAN_EVENT_ID, Long, lNewerThanEventId),                     \
      KW(VQSVCKEYWORD_ID_EVENT_OPTIONS, Long, iEventOptions),                                      \
      KW(VQSVCKEYWORD_ID_EVENTS_QUERY_OPTIONS, Long, iEventsQueryOptions),                         \
      KW_OUTPUT(pOutput))                                                                          \
    X(WriteAuditLog, Own, WriteAuditLog, VqsvcWriteAuditLogInfoNG,                                 \
      (.szService = "WriteAuditLogServ", .lServiceId = 243, .uiFlags = kCode),                     \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_SAFE_LOG_MSG_CODE, NonNegative, iSafeLogMsgCode),                         \
      KW(VQSVCKEYWORD_ID_SAFE_LOG_MSG_DATA, I18N, pSafeLogMsgData),                                \
      KW(VQSVCKEYWORD_ID_USER_LOG_MSG_CODE, NonNegative, iUserLogMsgCode),                         \
      KW(VQSVCKEYWORD_ID_USER_LOG_MSG_DATA, I18N, pUserLogMsgData),                                \
      KW(VQSVCKEYWORD_ID_FILENAME, I18N, pFileName),                                               \
      KW(VQSVCKEYWORD_ID_LOG_EXTERNAL_OPERATION_TIME, NonNegative, lExternalOperationTime),        \
      KW(VQSVCKEYWORD_ID_OPTIONS, Long, iOptions),                                                 \
      KW(VQSVCKEYWORD_ID_SAFE_LOG_EXTERNALIDENTIFIER, I18N, pExternalIdentifier))                  \
    X(RunBLService, Run, RunBLService, VqsvcRunBLServiceInfoNG,                                    \
      (.szService = "RunBLServiceServ", .lServiceId = 236, .eHandover = OptionalList,              \
       .uiFlags = kCode),                                                                          \
      KW(VQSVCKEYWORD_ID_SERVICESENDER, I18N, pSender),                                            \
      KW(VQSVCKEYWORD_ID_SERVICEMETHOD, I18N, pMethod),                                            \
      KW(VQSVCKEYWORD_ID_SERVICEARGUMENTS, I18N, pArguments),                                      \
      KW_OUTPUT(pOutput))
// clang-format on

VQSVC_TABLE_ROWS(SAFE_ADMIN_SERVICES)
VQSVC_TABLE_FUNCTIONS(SAFE_ADMIN_SERVICES)

std::span<VQSVCRow const> VQSVCSafeAdminRows() {
    return kRows;
}

int VQSVCSafeBackupGet(VQSVCInfoSTC* info, VqsvcSafeBackupGetInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    FileReceiveParms* parms = input->pTransfer;
    parms->bResume = false;
    parms->bKeepResumeState = false;
    std::string const target = parms->TargetPath.GetUTF8();
    if (target.size() > kMaxBackupTargetPath) {
        SetCommErrorText(block, kCannotOpenFile, target.c_str());
        return 1;
    }
    parms->Name = parms->TargetPath;
    parms->pFile = I18NFileOpen(parms->TargetPath, "wb");
    if (parms->pFile == nullptr) {
        SetCommErrorText(block, kCannotOpenFile, target.c_str());
        return 1;
    }
    int const result = VQSVCRun(info, kRows[kBackupGet], input,
                                {.pfnComm = &ReceiveFileCommFunction,
                                 .pCommData = parms,
                                 .after = [parms](Comm_server_block* b, UITSOutput&) {
                                     return DecompressFetchedFile(b, parms) == 0 ? 0 : -1;
                                 }});
    std::fclose(parms->pFile);
    parms->pFile = nullptr;
    if (result == 0)
        return 0;
    if (I18NFileExists(parms->TargetPath))
        SecureRemoveFile(parms->TargetPath);
    return -1;
}

int VQSVCSafeRestorePut(VQSVCInfoSTC* info, VqsvcSafeRestorePutInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    FileSendParms* parms = input->pTransfer;
    parms->bResume = false;
    parms->bKeepResumeState = false;
    parms->pTrailer = nullptr;
    parms->pFile = I18NFileOpen(parms->SourcePath, "rb");
    if (parms->pFile == nullptr) {
        std::string const source = parms->SourcePath.GetUTF8();
        SetCommErrorText(block, kCannotOpenFile, source.c_str());
        return 1;
    }
    int result = CompressFileForStore(block, parms);
    if (result == 0)
        result = VQSVCRun(info, kRows[kRestorePut], input,
                          {.pfnComm = &SendFileCommFunction, .pCommData = parms});
    // The compressed copy and its offset table go whatever the outcome.
    RemoveStorePreparedFiles(parms);
    std::fclose(parms->pFile);
    parms->pFile = nullptr;
    return result == 0 ? 0 : -1;
}

int VQSVCWriteAuditLog(VQSVCInfoSTC* info, VqsvcWriteAuditLogInfoNG* input) {
    char const* separator = GetCommBlockSeparator(info->pCommBlock);
    if (separator == nullptr || separator[0] == '\0')
        return -2;
    return VQSVCRun(info, kRows[kWriteAuditLog], input);
}
