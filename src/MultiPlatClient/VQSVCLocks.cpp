#include "MultiPlatClient/VQSVCLocks.h"

#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

enum : std::size_t {
    kFindLockedFiles,
    kUnlockThroughGW,
    kByteLevelLock,
    kByteLevelUnLock,
    kReleaseGwLocks,
    kValidateObjectContent,
};

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

std::int64_t CountLockedFiles(UITSOutput const& answer) {
    return answer.lLength > 0 ? answer.lLength / VQSVC_GW_LOCKED_FILE_ITEM_SIZE : 0;
}

using H = VQSVCHandover;

const VQSVCRow kLockServices[] = {
    {"FindLockedFilesThroughGWServ", 196,
     Replay<VqsvcFindLockedFilesThroughGWInfoNG, &VQSVCFindLockedFilesThroughGW>(), H::List,
     &CountLockedFiles, kLegacy},
    {"UnLockFileThroughGWServ", 197,
     Replay<VqsvcFileUnlockThroughGWInfoNG, &VQSVCFileUnlockThroughGW>(), H::None, nullptr,
     kLegacy},
    {"ByteLevelLockServ", 207, Replay<VqsvcByteLevelLockInfoNG, &VQSVCByteLevelLock>(), H::None,
     nullptr, kLegacy},
    {"ByteLevelUnLockServ", 208, Replay<VqsvcByteLevelUnLockInfoNG, &VQSVCByteLevelUnLock>(),
     H::None, nullptr, kLegacy},
    {"ReleaseGwLocksServ", 209, Replay<VqsvcReleaseGwLocksInfoNG, &VQSVCReleaseGwLocks>(), H::None,
     nullptr, kLegacy},
    {"ValidateObjectContentServ", 236,
     Replay<VqsvcValidateObjectContentInfoNG, &VQSVCValidateObjectContent>(), H::OptionalList,
     nullptr, VQSVC_ROW_EXCEPTION_CODE},
};

// The folder, a backslash and the file name.
std::string FolderAndName(char const* folder, char const* name) {
    std::string text = folder != nullptr ? folder : "";
    text += '\\';
    text += name != nullptr ? name : "";
    return text;
}

// Runs a call whose answer goes into the caller's file-details buffer.
int RunDetailsCall(VQSVCInfoSTC* info, VQSVCRow const& row, char* details, std::int64_t size,
                   VQSVCBuild const& build) {
    return VQSVCCall(info, row, build,
                     {.after = [&row, details, size](Comm_server_block* block, UITSOutput& answer) {
                         if (answer.pData == nullptr || answer.lLength <= 0)
                             return 0;
                         return VQSVCCopyToCallerBuffer(block, row.szService, answer.pData,
                                                        answer.lLength, details, size) == 0
                                    ? 0
                                    : -1;
                     }});
}

}  // namespace

int VQSVCFindLockedFilesThroughGW(VQSVCInfoSTC* info, VqsvcFindLockedFilesThroughGWInfoNG* input) {
    return VQSVCCall(info, kLockServices[kFindLockedFiles],
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         return true;
                     },
                     {.pList = input->pOutput, .after = [](Comm_server_block*, UITSOutput& a) {
                          a.lItemSize = VQSVC_GW_LOCKED_FILE_ITEM_SIZE;
                          return 0;
                      }});
}

int VQSVCFileUnlockThroughGW(VQSVCInfoSTC* info, VqsvcFileUnlockThroughGWInfoNG* input) {
    return RunDetailsCall(info, kLockServices[kUnlockThroughGW], input->pDetails,
                          input->lDetailsSize, [input](VQSVCRequest& r) {
                              std::int64_t lockType = 0;
                              if (input->bFirstLockFlag == 0)
                                  lockType |= 1;
                              if (input->bSecondLockFlag != 0)
                                  lockType |= 2;
                              r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                              r.Text(VQSVCKEYWORD_ID_FILENAME,
                                     FolderAndName(input->pszFolder, input->pszFileName).c_str());
                              r.Text(VQSVCKEYWORD_ID_EXPLICIT, "Y");
                              r.Number(VQSVCKEYWORD_ID_LOCKTYPE, lockType);
                              r.Number(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, input->iSmbLockOptions);
                              r.Text(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW,
                                     input->bSmbLockBehalfOnGw != 0 ? "Y" : "N");
                              return true;
                          });
}

int VQSVCByteLevelLock(VQSVCInfoSTC* info, VqsvcByteLevelLockInfoNG* input) {
    return RunDetailsCall(info, kLockServices[kByteLevelLock], input->pDetails, input->lDetailsSize,
                          [input](VQSVCRequest& r) {
                              r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                              r.Text(VQSVCKEYWORD_ID_FILENAME, input->pszFilePath);
                              r.Text(VQSVCKEYWORD_ID_USERNAME, input->pszUserName);
                              r.Number(VQSVCKEYWORD_ID_LOCKBEGINOFFSET, input->lRangeBegin);
                              r.Number(VQSVCKEYWORD_ID_LOCKENDOFFSET, input->lRangeEnd);
                              return true;
                          });
}

int VQSVCByteLevelUnLock(VQSVCInfoSTC* info, VqsvcByteLevelUnLockInfoNG* input) {
    return RunDetailsCall(
        info, kLockServices[kByteLevelUnLock], input->pDetails, input->lDetailsSize,
        [input](VQSVCRequest& r) {
            std::string name = input->pszFileName != nullptr ? input->pszFileName : "";
            if (input->pDetails != nullptr && input->lDetailsSize > 0)
                name.assign(
                    input->pDetails,
                    strnlen(input->pDetails, static_cast<std::size_t>(input->lDetailsSize)));
            r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            r.Text(VQSVCKEYWORD_ID_FILENAME, FolderAndName(input->pszFolder, name.c_str()).c_str());
            r.Number(VQSVCKEYWORD_ID_LOCKBEGINOFFSET, input->lRangeBegin);
            r.Number(VQSVCKEYWORD_ID_LOCKENDOFFSET, input->lRangeEnd);
            return true;
        });
}

int VQSVCReleaseGwLocks(VQSVCInfoSTC* info, VqsvcReleaseGwLocksInfoNG* input) {
    return VQSVCCall(info, kLockServices[kReleaseGwLocks],
                     [input](VQSVCRequest& r) {
                         r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         r.Number(VQSVCKEYWORD_ID_LOCKTYPE, input->iLockType);
                         return true;
                     },
                     {});
}

int VQSVCValidateObjectContent(VQSVCInfoSTC* info, VqsvcValidateObjectContentInfoNG* input) {
    return VQSVCCall(info, kLockServices[kValidateObjectContent],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILENAME, input->pFileName);
                         p.AddLongParm(VQSVCKEYWORD_ID_VALIDATE_ACTION, input->iValidateAction);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_OPERATION_REASON, input->pOperationReason);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILETABLE, input->pFileTable);
                         p.AddParm(VQSVCKEYWORD_ID_FINGERPRINTTOOVERRIDE,
                                   input->pszFingerprintToOverride);
                         return true;
                     },
                     {.pList = input->pOutput});
}
