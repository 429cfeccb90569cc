#include "MultiPlatClient/VQSVCDirectory.h"

#include "Cryptolib/vqcrypto_encoding.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kReplaced = VQSVC_ROW_ALWAYS_REPLACED;

enum : std::size_t {
    kAddBranch,
    kUpdateBranch,
    kDeleteBranch,
    kBranchesList,
    kExternalObjectOperation,
    kLDAPConfigurationData,
    kAddUpdateProvisionedUser,
    kProvisionedUserTaskOperation,
    kProvisionedUserTasks,
    kSetProvisioningConfiguration,
    kUnixUserDetails,
    kGetProvisioningConfiguration,
    kProvisionedUserGroups,
    kGetSSHPublicKeys,
    kAddSSHPublicKey,
    kDeleteSSHPublicKey,
    kStartTunnel,
    kDecryptTickets,
};

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

using H = VQSVCHandover;

const VQSVCRow kDirectoryServices[] = {
    {"AddObjectLDAPBranchServ", 226,
     Replay<VqsvcAddObjectLDAPBranchInfoNG, &VQSVCAddObjectLDAPBranch>(), H::OptionalList, nullptr,
     kCode | kReplaced},
    {"UpdObjectLDAPBranchServ", 227,
     Replay<VqsvcUpdateObjectLDAPBranchInfoNG, &VQSVCUpdateObjectLDAPBranch>(), H::OptionalList,
     nullptr, kCode | kReplaced},
    {"DelObjectLDAPBranchServ", 228,
     Replay<VqsvcDeleteObjectLDAPBranchInfoNG, &VQSVCDeleteObjectLDAPBranch>(), H::OptionalList,
     nullptr, kCode | kReplaced},
    {"ObjectLDAPBranchesListServ", 229,
     Replay<VqsvcObjectLDAPBranchesListInfoNG, &VQSVCObjectLDAPBranchesList>(), H::OptionalList,
     &VQSVCCountByType<62>, kCode | kReplaced},
    {"ExternalObjectOperationServ", 232,
     Replay<VqsvcExternalObjectOperationInfoNG, &VQSVCExternalObjectOperation>(), H::OptionalList,
     nullptr, kCode | kReplaced},
    {"GetLDAPConfigurationDataServ", 233,
     Replay<VqsvcGetLDAPConfigurationDataInfoNG, &VQSVCGetLDAPConfigurationData>(), H::OptionalList,
     nullptr, kCode | kReplaced},
    {"AddUpdateProvisionedUserServ", 262,
     Replay<VqsvcAddUpdateProvisionedUserInfoNG, &VQSVCAddUpdateProvisionedUser>(), H::OptionalList,
     &VQSVCCountOne, 0},
    {"ProvisionedUserTaskOperationServ", 263,
     Replay<VqsvcProvisionedUserTaskOperationInfoNG, &VQSVCProvisionedUserTaskOperation>(),
     H::OptionalList, &VQSVCCountOne, 0},
    {"GetProvisionedUserTasksServ", 265,
     Replay<VqsvcGetProvisionedUserTasksInfoNG, &VQSVCGetProvisionedUserTasks>(), H::OptionalList,
     &VQSVCCountOne, 0},
    {"SetUserProvisioningConfigurationServ", 266,
     Replay<VqsvcSetUserProvisioningConfigurationInfoNG, &VQSVCSetUserProvisioningConfiguration>(),
     H::OptionalList, &VQSVCCountOne, 0},
    {"CreateReteriveUnixUserDetailsServ", VQSVC_UNIX_USER_DETAILS_ID,
     Replay<VqsvcCreateReteriveUnixUserDetailsInfoNG, &VQSVCCreateReteriveUnixUserDetails>(),
     H::OptionalList, &VQSVCCountOne, 0},
    {"GetUserProvisioningConfigurationServ", 269,
     Replay<VqsvcGetUserProvisioningConfigurationInfoNG, &VQSVCGetUserProvisioningConfiguration>(),
     H::OptionalList, &VQSVCCountOne, 0},
    {"GetProvisionedUserGroupsServ", 270,
     Replay<VqsvcGetProvisionedUserGroupsInfoNG, &VQSVCGetProvisionedUserGroups>(), H::OptionalList,
     &VQSVCCountOne, 0},
    {"GetUserSSHPublicKeysServ", 272,
     Replay<VqsvcGetUserSSHPublicKeysInfoNG, &VQSVCGetUserSSHPublicKeys>(), H::OptionalList,
     &VQSVCCountOne, 0},
    {"AddUserSSHPublicKeyServ", VQSVC_ADD_SSH_PUBLIC_KEY_ID,
     Replay<VqsvcAddUserSSHPublicKeyInfoNG, &VQSVCAddUserSSHPublicKey>(), H::OptionalList,
     &VQSVCCountOne, 0},
    {"DeleteUserSSHPublicKeyServ", 277,
     Replay<VqsvcDeleteUserSSHPublicKeyInfoNG, &VQSVCDeleteUserSSHPublicKey>(), H::OptionalList,
     &VQSVCCountOne, 0},
    {"StartTunnelServ", 268, &VQSVCReplay<void, &VQSVCStartTunnel>, H::None, nullptr,
     VQSVC_ROW_LEGACY},
    {"DecryptTicketsServ", 274, Replay<VqsvcDecryptTicketsInfoNG, &VQSVCDecryptTickets>(),
     H::Direct, nullptr, 0},
};

