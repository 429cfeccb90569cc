#include "MultiPlatClient/VQSVCSafeAdmin.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "OwbglblWire/CompressedFiles.h"

#include <cstdio>
#include <string>

namespace {

constexpr char kCannotOpenFile[] = "Morvane cannot open file %.256s to write to the Workspace";
// The longest target path of a backup get.
constexpr std::size_t kMaxBackupTargetPath = 260;

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kRequired = VQSVC_ROW_REQUIRED_ANSWER;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

enum : std::size_t {
    kCategoriesList,
    kAddCategory,
    kUpdateCategory,
    kDeleteCategory,
    kEnableCategories,
    kCategoriesStatus,
    kTakeQuotaOwnership,
    kAddShare,
    kDelShare,
    kPostRestore,
    kBackupFilesList,
    kBackupGet,
    kRestorePut,
    kRename,
    kConfirmationStatusList,
    kReqDelete,
    kReqHide,
    kReqConfirmReject,
    kEventAdd,
    kEventsList,
    kWriteAuditLog,
    kRunBLService,
};

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

using H = VQSVCHandover;

const VQSVCRow kSafeAdminServices[] = {
    {"SafeFileCategoriesListServ", 115,
     Replay<VqsvcSafeFileCategoriesListInfoNG, &VQSVCSafeFileCategoriesList>(), H::List,
     &VQSVCCountByType<39>, kCode},
    {"AddSafeFileCategoryServ", 116,
     Replay<VqsvcAddSafeFileCategoryInfoNG, &VQSVCAddSafeFileCategory>(), H::OptionalList,
     &VQSVCCountByType<39>, kCode},
    {"UpdateSafeFileCategoryServ", 117,
     Replay<VqsvcUpdateSafeFileCategoryInfoNG, &VQSVCUpdateSafeFileCategory>(), H::OptionalList,
     &VQSVCCountByType<39>, kCode},
    {"DeleteSafeFileCategoryServ", 118,
     Replay<VqsvcDeleteSafeFileCategoryInfoNG, &VQSVCDeleteSafeFileCategory>(), H::None, nullptr,
     kCode},
    {"EnableVaultFileCategoriesServ", 115,
     Replay<VqsvcEnableVaultFileCategoriesInfoNG, &VQSVCEnableVaultFileCategories>(), H::None,
     nullptr, kLegacy},
    {"SafeFileCategoriesStatusServ", 123,
     Replay<VqsvcSafeFileCategoriesStatusInfoNG, &VQSVCSafeFileCategoriesStatus>(), H::List,
     nullptr, kLegacy | kRequired},
    {"TakeQuotaOwnershipServ", 47,
     Replay<VqsvcSafeTakeQuotaOwnershipInfoNG, &VQSVCSafeTakeQuotaOwnership>(), H::None, nullptr,
     kLegacy},
    {"AddSafeShareServ", 137, Replay<VqsvcSafeAddShareInfoNG, &VQSVCSafeAddShare>(), H::None,
     nullptr, kCode},
    {"DelSafeShareServ", 138, Replay<VqsvcSafeDelShareInfoNG, &VQSVCSafeDelShare>(), H::None,
     nullptr, kCode},
    {"SyncSafeServ", 141, Replay<VqsvcSafePostRestoreInfoNG, &VQSVCSafePostRestore>(), H::List,
     nullptr, kCode},
    {"BackupFilesListServ", 169,
     Replay<VqsvcSafeBackupFilesListInfoNG, &VQSVCSafeBackupFilesList>(), H::List,
     &VQSVCCountByType<47>, kCode},
    {"BackupGetFileServ", 170, Replay<VqsvcSafeBackupGetInfoNG, &VQSVCSafeBackupGet>(), H::None,
     nullptr, kCode},
    {"RestorePutFileServ", 171, Replay<VqsvcSafeRestorePutInfoNG, &VQSVCSafeRestorePut>(), H::None,
     nullptr, kCode},
    {"RenameSafeServ", 190, Replay<VqsvcSafeRenameInfoNG, &VQSVCSafeRename>(), H::OptionalList,
     nullptr, kCode},
    {"ConfirmationStatusListServ", 216,
     Replay<VqsvcConfirmationStatusListInfoNG, &VQSVCConfirmationStatusList>(), H::OptionalList,
     nullptr, kCode},
    {"DelReq", 49, Replay<VqsvcReqDeleteInfoNG, &VQSVCReqDelete>(), H::OptionalList, nullptr,
     kCode},
    {"HideReqServ", 219, Replay<VqsvcReqHideInfoNG, &VQSVCReqHide>(), H::OptionalList, nullptr,
     kCode},
    {"ConfirmReq", 50, Replay<VQSVCSafeReqConfirmRejectInfoNG, &VQSVCReqConfirmReject>(),
     H::OptionalList, nullptr, 0},
    {"SafeEventAddServ", 220, Replay<VqsvcSafeEventAddInfoNG, &VQSVCSafeEventAdd>(), H::List,
     nullptr, 0},
    {"SafesEventsListServ", 221, Replay<VqsvcSafesEventsListInfoNG, &VQSVCSafesEventsList>(),
     H::List, nullptr, kLegacy},
    {"WriteAuditLogServ", 243, Replay<VqsvcWriteAuditLogInfoNG, &VQSVCWriteAuditLog>(), H::None,
     nullptr, kCode},
    {"RunBLServiceServ", 236, Replay<VqsvcRunBLServiceInfoNG, &VQSVCRunBLService>(),
     H::OptionalList, nullptr, kCode},
};

// The item size the category lists carry.
int CategoryItems(Comm_server_block* /*block*/, UITSOutput& answer) {
    answer.lItemSize = VQSVC_FILE_CATEGORY_ITEM_SIZE;
    return 0;
}

int BackupFileItems(Comm_server_block* /*block*/, UITSOutput& answer) {
    answer.lItemSize = VQSVC_BACKUP_FILE_ITEM_SIZE;
    return 0;
}

// The keywords a category is added or changed with, after its identifier.
void CategoryFields(QZVServiceInParms& p, CQZGI18NString const* name, std::int32_t required,
                    CQZGI18NString const* validValues, CQZGI18NString const* defaultValue,
                    std::int32_t safeIsOpen) {
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILECATEGORYNAME, name);
    p.AddBoolParm(VQSVCKEYWORD_ID_FILECATEGORYREQUIRED, required);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILECATEGORYVALIDVALUES, validValues);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILECATEGORYDEFAULTVALUE, defaultValue);
    p.AddBoolParm(VQSVCKEYWORD_ID_SAFEISOPEN, safeIsOpen);
}

