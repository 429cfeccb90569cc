#pragma once
// The Vault service calls that live in the transport itself. Every member
// is a row of one table: its service name and number, the keywords it
// builds from its input record, and what reaches the caller's collector.
// The exported calls run their row through the common course: build the
// request, check its separators, send it through UITSServ, hand over the
// answer: the object access rules, the notification services, the partial
// impersonation, the logon-permission check, the backup services and the
// replication check.
//
// The rows run through the service call frame (VQSVCFrame.h).
//
// Results: 0; -1 for a refused or failed request (text in the connection's
// error text); for a member whose request builder may raise, that
// exception's code with its text. Input records belong to the caller; each
// begins with one machine word the calls do not read.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstdint>

class CQZGI18NString;
class Comm_server_block;
struct LogonRequestInfo;

// clang-format off
#define TRANSPORT_INPUTS(R, F)                                                                     \
    /* A child session of the caller's on `pTargetBlock`: the caller's settings */                 \
    /* (sharing nothing of its seal), its own user index, ticket and a seal from */                \
    /* the answer's key. */                                                                        \
    R(VQSVCPartImpersonateInfoNG,                                                                  \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(unsigned char[16], Ticket)                                                                 \
      F(char const*, pszAddress)                                                                   \
      F(Comm_server_block*, pTargetBlock) /* required */                                           \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VQSVCCanUserLogonInfoNG,                                                                     \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(char const*, pszClientId)                                                                  \
      F(char const*, pszClientAddress)                                                             \
      F(std::int32_t, iOptions)                                                                    \
      F(std::uint16_t, usAuthMethod))                                                              \
    R(VQSVCWasObjectReplicatedByRequiredDRsInfoNG,                                                 \
      F(std::int32_t, iObjectType)                                                                 \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFileName)                                                                  \
      F(UITSOutput*, pOutput)) /* required */                                                      \
    /* The rule options of the access-rule calls: flag A 0x1, B 0x2, C 0x4, D 0x8. */              \
    R(VQSVCOlacObjectRuleAddInfoNG,                                                                \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFileName)                                                                  \
      F(std::int32_t, iFlagA)                                                                      \
      F(std::uint16_t, usRuleEffect)                                                               \
      F(char const*, pszRuleAttributesXml)                                                         \
      F(std::int32_t, iFlagD)                                                                      \
      F(std::int32_t, iFlagC)                                                                      \
      F(std::int32_t, iFlagB)                                                                      \
      F(std::int64_t, lExternalObjectId)                                                           \
      F(char const*, pszExternalObjectData)                                                        \
      F(std::int64_t, lRuleId)                                                                     \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VQSVCOlacObjectRuleDeleteInfoNG,                                                             \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFileName)                                                                  \
      F(std::int32_t, iFlagA)                                                                      \
      F(std::int64_t, lRuleId)                                                                     \
      F(std::int32_t, iFlagC)                                                                      \
      F(std::int32_t, iFlagB)                                                                      \
      F(std::int64_t, lExternalObjectId)                                                           \
      F(char const*, pszExternalObjectData))                                                       \
    R(VQSVCOlacGetObjectRulesInfoNG,                                                               \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFileName)                                                                  \
      F(std::int32_t, iFlagA)                                                                      \
      F(std::int32_t, iFlagC)                                                                      \
      F(std::int32_t, iFlagB)                                                                      \
      F(std::int64_t, lExternalObjectId)                                                           \
      F(char const*, pszExternalObjectData)                                                        \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VQSVCWaitForNotificationInfoNG,                                                              \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(std::int64_t, lNotificationStamp))                                                         \
    R(VQSVCPublishNotificationInfoNG,                                                              \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(std::int32_t, iProcessType)                                                                \
      F(std::int16_t, sProcessPhase)                                                               \
      F(std::int16_t, sEntityType)                                                                 \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(CQZGI18NString const*, pEntityName)                                                        \
      F(CQZGI18NString const*, pNotificationData)                                                  \
      F(std::int64_t, lNotificationOptions)                                                        \
      F(std::int32_t, iWaitForSendsTimeout)                                                        \
      F(std::int32_t, iWaitForApprovalsTimeout))                                                   \
    R(VQSVCRegisterMeForNotificationInfoNG,                                                        \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(std::int32_t, iProcessType)                                                                \
      F(std::int16_t, sEntityType)                                                                 \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(CQZGI18NString const*, pEntityName)                                                        \
      F(std::int32_t, iRegistrationValidDays))                                                     \
    R(VQSVCUnregisterMeForNotificationInfoNG,                                                      \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(std::int32_t, iProcessType)                                                                \
      F(std::int16_t, sEntityType)                                                                 \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(CQZGI18NString const*, pEntityName))                                                       \
    /* A second session for another user on a copy of the caller's connection, */                  \
    /* logged on through the logon exchange. The target block (made here when */                   \
    /* none is given) belongs to the caller afterwards, who logs it off and */                     \
    /* releases it (FreeImpersonationBlock for one made here); it refers to the */                 \
    /* caller's block as its parent. */                                                            \
    R(VQSVCFullImpersonateExInfoNG,                                                                \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(LogonRequestInfo*, pLogonParms)                                                            \
      F(Comm_server_block*, pTargetBlock) /* in/out, may be null */                                \
      F(std::int64_t, lClockDifference) /* out, seconds */                                         \
      F(std::int32_t, bKeepUserConnected)                                                          \
      F(char const*, pszClientId)                                                                  \
      F(char const*, pszClientAddress)                                                             \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(CQZGI18NString const*, pDomainName))                                                       \
    R(VQSVCGenerateFullBackupInfoNG,                                                               \
      F(char const*, pszBackupPoolName)                                                            \
      F(std::int32_t, iBackupOptions)                                                              \
      F(UITSOutput*, pOutput)) /* required */                                                      \
    R(VQSVCFlushBinaryLogsInfoNG,                                                                  \
      F(char const*, pszBackupPoolName)                                                            \
      F(std::int32_t, iBackupOptions)                                                              \
      F(std::int32_t, iLastReplicationTime) /* the low 32 bits of the time */                      \
      F(UITSOutput*, pOutput)) /* required */                                                      \
    R(VQSVCLoadMetadataToBackupDatabaseInfoNG,                                                     \
      F(char const*, pszBackupPoolName))
