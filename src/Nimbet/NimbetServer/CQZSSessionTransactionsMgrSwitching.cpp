// Address switching of CQZSSessionTransactionsMgr: the loop around a wire
// logon over the session's Vault and connection block, the master-routing
// check, the Vault's connection status and the fail-back to the Vault's
// first address.

#include <cstdio>
#include <string>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetServer/CQZSAddressSwitchLoop.h"
#include "Nimbet/NimbetServer/CQZSErrorClassification.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"
#include "Nimbet/NimbetServer/ICQZSVaultConnectionMgr.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSSocketPooling.h"

namespace {

constexpr unsigned long kTrace = 8;
constexpr std::uint64_t kSessionAddressSwitching = 0x2000;

CQZSVaultMgr* VaultMgr() {
    if (!CQZSVaultAgentMgr::IsInitialized())
        return nullptr;
    return CQZSVaultAgentMgr::GetInstance()->GetVaultMgr();
}

long Code(char const* text) {
    return CQZGMessages::GetCode(MuscleString(text));
}

}  // namespace

// The switch loop's steps over this manager's session.
class CQZSSessionTransactionsMgr::SwitchSteps : public IQZSAddressSwitchSteps {
public:
    SwitchSteps(CQZSSessionTransactionsMgr& manager, LogonRequestInfo& info, LogonResult& result,
                UIContext& context, bool keepOtherSessions, char const* clientId)
        : m(manager),
          m_Info(info),
          m_Result(result),
          m_Context(context),
          m_bKeep(keepOtherSessions),
          m_ClientId(clientId),
          m_Vault(manager.GetLogVaultName()),
          m_pVaults(VaultMgr()),
          m_pVault(m_pVaults != nullptr ? m_pVaults->FindVault(m_Vault) : nullptr) {}

    bool IsSwitchEnabled() override {
        CQZSSession* session = m.GetSession();
        return session != nullptr && (session->GetSessionOptions() & kSessionAddressSwitching) != 0;
    }
    long GetVaultFirstAddress(CQZGIP& start) override {
        return m_pVaults != nullptr ? m_pVaults->GetVaultFirstAddress(m_Vault, start) : -1;
    }
    bool LockWhenDistributed() override {
        if (m_pVault == nullptr || !m_pVault->IsDistributed() ||
            m_pLockLogonsInDistributedVaults == nullptr)
            return false;
        m_pLockLogonsInDistributedVaults->Lock();
        return true;
    }
    void UnlockDistributed() override { m_pLockLogonsInDistributedVaults->Release(); }
    void InitConnectionMgr() override {
        if (m_pVault != nullptr)
            m_pVault->InitConnectionMgr();
    }
    bool IsConnectionFailure() override { return m.IsConnectionFailure(); }
    bool IsThreadConnectError() override {
        return CQZSErrorClassification::IsConnectErrorCode(
            g_ThreadError.GetRef().GetLastErrorCode());
    }
    bool IsFailbackRun() override { return m.IsFailBackLogon(); }
    void UseSwitchAddressTimeout() override {
        m.m_pSessionInstance->GetCommServerBlock().ApplySwitchVaultAddressTimeout();
    }
    void UseVaultTimeout() override { m.m_pSessionInstance->GetCommServerBlock().ApplyTimeout(); }
    long SwitchToNextVaultAddress(CQZGIP& next) override {
        if (m_pVaults == nullptr)
            return -1;
        long const step = m_pVaults->SwitchVaultAddress(m_Vault, next, m.IsFailBackLogon() ? 1 : 0);
        m.m_pSessionInstance->GetCommServerBlock().SetAddress(next);
        return step;
    }
    long Logon() override {
        Comm_server_block* block = m.GetCommBlock();
        m.LogTrace(__LINE__, kTrace,
                   "calling UITSLogon in Password logon (control socket [%d], data socket [%d], IP "
                   "[%s] )",
                   block->iControlSocket, block->iDataSocket, block->szServerAddress);
        long rc = m.m_pWire->Logon(block, m_Vault.Cstr(), &m_Context, &m_Info, &m_Result, m_bKeep,
                                   m_ClientId);
        rc = m.ConvertRoutingCommError(rc);
        m.NameVaultFileInError(block, m_Vault);
        m.UpdateVaultConnectionStatus(rc, ExtractMessageCode(block->szErrorText, nullptr), m_Vault);
        return rc;
    }
    void SetVaultLastAddress() override {
        if (m_pVaults != nullptr)
            m_pVaults->SetVaultLastAddress(m_Vault);
    }
    void ReturnToStartVaultAddress() override {
        CQZGIP ignored;
        if (m_pVaults != nullptr)
            m_pVaults->GetVaultNextAddress(m_Vault, ignored);
        CQZSCommServerBlock& block = m.m_pSessionInstance->GetCommServerBlock();
        block.RefreshVaultAddress();
        block.ApplyTimeout();
    }
    void ReportSwitched(CQZGIP const& from, CQZGIP const& to) override {
        m.NotifyVaultAddressSwitched(true, to);
        m.LogTrace(__LINE__, 2, "Session has switched Vault address from [%s] into [%s].",
                   from.GetValue().Cstr(), to.GetValue().Cstr());
        if (m_pVault != nullptr)
            m_pVault->SetConnectionMgrState(1);
    }
    void LogFailbackAtLastAddress() override {
        m.LogTrace(__LINE__, kTrace,
                   "failback thread returned to last logged on address, will not attempt to logon "
                   "(error string is from last attempt)");
    }

private:
    CQZSSessionTransactionsMgr& m;
    LogonRequestInfo& m_Info;
    LogonResult& m_Result;
    UIContext& m_Context;
    bool m_bKeep;
    char const* m_ClientId;
    Stringic m_Vault;
    CQZSVaultMgr* m_pVaults;
    CQZSVault* m_pVault;
};