int RunShareCall(VQSVCInfoSTC* info, VQSVCRow const& row, VqsvcSafeShareInfoNG const* input) {
    return VQSVCCall(info, row,
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         return true;
                     },
                     {});
}

int RunRequestCall(VQSVCInfoSTC* info, VQSVCRow const& row, VqsvcReqInfoNG const* input) {
    return VQSVCCall(info, row,
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_REQUESTID, input->lRequestId);
                         return true;
                     },
                     {.pList = input->pOutput});
}

// The folder as the backup calls send it: followed by one backslash when
// it is not empty.
std::string BackupFolder(char const* folder) {
    std::string text = folder != nullptr ? folder : "";
    if (!text.empty())
        text += '\\';
    return text;
}

char const* YesNo(std::int64_t flag) {
    return flag != 0 ? "Y" : "N";
}

}  // namespace

int VQSVCSafeFileCategoriesList(VQSVCInfoSTC* info, VqsvcSafeFileCategoriesListInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kCategoriesList],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILECATEGORYPATTERN,
                                      input->pCategoryPattern);
                         return true;
                     },
                     {.pList = input->pOutput, .after = &CategoryItems});
}

int VQSVCAddSafeFileCategory(VQSVCInfoSTC* info, VqsvcAddSafeFileCategoryInfoNG* input) {
    return VQSVCCall(
        info, kSafeAdminServices[kAddCategory],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILECATEGORYNAME, input->pCategoryName);
            p.AddLongParm(VQSVCKEYWORD_ID_FILECATEGORYTYPE, input->iCategoryType);
            p.AddBoolParm(VQSVCKEYWORD_ID_FILECATEGORYREQUIRED, input->bRequired);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILECATEGORYVALIDVALUES, input->pValidValues);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILECATEGORYDEFAULTVALUE, input->pDefaultValue);
            p.AddBoolParm(VQSVCKEYWORD_ID_SAFEISOPEN, input->bSafeIsOpen);
            return true;
        },
        {.pList = input->pOutput, .after = &CategoryItems});
}

