#include "MultiPlatClient/VQSVCDirectory.h"

#include "Cryptolib/vqcrypto_encoding.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"

#include <cstring>
#include <string>

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kReplaced = VQSVC_ROW_ALWAYS_REPLACED;

// The UTF-8 form of a Unicode member in Base64 (null or empty: an empty
// value). One that cannot be encoded refuses the call without a text.
template <auto TMember>
bool WriteBase64(VQSVCRequest& request, int keyword, void const* record) {
    using Record = typename vqsvc_detail::MemberTraits<decltype(TMember)>::Class;
    CQZGI18NString const* value = static_cast<Record const*>(record)->*TMember;
    char const* text = value != nullptr ? value->GetUTF8() : nullptr;
    std::size_t const length = text != nullptr ? std::strlen(text) : 0;
    if (length == 0) {
        request.Parms().AddParm(keyword, "");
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
    request.Parms().AddParm(keyword, encoded.c_str());
    return true;
}

// The number of tickets and the requested fields as one comma list.
VqsvcDecryptTicketsRequest const* TicketsOf(void const* record) {
    return static_cast<VqsvcDecryptTicketsInfoNG const*>(record)->pRequest;
}
bool WriteTicketsCount(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcDecryptTicketsRequest const* tickets = TicketsOf(record);
    request.Parms().AddLongParm(
        keyword, tickets != nullptr ? static_cast<std::int64_t>(tickets->tickets.size()) : 0);
    return true;
}
bool WriteRequestedFields(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcDecryptTicketsRequest const* tickets = TicketsOf(record);
    std::string fields;
    if (tickets != nullptr)
        for (std::int32_t const* field : tickets->requestedFields) {
            if (field == nullptr)
                continue;
            if (!fields.empty())
                fields += ',';
            fields += std::to_string(*field);
        }
    request.Parms().AddStdStringParm(keyword, fields);
    return true;
}

}  // namespace

