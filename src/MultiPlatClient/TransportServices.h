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

#include <cstdint>

class CQZGI18NString;
class Comm_server_block;

struct VQSVCCanUserLogonInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pUserName;
    char const* pszClientId;
    char const* pszClientAddress;
    std::int32_t iOptions;
    std::uint16_t usAuthMethod;
};

struct VQSVCWasObjectReplicatedByRequiredDRsInfoNG {
    std::int64_t lSize;
    std::int32_t iObjectType;
    char const* pszSafeName;
    char const* pszFileName;
    UITSOutput* pOutput;  // required
};

// The rule options of the access-rule calls: flag A 0x1, B 0x2, C 0x4, D 0x8.
struct VQSVCOlacObjectRuleAddInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pUserName;
    char const* pszSafeName;
    char const* pszFileName;
    std::int32_t iFlagA;
    std::uint16_t usRuleEffect;
    char const* pszRuleAttributesXml;
    std::int32_t iFlagD;
    std::int32_t iFlagC;
    std::int32_t iFlagB;
    std::int64_t lExternalObjectId;
    char const* pszExternalObjectData;
    std::int64_t lRuleId;
    UITSOutput* pOutput;  // may be null
};

struct VQSVCOlacObjectRuleDeleteInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pUserName;
    char const* pszSafeName;
    char const* pszFileName;
    std::int32_t iFlagA;
    std::int64_t lRuleId;
    std::int32_t iFlagC;
    std::int32_t iFlagB;
    std::int64_t lExternalObjectId;
    char const* pszExternalObjectData;
};

struct VQSVCOlacGetObjectRulesInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszFileName;
    std::int32_t iFlagA;
    std::int32_t iFlagC;
    std::int32_t iFlagB;
    std::int64_t lExternalObjectId;
    char const* pszExternalObjectData;
    UITSOutput* pOutput;  // may be null
};

struct VQSVCWaitForNotificationInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    std::int64_t lNotificationStamp;
};

struct VQSVCPublishNotificationInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    std::int32_t iProcessType;
    std::int16_t sProcessPhase;
    std::int16_t sEntityType;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    CQZGI18NString const* pEntityName;
    CQZGI18NString const* pNotificationData;
    std::int64_t lNotificationOptions;
    std::int32_t iWaitForSendsTimeout;
    std::int32_t iWaitForApprovalsTimeout;
};

struct VQSVCRegisterMeForNotificationInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    std::int32_t iProcessType;
    std::int16_t sEntityType;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    CQZGI18NString const* pEntityName;
    std::int32_t iRegistrationValidDays;
};

struct VQSVCUnregisterMeForNotificationInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    std::int32_t iProcessType;
    std::int16_t sEntityType;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    CQZGI18NString const* pEntityName;
};

// A child session of the caller's on `pTargetBlock`: the caller's settings
// (sharing nothing of its seal), its own user index, ticket and a seal from
// the answer's key.
struct VQSVCPartImpersonateInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pUserName;
    unsigned char Ticket[16];
    char const* pszAddress;
    Comm_server_block* pTargetBlock;  // required
    UITSOutput* pOutput;              // may be null
};

// A second session for another user on a copy of the caller's connection,
// logged on through the logon exchange. The target block (made here when
// none is given) belongs to the caller afterwards, who logs it off and
// releases it (FreeImpersonationBlock for one made here); it refers to the
// caller's block as its parent.
struct LogonRequestInfo;
struct VQSVCFullImpersonateExInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pUserName;
    LogonRequestInfo* pLogonParms;
    Comm_server_block* pTargetBlock;  // in/out, may be null
    std::int64_t lClockDifference;    // out, seconds
    std::int32_t bKeepUserConnected;
    char const* pszClientId;
    char const* pszClientAddress;
    UITSOutput* pOutput;  // may be null
    CQZGI18NString const* pDomainName;
};

struct VQSVCGenerateFullBackupInfoNG {
    std::int64_t lSize;
    char const* pszBackupPoolName;
    std::int32_t iBackupOptions;
    UITSOutput* pOutput;  // required
};

struct VQSVCFlushBinaryLogsInfoNG {
    std::int64_t lSize;
    char const* pszBackupPoolName;
    std::int32_t iBackupOptions;
    std::int32_t iLastReplicationTime;  // the low 32 bits of the time
    UITSOutput* pOutput;                // required
};

struct VQSVCLoadMetadataToBackupDatabaseInfoNG {
    std::int64_t lSize;
    char const* pszBackupPoolName;
};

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