int VQSVCUpdateSafeFileCategory(VQSVCInfoSTC* info, VqsvcUpdateSafeFileCategoryInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kUpdateCategory],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         p.AddOptionalLongParm(VQSVCKEYWORD_ID_FILECATEGORYID, input->lCategoryId,
                                               input->lCategoryId != 0);
                         CategoryFields(p, input->pCategoryName, input->bRequired,
                                        input->pValidValues, input->pDefaultValue,
                                        input->bSafeIsOpen);
                         return true;
                     },
                     {.pList = input->pOutput, .after = &CategoryItems});
}

int VQSVCDeleteSafeFileCategory(VQSVCInfoSTC* info, VqsvcDeleteSafeFileCategoryInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kDeleteCategory],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_FILECATEGORYID,
                                                     input->lCategoryId);
                         return true;
                     },
                     {});
}

int VQSVCEnableVaultFileCategories(VQSVCInfoSTC* info,
                                   VqsvcEnableVaultFileCategoriesInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kEnableCategories],
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_ENABLEVAULTFILECATEGORIES,
                                      YesNo(input->bEnable));
                         return true;
                     },
                     {});
}

int VQSVCSafeFileCategoriesStatus(VQSVCInfoSTC* info, VqsvcSafeFileCategoriesStatusInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kCategoriesStatus],
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafeTakeQuotaOwnership(VQSVCInfoSTC* info, VqsvcSafeTakeQuotaOwnershipInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kTakeQuotaOwnership],
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Utf8(VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         return true;
                     },
                     {});
}

int VQSVCSafeAddShare(VQSVCInfoSTC* info, VqsvcSafeAddShareInfoNG* input) {
    return RunShareCall(info, kSafeAdminServices[kAddShare], input);
}

int VQSVCSafeDelShare(VQSVCInfoSTC* info, VqsvcSafeDelShareInfoNG* input) {
    return RunShareCall(info, kSafeAdminServices[kDelShare], input);
}

