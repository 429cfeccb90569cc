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

// Where the answer of a file call goes: the whole of it into the caller's
// details buffer (`required`: the call is refused without one), and, with
// `takesRest`, what follows the file's record into the caller's list.
struct DetailsTarget {
    char* details;
    std::int64_t size;
    bool required;
    bool takesRest;
    UITSOutput* rest;
};

int RunDetailsCall(VQSVCInfoSTC* info, VQSVCRow const& row, DetailsTarget const& target,
                   VQSVCBuild const& build) {
    return VQSVCCall(
        info, row,
        [&](VQSVCRequest& request) {
            if (target.required && target.details == nullptr) {
                SetCommErrorText(request.Block(), kNeedsDetails, row.szService);
                return false;
            }
            return build(request);
        },
        {.after = [&](Comm_server_block* block, UITSOutput& answer) {
            if (VQSVCCopyToCallerBuffer(block, row.szService, answer.pData, answer.lLength,
                                        target.details, target.size) != 0)
                return -1;
            if (target.takesRest)
                TakeRestAfterFileRecord(answer, target.rest);
            return 0;
        }});
}

// SAFENAME and the folder-and-name FILENAME of most calls here.
void AddSafeAndPath(QZVServiceInParms& p, CQZGI18NString const* safe, CQZGI18NString const* folder,
                    CQZGI18NString const* file) {
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, safe);
    VQSVCAddI18NPath(p, VQSVCKEYWORD_ID_FILENAME, folder, file);
}

// The lock kind and SMB values of the lock and the unlock.
void AddLockKeywords(QZVServiceInParms& p, std::int32_t first, std::int32_t second,
                     std::uint32_t smbOptions, std::int32_t onBehalfOfGateway) {
    p.AddLongParm(VQSVCKEYWORD_ID_LOCKTYPE, VQSVCLockType(first, second));
    p.AddLongParm(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, smbOptions);
    p.AddBoolParm(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, onBehalfOfGateway);
}

}  // namespace

std::int64_t VQSVCLockType(std::int32_t first, std::int32_t second) {
    return (second != 0 ? 2 : 0) + (first != 0 ? 0 : 1);
}

int VQSVCFileDelete(VQSVCInfoSTC* info, VqsvcFileDeleteInfoNG* input) {
    return RunDetailsCall(
        info, kFileServices[kFileDelete],
        {input->pDetails, input->lDetailsSize, true, false, nullptr},
        [input](VQSVCRequest& request) {
            AddSafeAndPath(request.Parms(), input->pSafeName, input->pFolder, input->pFileName);
            request.Parms().AddBoolParm(VQSVCKEYWORD_ID_FORCEIFILOCK, input->bForceIfLocked);
            return true;
        });
}

int VQSVCFileResetFlag(VQSVCInfoSTC* info, VqsvcFileResetFlagInfoNG* input) {
    VQSVCRow const& row = kFileServices[kFileResetFlag];
    int const result = RunDetailsCall(
        info, row, {input->pDetails, input->lDetailsSize, true, true, input->pOutput},
        [&](VQSVCRequest& request) {
            if (input->pOutput == nullptr) {
                SetCommErrorText(request.Block(), "The service call %s needs an output list.",
                                 row.szService);
                return false;
            }
            AddSafeAndPath(request.Parms(), input->pSafeName, input->pFolder, input->pFileName);
            VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_FILETABLE, input->pFileTable);
            return true;
        });
    UITSOutput const* list = input->pOutput;
    if (result == 0 && IsCommBlockFlagSet(info->pCommBlock) != 0 && list->lLength > 8)
        CallCountersCallback(info->pCommBlock, list->pData + 8);
    return result;
}

int VQSVCFileUndelete(VQSVCInfoSTC* info, VqsvcFileUndeleteInfoNG* input) {
    return RunDetailsCall(info, kFileServices[kFileUndelete],
                          {input->pDetails, input->lDetailsSize, true, false, nullptr},
                          [input](VQSVCRequest& request) {
                              AddSafeAndPath(request.Parms(), input->pSafeName, input->pFolder,
                                             input->pFileName);
                              return true;
                          });
}

int VQSVCFileUnlock(VQSVCInfoSTC* info, VqsvcFileUnlockInfoNG* input) {
    return RunDetailsCall(info, kFileServices[kFileUnlock],
                          {input->pDetails, input->lDetailsSize, false, false, nullptr},
                          [input](VQSVCRequest& request) {
                              QZVServiceInParms& p = request.Parms();
                              AddSafeAndPath(p, input->pSafeName, input->pFolder, input->pFileName);
                              p.AddBoolParm(VQSVCKEYWORD_ID_EXPLICIT, input->bExplicit);
                              AddLockKeywords(p, input->bLockKindFirst, input->bLockKindSecond,
                                              input->uiSmbLockOptions,
                                              input->bSmbLockOnBehalfOfGateway);
                              return true;
                          });
}

int VQSVCFileLock(VQSVCInfoSTC* info, VqsvcFileLockInfoNG* input) {
    return RunDetailsCall(info, kFileServices[kFileLock],
                          {input->pDetails, input->lDetailsSize, false, false, nullptr},
                          [input](VQSVCRequest& request) {
                              QZVServiceInParms& p = request.Parms();
                              VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                              VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILENAME, input->pFileName);
                              VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                              AddLockKeywords(p, input->bLockKindFirst, input->bLockKindSecond,
                                              input->uiSmbLockOptions,
                                              input->bSmbLockOnBehalfOfGateway);
                              return true;
                          });
}

int VQSVCSetFileDraft(VQSVCInfoSTC* info, VqsvcSetFileDraftInfoNG* input) {
    return RunDetailsCall(info, kFileServices[kSetFileDraft],
                          {input->pDetails, input->lDetailsSize, false, false, nullptr},
                          [input](VQSVCRequest& request) {
                              std::string path =
                                  input->pszFolder != nullptr ? input->pszFolder : "";
                              path += '\\';
                              path += input->pszFileName != nullptr ? input->pszFileName : "";
                              request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                              request.Text(VQSVCKEYWORD_ID_FILENAME, path.c_str());
                              request.Text(VQSVCKEYWORD_ID_DRAFTSTATUS, YesNo(input->bDraft));
                              return true;
                          });
}

int VQSVCFileMove(VQSVCInfoSTC* info, VqsvcFileMoveInfoNG* input) {
    return RunDetailsCall(info, kFileServices[kFileMove],
                          {input->pDetails, input->lDetailsSize, false, true, input->pOutput},
                          [input](VQSVCRequest& request) {
                              QZVServiceInParms& p = request.Parms();
                              VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                              VQSVCAddI18NPath(p, VQSVCKEYWORD_ID_SOURCE, input->pSourceFolder,
                                               input->pSourceFileName);
                              VQSVCAddI18NPath(p, VQSVCKEYWORD_ID_DESTINATION,
                                               input->pDestinationFolder,
                                               input->pDestinationFileName);
                              p.AddBoolParm(VQSVCKEYWORD_ID_FORCEIFILOCK, input->bForceIfLocked);
                              return true;
                          });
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
