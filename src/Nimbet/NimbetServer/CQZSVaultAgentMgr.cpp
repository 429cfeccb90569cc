#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetServer/CQZSServerJobs.h"
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultTransactionsMgr.h"

namespace {
CQZSVaultAgentMgr* g_pSingleton = nullptr;
}  // namespace

CQZSVaultAgentMgr::CQZSVaultAgentMgr(SQZGServerInfraGlobal const& settings,
                                     QZSVaultStatusChangeCallback callback)
    : m_Settings(settings), m_StatusCallback(callback) {}

CQZSVaultAgentMgr::~CQZSVaultAgentMgr() = default;

long CQZSVaultAgentMgr::Init(SQZGServerInfraGlobal const&, QZSAppSignalHandler,
                             QZSVaultStatusChangeCallback const*) {
    return g_ThreadError.GetRef().SetError("QZSGN999E", "Init");
}

long CQZSVaultAgentMgr::Term() {
    return g_ThreadError.GetRef().SetError("QZSSR001E");
}

CQZSVaultAgentMgr* CQZSVaultAgentMgr::GetInstance() {
    if (g_pSingleton == nullptr)
        throw CQZGExceptionAssertion(MuscleString("Infra not initialized"), 0, 0,
                                     MuscleString("static CQZSVaultAgentMgr"), MuscleString("Nimb"),
                                     CQZGUnixFSFileName("Nimbet/NimbetServer/CQZSVaultAgentMgr"),
                                     __LINE__);
    return g_pSingleton;
}

bool CQZSVaultAgentMgr::IsInitialized() {
    return g_pSingleton != nullptr && g_pSingleton->m_bInitialized == 1;
}

SQZGServerInfraGlobal const& CQZSVaultAgentMgr::GetInfraGlobal() const {
    return m_Settings;
}

void CQZSVaultAgentMgr::TermLogs() {}
