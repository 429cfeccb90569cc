#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalInfra.h"

#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"

namespace {
CQZSVaultMgr& Vaults() {
    return *CQZSVaultAgentMgr::GetInstance()->GetVaultMgr();
}
}  // namespace

std::int64_t CQZCBridgeLocalInfra::LoadVault(SQZGLoadVaultParms& parms,
                                             SQZGSessionTransactionGenericResult& result) {
    return Vaults().LoadVault(parms, result);
}

std::int64_t CQZCBridgeLocalInfra::AddVault(SQZGAddVaultParms& parms,
                                            SQZGSessionTransactionGenericResult& result) {
    return Vaults().AddVault(parms, result);
}

std::int64_t CQZCBridgeLocalInfra::GetVaultDetails(SQZGGetVaultDetailsParms& parms,
                                                   SQZGVaultDetails& result) {
    return Vaults().GetVaultDetails(parms, result);
}

std::int64_t CQZCBridgeLocalInfra::GetVaultAddresses(SQZGGetVaultDetailsParms& parms,
                                                     SQZGIpAddressesList& result) {
    return Vaults().GetVaultAddresses(parms, result);
}

std::int64_t CQZCBridgeLocalInfra::GetVaultActiveAddress(SQZGGetVaultDetailsParms& parms,
                                                         SQZGVaultActiveAddress& result) {
    return Vaults().GetVaultActiveAddress(parms, result);
}

std::int64_t CQZCBridgeLocalInfra::GetVaultFromConfFile(SQZGGetVaultFromConfFileParms& parms,
                                                        SQZGVaultDetails& result) {
    return Vaults().GetVaultFromConfFile(parms, result);
}

std::int64_t CQZCBridgeLocalInfra::GetVaultCommunicationError(
    SQZGGetVaultDetailsParms& parms, SQZGVaultCommunicationErrorOutput& result) {
    return Vaults().GetVaultCommunicationError(parms, result);
}

std::int64_t CQZCBridgeLocalInfra::SetVaultAddress(SQZGSetVaultAddressParms& parms,
                                                   SQZGSessionTransactionGenericResult& result) {
    return Vaults().SetVaultAddress(parms, result);
}

long CQZCBridgeLocalInfra::InitServer(SQZGServerInfraGlobal const& settings,
                                      QZSAppSignalHandler breakHandler,
                                      QZSVaultStatusChangeCallback const* statusCallback) {
    return CQZSVaultAgentMgr::Init(settings, breakHandler, statusCallback);
}

void CQZCBridgeLocalInfra::TermServer() {
    CQZSVaultAgentMgr::GetInstance()->Term();
}

void CQZCBridgeLocalInfra::DisableGlobalRecovery(bool disabled) {
    CQZSVaultAgentMgr::GetInstance()->SetGlobalRecoveryDisabled(disabled);
}

long CQZCBridgeLocalInfra::GenerateRandomPassword(CQZGI18NDestructibleString& password) {
    return CQZGCredFile::GenerateRandomPassword(password);
}

void CQZCBridgeLocalInfra::TermServerLogs() {
    CQZSVaultAgentMgr::GetInstance()->TermLogs();
}
