#pragma once
// The directory, provisioning and key service calls: directory branches
// mapped to Vault objects, operations on external directory objects, the
// directory configuration, users provisioned onto hosts (their tasks,
// groups and configuration, host user details), a user's SSH public keys,
// the start of a tunnel and the decryption of tickets by the Vault. Each is a row of one table run
// through the service call frame (VQSVCFrame.h): results 0, -1 (text in the connection's error
// text; none when a Base64 value cannot be made) or the code of a protocol exception raised while
// the request is built.
//
// Input records belong to the caller; each begins with its own size (a
// bundle copies that many bytes) and the texts and lists it points to must
// stay valid until a bundle holding the call has been executed.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include "vqserv/VaultProtocol/QZVOutputTicketRecords.h"

#include <cstdint>
#include <vector>

class CQZGI18NString;
struct VqsvcDecryptTicketsRequest;

// clang-format off
#define DIRECTORY_INPUTS(R, F)                                                                     \
    R(VqsvcDecryptTicketsInfoNG,                                                                   \
      F(UITSOutput*, pOutput) /* required: receives the answer (101, 102, 103) as it came */       \
      /* Sends the tickets during the exchange, called with this input block as */                 \
      /* its data (VQSVCSendDecryptTickets is the transport's own). */                             \
      F(CommFunction, pfnTransfer)                                                                 \
      F(VqsvcDecryptTicketsRequest const*, pRequest))                                              \
    R(VqsvcAddObjectLDAPBranchInfoNG,                                                              \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pBranchName) /* sent in Base64 */                                   \
      F(CQZGI18NString const*, pDirectoryName)                                                     \
      F(CQZGI18NString const*, pQuery) /* sent in Base64 */                                        \
      F(CQZGI18NString const*, pGroupMatch)                                                        \
      F(UITSOutput*, pOutput)) /* may be null; replaced also on failure */                         \
    R(VqsvcUpdateObjectLDAPBranchInfoNG,                                                           \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pBranchName)                                                        \
      F(CQZGI18NString const*, pDirectoryName)                                                     \
      F(CQZGI18NString const*, pQuery)                                                             \
      F(std::int64_t, lBranchId)                                                                   \
      F(CQZGI18NString const*, pGroupMatch)                                                        \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcDeleteObjectLDAPBranchInfoNG,                                                           \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(std::int64_t, lBranchId)                                                                   \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcObjectLDAPBranchesListInfoNG,                                                           \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcExternalObjectOperationInfoNG,                                                          \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pDirectoryName)                                                     \
      F(CQZGI18NString const*, pFullDN) /* may be null; sent in Base64 */                          \
      F(std::int32_t, iObjectType)                                                                 \
      F(std::int32_t, iOperationMode)                                                              \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcGetLDAPConfigurationDataInfoNG,                                                         \
      F(std::int32_t, iDirectoryUsageFilter)                                                       \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcAddUpdateProvisionedUserInfoNG,                                                         \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::int64_t, lFileNumber)                                                                 \
      F(std::int64_t, lProvisionedUnixId)                                                          \
      F(std::int32_t, iProvisioningState)                                                          \
      F(std::int64_t, lProvisioningOptions)                                                        \
      F(CQZGI18NString const*, pAdditionalData)                                                    \
      F(CQZGI18NString const*, pAssignedGroups)                                                    \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcProvisionedUserTaskOperationInfoNG,                                                     \
      F(std::int64_t, lUserId)                                                                     \
      F(std::int64_t, lSafeId)                                                                     \
      F(std::int64_t, lFileNumber)                                                                 \
      F(std::int32_t, iTaskType)                                                                   \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcGetProvisionedUserTasksInfoNG,                                                          \
      F(std::int32_t, iTaskType)                                                                   \
      F(std::int32_t, bRecalculate)                                                                \
      F(std::int32_t, iRetentionThresholdMinutes)                                                  \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcSetUserProvisioningConfigurationInfoNG,                                                 \
      F(std::int32_t, iDataType)                                                                   \
      F(CQZGI18NString const*, pParameter)                                                         \
      F(std::int64_t, lNumericValue)                                                               \
      F(CQZGI18NString const*, pLiteralValue)                                                      \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcCreateReteriveUnixUserDetailsInfoNG,                                                    \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(std::int64_t, lUid)                                                                        \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcGetUserProvisioningConfigurationInfoNG,                                                 \
      F(CQZGI18NString const*, pParameter)                                                         \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcGetProvisionedUserGroupsInfoNG,                                                         \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::int64_t, lFileNumber)                                                                 \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcGetUserSSHPublicKeysInfoNG,                                                             \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(std::int32_t, iKeyManagementType)                                                          \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcAddUserSSHPublicKeyInfoNG,                                                              \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pPublicKey)                                                         \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcDeleteUserSSHPublicKeyInfoNG,                                                           \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pFingerprint)                                                       \
      F(UITSOutput*, pOutput))
