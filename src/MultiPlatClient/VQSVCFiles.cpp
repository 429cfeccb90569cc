#include "MultiPlatClient/VQSVCFiles.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"

#include <cstring>
#include <string>

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;

// What follows the file's record becomes the caller's list (count 1, items
// of 8 bytes); the collector is empty afterwards. Without a list the
// answer is released.
void TakeRestAfterFileRecord(UITSOutput& collector, UITSOutput* list) {
    if (list == nullptr) {
        UITSOutputFree(&collector);
        return;
    }
    UITSOutputFree(list);
    std::int64_t const first = VQSVCFirstRecordLength(collector);
    std::int64_t const rest = collector.lLength > first ? collector.lLength - first : 0;
    list->pData =
        collector.pData != nullptr ? collector.pData + (collector.lLength - rest) : nullptr;
    list->lLength = rest;
    list->lRawLength = collector.lRawLength;
    list->lRecordCount = 1;
    list->pBuffer = collector.pBuffer;
    list->lItemSize = 8;
    list->pfnFree = collector.pfnFree;
    std::memset(static_cast<void*>(&collector), 0, sizeof collector);
}

// The answer into the caller's details buffer, and what follows the file's
// record into the caller's list.
template <class TRecord>
int CopyDetailsAndRest(Comm_server_block* block, UITSOutput& answer, VQSVCRow const& row,
                       void const* record) {
    int const copied =
        VQSVCCopyDetails<&TRecord::pDetails, &TRecord::lDetailsSize>(block, answer, row, record);
    if (copied != 0)
        return copied;
    TakeRestAfterFileRecord(answer, static_cast<TRecord const*>(record)->pOutput);
    return 0;
}

// The reset needs both the details buffer and a list.
bool ResetFlagHasTargets(VQSVCRequest& request, void const* record) {
    auto const* input = static_cast<VqsvcFileResetFlagInfoNG const*>(record);
    if (!VQSVCRefuseWithoutDetails(request, input->pDetails))
        return false;
    if (input->pOutput != nullptr)
        return true;
    SetCommErrorText(request.Block(), "The service call %s needs an output list.",
                     request.Row()->szService);
    return false;
}

template <class TRecord>
bool WriteLockType(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<TRecord const*>(record);
    request.Parms().AddLongParm(keyword,
                                VQSVCLockType(input->bLockKindFirst, input->bLockKindSecond));
    return true;
}

// The folder of a files list, followed by one backslash unless it ends in
// one already.
bool WriteListFolder(VQSVCRequest& request, int keyword, void const* record) {
    char const* given = static_cast<VqsvcFilesListInfoNG const*>(record)->pszFolder;
    std::string const folder = given != nullptr ? given : "";
    if (!folder.empty() && folder.back() == '\\')
        request.Parms().AddParm(keyword, folder.c_str());
    else
        request.Parms().AddPathParm(keyword, folder.c_str(), "");
    return true;
}

// "Y" when the record's without-deleted flag is 0.
template <auto TMember>
bool WriteShowDeleted(VQSVCRequest& request, int keyword, void const* record) {
    using Record = typename vqsvc_detail::MemberTraits<decltype(TMember)>::Class;
    request.Parms().AddBoolParm(keyword, static_cast<Record const*>(record)->*TMember == 0);
    return true;
}

}  // namespace

// clang-format off
#define FILE_SAFE_AND_PATH                                                                         \
    KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                                 \
    KW(VQSVCKEYWORD_ID_FILENAME, I18NPath, pFolder, pFileName)

#define FILE_LOCK_KEYWORDS(R)                                                                      \
    KW(VQSVCKEYWORD_ID_LOCKTYPE, Own, &WriteLockType<R>),                                          \
    KW(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, Long, uiSmbLockOptions),                                    \
    KW(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, Bool, bSmbLockOnBehalfOfGateway)

#define FILE_DETAILS_COPY(R) (&VQSVCCopyDetails<&R::pDetails, &R::lDetailsSize>)

