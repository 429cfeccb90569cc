#include "MultiPlatClient/VQSVCControl.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "Owbglbl/BinVersionInfoText.h"

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

// The log days of a statistics period code.
bool WriteLogDays(VQSVCRequest& request, int keyword, void const* record) {
    char const* days = "-1";
    switch (static_cast<VqsvcSumInfoNG const*>(record)->iPeriodCode) {
        case 3015:
            days = "1";
            break;
        case 3003:
            days = "3";
            break;
        case 3004:
            days = "7";
            break;
        case 3005:
            days = "30";
            break;
        default:
            break;
    }
    request.Text(keyword, days);
    return true;
}

bool WriteListMode(VQSVCRequest& request, int keyword, void const* record) {
    char const mode[2] = {static_cast<VqsvcRulesListInfoNG const*>(record)->cListMode, '\0'};
    request.Text(keyword, mode);
    return true;
}

// The client's own protocol version as text.
bool WriteClientVersion(VQSVCRequest& request, int keyword, void const* /*record*/) {
    VQSVCInfoSTC const* info = request.Info();
    BinVersionInfoText version{};
    NimbetClientAppInfo const* client = info != nullptr && info->pClientAppInfo != nullptr
                                            ? info->pClientAppInfo
                                            : GetNimbetClientAppInfo();
    version.version = client->Version;
    request.Text(keyword, BinVersionInfoToString(&version));
    return true;
}

}  // namespace

// The statistics and suffix items are counted as the records that came:
// their answers hold items of the one type the Vault sends for them.
// clang-format off
#define SUM_STEPS                                                                                  \
    KW(VQSVCKEYWORD_ID_LOGDAYS, Own, &WriteLogDays),                                               \
    KW(VQSVCKEYWORD_ID_LOGALERT, Bool, bAlert),                                                    \
    KW_OUTPUT(pOutput)

