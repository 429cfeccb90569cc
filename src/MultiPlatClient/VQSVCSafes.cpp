#include "MultiPlatClient/VQSVCSafes.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <cstring>
#include <string>

namespace {

constexpr char kMessageTooLong[] = "Message too long.";
constexpr char kNoProperties[] = "The Safe's properties are missing.";

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kRequired = VQSVC_ROW_REQUIRED_ANSWER;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

enum : std::size_t {
    kSafeList,
    kSafeAdd,
    kSafeUpdate,
    kSafeAddDir,
    kSafeDelDir,
    kSafeOneList,
    kSafeResetFileFlags,
    kSafeOpen,
    kSafeClearHistory,
    kSafeClose,
    kSafeDelete,
    kSafeUnuse,
    kSafeDetails,
    kSafeUpdateUserOpts,
    kSafeLog,
    kSafeOwners,
    kSafeAddOwner,
    kSafeUpdateOwner,
    kSafeDeleteOwner,
    kSafeCompress,
    kReqList,
    kSafeAddNote,
    kSafeGetNotes,
};

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

using H = VQSVCHandover;

const VQSVCRow kSafeServices[] = {
    {"SafesList", 15, Replay<VqsvcSafeListInfoNG, &VQSVCSafeList>(), H::List, &VQSVCCountByType<1>,
     kCode},
    {"AddSafe", 6, Replay<VqsvcSafeAddUpdateInfoNG, &VQSVCSafeAddUpdate>(), H::OptionalList,
     nullptr, kCode},
    {"UpdSafe", 8, Replay<VqsvcSafeAddUpdateInfoNG, &VQSVCSafeAddUpdate>(), H::OptionalList,
     nullptr, kCode},
    {"AddDir", 25, Replay<VqsvcSafeAddDirInfoNG, &VQSVCSafeAddDir>(), H::None, nullptr, kCode},
    {"DelDir", 26, Replay<VqsvcSafeDelDirInfoNG, &VQSVCSafeDelDir>(), H::None, nullptr, kCode},
    {"OneSafeListServ", 72, Replay<VqsvcSafeOneListInfoNG, &VQSVCSafeOneList>(), H::List, nullptr,
     kCode | kRequired},
    {"ResetFileFlags", 42, Replay<VqsvcSafeResetFileFlagsInfoNG, &VQSVCSafeResetFileFlags>(),
     H::None, nullptr, kCode},
    {"OpenSafe", 10, Replay<VQSVCSafeOpenInfoNG, &VQSVCSafeOpen>(), H::List, nullptr, kRequired},
    {"DelSafeHistory", 27, Replay<VqsvcSafeClearHistoryInfoNG, &VQSVCSafeClearHistory>(), H::None,
     nullptr, kCode},
    {"CloseSafe", 11, Replay<VqsvcSafeCloseInfoNG, &VQSVCSafeClose>(), H::None, nullptr, kCode},
    {"DelSafe", 7, Replay<VqsvcSafeDeleteInfoNG, &VQSVCSafeDelete>(), H::None, nullptr, kCode},
    {"UnuseServ", 66, Replay<VqsvcSafeUnuseInfoNG, &VQSVCSafeUnuse>(), H::None, nullptr, kLegacy},
    {"SafeDetails", 30, Replay<VqsvcSafeDetailsInfoNG, &VQSVCSafeDetails>(), H::OptionalList,
     nullptr, kCode | kRequired},
    {"UpdUserSafeOptsServ", 68, Replay<VqsvcSafeUpdateUserOptsInfoNG, &VQSVCSafeUpdateUserOpts>(),
     H::None, nullptr, kCode},
    {"SafeLog", 34, Replay<VqsvcSafeLogInfoNG, &VQSVCSafeLog>(), H::List, nullptr, kRequired},
    {"OwnersList", 16, Replay<VqsvcSafeOwnersInfoNG, &VQSVCSafeOwners>(), H::List,
     &VQSVCCountByType<2>, kCode},
    {"AddOwner", 12, Replay<VqsvcSafeAddUpdateOwnerInfoNG, &VQSVCSafeAddUpdateOwner>(),
     H::OptionalList, &VQSVCCountByType<2>, kCode | VQSVC_ROW_ALWAYS_REPLACED},
    {"UpdOwner", 14, Replay<VqsvcSafeAddUpdateOwnerInfoNG, &VQSVCSafeAddUpdateOwner>(),
     H::OptionalList, &VQSVCCountByType<2>, kCode | VQSVC_ROW_ALWAYS_REPLACED},
    {"DelOwner", 13, Replay<VqsvcSafeDeleteOwnerInfoNG, &VQSVCSafeDeleteOwner>(), H::None, nullptr,
     kCode},
    {"CompressSafeServ", 85, Replay<VqsvcSafeCompressInfoNG, &VQSVCSafeCompress>(), H::List,
     nullptr, kLegacy},
    {"ReqList", 48, Replay<VqsvcReqListInfoNG, &VQSVCReqList>(), H::List, nullptr, kCode},
    {"AddNoteServ", 103, Replay<VqsvcSafeAddNoteInfoNG, &VQSVCSafeAddNote>(), H::None, nullptr,
     kLegacy},
    {"GetNotesServ", 104, Replay<VqsvcSafeGetNotesInfoNG, &VQSVCSafeGetNotes>(), H::List, nullptr,
     kLegacy},
};

char const* YesNo(std::int64_t flag) {
    return flag != 0 ? "Y" : "N";
}

// The folder pair of the folder calls: the folder and one backslash.
int RunFolderCall(VQSVCInfoSTC* info, VQSVCRow const& row, VqsvcSafeFolderInfoNG const* input) {
    return VQSVCCall(info, row,
                     [input](VQSVCRequest& request) {
                         request.Parms().AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Parms().AddPathParm(VQSVCKEYWORD_ID_FOLDERNAME, input->pszFolder,
                                                     "");
                         return true;
                     },
                     {});
}

// A call whose only keyword is the narrow Safe name.
int RunSafeNameCall(VQSVCInfoSTC* info, VQSVCRow const& row, char const* safeName,
                    VQSVCCallArgs const& args) {
    return VQSVCCall(
        info, row,
        [safeName](VQSVCRequest& request) {
            if (request.IsLegacy())
                request.Text(VQSVCKEYWORD_ID_SAFENAME, safeName);
            else
                request.Parms().AddParm(VQSVCKEYWORD_ID_SAFENAME, safeName);
            return true;
        },
        args);
}

// The counters of the answer's first item, when the session asks for them.
int NotifyFirstItem(Comm_server_block* block, UITSOutput& answer) {
    if (answer.pData != nullptr && IsCommBlockFlagSet(block) != 0)
        CallCountersCallback(block, answer.pData);
    return 0;
}

}  // namespace