// clang-format on
VQSVC_INPUT_RECORDS(DIRECTORY_INPUTS)

// A ticket decryption: the tickets (sent by the transfer function on the
// data connection, never in the request text) and the fields asked of them
// (each entry begins with the field's 32-bit identifier).
struct VqsvcDecryptTicketsRequest {
    std::vector<QZVTicketToDecrypt> tickets;
    std::vector<std::int32_t const*> requestedFields;
};

// Service ids of their own: the host user details would otherwise share
// the group add's id (and its request adaptations); the key add has none
// of its own in the protocol.
inline constexpr long VQSVC_UNIX_USER_DETAILS_ID = 271;
inline constexpr long VQSVC_ADD_SSH_PUBLIC_KEY_ID = 276;

int VQSVCAddObjectLDAPBranch(VQSVCInfoSTC* info, VqsvcAddObjectLDAPBranchInfoNG* input);
int VQSVCUpdateObjectLDAPBranch(VQSVCInfoSTC* info, VqsvcUpdateObjectLDAPBranchInfoNG* input);
int VQSVCDeleteObjectLDAPBranch(VQSVCInfoSTC* info, VqsvcDeleteObjectLDAPBranchInfoNG* input);
// Items of type 62 counted.
int VQSVCObjectLDAPBranchesList(VQSVCInfoSTC* info, VqsvcObjectLDAPBranchesListInfoNG* input);
int VQSVCExternalObjectOperation(VQSVCInfoSTC* info, VqsvcExternalObjectOperationInfoNG* input);
int VQSVCGetLDAPConfigurationData(VQSVCInfoSTC* info, VqsvcGetLDAPConfigurationDataInfoNG* input);
int VQSVCAddUpdateProvisionedUser(VQSVCInfoSTC* info, VqsvcAddUpdateProvisionedUserInfoNG* input);
int VQSVCProvisionedUserTaskOperation(VQSVCInfoSTC* info,
                                      VqsvcProvisionedUserTaskOperationInfoNG* input);
int VQSVCGetProvisionedUserTasks(VQSVCInfoSTC* info, VqsvcGetProvisionedUserTasksInfoNG* input);
int VQSVCSetUserProvisioningConfiguration(VQSVCInfoSTC* info,
                                          VqsvcSetUserProvisioningConfigurationInfoNG* input);
int VQSVCCreateReteriveUnixUserDetails(VQSVCInfoSTC* info,
                                       VqsvcCreateReteriveUnixUserDetailsInfoNG* input);
int VQSVCGetUserProvisioningConfiguration(VQSVCInfoSTC* info,
                                          VqsvcGetUserProvisioningConfigurationInfoNG* input);
int VQSVCGetProvisionedUserGroups(VQSVCInfoSTC* info, VqsvcGetProvisionedUserGroupsInfoNG* input);
int VQSVCGetUserSSHPublicKeys(VQSVCInfoSTC* info, VqsvcGetUserSSHPublicKeysInfoNG* input);
int VQSVCAddUserSSHPublicKey(VQSVCInfoSTC* info, VqsvcAddUserSSHPublicKeyInfoNG* input);
int VQSVCDeleteUserSSHPublicKey(VQSVCInfoSTC* info, VqsvcDeleteUserSSHPublicKeyInfoNG* input);
// "StartTunnelServ"; the input is not read (no record beyond the size).
int VQSVCStartTunnel(VQSVCInfoSTC* info, void* input);
// "DecryptTicketsServ": the number of tickets and the requested field ids
// ("3,7,12"); the answer goes to the caller's list unread (it holds key
// information and decrypted values; nothing of it is traced). 0 or -1.
int VQSVCDecryptTickets(VQSVCInfoSTC* info, VqsvcDecryptTicketsInfoNG* input);
// The transfer function of a ticket decryption (`data` is its
// VqsvcDecryptTicketsInfoNG): per ticket its header, input and key records
// on the data connection, sealed with the session seal. Refused, with
// nothing sent, on a session without a seal and for a ticket its records
// cannot carry whole. 0, -1 with the text, or the send's code.
long VQSVCSendDecryptTickets(Comm_server_block* block, void* data);