#define CONTROL_SERVICES(X)                                                                        \
    X(WaitForSafeUpdate, Own, WaitForSafeUpdate, VqsvcWaitForSafeUpdateInfoNG,                     \
      (.szService = "WaitForSafeUpdate", .lServiceId = 24, .eHandover = List, .uiFlags = kCode),   \
      KW_OUTPUT(pOutput))                                                                          \
    X(SetMode, Own, SetMode, VqsvcSetModeInfoNG,                                                   \
      (.szService = "SetMode", .lServiceId = 167, .uiFlags = kLegacy),                             \
      KW(VQSVCKEYWORD_ID_BATCHMODE, Bool, bBatchMode))                                             \
    X(ResetMonitoringTime, Run, ResetMonitoringTime, VqsvcResetMonitoringTimeInfoNG,               \
      (.szService = "ResetMonitoringTime", .lServiceId = 61, .uiFlags = kLegacy))                  \
    X(SumSafes, Run, SumSafes, VqsvcSumSafesInfoNG,                                                \
      (.szService = "StatSum", .lServiceId = 19, .eHandover = List, .uiFlags = kLegacy), SUM_STEPS) \
    X(SumUsers, Run, SumUsers, VqsvcSumUsersInfoNG,                                                \
      (.szService = "ActiveUsers", .lServiceId = 17, .eHandover = List,                            \
       .pfnCount = &VQSVCCountByType<8>, .uiFlags = kLegacy), SUM_STEPS)                           \
    /* Modes "A" and "M" count the rule records; other modes as received. */                       \
    X(RulesListCounted, Own, RulesList, VqsvcRulesListInfoNG,                                      \
      (.szService = "ExternalRulesListServ", .lServiceId = 113, .eHandover = List,                 \
       .pfnCount = &VQSVCCountByType<38>, .uiFlags = kLegacy),                                     \
      KW(VQSVCKEYWORD_ID_RULELISTMODE, Own, &WriteListMode),                                       \
      KW_OUTPUT(pOutput))                                                                          \
    X(RulesListAsReceived, Own, RulesList, VqsvcRulesListInfoNG,                                   \
      (.szService = "ExternalRulesListServ", .lServiceId = 113, .eHandover = List,                 \
       .uiFlags = kLegacy),                                                                        \
      KW(VQSVCKEYWORD_ID_RULELISTMODE, Own, &WriteListMode),                                       \
      KW_OUTPUT(pOutput))                                                                          \
    X(GetVirusSafeFilesSuffixes, Run, GetVirusSafeFilesSuffixes,                                   \
      VqsvcGetVirusSafeFilesSuffixesInfoNG,                                                        \
      (.szService = "GetVirusSafeFSuffixesServ", .lServiceId = 206, .eHandover = List,             \
       .uiFlags = kLegacy),                                                                        \
      KW_OUTPUT(pOutput))                                                                          \
    X(IAmAlive, Run, IAmAlive, VqsvcIAmAliveInfoNG,                                                \
      (.szService = "IAmAliveServ", .lServiceId = 215, .uiFlags = kLegacy))                        \
    X(GetServerCertificate, Run, GetServerCertificate, VqsvcGetServerCertificateInfoNG,            \
      (.szService = "GetServerCertificateServ", .lServiceId = 217, .eHandover = OptionalList,      \
       .uiFlags = kLegacy | VQSVC_ROW_ALWAYS_REPLACED),                                            \
      KW(VQSVCKEYWORD_ID_VERSION, Own, &WriteClientVersion),                                       \
      KW_OUTPUT(pOutput))                                                                          \
    X(MetaDataOperation, Run, MetaDataOperation, VqsvcMetaDataOperationInfoNG,                     \
      (.szService = "MetaDataOperationServ", .lServiceId = 258, .eHandover = OptionalList,         \
       .pfnCount = &VQSVCCountOne, .uiFlags = kCode),                                              \
      KW(VQSVCKEYWORD_ID_USERID, Long, lUserId),                                                   \
      KW(VQSVCKEYWORD_ID_METADATA_OPERATION_CODE, Long, iOperationCode),                           \
      KW(VQSVCKEYWORD_ID_USER_APPLICATION_METADATA, I18N, pMetadata),                              \
      KW_OUTPUT(pOutput))                                                                          \
    X(ControlVaultConfiguration, Run, ControlVaultConfiguration,                                   \
      VqsvcControlVaultConfigurationInfoNG,                                                        \
      (.szService = "ControlVaultConfiguration", .lServiceId = 255, .eHandover = OptionalList,     \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_CVC_CONFIGURATION_STREAM, I18N, pConfigurationStream),                    \
      KW(VQSVCKEYWORD_ID_CVC_OPTIONS, Long, lOptions),                                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(BundleStart, Run, BundleStart, VqsvcBundleStartInfoNG,                                       \
      (.szService = "BundleStart", .lServiceId = 256, .eHandover = List, .uiFlags = kCode),        \
      KW(VQSVCKEYWORD_ID_BUNDLE_START_OPTIONS, Long, lOptions),                                    \
      KW_OUTPUT(pOutput))                                                                          \
    X(RegisterSlave, Run, RegisterSlave, VqsvcRegisterSlaveInfoNG,                                 \
      (.szService = "RegisterSlaveServ", .lServiceId = 273, .eHandover = OptionalList,             \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_SLAVE_IP, Text, pszSlaveAddress),                                         \
      KW(VQSVCKEYWORD_ID_SLAVE_SERVER_ID, Long, lSlaveServerId),                                   \
      KW_OUTPUT(pOutput))
// clang-format on

VQSVC_TABLE_ROWS(CONTROL_SERVICES)
VQSVC_TABLE_FUNCTIONS(CONTROL_SERVICES)

std::span<VQSVCRow const> VQSVCControlRows() {
    return kRows;
}

int VQSVCWaitForSafeUpdate(VQSVCInfoSTC* info, VqsvcWaitForSafeUpdateInfoNG* input) {
    int const result =
        VQSVCRun(info, kRows[kWaitForSafeUpdate], input, {.sProcessType = input->sProcessType});
    if (result == 0 && input->bCounters != 0)
        CallCountersCallback(info->pCommBlock, input->pOutput->pData);
    return result;
}

int VQSVCSetMode(VQSVCInfoSTC* info, VqsvcSetModeInfoNG* input) {
    int const result = VQSVCRun(info, kRows[kSetMode], input);
    if (result == 0) {
        Comm_server_block* block = info->pCommBlock;
        if (input->bBatchMode != 0)
            block->uiOptionFlags &= ~COMM_OPTION_SETMODE;
        else
            block->uiOptionFlags |= COMM_OPTION_SETMODE;
    }
    return result;
}

int VQSVCRulesList(VQSVCInfoSTC* info, VqsvcRulesListInfoNG* input) {
    if (CompareVaultVersion(info->pCommBlock, &VERSION_4_1) != 1)
        return -1;
    bool const counted = input->cListMode == 'A' || input->cListMode == 'M';
    return VQSVCRun(info, kRows[counted ? kRulesListCounted : kRulesListAsReceived], input);
}
