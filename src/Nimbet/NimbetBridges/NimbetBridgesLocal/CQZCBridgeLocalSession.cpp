#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSession.h"

#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSessionToken.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"

namespace {
constexpr char kProduct[] = "Nimb";
constexpr char kClass[] = "P22CQZCBridgeLocalSession";
}  // namespace

CQZCBridgeLocalSession::CQZCBridgeLocalSession(CQZGDestructableBuffer const& tokenValue) {
    Bind(std::make_unique<CQZSSessionTransactionsMgr>(tokenValue));
}

CQZCBridgeLocalSession::CQZCBridgeLocalSession(CQZGSessionToken const& token) {
    Bind(std::make_unique<CQZSSessionTransactionsMgr>(token));
}

CQZCBridgeLocalSession::~CQZCBridgeLocalSession() = default;

void CQZCBridgeLocalSession::Bind(std::unique_ptr<CQZSSessionTransactionsMgr> manager) {
    if (manager == nullptr)
        throw CQZGExceptionAssertion("CQZSSessionTransactionsMgr creation failed.", -1, -1,
                                     "CQZCBridgeLocalSession", kProduct, __FILE__, __LINE__);
    CQZSSession* session = manager->GetSession();
    if (manager->GetSessionInstance() == nullptr || session == nullptr)
        throw CQZGExceptionAssertion("CQZSSessionTransactionsMgr SessionInstance is null.", -1, -1,
                                     "CQZCBridgeLocalSession", kProduct, __FILE__, __LINE__);
    m_UserIdentifier = session->GetUserName();
    m_VaultName = session->GetVaultNameText();
    char const* narrow = m_UserIdentifier.IsEmpty() ? "" : m_UserIdentifier.GetAscii();
    m_LogUser = narrow != nullptr ? narrow : "";
    m_pMgr = std::move(manager);
}

std::int64_t CQZCBridgeLocalSession::RefuseBusy(char const* file, int line) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareSource(kProduct, kClass, file, line);
    logs->SetLogCategory(1);
    return g_ThreadError.GetRef().SetError("QZSSE001E");
}

Stringic const& CQZCBridgeLocalSession::GetEmptyName() {
    static Stringic const empty;
    return empty;
}

// ---- Control operations without an input structure ---------------------------

std::int64_t CQZCBridgeLocalSession::SetCallbacksHandler(ICallbacksHandler* handler) {
    CCall guard(m_pMgr.get(), false);
    if (!guard.Taken())
        return RefuseBusy(__FILE__, __LINE__);
    return m_pMgr->SetCallbacksHandler(handler);
}

void CQZCBridgeLocalSession::AddIgnoredMessage(char const* code) {
    CCall guard(m_pMgr.get(), false);
    if (!guard.Taken()) {
        RefuseBusy(__FILE__, __LINE__);
        return;
    }
    m_pMgr->AddIgnoredMessage(code);
}

void CQZCBridgeLocalSession::DisableMDCFilesOnce() {
    CCall guard(m_pMgr.get(), false);
    if (!guard.Taken()) {
        RefuseBusy(__FILE__, __LINE__);
        return;
    }
    m_pMgr->DisableMDCFilesOnce();
}

void CQZCBridgeLocalSession::DisableMDCOnce() {
    CCall guard(m_pMgr.get(), false);
    if (!guard.Taken()) {
        RefuseBusy(__FILE__, __LINE__);
        return;
    }
    m_pMgr->DisableMDCOnce();
}

std::int64_t CQZCBridgeLocalSession::GetSessionID() {
    return m_pMgr->GetSessionID();
}

// ---- Other operations -----------------------------------------------------------

long CQZCBridgeLocalSession::SetOwnerUserName(MuscleString const& text) {
    CCall guard(m_pMgr.get(), false);
    if (!guard.Taken())
        return static_cast<long>(RefuseBusy(__FILE__, __LINE__));
    return m_pMgr->SetAdditionalVerificationValue(text);
}

long CQZCBridgeLocalSession::SetClientAppName(MuscleString const& text) {
    CCall guard(m_pMgr.get(), false);
    if (!guard.Taken())
        return static_cast<long>(RefuseBusy(__FILE__, __LINE__));
    return m_pMgr->SetAlternateClientApp(text);
}

long CQZCBridgeLocalSession::GetLogonInfo(SQZGLogonInfo& info) {
    return m_pMgr->GetLogonInfo(info);
}

CQZGUnixFSFileName CQZCBridgeLocalSession::GetCredFilePath() const {
    CQZGUnixFSFileName path;
    CQZSSession* session = m_pMgr->GetSession();
    if (session != nullptr)
        session->CopyCredFileName(path);
    return path;
}

bool CQZCBridgeLocalSession::IsDistributedVault() {
    return m_pMgr->IsDistributedVault();
}

void CQZCBridgeLocalSession::ForceStopTransaction() {
    m_pMgr->ForceStopTransaction();
}

void CQZCBridgeLocalSession::ResetInstanceOptions() {
    m_pMgr->ResetInstanceOptions();
}
