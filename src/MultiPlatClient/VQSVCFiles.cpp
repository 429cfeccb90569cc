#include "MultiPlatClient/VQSVCFiles.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <cstring>
#include <string>

namespace {

constexpr char kNeedsDetails[] = "The service call %s needs a file-details buffer.";

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;

enum : std::size_t {
    kFileDelete,
    kFileResetFlag,
    kFileUndelete,
    kFileUnlock,
    kFileLock,
    kSetFileDraft,
    kFileMove,
    kFilesList,
    kFoldersList,
};

using H = VQSVCHandover;

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

// The draft mark has a service number of its own (it shared the unlock's
// before, whose request adaptation it must not get).
const VQSVCRow kFileServices[] = {
    {"DelFile", 22, Replay<VqsvcFileDeleteInfoNG, &VQSVCFileDelete>(), H::None, nullptr, kCode},
    {"ResetFileFlags", 42, Replay<VqsvcFileResetFlagInfoNG, &VQSVCFileResetFlag>(), H::None,
     nullptr, kCode | VQSVC_ROW_REQUIRED_ANSWER},
    {"UndeleteFileServ", 69, Replay<VqsvcFileUndeleteInfoNG, &VQSVCFileUndelete>(), H::None,
     nullptr, kCode},
    {"UnLockFileServ", 75, Replay<VqsvcFileUnlockInfoNG, &VQSVCFileUnlock>(), H::None, nullptr,
     kCode},
    {"LockFileServ", 139, Replay<VqsvcFileLockInfoNG, &VQSVCFileLock>(), H::None, nullptr, kCode},
    {"SetFileDraftServ", 1075, Replay<VqsvcSetFileDraftInfoNG, &VQSVCSetFileDraft>(), H::None,
     nullptr, VQSVC_ROW_LEGACY},
    {"MoveFileInSafeServ", 67, Replay<VqsvcFileMoveInfoNG, &VQSVCFileMove>(), H::None, nullptr,
     kCode},
    {"FilesList", 23, Replay<VqsvcFilesListInfoNG, &VQSVCFilesList>(), H::List,
     &VQSVCCountByType<12>, kCode},
    {"FilesList", 23, Replay<VqsvcFoldersListInfoNG, &VQSVCFoldersList>(), H::List,
     &VQSVCCountByType<12>, kCode},
};

char const* YesNo(std::int64_t flag) {
    return flag != 0 ? "Y" : "N";
}

// Copies the whole answer into the caller's details buffer (none given:
// nothing).
std::function<int(Comm_server_block*, UITSOutput&)> CopyDetails(char const* service, char* details,
                                                                std::int64_t size) {
    return [=](Comm_server_block* block, UITSOutput& answer) {
        return VQSVCCopyToCallerBuffer(block, service, answer.pData, answer.lLength, details, size);
    };
}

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

bool RefuseWithoutDetails(VQSVCRequest& request, char const* service, char const* details) {
    if (details != nullptr)
        return false;
    SetCommErrorText(request.Block(), kNeedsDetails, service);
    return true;
}

// SAFENAME and the folder-and-name FILENAME of most calls here.
void AddSafeAndPath(QZVServiceInParms& p, CQZGI18NString const* safe, CQZGI18NString const* folder,
                    CQZGI18NString const* file) {
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, safe);
    VQSVCAddI18NPath(p, VQSVCKEYWORD_ID_FILENAME, folder, file);
}

}  // namespace

std::int64_t VQSVCLockType(std::int32_t first, std::int32_t second) {
    return (second != 0 ? 2 : 0) + (first != 0 ? 0 : 1);
}

int VQSVCFileDelete(VQSVCInfoSTC* info, VqsvcFileDeleteInfoNG* input) {
    VQSVCRow const& row = kFileServices[kFileDelete];
    return VQSVCCall(
        info, row,
        [&](VQSVCRequest& request) {
            if (RefuseWithoutDetails(request, row.szService, input->pDetails))
                return false;
            AddSafeAndPath(request.Parms(), input->pSafeName, input->pFolder, input->pFileName);
            request.Parms().AddBoolParm(VQSVCKEYWORD_ID_FORCEIFILOCK, input->bForceIfLocked);
            return true;
        },
        {.after = CopyDetails(row.szService, input->pDetails, input->lDetailsSize)});
}

