#include "MultiPlatClient/VQSVCControl.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/BinVersionInfoText.h"

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

enum : std::size_t {
    kWaitForSafeUpdate,
    kSetMode,
    kResetMonitoringTime,
    kSumSafes,
    kSumUsers,
    kRulesListCounted,
    kRulesList,
    kGetVirusSafeFilesSuffixes,
    kIAmAlive,
    kGetServerCertificate,
    kMetaDataOperation,
    kControlVaultConfiguration,
    kBundleStart,
    kRegisterSlave,
};

using H = VQSVCHandover;

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

// The statistics and suffix items are counted as the records that came:
// their answers hold items of the one type the Vault sends for them.
const VQSVCRow kControlServices[] = {
    {"WaitForSafeUpdate", 24, Replay<VqsvcWaitForSafeUpdateInfoNG, &VQSVCWaitForSafeUpdate>(),
     H::List, nullptr, kCode},
    {"SetMode", 167, Replay<VqsvcSetModeInfoNG, &VQSVCSetMode>(), H::None, nullptr, kLegacy},
    {"ResetMonitoringTime", 61, Replay<VqsvcResetMonitoringTimeInfoNG, &VQSVCResetMonitoringTime>(),
     H::None, nullptr, kLegacy},
    {"StatSum", 19, Replay<VqsvcSumSafesInfoNG, &VQSVCSumSafes>(), H::List, nullptr, kLegacy},
    {"ActiveUsers", 17, Replay<VqsvcSumUsersInfoNG, &VQSVCSumUsers>(), H::List,
     &VQSVCCountByType<8>, kLegacy},
    // Modes "A" and "M" count the rule records; other modes as received.
    {"ExternalRulesListServ", 113, Replay<VqsvcRulesListInfoNG, &VQSVCRulesList>(), H::List,
     &VQSVCCountByType<38>, kLegacy},
    {"ExternalRulesListServ", 113, Replay<VqsvcRulesListInfoNG, &VQSVCRulesList>(), H::List,
     nullptr, kLegacy},
    {"GetVirusSafeFSuffixesServ", 206,
     Replay<VqsvcGetVirusSafeFilesSuffixesInfoNG, &VQSVCGetVirusSafeFilesSuffixes>(), H::List,
     nullptr, kLegacy},
    {"IAmAliveServ", 215, Replay<VqsvcIAmAliveInfoNG, &VQSVCIAmAlive>(), H::None, nullptr, kLegacy},
    {"GetServerCertificateServ", 217,
     Replay<VqsvcGetServerCertificateInfoNG, &VQSVCGetServerCertificate>(), H::OptionalList,
     nullptr, kLegacy | VQSVC_ROW_ALWAYS_REPLACED},
    {"MetaDataOperationServ", 258, Replay<VqsvcMetaDataOperationInfoNG, &VQSVCMetaDataOperation>(),
     H::OptionalList, &VQSVCCountOne, kCode},
    {"ControlVaultConfiguration", 255,
     Replay<VqsvcControlVaultConfigurationInfoNG, &VQSVCControlVaultConfiguration>(),
     H::OptionalList, &VQSVCCountOne, 0},
    {"BundleStart", 256, Replay<VqsvcBundleStartInfoNG, &VQSVCBundleStart>(), H::List, nullptr,
     kCode},
    {"RegisterSlaveServ", 273, Replay<VqsvcRegisterSlaveInfoNG, &VQSVCRegisterSlave>(),
     H::OptionalList, &VQSVCCountOne, 0},
};

char const* YesNo(std::int64_t flag) {
    return flag != 0 ? "Y" : "N";
}

char const* LogDays(std::int32_t periodCode) {
    switch (periodCode) {
        case 3015:
            return "1";
        case 3003:
            return "3";
        case 3004:
            return "7";
        case 3005:
            return "30";
        default:
            return "-1";
    }
}

int RunNameOnly(VQSVCInfoSTC* info, VQSVCRow const& row, VQSVCCallArgs const& args) {
    return VQSVCCall(
        info, row, [](VQSVCRequest&) { return true; }, args);
}

int RunSum(VQSVCInfoSTC* info, VQSVCRow const& row, VqsvcSumInfoNG const* input) {
    return VQSVCCall(info, row,
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_LOGDAYS, LogDays(input->iPeriodCode));
                         request.Text(VQSVCKEYWORD_ID_LOGALERT, YesNo(input->bAlert));
                         return true;
                     },
                     {.pList = input->pOutput});
}

}  // namespace

int VQSVCWaitForSafeUpdate(VQSVCInfoSTC* info, VqsvcWaitForSafeUpdateInfoNG* input) {
    int const result = RunNameOnly(info, kControlServices[kWaitForSafeUpdate],
                                   {.pList = input->pOutput, .sProcessType = input->sProcessType});
    if (result == 0 && input->bCounters != 0)
        CallCountersCallback(info->pCommBlock, input->pOutput->pData);
    return result;
}