long CQZSSessionTransactionsMgr::LogonWithAddressSwitching(LogonRequestInfo& info,
                                                           LogonResult& result, UIContext& context,
                                                           bool keepOtherSessions,
                                                           char const* clientId) {
    SwitchSteps steps(*this, info, result, context, keepOtherSessions, clientId);
    return CQZSAddressSwitchLoop::Run(steps);
}

bool CQZSSessionTransactionsMgr::IsConnectionFailure() {
    Comm_server_block* block = GetCommBlock();
    long const code = block != nullptr ? ExtractMessageCode(block->szErrorText, nullptr) : 0;
    if (CQZSErrorClassification::IsConnectErrorCode(code) || code == Code("OWBUI429E"))
        return true;
    return code == Code("OWBCM043S") && IsVaultDistributed();
}

long CQZSSessionTransactionsMgr::ConvertRoutingCommError(long result) {
    Comm_server_block* block = GetCommBlock();
    if (result == 0 || block == nullptr ||
        (GetSessionInstanceOptions() & QZS_OPTION_ROUTED_TO_MASTER) == 0)
        return result;
    long const code = ExtractMessageCode(block->szErrorText, nullptr);
    PrepareLog(__LINE__);
    if (!CQZSErrorClassification::IsCommError(code) &&
        !CQZSErrorClassification::IsSocketResetNeededError(code))
        return result;
    // The Vault's text is data, never a format.
    CQZGLogsMgr::GetInstance()->Write(3, "%s", block->szErrorText);
    block->ClearError();
    return ReportError(__LINE__, "QZSTM066E");
}

