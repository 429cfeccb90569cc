// The session controls and queries of CQZSSessionTransactionsMgr that run no
// Vault service of their own (ignored messages, the disable-once switches,
// the Vault id, the disconnection test, the busy lock, the owner texts and
// the sockets the bridge holds), the session key, and the password change
// from the session's credential file over the manager's services.

#include <cstring>

#include "MultiPlatClient/CommConnections.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoKeyGen.h"
#include "Nimbet/NimbetServer/CQZSErrorClassification.h"
#include "Nimbet/NimbetServer/CQZSPasswordRotation.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"

namespace {

constexpr std::uint64_t kSessionDRProtection = 0x8000;

}  // namespace

// ---- Session controls ------------------------------------------------------------

void CQZSSessionTransactionsMgr::AddIgnoredMessage(char const* code) {
    if (m_pSessionInstance != nullptr && code != nullptr)
        m_pSessionInstance->AddIgnoredMessage(code);
}

void CQZSSessionTransactionsMgr::DisableMDCFilesOnce() {
    BeginOperation();
    if (m_pSessionInstance != nullptr)
        m_pSessionInstance->SetMDCFilesDisabledOnce(true);
}

void CQZSSessionTransactionsMgr::DisableMDCOnce() {
    BeginOperation();
    if (m_pSessionInstance != nullptr)
        m_pSessionInstance->SetMDCDisabledOnce(true);
}

void CQZSSessionTransactionsMgr::ResetInstanceOptions() {
    if (m_pSessionInstance != nullptr) {
        m_pSessionInstance->ClearIgnoredMessages();
        m_pSessionInstance->SetMDCDisabledOnce(false);
        m_pSessionInstance->SetMDCFilesDisabledOnce(false);
    }
    BeginOperation();
}

std::int64_t CQZSSessionTransactionsMgr::GetSessionID() {
    CQZSSession* session = GetSession();
    return session != nullptr ? session->GetSessionID() : 0;
}

std::int64_t CQZSSessionTransactionsMgr::GetVaultId(SQZGSessionTransactionGenericParms&,
                                                    SQZGVaultIdResult& result) {
    BeginOperation();
    if (m_pSessionInstance == nullptr || !m_pSessionInstance->IsLogonCalled())
        return ReportError(__LINE__, "QZSTM006E");
    Comm_server_block* block = GetCommBlock();
    // Forty bytes, not ended when all are used.
    char id[COMM_VAULT_ID_SIZE + 1] = {};
    std::memcpy(id, block->szVaultId, COMM_VAULT_ID_SIZE);
    result.VaultId = MuscleString(id);
    return 0;
}

std::int64_t CQZSSessionTransactionsMgr::IsDisconnected(SQZGSessionTransactionGenericParms&,
                                                        SQZGIsDisconnectedResult& result) {
    BeginOperation();
    Comm_server_block* block = m_pSessionInstance != nullptr ? GetCommBlock() : nullptr;
    if (block == nullptr)
        return ReportError(__LINE__, "QZSTM055E");
    if (block->szErrorText[0] != '\0') {
        PrepareLog(__LINE__);
        result.bIsDisconnected =
            CQZSErrorClassification::IsCommError(ExtractMessageCode(block->szErrorText, nullptr));
    }
    return 0;
}

// ---- Members the bridge calls ----------------------------------------------------

long CQZSSessionTransactionsMgr::TryLockInstance() {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    return m_pSessionInstance->Lock();
}

void CQZSSessionTransactionsMgr::UnlockInstance() {
    if (m_pSessionInstance != nullptr)
        m_pSessionInstance->Unlock();
}