int VQSVCFileResetFlag(VQSVCInfoSTC* info, VqsvcFileResetFlagInfoNG* input) {
    VQSVCRow const& row = kFileServices[kFileResetFlag];
    return VQSVCCall(
        info, row,
        [&](VQSVCRequest& request) {
            if (RefuseWithoutDetails(request, row.szService, input->pDetails))
                return false;
            if (input->pOutput == nullptr) {
                SetCommErrorText(request.Block(), "The service call %s needs an output list.",
                                 row.szService);
                return false;
            }
            AddSafeAndPath(request.Parms(), input->pSafeName, input->pFolder, input->pFileName);
            VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_FILETABLE, input->pFileTable);
            return true;
        },
        {.after = [&](Comm_server_block* block, UITSOutput& answer) {
            if (VQSVCCopyToCallerBuffer(block, row.szService, answer.pData, answer.lLength,
                                        input->pDetails, input->lDetailsSize) != 0)
                return -1;
            TakeRestAfterFileRecord(answer, input->pOutput);
            UITSOutput const& list = *input->pOutput;
            if (IsCommBlockFlagSet(block) != 0 && list.lLength > 8)
                NotifyCounters(block, list.pData + 8);
            return 0;
        }});
}

int VQSVCFileUndelete(VQSVCInfoSTC* info, VqsvcFileUndeleteInfoNG* input) {
    VQSVCRow const& row = kFileServices[kFileUndelete];
    return VQSVCCall(info, row,
                     [&](VQSVCRequest& request) {
                         if (RefuseWithoutDetails(request, row.szService, input->pDetails))
                             return false;
                         AddSafeAndPath(request.Parms(), input->pSafeName, input->pFolder,
                                        input->pFileName);
                         return true;
                     },
                     {.after = CopyDetails(row.szService, input->pDetails, input->lDetailsSize)});
}

int VQSVCFileUnlock(VQSVCInfoSTC* info, VqsvcFileUnlockInfoNG* input) {
    VQSVCRow const& row = kFileServices[kFileUnlock];
    return VQSVCCall(
        info, row,
        [&](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            AddSafeAndPath(p, input->pSafeName, input->pFolder, input->pFileName);
            p.AddBoolParm(VQSVCKEYWORD_ID_EXPLICIT, input->bExplicit);
            p.AddLongParm(VQSVCKEYWORD_ID_LOCKTYPE,
                          VQSVCLockType(input->bLockKindFirst, input->bLockKindSecond));
            p.AddLongParm(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, input->uiSmbLockOptions);
            p.AddBoolParm(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, input->bSmbLockOnBehalfOfGateway);
            return true;
        },
        {.after = CopyDetails(row.szService, input->pDetails, input->lDetailsSize)});
}

int VQSVCFileLock(VQSVCInfoSTC* info, VqsvcFileLockInfoNG* input) {
    VQSVCRow const& row = kFileServices[kFileLock];
    return VQSVCCall(
        info, row,
        [&](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILENAME, input->pFileName);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            p.AddLongParm(VQSVCKEYWORD_ID_LOCKTYPE,
                          VQSVCLockType(input->bLockKindFirst, input->bLockKindSecond));
            p.AddLongParm(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, input->uiSmbLockOptions);
            p.AddBoolParm(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, input->bSmbLockOnBehalfOfGateway);
            return true;
        },
        {.after = CopyDetails(row.szService, input->pDetails, input->lDetailsSize)});
}

