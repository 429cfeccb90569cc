// The failure classification and the recovery of CQZSSessionTransactionsMgr:
// which failures of a service call can be recovered, GetErrorType, the
// recovery after a failed call (unlock the user, open the Safe again, log on
// again, also through the agent instance of a child) and the relogon.

#include "MultiPlatClient/CommConnections.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetServer/CQZSErrorClassification.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSSocketPooling.h"

namespace {

constexpr unsigned long kTrace = 8;
constexpr unsigned long kSteps = 2;
// Instance options of the recovery.
constexpr std::uint64_t kRecoveryRelogon = 0x4;
constexpr std::uint64_t kRecoveryUnlock = 0x8;
constexpr std::uint64_t kRecoverySafeOpen = 0x10;
constexpr std::uint64_t kRecoveryAgentNeverLoggedOn = 0x40;

CQZSVaultMgr* VaultMgr() {
    if (!CQZSVaultAgentMgr::IsInitialized())
        return nullptr;
    return CQZSVaultAgentMgr::GetInstance()->GetVaultMgr();
}

}  // namespace

// ---- Classification ----------------------------------------------------------------

bool CQZSSessionTransactionsMgr::IsCommError(long code) {
    PrepareLog(__LINE__);
    return CQZSErrorClassification::IsCommError(code);
}

bool CQZSSessionTransactionsMgr::IsCommSessionError(long code) {
    PrepareLog(__LINE__);
    return CQZSErrorClassification::IsCommSessionError(code);
}

bool CQZSSessionTransactionsMgr::IsSocketResetError(long code) {
    PrepareLog(__LINE__);
    return CQZSErrorClassification::IsSocketResetNeededError(code);
}

bool CQZSSessionTransactionsMgr::IsRecoverableError(long code) {
    CQZSSession* session = GetSession();
    std::uint64_t const sessionOptions = session != nullptr ? session->GetSessionOptions() : 0;
    auto const addresses = [&]() -> long {
        CQZSVaultMgr* vaults = VaultMgr();
        return vaults != nullptr && session != nullptr
                   ? vaults->GetVaultAddressesCount(session->GetVaultNameText())
                   : 0;
    };
    PrepareLog(__LINE__);
    CQZSErrorClassification::Recoverability const out =
        CQZSErrorClassification::ClassifyRecoverable(code, GetSessionInstanceOptions(),
                                                     sessionOptions, addresses);
    m_bCommError = out.commError;
    m_bUserLocked = out.userLocked;
    m_bSafeNotOpen = out.safeClosed;
    return out.recoverable;
}

std::int64_t CQZSSessionTransactionsMgr::GetErrorType(SQZGSessionTransactionGenericParms&,
                                                      SQZGGetErrorTypeResult& result) {
    PrepareLog(__LINE__);
    CQZSErrorClassification::ClassifyThreadErrors(result);
    return 0;
}

long CQZSSessionTransactionsMgr::ReportConnectionError(Comm_server_block* block, bool ignored) {
    return ReportCommBlockErrorToStack(block, ignored);
}

// ---- Recovery ------------------------------------------------------------------

bool CQZSSessionTransactionsMgr::RecoverAfterTransFailure(char const* safeName, CQZSVQSVC* call,
                                                          bool& loggedOnAgain) {
    loggedOnAgain = false;
    LogTrace(__LINE__, kTrace, "Starting Recovery procedure.");
    if (CQZSVaultAgentMgr::IsInitialized() &&
        CQZSVaultAgentMgr::GetInstance()->IsGlobalRecoveryDisabled()) {
        LogTrace(__LINE__, kTrace,
                 "Stopping Recovery procedure, because Global Recovery is Disabled.");
        return false;
    }
    MuscleString const transaction = call != nullptr ? GetTransactionName(*call) : MuscleString();
    std::uint64_t const options = GetSessionInstanceOptions();
    // A failed unlock or Safe open goes on with a relogon when its own
    // failure is recoverable and the instance allows it.
    auto const continueWithRelogon = [&]() {
        return IsRecoverableError(g_ThreadError.GetRef().GetErrorFromLevel("OWB")) &&
               m_pSessionInstance->IsRecoveryContinueOption();
    };
    bool repeat = false;
    bool relogon = false;
    if (m_bUserLocked) {
        if ((options & kRecoveryUnlock) == 0) {
            LogTrace(__LINE__, kTrace, "Option Recovery Auto Unlock - off.");
        } else {
            SQZGUserUnlockParms unlockParms;
            SQZGSessionTransactionGenericResult unlockResult;
            if (UserUnlock(unlockParms, unlockResult) == 0) {
                repeat = true;
                LogTrace(__LINE__, kTrace, "User Unlock recovery successful - repeat transaction.");
            } else if (continueWithRelogon()) {
                relogon = true;
            } else {
                LogTrace(__LINE__, kTrace,
                         "User Unlock recovery not successful - do not repeat transaction.");
            }
        }
    } else if (m_bSafeNotOpen) {
        if ((options & kRecoverySafeOpen) == 0) {
            LogTrace(__LINE__, kTrace, "Option Recovery SafeOpen - off.");
        } else if (safeName == nullptr) {
            MuscleString const text = g_ThreadError.GetRef().GetErrorMessageFromLevel("OWB");
            LogTrace(__LINE__, kTrace, "Cannot recover closed safe (errmsg = %s).", text.Cstr());
        } else {
            SQZGSafeOpenParms openParms;
            openParms.SafeName = Stringic(safeName);
            m_pSessionInstance->SetMDCDisabledOnce(true);
            LogTrace(__LINE__, kSteps,
                     "Transaction [%s] - RecoverAfterTransFailure: Generate SafeOpen.",
                     transaction.Cstr());
            SQZGSafe opened;
            std::int64_t const rc = SafeOpen(openParms, opened);
            m_pSessionInstance->SetMDCDisabledOnce(false);
            if (rc == 0) {
                repeat = true;
                LogTrace(__LINE__, kTrace, "Safe Open recovery successful - repeat transaction.");
            } else if (continueWithRelogon()) {
                relogon = true;
            } else {
                LogTrace(__LINE__, kTrace,
                         "Safe Open recovery not successful - do not repeat transaction.");
            }
        }
    } else {
        relogon = true;  // a communication error
    }
    if (relogon)
        repeat = RecoverByRelogon(safeName, transaction, loggedOnAgain);
    if (repeat) {
        LogTrace(__LINE__, kTrace, "Recovery procedure ended successfully.");
        g_ThreadError.GetRef().ClearError();
    }
    return repeat;
}