int VQSVCSafeList(VQSVCInfoSTC* info, VqsvcSafeListInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kSafeList],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_DEPARTMENT,
                                      input->pDepartment);
                         request.Parms().AddBoolParm(VQSVCKEYWORD_ID_INCLUDESUBLOCATION,
                                                     input->bIncludeSubLocations);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafeAddUpdate(VQSVCInfoSTC* info, VqsvcSafeAddUpdateInfoNG* input) {
    bool const add = input->sMode == 3000;
    return VQSVCCall(
        info, kSafeServices[add ? kSafeAdd : kSafeUpdate],
        [input](VQSVCRequest& request) {
            VqsvcSafeDetailsInfo const* safe = input->pProperties;
            if (safe == nullptr) {
                SetCommErrorText(request.Block(), "%s", kNoProperties);
                return false;
            }
            QZVServiceInParms& p = request.Parms();
            std::int64_t const options = safe->Options;
            p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_DESCRIPTION, safe->pSafeDesc);
            p.AddLongParm(VQSVCKEYWORD_ID_DELAY, safe->SafeDelay);
            p.AddLongParm(VQSVCKEYWORD_ID_RETPD, safe->SafeLogRetPd);
            p.AddLongParm(VQSVCKEYWORD_ID_KEYTYPE, safe->SafeKeyType);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_KEYFILENAME, safe->pSafeKeyFile);
            p.AddLongParm(VQSVCKEYWORD_ID_FLAGS, safe->Flags);
            p.AddLongParm(VQSVCKEYWORD_ID_DAILYVERSIONS, safe->DailyVersions);
            p.AddLongParm(VQSVCKEYWORD_ID_MONTHLYVERSIONS, safe->MonthlyVersions);
            p.AddLongParm(VQSVCKEYWORD_ID_YEARLYVERSIONS, safe->YearlyVersions);
            p.AddLongParm(VQSVCKEYWORD_ID_SIZE, safe->MaxSafeSize);
            p.AddLongParm(VQSVCKEYWORD_ID_FROMHOUR, safe->FromHour);
            p.AddLongParm(VQSVCKEYWORD_ID_TOHOUR, safe->ToHour);
            p.AddLongParm(VQSVCKEYWORD_ID_SECLEVEL,
                          static_cast<std::int16_t>(safe->WSSecurityLevel | 9));
            p.AddLongParm(VQSVCKEYWORD_ID_FLAGSMASK, safe->DefaultDisplayAccessFlagsMask);
            p.AddLongParm(VQSVCKEYWORD_ID_VIRUSFREE, options & 0x1002);
            p.AddParm(VQSVCKEYWORD_ID_COMPRESSFILES, YesNo(options & 0x4));
            p.AddParm(VQSVCKEYWORD_ID_EMAILKEYS, "N");
            p.AddParm(VQSVCKEYWORD_ID_FORCEFILECATEGORIES, YesNo(options & 0x10));
            p.AddParm(VQSVCKEYWORD_ID_READONLYDEFAULT, YesNo(options & 0x20));
            p.AddLongParm(VQSVCKEYWORD_ID_OBJECTSRETPD, safe->SafeObjectsRetPd);
            p.AddLongParm(VQSVCKEYWORD_ID_SAFESHAREOPTIONS, options & 0x3C0);
            p.AddLongParm(VQSVCKEYWORD_ID_CONFIRMSUPERVISORSCOUNT, safe->ConfirmSupervisorsCount);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_DEPARTMENT, safe->pLocation);
            p.AddLongParm(VQSVCKEYWORD_ID_DIRECTACCESSTYPE, options & 0x400);
            p.AddLongParm(VQSVCKEYWORD_ID_REQUESTRETPERIOD, safe->lRequestRetentionPeriod);
            p.AddParm(VQSVCKEYWORD_ID_REQUIRE_REASON_ON_GETFILE, YesNo(options & 0x2000));
            p.AddParm(VQSVCKEYWORD_ID_REQUIRE_CONTENT_VALIDATION, YesNo(options & 0x4000));
            p.AddParm(VQSVCKEYWORD_ID_LOCK_PASSWORD_OBJECTS, YesNo(options & 0x8000));
            p.AddLongParm(VQSVCKEYWORD_ID_SAFEOPTIONS, options & 0x809);
            p.AddLongParm(VQSVCKEYWORD_ID_EXTENDEDOPTIONS, (options >> 16) & 0xFFFF);
            p.AddLongParm(VQSVCKEYWORD_ID_EXTENDEDOPTIONSMASK,
                          (input->lOptionsMask >> 16) & 0xFFFF);
            p.AddLongParm(VQSVCKEYWORD_ID_SAFE_MAX_FILE_SIZE_LIMITATION, safe->MaxFileSize);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFE_FILE_TYPES_LIMITATION, safe->pAllowedFileTypes);
            p.AddLongParm(VQSVCKEYWORD_ID_CONFIRMEDVERSIONSRETENTIONCOUNT,
                          safe->ConfirmedVersionsRetentionCount);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCSafeAddDir(VQSVCInfoSTC* info, VqsvcSafeAddDirInfoNG* input) {
    return RunFolderCall(info, kSafeServices[kSafeAddDir], input);
}

