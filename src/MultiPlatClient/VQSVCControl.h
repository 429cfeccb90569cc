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
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstdint>

class CQZGI18NString;

// clang-format off
#define CONTROL_INPUTS(R, F)                                                                       \
    R(VqsvcWaitForSafeUpdateInfoNG,                                                                \
      F(std::int16_t, sProcessType)                                                                \
      F(std::int32_t, bCounters) /* hand the answer's first item to the counters callback */       \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcSetModeInfoNG,                                                                          \
      F(std::int32_t, bBatchMode))                                                                 \
    R(VqsvcNoInputInfoNG)                                                                          \
    R(VqsvcSumInfoNG,                                                                              \
      F(std::int32_t, iPeriodCode) /* 3015 one day, 3003 three, 3004 seven, 3005 thirty */         \
      F(std::int32_t, bAlert)                                                                      \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcRulesListInfoNG,                                                                        \
      F(UITSOutput*, pOutput)                                                                      \
      F(char, cListMode)) /* 'A', 'M', ... */                                                      \
    R(VqsvcOutputOnlyInfoNG,                                                                       \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcMetaDataOperationInfoNG,                                                                \
      F(std::int64_t, lUserId)                                                                     \
      F(std::int32_t, iOperationCode)                                                              \
      F(CQZGI18NString const*, pMetadata)                                                          \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcControlVaultConfigurationInfoNG,                                                        \
      F(CQZGI18NString const*, pConfigurationStream)                                               \
      F(std::int64_t, lOptions)                                                                    \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcBundleStartInfoNG,                                                                      \
      F(std::int64_t, lOptions)                                                                    \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcRegisterSlaveInfoNG,                                                                    \
      F(char const*, pszSlaveAddress)                                                              \
      F(std::int64_t, lSlaveServerId)                                                              \
      F(UITSOutput*, pOutput)) /* may be null */
// clang-format on
VQSVC_INPUT_RECORDS(CONTROL_INPUTS)
using VqsvcResetMonitoringTimeInfoNG = VqsvcNoInputInfoNG;
using VqsvcIAmAliveInfoNG = VqsvcNoInputInfoNG;
using VqsvcSumSafesInfoNG = VqsvcSumInfoNG;
using VqsvcSumUsersInfoNG = VqsvcSumInfoNG;
using VqsvcGetVirusSafeFilesSuffixesInfoNG = VqsvcOutputOnlyInfoNG;
using VqsvcGetServerCertificateInfoNG = VqsvcOutputOnlyInfoNG;  // the list may be null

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