int VQSVCSetMode(VQSVCInfoSTC* info, VqsvcSetModeInfoNG* input) {
    int const result =
        VQSVCCall(info, kControlServices[kSetMode],
                  [input](VQSVCRequest& request) {
                      request.Text(VQSVCKEYWORD_ID_BATCHMODE, YesNo(input->bBatchMode));
                      return true;
                  },
                  {});
    if (result == 0) {
        Comm_server_block* block = info->pCommBlock;
        if (input->bBatchMode != 0)
            block->uiOptionFlags &= ~COMM_OPTION_SETMODE;
        else
            block->uiOptionFlags |= COMM_OPTION_SETMODE;
    }
    return result;
}

int VQSVCResetMonitoringTime(VQSVCInfoSTC* info, VqsvcResetMonitoringTimeInfoNG* /*input*/) {
    return RunNameOnly(info, kControlServices[kResetMonitoringTime], {});
}

int VQSVCSumSafes(VQSVCInfoSTC* info, VqsvcSumSafesInfoNG* input) {
    return RunSum(info, kControlServices[kSumSafes], input);
}

int VQSVCSumUsers(VQSVCInfoSTC* info, VqsvcSumUsersInfoNG* input) {
    return RunSum(info, kControlServices[kSumUsers], input);
}

int VQSVCRulesList(VQSVCInfoSTC* info, VqsvcRulesListInfoNG* input) {
    if (CompareVaultVersion(info->pCommBlock, &VERSION_4_1) != 1)
        return -1;
    bool const counted = input->cListMode == 'A' || input->cListMode == 'M';
    return VQSVCCall(info, kControlServices[counted ? kRulesListCounted : kRulesList],
                     [input](VQSVCRequest& request) {
                         char const mode[2] = {input->cListMode, '\0'};
                         request.Text(VQSVCKEYWORD_ID_RULELISTMODE, mode);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCGetVirusSafeFilesSuffixes(VQSVCInfoSTC* info,
                                   VqsvcGetVirusSafeFilesSuffixesInfoNG* input) {
    return RunNameOnly(info, kControlServices[kGetVirusSafeFilesSuffixes],
                       {.pList = input->pOutput});
}

int VQSVCIAmAlive(VQSVCInfoSTC* info, VqsvcIAmAliveInfoNG* /*input*/) {
    return RunNameOnly(info, kControlServices[kIAmAlive], {});
}

int VQSVCGetServerCertificate(VQSVCInfoSTC* info, VqsvcGetServerCertificateInfoNG* input) {
    return VQSVCCall(info, kControlServices[kGetServerCertificate],
                     [info](VQSVCRequest& request) {
                         BinVersionInfoText version{};
                         NimbetClientAppInfo const* client = info->pClientAppInfo != nullptr
                                                                 ? info->pClientAppInfo
                                                                 : GetNimbetClientAppInfo();
                         version.version = client->Version;
                         request.Text(VQSVCKEYWORD_ID_VERSION, BinVersionInfoToString(&version));
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCMetaDataOperation(VQSVCInfoSTC* info, VqsvcMetaDataOperationInfoNG* input) {
    return VQSVCCall(
        info, kControlServices[kMetaDataOperation],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            p.AddLongParm(VQSVCKEYWORD_ID_USERID, input->lUserId);
            p.AddLongParm(VQSVCKEYWORD_ID_METADATA_OPERATION_CODE, input->iOperationCode);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USER_APPLICATION_METADATA, input->pMetadata);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCControlVaultConfiguration(VQSVCInfoSTC* info,
                                   VqsvcControlVaultConfigurationInfoNG* input) {
    return VQSVCCall(info, kControlServices[kControlVaultConfiguration],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_CVC_CONFIGURATION_STREAM,
                                      input->pConfigurationStream);
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_CVC_OPTIONS, input->lOptions);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCBundleStart(VQSVCInfoSTC* info, VqsvcBundleStartInfoNG* input) {
    return VQSVCCall(info, kControlServices[kBundleStart],
                     [input](VQSVCRequest& request) {
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_BUNDLE_START_OPTIONS,
                                                     input->lOptions);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCRegisterSlave(VQSVCInfoSTC* info, VqsvcRegisterSlaveInfoNG* input) {
    return VQSVCCall(info, kControlServices[kRegisterSlave],
                     [input](VQSVCRequest& request) {
                         request.Parms().AddParm(VQSVCKEYWORD_ID_SLAVE_IP, input->pszSlaveAddress);
                         request.Parms().AddLongParm(VQSVCKEYWORD_ID_SLAVE_SERVER_ID,
                                                     input->lSlaveServerId);
                         return true;
                     },
                     {.pList = input->pOutput});
}