int VQSVCSafeDelDir(VQSVCInfoSTC* info, VqsvcSafeDelDirInfoNG* input) {
    return RunFolderCall(info, kSafeServices[kSafeDelDir], input);
}

int VQSVCSafeOneList(VQSVCInfoSTC* info, VqsvcSafeOneListInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kSafeOneList],
                     [input](VQSVCRequest& request) {
                         request.Parms().AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Parms().AddParm(VQSVCKEYWORD_ID_LISTSAFES, "N");
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafeResetFileFlags(VQSVCInfoSTC* info, VqsvcSafeResetFileFlagsInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kSafeResetFileFlags],
                     [input](VQSVCRequest& request) {
                         request.Parms().AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Parms().AddParm(VQSVCKEYWORD_ID_FLAGS, "");
                         return true;
                     },
                     {.after = &NotifyFirstItem});
}

int VQSVCSafeOpen(VQSVCInfoSTC* info, VQSVCSafeOpenInfoNG* input) {
    return VQSVCCall(
        info, kSafeServices[kSafeOpen],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            bool const current = CompareVaultVersion(request.Block(), &VERSION_4_1) >= 0;
            p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            if (input->lRequestId != -1 || current)
                p.AddOptionalLongParm(VQSVCKEYWORD_ID_REQUESTID, input->lRequestId,
                                      input->lRequestId != -1);
            if (!current)
                return true;
            p.AddParm(VQSVCKEYWORD_ID_ALLOWDELAYEDSAFE, YesNo(input->bAllowDelayedSafe));
            p.AddLongParm(VQSVCKEYWORD_ID_CONFIRMATION_HANDLING, input->iConfirmationHandling);
            p.AddParm(VQSVCKEYWORD_ID_CHECKSAFECLEARHIST, YesNo(input->bCheckClearHistory));
            p.AddI18NParm(VQSVCKEYWORD_ID_OPERATION_REASON, input->pOperationReason, &VERSION_6_00);
            p.AddLongParm(VQSVCKEYWORD_ID_REQUESTACCESSTYPE, input->iRequestAccessType);
            p.AddLongParm(VQSVCKEYWORD_ID_REQUESTPERIODFROM, input->lRequestPeriodFrom);
            p.AddLongParm(VQSVCKEYWORD_ID_REQUESTPERIODTO, input->lRequestPeriodTo);
            return true;
        },
        {.pList = input->pOutput, .after = [](Comm_server_block* block, UITSOutput& answer) {
             VQSVCNotifyAfterFirstRecord(block, answer);
             return 0;
         }});
}