// The UTF-8 form of `value` in Base64 under `id` (null or empty: an empty
// value). false when it cannot be made: the call is refused without a text.
bool AddBase64(QZVServiceInParms& parms, int id, CQZGI18NString const* value) {
    char const* text = value != nullptr ? value->GetUTF8() : nullptr;
    std::size_t const length = text != nullptr ? std::strlen(text) : 0;
    if (length == 0) {
        parms.AddParm(id, "");
        return true;
    }
    if (length > 0x3FFFFFFF)
        return false;
    int const needed = vqcrypto_base64_encode(text, static_cast<int>(length), nullptr, 0);
    if (needed <= 0)
        return false;
    std::string encoded(static_cast<std::size_t>(needed), '\0');
    int const written =
        vqcrypto_base64_encode(text, static_cast<int>(length), encoded.data(), needed);
    if (written <= 0)
        return false;
    encoded.resize(static_cast<std::size_t>(written));
    parms.AddParm(id, encoded.c_str());
    return true;
}

// A call whose keywords are two Unicode texts.
int RunPairCall(VQSVCInfoSTC* info, VQSVCRow const& row, int firstId, CQZGI18NString const* first,
                int secondId, CQZGI18NString const* second, UITSOutput* list) {
    return VQSVCCall(info, row,
                     [=](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), firstId, first);
                         VQSVCAddI18N(request.Parms(), secondId, second);
                         return true;
                     },
                     {.pList = list});
}

}  // namespace

int VQSVCAddObjectLDAPBranch(VQSVCInfoSTC* info, VqsvcAddObjectLDAPBranchInfoNG* input) {
    return VQSVCCall(
        info, kDirectoryServices[kAddBranch],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_OBJECT_LDAP_DIR_NAME, input->pDirectoryName);
            if (!AddBase64(p, VQSVCKEYWORD_ID_OBJECT_LDAP_BRANCH_NAME, input->pBranchName) ||
                !AddBase64(p, VQSVCKEYWORD_ID_OBJECT_LDAP_QUERY, input->pQuery))
                return false;
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_OBJECT_LDAP_GROUP_MATCH, input->pGroupMatch);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCUpdateObjectLDAPBranch(VQSVCInfoSTC* info, VqsvcUpdateObjectLDAPBranchInfoNG* input) {
    return VQSVCCall(
        info, kDirectoryServices[kUpdateBranch],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_OBJECT_LDAP_DIR_NAME, input->pDirectoryName);
            if (!AddBase64(p, VQSVCKEYWORD_ID_OBJECT_LDAP_BRANCH_NAME, input->pBranchName) ||
                !AddBase64(p, VQSVCKEYWORD_ID_OBJECT_LDAP_QUERY, input->pQuery))
                return false;
            p.AddLongParm(VQSVCKEYWORD_ID_OBJECT_LDAP_BRANCH_ID, input->lBranchId);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_OBJECT_LDAP_GROUP_MATCH, input->pGroupMatch);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCDeleteObjectLDAPBranch(VQSVCInfoSTC* info, VqsvcDeleteObjectLDAPBranchInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kDeleteBranch],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_OBJECT_LDAP_BRANCH_ID,
                                                     input->lBranchId);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCObjectLDAPBranchesList(VQSVCInfoSTC* info, VqsvcObjectLDAPBranchesListInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kBranchesList],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCExternalObjectOperation(VQSVCInfoSTC* info, VqsvcExternalObjectOperationInfoNG* input) {
    return VQSVCCall(
        info, kDirectoryServices[kExternalObjectOperation],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            p.AddLongParm(VQSVCKEYWORD_ID_EXTERNAL_OBJECT_TYPE, input->iObjectType);
            p.AddLongParm(VQSVCKEYWORD_ID_EXTERNAL_OBJECT_OPERATION_MODE, input->iOperationMode);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_OBJECT_LDAP_DIR_NAME, input->pDirectoryName);
            return AddBase64(p, VQSVCKEYWORD_ID_LDAP_FULL_DN, input->pFullDN);
        },
        {.pList = input->pOutput});
}