// clang-format on
VQSVC_INPUT_RECORDS(TRANSPORT_INPUTS)

int VQSVCOlacObjectRuleAdd(VQSVCInfoSTC* info, VQSVCOlacObjectRuleAddInfoNG* input);
int VQSVCOlacObjectRuleDelete(VQSVCInfoSTC* info, VQSVCOlacObjectRuleDeleteInfoNG* input);
int VQSVCOlacGetObjectRules(VQSVCInfoSTC* info, VQSVCOlacGetObjectRulesInfoNG* input);
int VQSVCWaitForNotification(VQSVCInfoSTC* info, VQSVCWaitForNotificationInfoNG* input);
int VQSVCPublishNotification(VQSVCInfoSTC* info, VQSVCPublishNotificationInfoNG* input);
int VQSVCRegisterMeForNotification(VQSVCInfoSTC* info, VQSVCRegisterMeForNotificationInfoNG* input);
int VQSVCUnregisterMeForNotification(VQSVCInfoSTC* info,
                                     VQSVCUnregisterMeForNotificationInfoNG* input);
int VQSVCPartImpersonate(VQSVCInfoSTC* info, VQSVCPartImpersonateInfoNG* input);
int VQSVCFullImpersonateEx(VQSVCInfoSTC* info, VQSVCFullImpersonateExInfoNG* input);
// Drops the block's seal, frees it and nulls the pointer.
void FreeImpersonationBlock(Comm_server_block** block);
int VQSVCGenerateFullBackup(VQSVCInfoSTC* info, VQSVCGenerateFullBackupInfoNG* input);
int VQSVCFlushBinaryLogs(VQSVCInfoSTC* info, VQSVCFlushBinaryLogsInfoNG* input);
int VQSVCLoadMetadataToBackupDatabase(VQSVCInfoSTC* info,
                                      VQSVCLoadMetadataToBackupDatabaseInfoNG* input);
int VQSVCCanUserLogon(VQSVCInfoSTC* info, VQSVCCanUserLogonInfoNG* input);
int VQSVCWasObjectReplicatedByRequiredDRs(VQSVCInfoSTC* info,
                                          VQSVCWasObjectReplicatedByRequiredDRsInfoNG* input);
