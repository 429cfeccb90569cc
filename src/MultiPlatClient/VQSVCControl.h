#pragma once
// The Vault control service calls: waiting for a Safe update, the
// session's batch mode, the monitoring time, the keep-alive, the Vault's
// server certificate, summaries of Safes and active users, the external
// rules list, the virus-safe file suffixes, user metadata operations, the
// Vault configuration control, the start of a bundle on the Vault and the
// registration of a slave Vault. Rows of one table run through the service
// call frame (VQSVCFrame.h), with its results and failures.
//
// Input records belong to the caller; each begins with its own size.

#include "MultiPlatClient/ServiceCallTypes.h"

#include <cstdint>

class CQZGI18NString;

struct VqsvcWaitForSafeUpdateInfoNG {
    std::int64_t lSize;
    std::int16_t sProcessType;
    std::int32_t bCounters;  // hand the answer's first item to the counters callback
    UITSOutput* pOutput;
};

struct VqsvcSetModeInfoNG {
    std::int64_t lSize;
    std::int32_t bBatchMode;
};

struct VqsvcNoInputInfoNG {
    std::int64_t lSize;
};
using VqsvcResetMonitoringTimeInfoNG = VqsvcNoInputInfoNG;
using VqsvcIAmAliveInfoNG = VqsvcNoInputInfoNG;

struct VqsvcSumInfoNG {
    std::int64_t lSize;
    std::int32_t iPeriodCode;  // 3015 one day, 3003 three, 3004 seven, 3005 thirty
    std::int32_t bAlert;
    UITSOutput* pOutput;
};
using VqsvcSumSafesInfoNG = VqsvcSumInfoNG;
using VqsvcSumUsersInfoNG = VqsvcSumInfoNG;

struct VqsvcRulesListInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    char cListMode;  // 'A', 'M', ...
};

struct VqsvcOutputOnlyInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
};
using VqsvcGetVirusSafeFilesSuffixesInfoNG = VqsvcOutputOnlyInfoNG;
using VqsvcGetServerCertificateInfoNG = VqsvcOutputOnlyInfoNG;  // the list may be null

struct VqsvcMetaDataOperationInfoNG {
    std::int64_t lSize;
    std::int64_t lUserId;
    std::int32_t iOperationCode;
    CQZGI18NString const* pMetadata;
    UITSOutput* pOutput;  // may be null
};

struct VqsvcControlVaultConfigurationInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pConfigurationStream;
    std::int64_t lOptions;
    UITSOutput* pOutput;  // may be null
};

struct VqsvcBundleStartInfoNG {
    std::int64_t lSize;
    std::int64_t lOptions;
    UITSOutput* pOutput;
};

struct VqsvcRegisterSlaveInfoNG {
    std::int64_t lSize;
    char const* pszSlaveAddress;
    std::int64_t lSlaveServerId;
    UITSOutput* pOutput;  // may be null
};

int VQSVCWaitForSafeUpdate(VQSVCInfoSTC* info, VqsvcWaitForSafeUpdateInfoNG* input);
// After a successful call the session's counters flag is cleared in batch
// mode and set otherwise.
int VQSVCSetMode(VQSVCInfoSTC* info, VqsvcSetModeInfoNG* input);
int VQSVCResetMonitoringTime(VQSVCInfoSTC* info, VqsvcResetMonitoringTimeInfoNG* input);
int VQSVCSumSafes(VQSVCInfoSTC* info, VqsvcSumSafesInfoNG* input);
int VQSVCSumUsers(VQSVCInfoSTC* info, VqsvcSumUsersInfoNG* input);
// -1 without a text (nothing sent) for a Vault of 1.41 or older.
int VQSVCRulesList(VQSVCInfoSTC* info, VqsvcRulesListInfoNG* input);
int VQSVCGetVirusSafeFilesSuffixes(VQSVCInfoSTC* info, VqsvcGetVirusSafeFilesSuffixesInfoNG* input);
int VQSVCIAmAlive(VQSVCInfoSTC* info, VqsvcIAmAliveInfoNG* input);
// May run before the session's connection is established.
int VQSVCGetServerCertificate(VQSVCInfoSTC* info, VqsvcGetServerCertificateInfoNG* input);
int VQSVCMetaDataOperation(VQSVCInfoSTC* info, VqsvcMetaDataOperationInfoNG* input);
int VQSVCControlVaultConfiguration(VQSVCInfoSTC* info, VqsvcControlVaultConfigurationInfoNG* input);
int VQSVCBundleStart(VQSVCInfoSTC* info, VqsvcBundleStartInfoNG* input);
int VQSVCRegisterSlave(VQSVCInfoSTC* info, VqsvcRegisterSlaveInfoNG* input);