// clang-format off
#define DIRECTORY_SERVICES(X)                                                                      \
    X(AddBranch, Run, AddObjectLDAPBranch, VqsvcAddObjectLDAPBranchInfoNG,                         \
      (.szService = "AddObjectLDAPBranchServ", .lServiceId = 226, .eHandover = OptionalList,       \
       .uiFlags = kCode | kReplaced),                                                              \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_DIR_NAME, I18N, pDirectoryName),                              \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_BRANCH_NAME,                                                  \
         Own, &WriteBase64<&VqsvcAddObjectLDAPBranchInfoNG::pBranchName>),                         \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_QUERY,                                                        \
         Own, &WriteBase64<&VqsvcAddObjectLDAPBranchInfoNG::pQuery>),                              \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_GROUP_MATCH, I18N, pGroupMatch),                              \
      KW_OUTPUT(pOutput))                                                                          \
    X(UpdateBranch, Run, UpdateObjectLDAPBranch, VqsvcUpdateObjectLDAPBranchInfoNG,                \
      (.szService = "UpdObjectLDAPBranchServ", .lServiceId = 227, .eHandover = OptionalList,       \
       .uiFlags = kCode | kReplaced),                                                              \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_DIR_NAME, I18N, pDirectoryName),                              \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_BRANCH_NAME, Own,                                             \
         &WriteBase64<&VqsvcUpdateObjectLDAPBranchInfoNG::pBranchName>),                           \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_QUERY,                                                        \
         Own, &WriteBase64<&VqsvcUpdateObjectLDAPBranchInfoNG::pQuery>),                           \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_BRANCH_ID, Long, lBranchId),                                  \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_GROUP_MATCH, I18N, pGroupMatch),                              \
      KW_OUTPUT(pOutput))                                                                          \
    X(DeleteBranch, Run, DeleteObjectLDAPBranch, VqsvcDeleteObjectLDAPBranchInfoNG,                \
      (.szService = "DelObjectLDAPBranchServ", .lServiceId = 228, .eHandover = OptionalList,       \
       .uiFlags = kCode | kReplaced),                                                              \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_BRANCH_ID, Long, lBranchId),                                  \
      KW_OUTPUT(pOutput))                                                                          \
    X(BranchesList, Run, ObjectLDAPBranchesList, VqsvcObjectLDAPBranchesListInfoNG,                \
      (.szService = "ObjectLDAPBranchesListServ", .lServiceId = 229, .eHandover = OptionalList,    \
       .pfnCount = &VQSVCCountByType<62>, .uiFlags = kCode | kReplaced),                           \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW_OUTPUT(pOutput))                                                                          \
    X(ExternalObjectOperation, Run, ExternalObjectOperation, VqsvcExternalObjectOperationInfoNG,   \
      (.szService = "ExternalObjectOperationServ", .lServiceId = 232, .eHandover = OptionalList,   \
       .uiFlags = kCode | kReplaced),                                                              \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_EXTERNAL_OBJECT_TYPE, Long, iObjectType),                                 \
      KW(VQSVCKEYWORD_ID_EXTERNAL_OBJECT_OPERATION_MODE, Long, iOperationMode),                    \
      KW(VQSVCKEYWORD_ID_OBJECT_LDAP_DIR_NAME, I18N, pDirectoryName),                              \
      KW(VQSVCKEYWORD_ID_LDAP_FULL_DN,                                                             \
         Own, &WriteBase64<&VqsvcExternalObjectOperationInfoNG::pFullDN>),                         \
      KW_OUTPUT(pOutput))                                                                          \
    X(LDAPConfigurationData, Run, GetLDAPConfigurationData, VqsvcGetLDAPConfigurationDataInfoNG,   \
      (.szService = "GetLDAPConfigurationDataServ", .lServiceId = 233, .eHandover = OptionalList,  \
       .uiFlags = kCode | kReplaced),                                                              \
      KW(VQSVCKEYWORD_ID_DIRECTORY_USAGE_FILTER, Long, iDirectoryUsageFilter),                     \
      KW_OUTPUT(pOutput))                                                                          \
    X(AddUpdateProvisionedUser, Run, AddUpdateProvisionedUser, VqsvcAddUpdateProvisionedUserInfoNG, \
      (.szService = "AddUpdateProvisionedUserServ", .lServiceId = 262, .eHandover = OptionalList,  \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FILENUMBER, Long, lFileNumber),                                           \
      KW(VQSVCKEYWORD_ID_PROVISIONUNIXID, Long, lProvisionedUnixId),                               \
      KW(VQSVCKEYWORD_ID_PROVISIONSTATE, Long, iProvisioningState),                                \
      KW(VQSVCKEYWORD_ID_PROVISIONOPTIONS, Long, lProvisioningOptions),                            \
      KW(VQSVCKEYWORD_ID_PROVISIONADDITIONALDATA, I18N, pAdditionalData),                          \
      KW(VQSVCKEYWORD_ID_ASSIGNED_GROUPS_LIST, I18N, pAssignedGroups),                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(ProvisionedUserTaskOperation, Run, ProvisionedUserTaskOperation,                             \
      VqsvcProvisionedUserTaskOperationInfoNG,                                                     \
      (.szService = "ProvisionedUserTaskOperationServ", .lServiceId = 263,                         \
       .eHandover = OptionalList, .pfnCount = &VQSVCCountOne),                                     \
      KW(VQSVCKEYWORD_ID_USERID, Long, lUserId),                                                   \
      KW(VQSVCKEYWORD_ID_SAFEID, Long, lSafeId),                                                   \
      KW(VQSVCKEYWORD_ID_FILENUMBER, Long, lFileNumber),                                           \
      KW(VQSVCKEYWORD_ID_TASKTYPE, Long, iTaskType),                                               \
      KW_OUTPUT(pOutput))                                                                          \
    X(ProvisionedUserTasks, Run, GetProvisionedUserTasks, VqsvcGetProvisionedUserTasksInfoNG,      \
      (.szService = "GetProvisionedUserTasksServ", .lServiceId = 265, .eHandover = OptionalList,   \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_TASKTYPE, Long, iTaskType),                                               \
      KW(VQSVCKEYWORD_ID_RUNRECALC, Bool, bRecalculate),                                           \
      KW(VQSVCKEYWORD_ID_RETENTIONTHRESHOLDMINUTES, Long, iRetentionThresholdMinutes),             \
      KW_OUTPUT(pOutput))                                                                          \
    X(SetProvisioningConfiguration, Run, SetUserProvisioningConfiguration,                         \
      VqsvcSetUserProvisioningConfigurationInfoNG,                                                 \
      (.szService = "SetUserProvisioningConfigurationServ", .lServiceId = 266,                     \
       .eHandover = OptionalList, .pfnCount = &VQSVCCountOne),                                     \
      KW(VQSVCKEYWORD_ID_CONFIGDATATYPE, Long, iDataType),                                         \
      KW(VQSVCKEYWORD_ID_CONFIGPARAMETER, I18N, pParameter),                                       \
      KW(VQSVCKEYWORD_ID_NUMERICVALUE, Long, lNumericValue),                                       \
      KW(VQSVCKEYWORD_ID_LITERALVALUE, I18N, pLiteralValue),                                       \
      KW_OUTPUT(pOutput))                                                                          \
    X(UnixUserDetails, Run, CreateReteriveUnixUserDetails,                                         \
      VqsvcCreateReteriveUnixUserDetailsInfoNG,                                                    \
      (.szService = "CreateReteriveUnixUserDetailsServ", .lServiceId = VQSVC_UNIX_USER_DETAILS_ID, \
       .eHandover = OptionalList, .pfnCount = &VQSVCCountOne),                                     \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_UID, Long, lUid),                                                         \
      KW_OUTPUT(pOutput))                                                                          \
    X(GetProvisioningConfiguration, Run, GetUserProvisioningConfiguration,                         \
      VqsvcGetUserProvisioningConfigurationInfoNG,                                                 \
      (.szService = "GetUserProvisioningConfigurationServ", .lServiceId = 269,                     \
       .eHandover = OptionalList, .pfnCount = &VQSVCCountOne),                                     \
      KW(VQSVCKEYWORD_ID_CONFIGPARAMETER, I18N, pParameter),                                       \
      KW_OUTPUT(pOutput))                                                                          \
    X(ProvisionedUserGroups, Run, GetProvisionedUserGroups, VqsvcGetProvisionedUserGroupsInfoNG,   \
      (.szService = "GetProvisionedUserGroupsServ", .lServiceId = 270, .eHandover = OptionalList,  \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FILENUMBER, Long, lFileNumber),                                           \
      KW_OUTPUT(pOutput))                                                                          \
    X(GetSSHPublicKeys, Run, GetUserSSHPublicKeys, VqsvcGetUserSSHPublicKeysInfoNG,                \
      (.szService = "GetUserSSHPublicKeysServ", .lServiceId = 272, .eHandover = OptionalList,      \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_SSHKEYSMANAGEMENTTYPE, Long, iKeyManagementType),                         \
      KW_OUTPUT(pOutput))                                                                          \
    X(AddSSHPublicKey, Run, AddUserSSHPublicKey, VqsvcAddUserSSHPublicKeyInfoNG,                   \
      (.szService = "AddUserSSHPublicKeyServ", .lServiceId = VQSVC_ADD_SSH_PUBLIC_KEY_ID,          \
       .eHandover = OptionalList, .pfnCount = &VQSVCCountOne),                                     \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_SSHPUBLICKEY, I18N, pPublicKey),                                          \
      KW_OUTPUT(pOutput))                                                                          \
    X(DeleteSSHPublicKey, Run, DeleteUserSSHPublicKey, VqsvcDeleteUserSSHPublicKeyInfoNG,          \
      (.szService = "DeleteUserSSHPublicKeyServ", .lServiceId = 277, .eHandover = OptionalList,    \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_SSHPUBLICKEYFINGERPRINT, I18N, pFingerprint),                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(StartTunnel, Run, StartTunnel, void,                                                         \
      (.szService = "StartTunnelServ", .lServiceId = 268, .uiFlags = VQSVC_ROW_LEGACY))            \
    X(DecryptTickets, Own, DecryptTickets, VqsvcDecryptTicketsInfoNG,                              \
      (.szService = "DecryptTicketsServ", .lServiceId = 274, .eHandover = Direct),                 \
      KW(VQSVCKEYWORD_ID_TICKETSCOUNT, Own, &WriteTicketsCount),                                   \
      KW(VQSVCKEYWORD_ID_REQUESTEDFIELDSLIST, Own, &WriteRequestedFields),                         \
      KW_OUTPUT(pOutput))
// clang-format on

VQSVC_TABLE_ROWS(DIRECTORY_SERVICES)
VQSVC_TABLE_FUNCTIONS(DIRECTORY_SERVICES)

std::span<VQSVCRow const> VQSVCDirectoryRows() {
    return kRows;
}

int VQSVCDecryptTickets(VQSVCInfoSTC* info, VqsvcDecryptTicketsInfoNG* input) {
    return VQSVCRun(info, kRows[kDecryptTickets], input,
                    {.pfnComm = input->pfnTransfer, .pCommData = input});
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