long CQZSSessionTransactionsMgr::GetLogonInfo(SQZGLogonInfo& info) {
    CQZSSession* session = GetSession();
    if (session == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    session->CopyLogonInfo(info);
    return 0;
}

void CQZSSessionTransactionsMgr::GetClientApp(MuscleString& application) {
    CQZSSession* session = GetSession();
    application = session != nullptr ? session->GetClientApp() : MuscleString();
}

bool CQZSSessionTransactionsMgr::IsDistributedVault() {
    return IsVaultDistributed();
}

void CQZSSessionTransactionsMgr::ForceStopTransaction() {
    if (m_pSessionInstance != nullptr)
        m_pSessionInstance->ForceStopTransaction();
}

long CQZSSessionTransactionsMgr::AcquireSessionSockets() {
    if (m_bSessionSocketsHeld || m_pSessionInstance == nullptr)
        return -1;
    long const rc = m_pSessionInstance->GetCommServerBlock().AcquireSockets();
    if (rc == 0)
        m_bSessionSocketsHeld = true;
    return rc;
}

long CQZSSessionTransactionsMgr::ReleaseSessionSockets() {
    if (!m_bSessionSocketsHeld)
        return 1;
    m_bSessionSocketsHeld = false;
    return m_pSessionInstance->GetCommServerBlock().SaveSocketsIntoPool();
}

long CQZSSessionTransactionsMgr::SetAdditionalVerificationValue(MuscleString const& value) {
    CQZSSession* session = GetSession();
    if (session == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    session->SetAdditionalVerificationValue(value);
    return 0;
}

long CQZSSessionTransactionsMgr::SetAlternateClientApp(MuscleString const& application) {
    CQZSSession* session = GetSession();
    if (session == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    session->SetAlternateClientApp(application);
    return 0;
}

// ---- Session key -------------------------------------------------------------

long CQZSSessionTransactionsMgr::CopyInParmsFromSession(bool& saveState) {
    saveState = false;
    if (m_pSessionInstance == nullptr)
        return 0;
    return m_pSessionInstance->VerifySessionKey(m_pSessionKey, saveState);
}

long CQZSSessionTransactionsMgr::SaveSessionState() {
    return StoreSessionKey();
}

long CQZSSessionTransactionsMgr::StoreSessionKey() {
    if (!m_pSessionKey)
        return ReportError(__LINE__, "QZSTM032E");
    CQZGCryptoKeyGen* key = m_pSessionKey;
    long const rc = m_pSessionInstance->StoreSessionKey(key);
    m_pSessionKey = key;  // the instance replaced a key of all zero bytes
    return rc;
}

long CQZSSessionTransactionsMgr::StoreSessionKeyAndExport(destructablestring& text) {
    CQZGCryptoKeyGen* key = m_pSessionKey;
    long const rc = m_pSessionInstance->StoreSessionKey(key);
    m_pSessionKey = key;  // a new one when there was none or it was all zero
    if (rc != 0)
        return rc;
    text.Clear();
    m_pSessionKey->HexSerialize(text, false);
    return 0;
}

// ---- The password change from the credential file -------------------------------

// The rotation's steps over this manager's session and services.
class CQZSSessionTransactionsMgr::RotationSteps : public IQZSPasswordRotationSteps {
public:
    explicit RotationSteps(CQZSSessionTransactionsMgr& manager) : m(manager) {}

    void PrepareLog(int line) override { m.PrepareLog(line); }
    bool GetCredFilePath(MuscleString& path) override {
        CQZSSession* session = m.GetSession();
        CQZGUnixFSFileName name;
        if (session == nullptr || !session->CopyCredFileName(name))
            return false;
        path = MuscleString(name.Cstr());
        return true;
    }
    MuscleString GetClientApp() override { return m.GetSession()->GetClientApp(); }
    MuscleString GetAdditionalVerificationValue() override {
        return m.GetSession()->GetAdditionalVerificationValue();
    }
    bool IsVault550OrLater() override {
        Comm_server_block* block = m.GetCommBlock();
        return block != nullptr && CompareVaultVersion(block, &VERSION_5_50) >= 0;
    }
    bool IsDRProtectionOption() override {
        return (m.GetSession()->GetSessionOptions() & kSessionDRProtection) != 0;
    }
    bool IsTwoPasswordsInCredFile() override { return m.GetSession()->IsTwoPasswordsInCredFile(); }
    void SetTwoPasswordsInCredFile(bool on) override {
        m.GetSession()->SetTwoPasswordsInCredFile(on);
    }
    void SetInPasswordChange(CQZGFileLock* lock) override {
        m.m_pHeldCredFileLock = lock;
        m.m_bCredFileLocked = lock != nullptr;
    }
    long WasPasswordReplicated(bool& replicated) override {
        SQZGWasObjectReplicatedByRequiredDRsParms parms;
        parms.ReplicationObjectType = 0;
        SQZGWasObjectReplicatedByRequiredDRsDetails details;
        long const rc = m.WasObjectReplicatedByRequiredDRs(parms, details);
        replicated = rc == 0 && details.bReplicationPerformed;
        return rc;
    }
    long IAmAliveExpectingExpiry() override {
        m.AddIgnoredMessage("OWBTS972E");
        SQZGSessionTransactionGenericParms parms;
        SQZGSessionTransactionGenericResult result;
        return m.IAmAlive(parms, result);
    }
    long SetVaultPassword(CQZGI18NDestructibleString const& current,
                          CQZGI18NDestructibleString const& next) override {
        SQZGUserSetPasswordParms parms;
        parms.PasswordI18N = current;
        parms.NewPasswordI18N = next;
        parms.AuthType = 0;
        parms.Options = 0x10;
        SQZGUserSecuiryQuestionsList questions;
        long const rc = m.UserSetPassword(parms, questions);
        parms.PasswordI18N.Wipe();
        parms.NewPasswordI18N.Wipe();
        return rc;
    }

private:
    CQZSSessionTransactionsMgr& m;
};

std::int64_t CQZSSessionTransactionsMgr::ChangeToRandomPasswordFromFile(
    SQZGChangeToRandomPasswordFromFileParms&, SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    RotationSteps steps(*this);
    return CQZSPasswordRotation::Run(steps);
}

long CQZSSessionTransactionsMgr::GetCredFileVerificationsFlag() {
    RotationSteps steps(*this);
    return CQZSPasswordRotation::GetCredFileVerificationsFlag(steps);
}