// The draft mark has a service number of its own (it shared the unlock's
// before, whose request adaptation it must not get).
#define FILE_SERVICES(X)                                                                           \
    X(FileDelete, Run, FileDelete, VqsvcFileDeleteInfoNG,                                          \
      (.szService = "DelFile", .lServiceId = 22, .uiFlags = kCode,                                 \
       .pfnCheck = &VQSVCNeedsDetails<&VqsvcFileDeleteInfoNG::pDetails>,                           \
       .pfnAfter = FILE_DETAILS_COPY(VqsvcFileDeleteInfoNG)),                                      \
      FILE_SAFE_AND_PATH,                                                                          \
      KW(VQSVCKEYWORD_ID_FORCEIFILOCK, Bool, bForceIfLocked))                                      \
    X(FileResetFlag, Own, FileResetFlag, VqsvcFileResetFlagInfoNG,                                 \
      (.szService = "ResetFileFlags", .lServiceId = 42,                                            \
       .uiFlags = kCode | VQSVC_ROW_REQUIRED_ANSWER, .pfnCheck = &ResetFlagHasTargets,             \
       .pfnAfter = &CopyDetailsAndRest<VqsvcFileResetFlagInfoNG>),                                 \
      FILE_SAFE_AND_PATH,                                                                          \
      KW(VQSVCKEYWORD_ID_FILETABLE, I18N, pFileTable))                                             \
    X(FileUndelete, Run, FileUndelete, VqsvcFileUndeleteInfoNG,                                    \
      (.szService = "UndeleteFileServ", .lServiceId = 69, .uiFlags = kCode,                        \
       .pfnCheck = &VQSVCNeedsDetails<&VqsvcFileUndeleteInfoNG::pDetails>,                         \
       .pfnAfter = FILE_DETAILS_COPY(VqsvcFileUndeleteInfoNG)),                                    \
      FILE_SAFE_AND_PATH)                                                                          \
    X(FileUnlock, Run, FileUnlock, VqsvcFileUnlockInfoNG,                                          \
      (.szService = "UnLockFileServ", .lServiceId = 75, .uiFlags = kCode,                          \
       .pfnAfter = FILE_DETAILS_COPY(VqsvcFileUnlockInfoNG)),                                      \
      FILE_SAFE_AND_PATH,                                                                          \
      KW(VQSVCKEYWORD_ID_EXPLICIT, Bool, bExplicit),                                               \
      FILE_LOCK_KEYWORDS(VqsvcFileUnlockInfoNG))                                                   \
    X(FileLock, Run, FileLock, VqsvcFileLockInfoNG,                                                \
      (.szService = "LockFileServ", .lServiceId = 139, .uiFlags = kCode,                           \
       .pfnAfter = FILE_DETAILS_COPY(VqsvcFileLockInfoNG)),                                        \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FILENAME, I18N, pFileName),                                               \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      FILE_LOCK_KEYWORDS(VqsvcFileLockInfoNG))                                                     \
    X(SetFileDraft, Run, SetFileDraft, VqsvcSetFileDraftInfoNG,                                    \
      (.szService = "SetFileDraftServ", .lServiceId = 1075, .uiFlags = VQSVC_ROW_LEGACY,           \
       .pfnAfter = FILE_DETAILS_COPY(VqsvcSetFileDraftInfoNG)),                                    \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, PathOf, pszFolder, pszFileName),                                \
      KW(VQSVCKEYWORD_ID_DRAFTSTATUS, Bool, bDraft))                                               \
    X(FileMove, Run, FileMove, VqsvcFileMoveInfoNG,                                                \
      (.szService = "MoveFileInSafeServ", .lServiceId = 67, .uiFlags = kCode,                      \
       .pfnAfter = &CopyDetailsAndRest<VqsvcFileMoveInfoNG>),                                      \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_SOURCE, I18NPath, pSourceFolder, pSourceFileName),                        \
      KW(VQSVCKEYWORD_ID_DESTINATION, I18NPath, pDestinationFolder, pDestinationFileName),         \
      KW(VQSVCKEYWORD_ID_FORCEIFILOCK, Bool, bForceIfLocked))                                      \
    X(FilesList, Run, FilesList, VqsvcFilesListInfoNG,                                             \
      (.szService = "FilesList", .lServiceId = 23, .eHandover = List,                              \
       .pfnCount = &VQSVCCountByType<12>, .uiFlags = kCode),                                       \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Own, &WriteListFolder),                                         \
      KW(VQSVCKEYWORD_ID_HISTORY, Bool, bHistory),                                                 \
      KW(VQSVCKEYWORD_ID_PREFERED, Constant, "N"),                                                 \
      KW(VQSVCKEYWORD_ID_SUBFOLDERS, Long, iSubFolders),                                           \
      KW(VQSVCKEYWORD_ID_FILETABLE, Text, pszFileTable),                                           \
      KW(VQSVCKEYWORD_ID_SHOWDELETEDFOLDERS,                                                       \
         Own, &WriteShowDeleted<&VqsvcFilesListInfoNG::bWithoutDeletedFolders>),                   \
      KW(VQSVCKEYWORD_ID_SHOWDELETEDFILES,                                                         \
         Own, &WriteShowDeleted<&VqsvcFilesListInfoNG::bWithoutDeletedFiles>),                     \
      KW_OUTPUT(pOutput))                                                                          \
    X(FoldersList, Own, FoldersList, VqsvcFoldersListInfoNG,                                       \
      (.szService = "FilesList", .lServiceId = 23, .eHandover = List,                              \
       .pfnCount = &VQSVCCountByType<12>, .uiFlags = kCode),                                       \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Constant, ""),                                                  \
      KW(VQSVCKEYWORD_ID_HISTORY, Constant, "N"),                                                  \
      KW(VQSVCKEYWORD_ID_PREFERED, Bool, bPreferred),                                              \
      KW(VQSVCKEYWORD_ID_SUBFOLDERS, Constant, "1"),                                               \
      KW(VQSVCKEYWORD_ID_FILETABLE, Text, pszFileTable),                                           \
      KW(VQSVCKEYWORD_ID_SHOWDELETEDFOLDERS, Own,                                                  \
         &WriteShowDeleted<&VqsvcFoldersListInfoNG::bWithoutDeletedFolders>),                      \
      KW(VQSVCKEYWORD_ID_SHOWDELETEDFILES, Constant, "Y"),                                         \
      KW_OUTPUT(pOutput))