int VQSVCSafeClearHistory(VQSVCInfoSTC* info, VqsvcSafeClearHistoryInfoNG* input) {
    return RunSafeNameCall(info, kSafeServices[kSafeClearHistory], input->pszSafeName, {});
}

int VQSVCSafeClose(VQSVCInfoSTC* info, VqsvcSafeCloseInfoNG* input) {
    return RunSafeNameCall(info, kSafeServices[kSafeClose], input->pszSafeName, {});
}

int VQSVCSafeDelete(VQSVCInfoSTC* info, VqsvcSafeDeleteInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kSafeDelete],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         return true;
                     },
                     {});
}

int VQSVCSafeUnuse(VQSVCInfoSTC* info, VqsvcSafeUnuseInfoNG* input) {
    return RunSafeNameCall(info, kSafeServices[kSafeUnuse], input->pszSafeName, {});
}

int VQSVCSafeDetails(VQSVCInfoSTC* info, VqsvcSafeDetailsInfoNG* input) {
    return RunSafeNameCall(info, kSafeServices[kSafeDetails], input->pszSafeName,
                           {.pList = input->pOutput});
}

int VQSVCSafeUpdateUserOpts(VQSVCInfoSTC* info, VqsvcSafeUpdateUserOptsInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kSafeUpdateUserOpts],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         p.AddLongParm(VQSVCKEYWORD_ID_FLAGSMASK, input->usFlagsMask);
                         p.AddBoolParm(VQSVCKEYWORD_ID_READONLYDEFAULT, input->bReadOnlyDefault);
                         return true;
                     },
                     {.after = &NotifyFirstItem});
}

