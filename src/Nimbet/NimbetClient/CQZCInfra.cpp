#include "Nimbet/NimbetClient/CQZCInfra.h"

#include "Nimbet/NimbetClient/CQZCSingleton.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGI18NExposure.h"

CQZCInfra::CQZCInfra() : m_pBridge(std::make_unique<CQZCBridgeLocalInfra>()) {
    CQZCSingleton::GetInstance()->IncInfraCount();
    SQZGSetAllI18NExposed(false);
}

CQZCInfra::~CQZCInfra() {
    m_pBridge.reset();
    CQZCSingleton::GetInstance()->DecInfraCount();
}

void CQZCInfra::SetI18NExposed() {
    m_bI18NExposed = true;
    SQZGSetAllI18NExposed(true);
}

// Each Vault-definition operation: the input's check, then the bridge.
#define QZC_INFRA_FORWARD(Operation, Parms, Result)                   \
    std::int64_t CQZCInfra::Operation(Parms& parms, Result& result) { \
        int const check = parms.CheckValid();                         \
        if (check < 0)                                                \
            return check;                                             \
        return m_pBridge->Operation(parms, result);                   \
    }

QZC_INFRA_FORWARD(LoadVault, SQZGLoadVaultParms, SQZGSessionTransactionGenericResult)
QZC_INFRA_FORWARD(AddVault, SQZGAddVaultParms, SQZGSessionTransactionGenericResult)
QZC_INFRA_FORWARD(GetVaultDetails, SQZGGetVaultDetailsParms, SQZGVaultDetails)
QZC_INFRA_FORWARD(GetVaultAddresses, SQZGGetVaultDetailsParms, SQZGIpAddressesList)
QZC_INFRA_FORWARD(GetVaultActiveAddress, SQZGGetVaultDetailsParms, SQZGVaultActiveAddress)
QZC_INFRA_FORWARD(GetVaultFromConfFile, SQZGGetVaultFromConfFileParms, SQZGVaultDetails)
QZC_INFRA_FORWARD(GetVaultCommunicationError, SQZGGetVaultDetailsParms,
                  SQZGVaultCommunicationErrorOutput)
QZC_INFRA_FORWARD(SetVaultAddress, SQZGSetVaultAddressParms, SQZGSessionTransactionGenericResult)

long CQZCInfra::InitServer(SQZGServerInfraGlobal const& settings, QZSAppSignalHandler breakHandler,
                           QZSVaultStatusChangeCallback const* statusCallback) {
    return m_pBridge->InitServer(settings, breakHandler, statusCallback);
}

void CQZCInfra::TermServer() {
    m_pBridge->TermServer();
}

void CQZCInfra::DisableGlobalRecovery(bool disabled) {
    m_pBridge->DisableGlobalRecovery(disabled);
}

long CQZCInfra::GenerateRandomPassword(CQZGI18NDestructibleString& password) {
    return m_pBridge->GenerateRandomPassword(password);
}

void CQZCInfra::TermServerLogs() {
    m_pBridge->TermServerLogs();
}