// clang-format on

VQSVC_TABLE_ROWS(FILE_SERVICES)
VQSVC_TABLE_FUNCTIONS(FILE_SERVICES)

std::span<VQSVCRow const> VQSVCFileRows() {
    return kRows;
}

std::int64_t VQSVCLockType(std::int32_t first, std::int32_t second) {
    return (second != 0 ? 2 : 0) + (first != 0 ? 0 : 1);
}

int VQSVCFileResetFlag(VQSVCInfoSTC* info, VqsvcFileResetFlagInfoNG* input) {
    int const result = VQSVCRun(info, kRows[kFileResetFlag], input);
    UITSOutput const* list = input->pOutput;
    if (result == 0 && IsCommBlockFlagSet(info->pCommBlock) != 0 && list->lLength > 8)
        CallCountersCallback(info->pCommBlock, list->pData + 8);
    return result;
}

int VQSVCFoldersList(VQSVCInfoSTC* info, VqsvcFoldersListInfoNG* input) {
    int const result = VQSVCRun(info, kRows[kFoldersList], input);
    if (result == 0)
        input->pOutput->lTag = 80;
    return result;
}

void VQSVCUnlockAfterFailure(VQSVCInfoSTC* info, char const* safe, char const* folder,
                             char const* file) {
    Comm_server_block* block = info->pCommBlock;
    char saved[COMM_ERROR_TEXT_SIZE];
    std::memcpy(saved, block->szErrorText, sizeof saved);
    CQZGI18NString safeName, folderName, fileName;
    safeName.SetAscii(safe != nullptr ? safe : "", -2);
    folderName.SetAscii(folder != nullptr ? folder : "", -2);
    fileName.SetAscii(file != nullptr ? file : "", -2);
    VqsvcFileUnlockInfoNG unlock{};
    unlock.lSize = sizeof unlock;
    unlock.pSafeName = &safeName;
    unlock.pFolder = &folderName;
    unlock.pFileName = &fileName;
    VQSVCInfoSTC call = *info;
    call.pCallRecord = &unlock;
    VQSVCFileUnlock(&call, &unlock);
    std::memcpy(block->szErrorText, saved, sizeof saved);
}
