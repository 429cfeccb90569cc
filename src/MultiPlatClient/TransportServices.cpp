#include "MultiPlatClient/TransportServices.h"

#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/BinVersionInfoText.h"
#include "Owbglbl/HexConversion.h"
#include "Owbglbl/SafeString.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

#include <openssl/crypto.h>

#include <cstring>
#include <ctime>
#include <new>

namespace {

constexpr char kInvalidAuthType[] = "Invlid authentication type.";

// The authentication letter a logon-permission check sends.
char const* CanUserLogonLetter(std::uint16_t method) {
    switch (method) {
        case 1:
            return "P";
        case 2:
            return "N";
        case 3:
            return "S";
        case 6:
            return "F";
        case 7:
            return "R";
        case 8:
            return "L";
        case 9:
            return "O";
        default:
            return nullptr;
    }
}

std::int64_t LengthByFour(UITSOutput const& answer) {
    return answer.lLength / 4;
}

// The rule options of the access-rule calls.
std::int64_t RuleOptions(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return (a != 0 ? 0x1 : 0) | (b != 0 ? 0x2 : 0) | (c != 0 ? 0x4 : 0) | (d != 0 ? 0x8 : 0);
}

// The backup answers: 288-byte records, after an 8-byte count for the full
// backup; never below zero.
std::int64_t FullBackupCount(UITSOutput const& answer) {
    return answer.lLength > 8 ? (answer.lLength - 8) / 288 : 0;
}
std::int64_t BinaryLogsCount(UITSOutput const& answer) {
    return answer.lLength > 0 ? answer.lLength / 288 : 0;
}

enum : std::size_t {
    kCanUserLogon,
    kWasObjectReplicated,
    kOlacObjectRuleAdd,
    kOlacObjectRuleDelete,
    kOlacGetObjectRules,
    kWaitForNotification,
    kPublishNotification,
    kRegisterMeForNotification,
    kUnregisterMeForNotification,
    kPartImpersonate,
    kGenerateFullBackup,
    kFlushBinaryLogs,
    kLoadMetadataToBackupDatabase,
    kFullImpersonateVQAuth,
    kFullImpersonate,
};

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

// The transport's members. The backup members write the legacy text form
// and move six words of the answer.
const VQSVCRow kTransportServices[] = {
    {"CanUserLogonServ", 247, &VQSVCReplay<VQSVCCanUserLogonInfoNG, &VQSVCCanUserLogon>,
     VQSVCHandover::None, nullptr, VQSVC_ROW_EXCEPTION_CODE},
    {"WasObjectReplicatedByRequiredDRsServ", 245,
     &VQSVCReplay<VQSVCWasObjectReplicatedByRequiredDRsInfoNG,
                  &VQSVCWasObjectReplicatedByRequiredDRs>,
     VQSVCHandover::List, &LengthByFour, VQSVC_ROW_LEGACY, 6},
    {"OlacObjectRuleAddServ", 238, Replay<VQSVCOlacObjectRuleAddInfoNG, &VQSVCOlacObjectRuleAdd>(),
     VQSVCHandover::OptionalList, &VQSVCCountOne, VQSVC_ROW_EXCEPTION_CODE},
    {"OlacObjectRuleDeleteServ", 239,
     Replay<VQSVCOlacObjectRuleDeleteInfoNG, &VQSVCOlacObjectRuleDelete>(), VQSVCHandover::None,
     nullptr, VQSVC_ROW_EXCEPTION_CODE},
    // The rules are counted as the records that came.
    {"OlacGetObjectRulesServ", 240,
     Replay<VQSVCOlacGetObjectRulesInfoNG, &VQSVCOlacGetObjectRules>(), VQSVCHandover::OptionalList,
     nullptr, VQSVC_ROW_EXCEPTION_CODE},
    {"WaitForNotification", 249,
     Replay<VQSVCWaitForNotificationInfoNG, &VQSVCWaitForNotification>(),
     VQSVCHandover::OptionalList, &VQSVCCountOne, 0},
    {"PublishNotification", 251,
     Replay<VQSVCPublishNotificationInfoNG, &VQSVCPublishNotification>(),
     VQSVCHandover::OptionalList, &VQSVCCountOne, 0},
    {"RegisterMeForNotification", 252,
     Replay<VQSVCRegisterMeForNotificationInfoNG, &VQSVCRegisterMeForNotification>(),
     VQSVCHandover::OptionalList, &VQSVCCountOne, 0},
    {"UnregisterMeForNotification", 253,
     Replay<VQSVCUnregisterMeForNotificationInfoNG, &VQSVCUnregisterMeForNotification>(),
     VQSVCHandover::OptionalList, &VQSVCCountOne, 0},
    {"PartImpersonateServ", 134, Replay<VQSVCPartImpersonateInfoNG, &VQSVCPartImpersonate>(),
     VQSVCHandover::OptionalList, nullptr, VQSVC_ROW_EXCEPTION_CODE},
    {"GenerateFullBackupServ", 223,
     Replay<VQSVCGenerateFullBackupInfoNG, &VQSVCGenerateFullBackup>(), VQSVCHandover::List,
     &FullBackupCount, VQSVC_ROW_LEGACY, 4},
    {"FlushBinaryLogsServ", 224, Replay<VQSVCFlushBinaryLogsInfoNG, &VQSVCFlushBinaryLogs>(),
     VQSVCHandover::List, &BinaryLogsCount, VQSVC_ROW_LEGACY, 6},
    {"LoadMetadataToBackupDBServ", 231,
     Replay<VQSVCLoadMetadataToBackupDatabaseInfoNG, &VQSVCLoadMetadataToBackupDatabase>(),
     VQSVCHandover::None, nullptr, VQSVC_ROW_LEGACY},
    {"FullImpersonateVQAuthServ", 188,
     Replay<VQSVCFullImpersonateExInfoNG, &VQSVCFullImpersonateEx>(), VQSVCHandover::OptionalList,
     &VQSVCCountOne, VQSVC_ROW_EXCEPTION_CODE},
    {"FullImpersonateServ", 135, Replay<VQSVCFullImpersonateExInfoNG, &VQSVCFullImpersonateEx>(),
     VQSVCHandover::OptionalList, &VQSVCCountOne, VQSVC_ROW_EXCEPTION_CODE},
};

// The authentication letter of a full impersonation.
char const* FullImpersonateLetter(long method) {
    switch (method) {
        case 1:
            return "P";
        case 6:
            return "F";
        case 7:
            return "R";
        case 8:
            return "L";
        case 10:
            return "A";
        case 11:
            return "B";
        default:
            return nullptr;
    }
}

// The Unicode keywords of the notification services.
void AddEntity(QZVServiceInParms& parms, CQZGI18NString const* safe, CQZGI18NString const* folder,
               CQZGI18NString const* file, CQZGI18NString const* entity) {
    VQSVCAddI18N(parms, VQSVCKEYWORD_ID_SAFENAME, safe);
    VQSVCAddI18NPath(parms, VQSVCKEYWORD_ID_FILENAME, folder, file);
    VQSVCAddI18N(parms, VQSVCKEYWORD_ID_VAULT_ENTITY_NAME, entity);
}

}  // namespace