int VQSVCGetLDAPConfigurationData(VQSVCInfoSTC* info, VqsvcGetLDAPConfigurationDataInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kLDAPConfigurationData],
                     [input](VQSVCRequest& request) {
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_DIRECTORY_USAGE_FILTER,
                                                     input->iDirectoryUsageFilter);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCAddUpdateProvisionedUser(VQSVCInfoSTC* info, VqsvcAddUpdateProvisionedUserInfoNG* input) {
    return VQSVCCall(
        info, kDirectoryServices[kAddUpdateProvisionedUser],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
            p.AddLongParm(VQSVCKEYWORD_ID_FILENUMBER, input->lFileNumber);
            p.AddLongParm(VQSVCKEYWORD_ID_PROVISIONUNIXID, input->lProvisionedUnixId);
            p.AddLongParm(VQSVCKEYWORD_ID_PROVISIONSTATE, input->iProvisioningState);
            p.AddLongParm(VQSVCKEYWORD_ID_PROVISIONOPTIONS, input->lProvisioningOptions);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_PROVISIONADDITIONALDATA, input->pAdditionalData);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_ASSIGNED_GROUPS_LIST, input->pAssignedGroups);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCProvisionedUserTaskOperation(VQSVCInfoSTC* info,
                                      VqsvcProvisionedUserTaskOperationInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kProvisionedUserTaskOperation],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         p.AddLongParm(VQSVCKEYWORD_ID_USERID, input->lUserId);
                         p.AddLongParm(VQSVCKEYWORD_ID_SAFEID, input->lSafeId);
                         p.AddLongParm(VQSVCKEYWORD_ID_FILENUMBER, input->lFileNumber);
                         p.AddLongParm(VQSVCKEYWORD_ID_TASKTYPE, input->iTaskType);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCGetProvisionedUserTasks(VQSVCInfoSTC* info, VqsvcGetProvisionedUserTasksInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kProvisionedUserTasks],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         p.AddLongParm(VQSVCKEYWORD_ID_TASKTYPE, input->iTaskType);
                         p.AddParm(VQSVCKEYWORD_ID_RUNRECALC, input->bRecalculate != 0 ? "Y" : "N");
                         p.AddLongParm(VQSVCKEYWORD_ID_RETENTIONTHRESHOLDMINUTES,
                                       input->iRetentionThresholdMinutes);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCSetUserProvisioningConfiguration(VQSVCInfoSTC* info,
                                          VqsvcSetUserProvisioningConfigurationInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kSetProvisioningConfiguration],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         p.AddLongParm(VQSVCKEYWORD_ID_CONFIGDATATYPE, input->iDataType);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_CONFIGPARAMETER, input->pParameter);
                         p.AddLongParm(VQSVCKEYWORD_ID_NUMERICVALUE, input->lNumericValue);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_LITERALVALUE, input->pLiteralValue);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCCreateReteriveUnixUserDetails(VQSVCInfoSTC* info,
                                       VqsvcCreateReteriveUnixUserDetailsInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kUnixUserDetails],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_UID, input->lUid);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCGetUserProvisioningConfiguration(VQSVCInfoSTC* info,
                                          VqsvcGetUserProvisioningConfigurationInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kGetProvisioningConfiguration],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_CONFIGPARAMETER,
                                      input->pParameter);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCGetProvisionedUserGroups(VQSVCInfoSTC* info, VqsvcGetProvisionedUserGroupsInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kProvisionedUserGroups],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         p.AddLongParm(VQSVCKEYWORD_ID_FILENUMBER, input->lFileNumber);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCGetUserSSHPublicKeys(VQSVCInfoSTC* info, VqsvcGetUserSSHPublicKeysInfoNG* input) {
    return VQSVCCall(info, kDirectoryServices[kGetSSHPublicKeys],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_SSHKEYSMANAGEMENTTYPE,
                                                     input->iKeyManagementType);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCAddUserSSHPublicKey(VQSVCInfoSTC* info, VqsvcAddUserSSHPublicKeyInfoNG* input) {
    return RunPairCall(info, kDirectoryServices[kAddSSHPublicKey], VQSVCKEYWORD_ID_USERNAME,
                       input->pUserName, VQSVCKEYWORD_ID_SSHPUBLICKEY, input->pPublicKey,
                       input->pOutput);
}

int VQSVCDeleteUserSSHPublicKey(VQSVCInfoSTC* info, VqsvcDeleteUserSSHPublicKeyInfoNG* input) {
    return RunPairCall(info, kDirectoryServices[kDeleteSSHPublicKey], VQSVCKEYWORD_ID_USERNAME,
                       input->pUserName, VQSVCKEYWORD_ID_SSHPUBLICKEYFINGERPRINT,
                       input->pFingerprint, input->pOutput);
}

int VQSVCStartTunnel(VQSVCInfoSTC* info, void* /*input*/) {
    return VQSVCCall(info, kDirectoryServices[kStartTunnel], [](VQSVCRequest&) { return true; },
                     {});
}

int VQSVCDecryptTickets(VQSVCInfoSTC* info, VqsvcDecryptTicketsInfoNG* input) {
    VqsvcDecryptTicketsRequest const* request = input->pRequest;
    return VQSVCCall(info, kDirectoryServices[kDecryptTickets],
                     [request](VQSVCRequest& r) {
                         std::int64_t const tickets =
                             request != nullptr ? static_cast<std::int64_t>(request->tickets.size())
                                                : 0;
                         std::string fields;
                         if (request != nullptr)
                             for (std::int32_t const* field : request->requestedFields) {
                                 if (field == nullptr)
                                     continue;
                                 if (!fields.empty())
                                     fields += ',';
                                 fields += std::to_string(*field);
                             }
                         r.Parms().AddLongParm(VQSVCKEYWORD_ID_TICKETSCOUNT, tickets);
                         r.Parms().AddStdStringParm(VQSVCKEYWORD_ID_REQUESTEDFIELDSLIST, fields);
                         return true;
                     },
                     {.pList = input->pOutput, .pfnComm = input->pfnTransfer, .pCommData = input});
}

long VQSVCSendDecryptTickets(Comm_server_block* block, void* data) {
    auto const* input = static_cast<VqsvcDecryptTicketsInfoNG const*>(data);
    if (input == nullptr || input->pRequest == nullptr)
        return 0;
    CommCallContext call{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    try {
        return QZVSendDecryptTicketRecords(
            GetCommBlockVaultVersion(block), input->pRequest->tickets, block->GetSeal() != nullptr,
            [block, &call](char const* record, std::uint64_t length) {
                long consumed = 0;
                return static_cast<int>(SendTypedRecord(
                    &block->iDataSocket, 0, nullptr, static_cast<long>(length), block->GetSeal(),
                    record, block->szErrorText, &consumed, &call));
            });
    } catch (QZVaultProtocolBaseException const& e) {
        SetCommErrorText(block, "%.256s", e.GetMessage().c_str());
        return -1;
    }
}
