#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalInfra.h"

#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"

namespace {
CQZSVaultMgr& Vaults() {
    return *CQZSVaultAgentMgr::GetInstance()->GetVaultMgr();
}
}  // namespace

// Each Vault-definition operation: the Vault manager's, unchanged.
#define QZC_BRIDGE_INFRA_FORWARD(Operation, Parms, Result)                       \
    std::int64_t CQZCBridgeLocalInfra::Operation(Parms& parms, Result& result) { \
        return Vaults().Operation(parms, result);                                \
    }
QZC_VAULT_OPERATIONS(QZC_BRIDGE_INFRA_FORWARD)
#undef QZC_BRIDGE_INFRA_FORWARD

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