int VQSVCSetFileDraft(VQSVCInfoSTC* info, VqsvcSetFileDraftInfoNG* input) {
    VQSVCRow const& row = kFileServices[kSetFileDraft];
    return VQSVCCall(info, row,
                     [&](VQSVCRequest& request) {
                         std::string path = input->pszFolder != nullptr ? input->pszFolder : "";
                         path += '\\';
                         path += input->pszFileName != nullptr ? input->pszFileName : "";
                         request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Text(VQSVCKEYWORD_ID_FILENAME, path.c_str());
                         request.Text(VQSVCKEYWORD_ID_DRAFTSTATUS, YesNo(input->bDraft));
                         return true;
                     },
                     {.after = CopyDetails(row.szService, input->pDetails, input->lDetailsSize)});
}

int VQSVCFileMove(VQSVCInfoSTC* info, VqsvcFileMoveInfoNG* input) {
    VQSVCRow const& row = kFileServices[kFileMove];
    return VQSVCCall(
        info, row,
        [&](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
            VQSVCAddI18NPath(p, VQSVCKEYWORD_ID_SOURCE, input->pSourceFolder,
                             input->pSourceFileName);
            VQSVCAddI18NPath(p, VQSVCKEYWORD_ID_DESTINATION, input->pDestinationFolder,
                             input->pDestinationFileName);
            p.AddBoolParm(VQSVCKEYWORD_ID_FORCEIFILOCK, input->bForceIfLocked);
            return true;
        },
        {.after = [&](Comm_server_block* block, UITSOutput& answer) {
            if (VQSVCCopyToCallerBuffer(block, row.szService, answer.pData, answer.lLength,
                                        input->pDetails, input->lDetailsSize) != 0)
                return -1;
            TakeRestAfterFileRecord(answer, input->pOutput);
            return 0;
        }});
}

int VQSVCFilesList(VQSVCInfoSTC* info, VqsvcFilesListInfoNG* input) {
    return VQSVCCall(
        info, kFileServices[kFilesList],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            std::string const folder = input->pszFolder != nullptr ? input->pszFolder : "";
            p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            if (!folder.empty() && folder.back() == '\\')
                p.AddParm(VQSVCKEYWORD_ID_FILENAME, folder.c_str());
            else
                p.AddPathParm(VQSVCKEYWORD_ID_FILENAME, folder.c_str(), "");
            p.AddBoolParm(VQSVCKEYWORD_ID_HISTORY, input->bHistory);
            p.AddParm(VQSVCKEYWORD_ID_PREFERED, "N");
            p.AddLongParm(VQSVCKEYWORD_ID_SUBFOLDERS, input->iSubFolders);
            p.AddParm(VQSVCKEYWORD_ID_FILETABLE, input->pszFileTable);
            p.AddParm(VQSVCKEYWORD_ID_SHOWDELETEDFOLDERS,
                      YesNo(input->bWithoutDeletedFolders == 0));
            p.AddParm(VQSVCKEYWORD_ID_SHOWDELETEDFILES, YesNo(input->bWithoutDeletedFiles == 0));
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCFoldersList(VQSVCInfoSTC* info, VqsvcFoldersListInfoNG* input) {
    int const result = VQSVCCall(info, kFileServices[kFoldersList],
                                 [input](VQSVCRequest& request) {
                                     QZVServiceInParms& p = request.Parms();
                                     p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                                     p.AddParm(VQSVCKEYWORD_ID_FILENAME, "");
                                     p.AddParm(VQSVCKEYWORD_ID_HISTORY, "N");
                                     p.AddBoolParm(VQSVCKEYWORD_ID_PREFERED, input->bPreferred);
                                     p.AddLongParm(VQSVCKEYWORD_ID_SUBFOLDERS, 1);
                                     p.AddParm(VQSVCKEYWORD_ID_FILETABLE, input->pszFileTable);
                                     p.AddParm(VQSVCKEYWORD_ID_SHOWDELETEDFOLDERS,
                                               YesNo(input->bWithoutDeletedFolders == 0));
                                     p.AddParm(VQSVCKEYWORD_ID_SHOWDELETEDFILES, "Y");
                                     return true;
                                 },
                                 {.pList = input->pOutput});
    if (result == 0)
        input->pOutput->lTag = 80;
    return result;
}