int VQSVCSafeLog(VQSVCInfoSTC* info, VqsvcSafeLogInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kSafeLog],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         p.AddParm(VQSVCKEYWORD_ID_LOGDAYS, input->pszLogDays);
                         p.AddParm(VQSVCKEYWORD_ID_LOGALERT, YesNo(input->bAlert));
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafeOwners(VQSVCInfoSTC* info, VqsvcSafeOwnersInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kSafeOwners],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFEPATTERN, input->pSafePattern);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERPATTERN, input->pUserPattern);
                         p.AddBoolParm(VQSVCKEYWORD_ID_INCLUDEGROUPMEMBERS,
                                       input->bIncludeGroupMembers);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafeAddUpdateOwner(VQSVCInfoSTC* info, VqsvcSafeAddUpdateOwnerInfoNG* input) {
    bool const add = input->sMode == 3001;
    return VQSVCCall(info, kSafeServices[add ? kSafeAddOwner : kSafeUpdateOwner],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         p.AddLongParm(VQSVCKEYWORD_ID_AUTHSMASK, input->lAuthsMask);
                         p.AddLongParm(
                             VQSVCKEYWORD_ID_EXPDT,
                             VQSVCDateForVault(request.Block(), input->lExpiryDate, true));
                         p.AddBoolParm(VQSVCKEYWORD_ID_READONLYDEFAULT, input->bReadOnlyDefault);
                         p.AddLongParm(VQSVCKEYWORD_ID_ACTIVE_FROM, input->lActiveFrom);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafeDeleteOwner(VQSVCInfoSTC* info, VqsvcSafeDeleteOwnerInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kSafeDeleteOwner],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         return true;
                     },
                     {});
}

int VQSVCSafeCompress(VQSVCInfoSTC* info, VqsvcSafeCompressInfoNG* input) {
    return RunSafeNameCall(info, kSafeServices[kSafeCompress], input->pszSafeName,
                           {.pList = input->pOutput});
}

int VQSVCReqList(VQSVCInfoSTC* info, VqsvcReqListInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kReqList],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFEPATTERN, input->pSafePattern);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_OBJECTSPATTERN, input->pObjectsPattern);
                         p.AddLongParm(VQSVCKEYWORD_ID_REQUESTMYORINCOMING, input->iMyOrIncoming);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_REQUESTORNAME, input->pRequestorName);
                         p.AddLongParm(VQSVCKEYWORD_ID_REQUESTSTATEMASK, input->iRequestStateMask);
                         p.AddBoolParm(VQSVCKEYWORD_ID_SHOW_ONLY_REQUESTS_USER_SHOULD_HANDLE,
                                       input->bOnlyRequestsUserShouldHandle);
                         p.AddLongParm(VQSVCKEYWORD_ID_SHOW_INVALID_REQUESTS,
                                       input->iShowInvalidRequests);
                         p.AddLongParm(VQSVCKEYWORD_ID_REQUESTID, input->lRequestId);
                         p.AddLongParm(VQSVCKEYWORD_ID_REQ_OBJECT_TYPE, input->iRequestObjectType);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSafeAddNote(VQSVCInfoSTC* info, VqsvcSafeAddNoteInfoNG* input) {
    return VQSVCCall(
        info, kSafeServices[kSafeAddNote],
        [input](VQSVCRequest& request) {
            std::string const first = input->pszNoteFirst != nullptr ? input->pszNoteFirst : "";
            std::string const second = input->pszNoteSecond != nullptr ? input->pszNoteSecond : "";
            if (first.size() + second.size() > VQSVC_NOTE_LIMIT) {
                SetCommErrorText(request.Block(), "%s", kMessageTooLong);
                return false;
            }
            request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            request.Text(VQSVCKEYWORD_ID_NOTETEXT, (first + "\n" + second).c_str());
            return true;
        },
        {});
}

int VQSVCSafeGetNotes(VQSVCInfoSTC* info, VqsvcSafeGetNotesInfoNG* input) {
    return VQSVCCall(info, kSafeServices[kSafeGetNotes],
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Number(VQSVCKEYWORD_ID_FROMDATE,
                                        static_cast<std::int32_t>(input->lFromDate & 0xFFFFFFFF));
                         return true;
                     },
                     {.pList = input->pOutput});
}