void CQZSSessionTransactionsMgr::UpdateVaultConnectionStatus(long result, long code,
                                                             Stringic const& vaultName) {
    CQZSVaultMgr* vaults = VaultMgr();
    CQZSVault* vault = vaults != nullptr ? vaults->FindVault(vaultName) : nullptr;
    if (vault == nullptr) {
        PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(
            9, "Could not find Vault [%s]. Cannot update if there was a communication error.",
            vaultName.Cstr());
        return;
    }
    if (m_bFailBackLogon)
        return;
    PrepareLog(__LINE__);
    bool const failed = result != 0 && (CQZSErrorClassification::IsCommError(code) ||
                                        CQZSErrorClassification::IsSocketResetNeededError(code));
    vault->SetConnectionStatus(failed ? 1 : 0);
}

void CQZSSessionTransactionsMgr::NameVaultFileInError(Comm_server_block* block,
                                                      Stringic const& vaultName) {
    if (block == nullptr || ExtractMessageCode(block->szErrorText, nullptr) !=
                                CQZGMessages::GetCode(MuscleString("OWBCM043S")))
        return;
    CQZSVaultMgr* vaults = VaultMgr();
    CQZSVault* vault = vaults != nullptr ? vaults->FindVault(vaultName) : nullptr;
    if (vault == nullptr || vault->GetConfFileName().Length() == 0)
        return;
    std::string text = block->szErrorText;
    std::string const named = std::string("OWBCM043S Open communication with ") + vaultName.Cstr();
    if (text.compare(0, named.size(), named) != 0)
        return;
    text.insert(named.size(),
                std::string(" (Vault file [") + vault->GetConfFileName().Cstr() + "])");
    std::snprintf(block->szErrorText, sizeof block->szErrorText, "%s", text.c_str());
}

void CQZSSessionTransactionsMgr::NotifyVaultAddressSwitched(bool switched, CQZGIP const& address) {
    if (!CQZSVaultAgentMgr::IsInitialized())
        return;
    QZSVaultStatusChangeCallback const callback =
        CQZSVaultAgentMgr::GetInstance()->GetStatusChangeCallback();
    if (callback == nullptr)
        return;
    // Status 0 with the address-switched byte and the new address.
    stVaultStatusChangeDetails details;
    details.bNewStatus = 0;
    details.bReserved = switched ? 1 : 0;
    details.Address = address;
    callback(details);
}

long CQZSSessionTransactionsMgr::FailbackToFirstVaultAddress() {
    CQZSVaultMgr* vaults = VaultMgr();
    CQZSSession* session = GetSession();
    CQZSVault* vault = vaults != nullptr && session != nullptr
                           ? vaults->FindVault(session->GetVaultNameText())
                           : nullptr;
    if (vault == nullptr || !vault->IsDistributed() || m_pLockLogonsInDistributedVaults == nullptr)
        return 0;
    bool differ = false;
    {
        CQZGSectionHold hold(*m_pLockLogonsInDistributedVaults);
        vault->InitConnectionMgr();
        CQZGIP current;
        CQZGIP first;
        if (ICQZSVaultConnectionMgr* addresses = vault->GetConnectionMgr()) {
            addresses->GetCurrentAddress(current);
            addresses->GetFirstAddress(first);
        }
        differ = !(current.GetValue() == first.GetValue());
        if (differ)
            LogTrace(__LINE__, 10, "Session will failback Vault address from [%s] into [%s].",
                     current.GetValue().Cstr(), first.GetValue().Cstr());
    }
    if (!differ)
        return 0;
    SetFailBackLogon(true);
    SQZGLogonFromCredFileParms parms;
    parms.bDisconnect = true;
    parms.bChangePassword = false;
    parms.ClientID = Stringic(session->GetClientApp().Cstr());
    SQZGLogonInfo info;
    long rc = -1;
    try {
        rc = LogonFromCredFile(parms, info);
    } catch (...) {
        SetFailBackLogon(false);
        throw;
    }
    if (rc == 0)
        if (CQZSSocketPooling* pool = vaults->GetSocketPool(session->GetVaultNameText()))
            pool->CloseAllUnusedSockets();
    SetFailBackLogon(false);
    return rc == 0 ? 1 : 0;
}