int VQSVCCanUserLogon(VQSVCInfoSTC* info, VQSVCCanUserLogonInfoNG* input) {
    return VQSVCCall(info, kTransportServices[kCanUserLogon],
                     [input](VQSVCRequest& request) {
                         char const* letter = CanUserLogonLetter(input->usAuthMethod);
                         if (letter == nullptr) {
                             SetCommErrorText(request.Block(), "%s", kInvalidAuthType);
                             return false;
                         }
                         QZVServiceInParms& parms = request.Parms();
                         parms.AddI18NParm(VQSVCKEYWORD_ID_USERNAME, input->pUserName,
                                           &VERSION_7_00);
                         parms.AddParm(VQSVCKEYWORD_ID_CLIENT_ID, input->pszClientId);
                         parms.AddParm(VQSVCKEYWORD_ID_CLIENT_IP, input->pszClientAddress);
                         parms.AddStdStringParm(VQSVCKEYWORD_ID_AUTHTYPE, letter);
                         parms.AddLongParm(VQSVCKEYWORD_ID_OPTIONS, input->iOptions);
                         return true;
                     },
                     {});
}

int VQSVCWasObjectReplicatedByRequiredDRs(VQSVCInfoSTC* info,
                                          VQSVCWasObjectReplicatedByRequiredDRsInfoNG* input) {
    return VQSVCCall(info, kTransportServices[kWasObjectReplicated],
                     [input](VQSVCRequest& request) {
                         request.Number(VQSVCKEYWORD_ID_REPLICATION_OBJECT_TYPE,
                                        input->iObjectType);
                         request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Text(VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCOlacObjectRuleAdd(VQSVCInfoSTC* info, VQSVCOlacObjectRuleAddInfoNG* input) {
    return VQSVCCall(
        info, kTransportServices[kOlacObjectRuleAdd],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& parms = request.Parms();
            VQSVCAddI18N(parms, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            parms.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            parms.AddParm(VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
            parms.AddLongParm(VQSVCKEYWORD_ID_RULE_EFFECT, input->usRuleEffect);
            parms.AddParm(VQSVCKEYWORD_ID_RULE_ATTRIBUTES_XMLSTREAM, input->pszRuleAttributesXml);
            parms.AddLongParm(
                VQSVCKEYWORD_ID_RULE_OPTIONS,
                RuleOptions(input->iFlagA, input->iFlagB, input->iFlagC, input->iFlagD));
            parms.AddLongParm(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECT_ID, input->lExternalObjectId);
            parms.AddParm(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECTDATA, input->pszExternalObjectData);
            parms.AddLongParm(VQSVCKEYWORD_ID_RULE_ID, input->lRuleId);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCOlacObjectRuleDelete(VQSVCInfoSTC* info, VQSVCOlacObjectRuleDeleteInfoNG* input) {
    return VQSVCCall(
        info, kTransportServices[kOlacObjectRuleDelete],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& parms = request.Parms();
            VQSVCAddI18N(parms, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            parms.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            parms.AddParm(VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
            parms.AddLongParm(VQSVCKEYWORD_ID_RULE_ID, input->lRuleId);
            parms.AddLongParm(VQSVCKEYWORD_ID_RULE_OPTIONS,
                              RuleOptions(input->iFlagA, input->iFlagB, input->iFlagC, 0));
            parms.AddLongParm(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECT_ID, input->lExternalObjectId);
            parms.AddParm(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECTDATA, input->pszExternalObjectData);
            return true;
        },
        {});
}

int VQSVCOlacGetObjectRules(VQSVCInfoSTC* info, VQSVCOlacGetObjectRulesInfoNG* input) {
    return VQSVCCall(
        info, kTransportServices[kOlacGetObjectRules],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& parms = request.Parms();
            parms.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            parms.AddParm(VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
            parms.AddLongParm(VQSVCKEYWORD_ID_RULE_OPTIONS,
                              RuleOptions(input->iFlagA, input->iFlagB, input->iFlagC, 0));
            parms.AddLongParm(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECT_ID, input->lExternalObjectId);
            parms.AddParm(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECTDATA, input->pszExternalObjectData);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCWaitForNotification(VQSVCInfoSTC* info, VQSVCWaitForNotificationInfoNG* input) {
    return VQSVCCall(info, kTransportServices[kWaitForNotification],
                     [input](VQSVCRequest& request) {
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_NOTIFICATION_STAMP,
                                                     input->lNotificationStamp);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCPublishNotification(VQSVCInfoSTC* info, VQSVCPublishNotificationInfoNG* input) {
    return VQSVCCall(
        info, kTransportServices[kPublishNotification],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& parms = request.Parms();
            parms.AddLongParm(VQSVCKEYWORD_ID_PROCESS_TYPE, input->iProcessType);
            parms.AddLongParm(VQSVCKEYWORD_ID_PROCESS_PHASE, input->sProcessPhase);
            parms.AddLongParm(VQSVCKEYWORD_ID_VAULT_ENTITY_TYPE, input->sEntityType);
            AddEntity(parms, input->pSafeName, input->pFolder, input->pFileName,
                      input->pEntityName);
            VQSVCAddI18N(parms, VQSVCKEYWORD_ID_NOTIFICATION_DATA, input->pNotificationData);
            parms.AddLongParm(VQSVCKEYWORD_ID_NOTIFICATION_OPTIONS, input->lNotificationOptions);
            parms.AddLongParm(VQSVCKEYWORD_ID_WAIT_FOR_SENDS_TIMEOUT, input->iWaitForSendsTimeout);
            parms.AddLongParm(VQSVCKEYWORD_ID_WAIT_FOR_APPROVALS_TIMEOUT,
                              input->iWaitForApprovalsTimeout);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCRegisterMeForNotification(VQSVCInfoSTC* info,
                                   VQSVCRegisterMeForNotificationInfoNG* input) {
    return VQSVCCall(info, kTransportServices[kRegisterMeForNotification],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& parms = request.Parms();
                         parms.AddLongParm(VQSVCKEYWORD_ID_PROCESS_TYPE, input->iProcessType);
                         parms.AddLongParm(VQSVCKEYWORD_ID_VAULT_ENTITY_TYPE, input->sEntityType);
                         AddEntity(parms, input->pSafeName, input->pFolder, input->pFileName,
                                   input->pEntityName);
                         parms.AddLongParm(VQSVCKEYWORD_ID_REGISTRATION_VALID_DAYS,
                                           input->iRegistrationValidDays);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCUnregisterMeForNotification(VQSVCInfoSTC* info,
                                     VQSVCUnregisterMeForNotificationInfoNG* input) {
    return VQSVCCall(info, kTransportServices[kUnregisterMeForNotification],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& parms = request.Parms();
                         parms.AddLongParm(VQSVCKEYWORD_ID_PROCESS_TYPE, input->iProcessType);
                         parms.AddLongParm(VQSVCKEYWORD_ID_VAULT_ENTITY_TYPE, input->sEntityType);
                         AddEntity(parms, input->pSafeName, input->pFolder, input->pFileName,
                                   input->pEntityName);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCPartImpersonate(VQSVCInfoSTC* info, VQSVCPartImpersonateInfoNG* input) {
    Comm_server_block* caller = info->pCommBlock;
    if (input->pTargetBlock == nullptr || caller == nullptr) {
        if (caller != nullptr)
            SetCommErrorText(caller, "%s", "The partial impersonation needs a target session.");
        return -1;
    }
    if (input->pUserName != nullptr)
        caller->UserName = *input->pUserName;
    PartImperSessionInfoNG record;
    VQSVCCallArgs args;
    args.pList = input->pOutput;
    args.pAnswerRecord = &record;
    args.after = [input, &record](Comm_server_block* block, UITSOutput&) {
        Comm_server_block* child = input->pTargetBlock;
        child->CopyFrom(block, false);
        // The child opens its own connections: none of the parent's sockets
        // is its to use or close.
        child->iControlSocket = 0;
        child->iOutputSocket = 0;
        child->iDataSocket = 0;
        child->lUserIndex = static_cast<std::int16_t>(record.GetNumber("User_Index"));
        unsigned char key[COMM_SESSION_KEY_SIZE] = {};
        record.GetBytes("Session_Key", key, sizeof key);
        int const sealed = child->InstallSealFromKey(sizeof key, key, GetTransportCryptoProvider());
        OPENSSL_cleanse(key, sizeof key);
        if (sealed != 0 || child->GetSeal() == nullptr) {
            SetCommErrorText(block, "%s", "The partial impersonation's session seal failed.");
            return -1;
        }
        unsigned char ticket[COMM_TICKET_SIZE] = {};
        record.GetBytes("Ticket", ticket, sizeof ticket);
        std::memcpy(child->szTicket, ticket, COMM_TICKET_SIZE);
        child->szTicket[COMM_TICKET_SIZE] = '\0';
        child->pParent = block;
        record.ClearFields();
        return 0;
    };
    return VQSVCCall(
        info, kTransportServices[kPartImpersonate],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& parms = request.Parms();
            VQSVCAddI18N(parms, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            char hex[2 * COMM_TICKET_SIZE + 1] = {};
            Vec2Hex(input->Ticket, hex, COMM_TICKET_SIZE);
            parms.AddParm(VQSVCKEYWORD_ID_IMPERSONATIONTICKET, hex);
            parms.AddParm(VQSVCKEYWORD_ID_ADDRESS, input->pszAddress);
            return true;
        },
        args);
}

int VQSVCGenerateFullBackup(VQSVCInfoSTC* info, VQSVCGenerateFullBackupInfoNG* input) {
    return VQSVCCall(info, kTransportServices[kGenerateFullBackup],
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_BACKUPPOOLNAME, input->pszBackupPoolName);
                         request.Number(VQSVCKEYWORD_ID_GENERATE_BACKUP_OPTIONS,
                                        input->iBackupOptions);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCFlushBinaryLogs(VQSVCInfoSTC* info, VQSVCFlushBinaryLogsInfoNG* input) {
    return VQSVCCall(
        info, kTransportServices[kFlushBinaryLogs],
        [input](VQSVCRequest& request) {
            request.Text(VQSVCKEYWORD_ID_BACKUPPOOLNAME, input->pszBackupPoolName);
            request.Number(VQSVCKEYWORD_ID_GENERATE_BACKUP_OPTIONS, input->iBackupOptions);
            request.Number(VQSVCKEYWORD_ID_LAST_REPLICATION_TIME, input->iLastReplicationTime);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCLoadMetadataToBackupDatabase(VQSVCInfoSTC* info,
                                      VQSVCLoadMetadataToBackupDatabaseInfoNG* input) {
    return VQSVCCall(info, kTransportServices[kLoadMetadataToBackupDatabase],
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_BACKUPPOOLNAME, input->pszBackupPoolName);
                         return true;
                     },
                     {});
}

void FreeImpersonationBlock(Comm_server_block** block) {
    if (block == nullptr || *block == nullptr)
        return;
    (*block)->ReleaseSeal();
    delete *block;
    *block = nullptr;
}

int VQSVCFullImpersonateEx(VQSVCInfoSTC* info, VQSVCFullImpersonateExInfoNG* input) {
    Comm_server_block* caller = info->pCommBlock;
    LogonRequestInfo* logon = input->pLogonParms;
    if (caller == nullptr || logon == nullptr)
        return -1;
    char const* letter = FullImpersonateLetter(logon->lMethod);
    if (letter == nullptr) {
        SetCommErrorText(caller, "%s", kInvalidAuthType);
        return -1;
    }
    Comm_server_block* target = input->pTargetBlock;
    bool const allocated = target == nullptr;
    if (allocated) {
        target = new (std::nothrow) Comm_server_block;
        if (target == nullptr) {
            SetCommErrorText(caller, "%s", "Cannot allocate memory.");
            return -1;
        }
    }
    auto release = [&] {
        // The child's connections are its own; the parent's stay untouched.
        if (target->iControlSocket != 0)
            ExternalCloseSocket(target->iControlSocket);
        if (target->iOutputSocket != 0)
            ExternalCloseSocket(target->iOutputSocket);
        if (target->iDataSocket != 0)
            ExternalCloseSocket(target->iDataSocket);
        target->iControlSocket = target->iOutputSocket = target->iDataSocket = 0;
        if (allocated)
            FreeImpersonationBlock(&target);
    };
    ResetCommBlockTransport(target);
    int const copied = target->CopyFrom(caller, true);
    if (copied != 0) {
        SetCommErrorText(caller, "%s", "Failed to duplicate session for the impersonator.");
        target->iControlSocket = target->iOutputSocket = target->iDataSocket = 0;
        if (allocated)
            FreeImpersonationBlock(&target);
        return copied;
    }
    target->pParent = caller;
    target->lUserIndex = -1;
    if (input->pUserName != nullptr)
        target->UserName = *input->pUserName;
    std::memset(target->szTicket, ' ', COMM_TICKET_SIZE);
    target->szTicket[COMM_TICKET_SIZE] = '\0';
    // The child opens its own connections: none of the parent's sockets is
    // its to use or close.
    target->iControlSocket = 0;
    target->iOutputSocket = 0;
    target->iDataSocket = 0;
    target->uiOptionFlags &= ~COMM_OPTION_PREAUTH;
    long const method = logon->lMethod;
    bool const takesNewPassword = method == 1 || method == 8 || method == 10 || method == 11;
    char const* changePassword = takesNewPassword && logon->pNewPassword != nullptr ? "1" : "0";
    VQSVCRow const& row =
        kTransportServices[method == 6 ? kFullImpersonate : kFullImpersonateVQAuth];
    LogonCallbackRecord callback;
    callback.pInfo = logon;
    callback.pContext = info->pUIContext;
    std::int64_t const started = std::time(nullptr);
    VQSVCCallArgs args;
    args.pList = input->pOutput;
    args.pfnComm = &LogonCommFunction;
    args.pCommData = &callback;
    info->pCommBlock = target;
    int const result = VQSVCCall(
        info, row,
        [&](VQSVCRequest& request) {
            QZVServiceInParms& parms = request.Parms();
            BinVersionInfoText text{};
            text.version = GetNimbetClientAppInfo()->Version;
            parms.AddStdStringParm(VQSVCKEYWORD_ID_VERSION, BinVersionInfoToString(&text));
            parms.AddStdStringParm(VQSVCKEYWORD_ID_AUTHTYPE, letter);
            parms.AddParm(VQSVCKEYWORD_ID_CHANGEPASSWORD, changePassword);
            parms.AddParm(VQSVCKEYWORD_ID_DISTINGUISHEDNAME, "");
            parms.AddParm(VQSVCKEYWORD_ID_DISCONNECT_USER,
                          input->bKeepUserConnected != 0 ? "N" : "Y");
            parms.AddParm(VQSVCKEYWORD_ID_CLIENT_ID, input->pszClientId);
            parms.AddParm(VQSVCKEYWORD_ID_CLIENT_IP, input->pszClientAddress);
            parms.AddParm(VQSVCKEYWORD_ID_OPTIONS, "0");
            parms.AddLongParm(VQSVCKEYWORD_ID_USER_SESSION_ID, logon->iUserSessionId);
            VQSVCAddI18N(parms, VQSVCKEYWORD_ID_DOMAINNAME, input->pDomainName);
            VQSVCAddI18N(parms, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            return true;
        },
        args);
    info->pCommBlock = caller;
    if (result != 0) {
        // A call only chained into a collecting bundle leaves its text in
        // the caller's block already.
        if (target->szErrorText[0] != '\0')
            SafeStrncpy(caller->szErrorText, target->szErrorText, sizeof caller->szErrorText);
        UITSTrace(11, __FILE__, __LINE__, "%s", caller->szErrorText);
        release();
        return result;
    }
    target->tLastActivity = std::time(nullptr);
    target->lAuthMethod = logon->lMethod;
    target->lAuthValue = logon->lMethodValue;
    OPENSSL_cleanse(target->szParmFilePassword, sizeof target->szParmFilePassword);
    input->pTargetBlock = target;
    input->lClockDifference =
        (started + callback.tLocalTime - callback.tInputTimestamp - callback.tOutputTimestamp) / 2;
    return 0;
}