bool CQZSSessionTransactionsMgr::RecoverByRelogon(char const* safeName,
                                                  MuscleString const& transaction,
                                                  bool& loggedOnAgain) {
    CQZSSessionInstance* parent = m_pSessionInstance->GetParentInstance();
    if (RecoveryRelogon() != 0) {
        if (parent == nullptr)
            return false;
        // The agent's own connection may be what broke: bring it back, then
        // log this instance on once more.
        CQZSSessionTransactionsMgr agent(parent);
        bool restored = false;
        if (parent->IsLogonCalled()) {
            SQZGSessionTransactionGenericParms aliveParms;
            SQZGSessionTransactionGenericResult aliveResult;
            restored = agent.IAmAlive(aliveParms, aliveResult) == 0;
            if (!restored)
                LogTrace(__LINE__, kTrace,
                         "Agent recovery not successful - do not repeat transaction.");
        } else if ((parent->GetSessionInstanceCharacters().SessionInstanceOptions &
                    kRecoveryAgentNeverLoggedOn) != 0) {
            restored = agent.RecoveryRelogon() == 0;
            if (!restored)
                LogTrace(__LINE__, kTrace,
                         "Agent recovery not successful - do not repeat transaction.");
        } else {
            LogTrace(__LINE__, kTrace,
                     "Agent recovery skipped because it was never logged on- do not repeat "
                     "transaction.");
        }
        if (!restored || RecoveryRelogon() != 0)
            return false;
    }
    loggedOnAgain = true;
    if (safeName == nullptr || !m_pSessionInstance->IsRecoverySafeOpenOption())
        return true;
    SQZGSafeOpenParms openParms;
    openParms.SafeName = Stringic(safeName);
    LogTrace(__LINE__, kSteps, "Transaction [%s] - RecoverAfterTransFailure: Generate SafeOpen.",
             transaction.Cstr());
    SQZGSafe opened;
    if (SafeOpen(openParms, opened) != 0) {
        LogTrace(__LINE__, kTrace,
                 "Safe Open recovery after recovery not successful - do not repeat transaction.");
        return false;
    }
    return true;
}

long CQZSSessionTransactionsMgr::RecoveryRelogon() {
    if ((GetSessionInstanceOptions() & kRecoveryRelogon) == 0) {
        LogTrace(__LINE__, kTrace, "Option Recovery Relogon - off.");
        return -1;
    }
    LogTrace(__LINE__, kTrace, "Starting Recovery Relogon procedure.");
    CQZSSession* session = GetSession();
    CQZGSectionHold hold(session->GetRelogonLock());
    long rc = -1;
    std::int64_t const own = m_pSessionInstance->GetSyncGeneration();
    std::int64_t const current = session->GetSyncGeneration();
    CQZGUnixFSFileName path;
    if (own < current) {
        // Another instance of the session logged on again meanwhile.
        LogTrace(__LINE__, kTrace,
                 "in recovery - duplicated session id [%d] is smaller than session id [%d] -> sync "
                 "with session instead of logon",
                 static_cast<int>(own), static_cast<int>(current));
        rc = m_pSessionInstance->SyncWithSession(false);
    } else if (session->CopyCredFileName(path) && path.Cstr()[0] != '\0') {
        LogTrace(
            __LINE__, kTrace,
            "in recovery - duplicated session id is NOT smaller than session id -> call logon");
        SQZGLogonFromCredFileParms parms;
        parms.bDisconnect = true;
        parms.bChangePassword = false;
        parms.ClientID = Stringic(session->GetClientApp().Cstr());
        m_pSessionInstance->GetCommServerBlock().ReleaseSessionSeal();
        SQZGLogonInfo info;
        rc = LogonFromCredFile(parms, info);
        if (rc != 0) {
            MuscleString const reason = g_ThreadError.GetRef().GetLastErrorMessage();
            rc = ReportError(__LINE__, "QZSTM001E", reason.Cstr());
        }
    }
    // A session logged on by an impersonation is not logged on again here:
    // the impersonation is no operation of this server half.
    if (rc == 0) {
        LogTrace(__LINE__, kTrace, "Recovery Relogon ended successfully.");
        LogTrace(__LINE__, kTrace, "After recovery duplicated session id [%d], session id [%d].",
                 static_cast<int>(m_pSessionInstance->GetSyncGeneration()),
                 static_cast<int>(session->GetSyncGeneration()));
        if (CQZSVaultMgr* vaults = VaultMgr())
            if (CQZSSocketPooling* pool = vaults->GetSocketPool(session->GetVaultNameText()))
                pool->CloseAllUnusedSockets();
    }
    return rc;
}
