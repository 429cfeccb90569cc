#include "MultiPlatClient/VQSVCSafeAdmin.h"

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

namespace {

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