int VQSVCSafePostRestore(VQSVCInfoSTC* info, VqsvcSafePostRestoreInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kPostRestore],
                     [input](VQSVCRequest& request) {
                         request.Parms().AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Parms().AddParm(VQSVCKEYWORD_ID_TARGET_SAFENAME,
                                                 input->pszTargetSafeName);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafeBackupFilesList(VQSVCInfoSTC* info, VqsvcSafeBackupFilesListInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kBackupFilesList],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_FROMDATE, input->lFromDate);
                         return true;
                     },
                     {.pList = input->pOutput, .after = &BackupFileItems});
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
    int const result = VQSVCCall(
        info, kSafeAdminServices[kBackupGet],
        [input](VQSVCRequest& request) {
            Comm_server_block const* b = request.Block();
            QZVServiceInParms& p = request.Parms();
            p.AddLongParm(VQSVCKEYWORD_ID_OBJECTTYPE, input->iObjectType);
            p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            p.AddStdStringParm(VQSVCKEYWORD_ID_FOLDERNAME, BackupFolder(input->pszFolder));
            p.AddParm(VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
            p.AddParm(VQSVCKEYWORD_ID_BACKUPPOOLNAME, input->pszBackupPoolName);
            p.AddBoolParm(VQSVCKEYWORD_ID_KEEP_DUMP_FILE, input->bKeepDumpFile);
            p.AddVersionParm(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, b->lTransferCounts[0],
                             b->lTransferCounts[1]);
            return true;
        },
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
        result = VQSVCCall(info, kSafeAdminServices[kRestorePut],
                           [input](VQSVCRequest& request) {
                               Comm_server_block const* b = request.Block();
                               QZVServiceInParms& p = request.Parms();
                               p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                               p.AddStdStringParm(VQSVCKEYWORD_ID_FOLDERNAME,
                                                  BackupFolder(input->pszFolder));
                               p.AddParm(VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
                               p.AddLongParm(VQSVCKEYWORD_ID_OBJECTTYPE, input->sObjectType);
                               p.AddVersionParm(VQSVCKEYWORD_ID_NUMRECORDSPERSEND,
                                                b->lTransferCounts[0], b->lTransferCounts[3]);
                               return true;
                           },
                           {.pfnComm = &SendFileCommFunction, .pCommData = parms});
    // The compressed copy and its offset table go whatever the outcome.
    if (parms->CompressedName.GetUTF8()[0] != '\0' && I18NFileExists(parms->CompressedName)) {
        SecureRemoveFile(parms->CompressedName);
        if (I18NFileExists(parms->OffsetTableName))
            SecureRemoveFile(parms->OffsetTableName);
    }
    std::fclose(parms->pFile);
    parms->pFile = nullptr;
    return result == 0 ? 0 : -1;
}

int VQSVCSafeRename(VQSVCInfoSTC* info, VqsvcSafeRenameInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kRename],
                     [input](VQSVCRequest& request) {
                         request.Parms().AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Parms().AddParm(VQSVCKEYWORD_ID_NEW_SAFENAME,
                                                 input->pszNewSafeName);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCConfirmationStatusList(VQSVCInfoSTC* info, VqsvcConfirmationStatusListInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kConfirmationStatusList],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         p.AddLongParm(VQSVCKEYWORD_ID_REQUESTID, input->lRequestId);
                         p.AddLongParm(VQSVCKEYWORD_ID_CONFIRMATIONS_LIST_FILTER,
                                       input->iListFilter);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCReqDelete(VQSVCInfoSTC* info, VqsvcReqDeleteInfoNG* input) {
    return RunRequestCall(info, kSafeAdminServices[kReqDelete], input);
}

int VQSVCReqHide(VQSVCInfoSTC* info, VqsvcReqHideInfoNG* input) {
    return RunRequestCall(info, kSafeAdminServices[kReqHide], input);
}

int VQSVCReqConfirmReject(VQSVCInfoSTC* info, VQSVCSafeReqConfirmRejectInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kReqConfirmReject],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         p.AddLongParm(VQSVCKEYWORD_ID_REQUESTID, input->lRequestId);
                         p.AddBoolParm(VQSVCKEYWORD_ID_REQUESTCONFIRM, input->bConfirm);
                         p.AddI18NParm(VQSVCKEYWORD_ID_OPERATION_REASON, input->pOperationReason,
                                       &VERSION_6_00);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafeEventAdd(VQSVCInfoSTC* info, VqsvcSafeEventAddInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kEventAdd],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         p.AddLongParm(VQSVCKEYWORD_ID_SOURCEID, input->iSourceId);
                         p.AddLongParm(VQSVCKEYWORD_ID_EVENTTYPEID, input->iEventTypeId);
                         p.AddI18NParm(VQSVCKEYWORD_ID_EVENTDATA, input->pEventData, &VERSION_6_00);
                         p.AddLongParm(VQSVCKEYWORD_ID_EVENT_VERSION, input->iEventVersion);
                         p.AddLongParm(VQSVCKEYWORD_ID_EVENT_OPTIONS, input->iEventOptions);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafesEventsList(VQSVCInfoSTC* info, VqsvcSafesEventsListInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kEventsList],
                     [input](VQSVCRequest& r) {
                         r.Text(VQSVCKEYWORD_ID_SAFESPATTERN, input->pszSafesPattern);
                         r.Text(VQSVCKEYWORD_ID_SOURCEID, input->pszSourceId);
                         r.Number(VQSVCKEYWORD_ID_FROMTIME, input->lFromTime);
                         r.Text(VQSVCKEYWORD_ID_EVENTDATASUBSTRING, input->pszEventDataSubstring);
                         r.Number(VQSVCKEYWORD_ID_LAST_REQUIRED_EVENTS, input->iLastRequiredEvents);
                         r.Text(VQSVCKEYWORD_ID_EVENT_TYPE_ID, input->pszEventTypeId);
                         r.Text(VQSVCKEYWORD_ID_CASE_SENSITIVE, YesNo(input->bCaseSensitive));
                         r.Number(VQSVCKEYWORD_ID_TOTIME, input->lToTime);
                         r.Text(VQSVCKEYWORD_ID_FILTER_BY_CLIENT_ID, input->pszClientIdFilter);
                         r.Number(VQSVCKEYWORD_ID_EVENT_MIN_VERSION, input->iEventMinVersion);
                         r.Text(VQSVCKEYWORD_ID_EVENT_DATA_REGEXP, input->pszEventDataRegExp);
                         r.Number(VQSVCKEYWORD_ID_FILTER_NEWER_THAN_EVENT_ID,
                                  input->lNewerThanEventId);
                         r.Number(VQSVCKEYWORD_ID_EVENT_OPTIONS, input->iEventOptions);
                         r.Number(VQSVCKEYWORD_ID_EVENTS_QUERY_OPTIONS, input->iEventsQueryOptions);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCWriteAuditLog(VQSVCInfoSTC* info, VqsvcWriteAuditLogInfoNG* input) {
    char const* separator = GetCommBlockSeparator(info->pCommBlock);
    if (separator == nullptr || separator[0] == '\0')
        return -2;
    return VQSVCCall(info, kSafeAdminServices[kWriteAuditLog],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         p.AddOptionalLongParm(VQSVCKEYWORD_ID_SAFE_LOG_MSG_CODE,
                                               input->iSafeLogMsgCode, input->iSafeLogMsgCode >= 0);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFE_LOG_MSG_DATA, input->pSafeLogMsgData);
                         p.AddOptionalLongParm(VQSVCKEYWORD_ID_USER_LOG_MSG_CODE,
                                               input->iUserLogMsgCode, input->iUserLogMsgCode >= 0);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_USER_LOG_MSG_DATA, input->pUserLogMsgData);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILENAME, input->pFileName);
                         p.AddOptionalLongParm(VQSVCKEYWORD_ID_LOG_EXTERNAL_OPERATION_TIME,
                                               input->lExternalOperationTime,
                                               input->lExternalOperationTime >= 0);
                         p.AddLongParm(VQSVCKEYWORD_ID_OPTIONS, input->iOptions);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFE_LOG_EXTERNALIDENTIFIER,
                                      input->pExternalIdentifier);
                         return true;
                     },
                     {});
}

int VQSVCRunBLService(VQSVCInfoSTC* info, VqsvcRunBLServiceInfoNG* input) {
    return VQSVCCall(info, kSafeAdminServices[kRunBLService],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SERVICESENDER, input->pSender);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SERVICEMETHOD, input->pMethod);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SERVICEARGUMENTS, input->pArguments);
                         return true;
                     },
                     {.pList = input->pOutput});
}
