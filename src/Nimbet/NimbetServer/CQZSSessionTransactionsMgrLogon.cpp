// The logons of CQZSSessionTransactionsMgr: the password logon with its
// further attempts and the updates of the credential file's two passwords,
// the logon from the session's credential file, the keep-alive and the
// logoff.

#include <cstring>
#include <memory>

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSLogon.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetServer/CQZSPasswordRotation.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVCIAmAlive.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"
#include "Owbglbl/BinVersionInfoText.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

namespace {

constexpr unsigned long kTrace = 8;
// Session option: the Vault must confirm DR replication before a new
// password is committed.
constexpr std::uint64_t kSessionDRProtection = 0x8000;
// Session option: the connection state is sealed with a key the client holds.
constexpr std::uint64_t kSessionCallerKey = 0x40;

long Code(char const* text) {
    return CQZGMessages::GetCode(MuscleString(text));
}

long BlockCode(Comm_server_block const* block) {
    return block != nullptr ? ExtractMessageCode(block->szErrorText, nullptr) : 0;
}

char const* TrueFalse(bool on) {
    return on ? "True" : "False";
}

// The transport's method of a decided logon record.
long MethodOf(std::int16_t authType) {
    switch (authType) {
        case SQZGAuthNT:
            return LOGON_METHOD_KEY_FILE;
        case SQZGAuthRadius:
            return LOGON_METHOD_RADIUS;
        case SQZGAuthAuto:
            return LOGON_METHOD_AUTO_A;
        case SQZGAuthAutoRadius:
            return LOGON_METHOD_AUTO_B;
        case SQZGAuthLDAP:
            return LOGON_METHOD_TEXT;
        default:
            return LOGON_METHOD_PASSWORD;
    }
}

// The name of a credential file's logon type in a refusal.
char const* LogonTypeName(std::int64_t type) {
    switch (type) {
        case 0:
            return "Password";
        case 1:
            return "PKI";
        case 2:
            return "Token";
        default:
            return "Unknown";
    }
}

// The logon type the session records for a logon's parameters.
std::int32_t LogonTypeOf(SQZGLogonParms const& parms) {
    if (parms.bAuthTypeRadius)
        return 5;
    if (parms.bAuthTypeLDAP)
        return 6;
    if (parms.bAuthTypeNTAuth)
        return 7;
    return 0;
}

// Holds the session's logon lock for the rest of a scope.
class LogonLockHold {
public:
    explicit LogonLockHold(CQZSSession* session) : m_pSession(session) {
        if (m_pSession != nullptr)
            m_pSession->LockLogon();
    }
    ~LogonLockHold() {
        if (m_pSession != nullptr)
            m_pSession->UnlockLogon();
    }
    LogonLockHold(LogonLockHold const&) = delete;
    LogonLockHold& operator=(LogonLockHold const&) = delete;

private:
    CQZSSession* m_pSession;
};

}  // namespace

// ---- Entry points ---------------------------------------------------------------

std::int64_t CQZSSessionTransactionsMgr::Logon(SQZGLogonParms& parms, SQZGLogonInfo& result) {
    BeginOperation();
    if (long const refused = RefuseInBundle("Logon"))
        return refused;
    CQZGUnixFSFileName path;
    CQZSSession* session = GetSession();
    if (session != nullptr && session->CopyCredFileName(path) && path.Cstr()[0] != '\0')
        return ReportError(__LINE__, "QZSGN008E");
    return PasswordLogon(nullptr, parms, result);
}

std::int64_t CQZSSessionTransactionsMgr::IAmAlive(SQZGSessionTransactionGenericParms&,
                                                  SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    if (long const refused = RefuseInBundle("IAmAlive"))
        return refused;
    CQZSVQSVCIAmAlive call(this);
    return ExecuteVQSVC(&call);
}

std::int64_t CQZSSessionTransactionsMgr::LogonFromCredFile(SQZGLogonFromCredFileParms& parms,
                                                           SQZGLogonInfo& result) {
    long const first = DoLogonFromCredFile(parms, result);
    if (first == 0 || parms.bChangePassword)
        return first;
    // An expired password: once more with the change allowed (the caller's
    // parameters stay as they are).
    if (g_ThreadError.GetRef().GetErrorFromLevel("OWB") != Code("OWBTS203E"))
        return first;
    SQZGLogonFromCredFileParms again = parms;
    again.bChangePassword = true;
    return DoLogonFromCredFile(again, result);
}

long CQZSSessionTransactionsMgr::DoLogonFromCredFile(SQZGLogonFromCredFileParms const& parms,
                                                     SQZGLogonInfo& result) {
    BeginOperation();
    if (long const refused = RefuseInBundle("LogonFromCredFile"))
        return refused;
    CQZSSession* session = GetSession();
    CQZGUnixFSFileName path;
    if (session == nullptr || !session->CopyCredFileName(path) || path.Cstr()[0] == '\0')
        return ReportError(__LINE__, "QZSGN007E");
    MuscleString const pathText(path.Cstr());

    // A password change of this manager holds the file's lock while its Vault
    // calls run; a recovery logon inside one of them uses that lock instead
    // of waiting for it.
    std::unique_ptr<CQZGFileLock> ownLock;
    CQZGFileLock* lock = m_pHeldCredFileLock;
    if (lock == nullptr) {
        ownLock = std::make_unique<CQZGFileLock>(pathText);
        if (long const locked = CQZSPasswordRotation::LockWithBoundedWait(*ownLock))
            return locked;
        lock = ownLock.get();
    }
    std::unique_ptr<CQZGCredFile> file;
    std::int64_t logonType = -1;
    long rc = 0;
    try {
        CQZGCredFileFactory factory;
        CQZGCredFile* loaded = nullptr;
        rc = factory.LoadCredFile(path, loaded, true, lock);
        file.reset(loaded);
        if (rc == 0 && !file)
            rc = ReportError(__LINE__, "QZSTM029E", pathText.Cstr());
        if (rc == 0) {
            // The caller's application and verification user; the values left
            // empty are this process's own (the credential-file layer finds
            // them and fails when a restriction of the file cannot be
            // evaluated).
            CredFileVerificationAttributes attributes;
            attributes.ClientApp = MuscleString(parms.ClientID.Cstr());
            attributes.OSUser = session->GetAdditionalVerificationValue();
            file->SetVerificationAttributes(attributes);
            if (session->GetAlternateClientApp().Length() != 0) {
                CredFileVerificationAttributes alternate = attributes;
                alternate.ClientApp = session->GetAlternateClientApp();
                file->SetAlternateVerificationAttributes(alternate);
            }
            file->LoadVerificationAttributes();
            result.bAuthTypeRadius = file->IsRadius();
            logonType = file->GetLogonType();
            auto* passwordFile = dynamic_cast<CQZGCredFilePassword*>(file.get());
            if ((logonType == 0 || logonType == 2) && passwordFile != nullptr) {
                SQZGLogonParms logon;
                rc = passwordFile->GetPassword(logon.PasswordI18N);
                if (rc == 0 && parms.bCredFileTest) {
                    result.bCredFileTest = true;
                } else if (rc == 0) {
                    if (passwordFile->GetNewPassword(logon.NewPasswordI18N) != 0)
                        logon.NewPasswordI18N.Wipe();  // none pending
                    logon.ClientID = parms.ClientID;
                    logon.bChangePassword = parms.bChangePassword;
                    logon.bDisconnect = parms.bDisconnect;
                    logon.bAuthTypeRadius = file->IsRadius();
                    Stringic const external = passwordFile->GetExternalAuthentication();
                    if (external.Length() != 0) {
                        logon.bAuthTypeRadius = external == Stringic("Radius");
                        logon.bAuthTypeLDAP = external == Stringic("LDAP");
                    }
                    if (logon.bAuthTypeRadius)
                        logon.bChangePassword = false;
                    rc = PasswordLogon(file.get(), logon, result);
                }
            } else if (logonType == 1) {
                rc = ReportError(__LINE__, "QZSGN009E");
            } else {
                rc = ReportError(__LINE__, "QZSGN001E", file->GetLogonUserName().Cstr(),
                                 LogonTypeName(logonType));
            }
        }
    } catch (...) {
        PrepareLog(__LINE__, true);
        CQZGLogsMgr::GetInstance()->Write(kTrace,
                                          "Unexepcted exception. Going to unlock credential file.");
        throw;  // ownLock unlocks on the way out
    }
    if (rc != 0 || parms.bCredFileTest)
        return rc;
    if (ownLock) {
        long const unlocked = ownLock->Unlock();
        ownLock.reset();
        if (unlocked != 0)
            return unlocked;
    }
    // The automatic password change after a good logon (never inside a
    // password change of this manager).
    if (m_pHeldCredFileLock != nullptr || !parms.bChangePassword ||
        (logonType != 0 && logonType != 2))
        return 0;
    // The transport's session information carries no read-only mark of the
    // Vault, so every Vault counts as writable here.
    Comm_server_block* block = GetCommBlock();
    if (block == nullptr || CompareVaultVersion(block, &VERSION_5_50) < 0)
        return 0;
    LogTrace(__LINE__, kTrace, "Logon successful, calling ChangeToRandomPasswordFromFile.");
    SQZGChangeToRandomPasswordFromFileParms changeParms;
    SQZGSessionTransactionGenericResult changeResult;
    // "Not yet replicated" counts as success: the caller then finds the error
    // stack as the logon left it, not the change's refusal on top of it.
    CQZGError const afterLogon = g_ThreadError.GetRef();
    long const changed = ChangeToRandomPasswordFromFile(changeParms, changeResult);
    if (changed != Code("QZSTM057E"))
        return changed;
    g_ThreadError.GetRef() = afterLogon;
    return 0;
}

// ---- The password logon -----------------------------------------------------------

// The state of one password logon call.
struct CQZSSessionTransactionsMgr::LogonCall {
    CQZGCredFile* file = nullptr;
    CQZGCredFilePassword* passwordFile = nullptr;
    SQZGLogonParms* parms = nullptr;
    SQZGLogonInfo* result = nullptr;
    CQZGI18NString userName;
    CQZGI18NDestructibleString password;
    CQZGI18NDestructibleString newPassword;
    LogonRequestInfo info;
    UIContext context{};
    std::unique_ptr<LogonOutputNG> record;  // the answer of the last attempt
    LogonResult wireResult;
    bool usedNewPassword = false;
    bool changedDuringLogon = false;
    bool alreadyLoggedOn = false;
    bool commitPending = false;
    bool syncToDR = false;
    bool errorReported = false;
};

long CQZSSessionTransactionsMgr::PasswordLogon(CQZGCredFile* file, SQZGLogonParms& parms,
                                               SQZGLogonInfo& result) {
    BeginOperation();
    if (long const refused = RefuseInBundle("PasswordLogon"))
        return refused;
    CQZSSession* session = GetSession();
    if (session == nullptr || m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSTM006E");

    LogonCall call;
    call.file = file;
    call.passwordFile = dynamic_cast<CQZGCredFilePassword*>(file);
    call.parms = &parms;
    call.result = &result;
    call.newPassword = parms.GetNewPasswordI18N();
    call.password = parms.GetPasswordI18N();
    InitUIContext(&call.context);
    call.syncToDR = call.passwordFile != nullptr &&
                    (session->GetSessionOptions() & kSessionDRProtection) != 0 &&
                    !call.passwordFile->GetDisableSyncPasswordToDR();

    SQZGLogonRecord decided;
    if (int const refused = parms.DecideLogonRecord(file != nullptr, decided))
        return refused;
    SQZGVaultDetails details;
    if (long const missing = GetVaultDetails(details))
        return missing;
    if (GetCommBlock() == nullptr)
        return ReportError(__LINE__, "QZSVM006E", GetLogVaultName().Cstr());

    call.userName = session->GetUserName();
    call.info.pUserName = &call.userName;
    call.info.iUserSessionId = session->GetSessionType();
    call.info.lMethod = MethodOf(decided.AuthType);
    call.info.Material.pUserName = &call.userName;
    CQZGDestructableBuffer sessionKey;
    CQZGBuffer ticket;
    if (call.info.lMethod == LOGON_METHOD_KEY_FILE) {
        // NT authentication needs a ticket of the crypto services, which this
        // platform cannot make.
        CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
        long const made =
            services == nullptr
                ? -1
                : services->GenerateInitialSessionKey(
                      details.NTAuthAgentKeyFile.Cstr(), details.NTAuthAgentName.Cstr(),
                      static_cast<unsigned>(details.Timeout * 1000), sessionKey, ticket);
        if (made != 0)
            return ReportError(__LINE__, "QZSTM063E", static_cast<int>(made));
    }
    if (file != nullptr) {
        if (!call.newPassword.IsEmpty()) {
            // The file still holds the next password of an unfinished
            // change: the Vault may have taken it.
            call.usedNewPassword = true;
            call.commitPending = true;
            call.info.Material.pPassword = &call.newPassword.GetText();
            LogTrace(__LINE__, kTrace,
                     "Will use NewPassword for first logon attempt, changepassword set to [%s]",
                     TrueFalse(parms.bChangePassword));
        } else {
            call.info.Material.pPassword = &call.password.GetText();
            LogTrace(__LINE__, kTrace,
                     "Will use Password for first logon attempt, changepassword set to [%s]",
                     TrueFalse(parms.bChangePassword));
        }
    } else {
        call.info.Material.pPassword = &call.password.GetText();
    }
    if (decided.bSendNewPassword)
        call.info.pNewPassword = &call.newPassword.GetText();
    call.record = std::make_unique<LogonOutputNG>();
    call.wireResult.pRecord = call.record.get();

    long rc = 0;
    {
        LogonLockHold hold(session);
        Comm_server_block* block = GetCommBlock();
        // A logon starts the connection afresh: the transport's logged-off
        // mark goes and the connections of an earlier logon are closed (a
        // pooled pair goes back to its pool), never merely forgotten.
        block->bLoggedOff = 0;
        DropConnections();
        LogTrace(__LINE__, kTrace,
                 "calling UITSLogon in Password logon (control socket [%d], data socket [%d])",
                 block->iControlSocket, block->iDataSocket);
        if (decided.bChangeAfterLogon) {
            call.info.bOptions = 1;
            LogTrace(__LINE__, kTrace, "Triggering ChangePasswordAfterLogon");
        }
        LogTrace(__LINE__, kTrace, "Executing first logon attempt");
        rc = LogonWithAddressSwitching(call.info, call.wireResult, call.context, !parms.bDisconnect,
                                       parms.ClientID.Cstr());
        LogTrace(__LINE__, kTrace, "Executed first logon attempt, got %d return code.",
                 static_cast<int>(rc));
        CloseSockets();
        if (rc != 0)
            rc = FurtherLogonAttempts(call, rc);
        if (rc == 0)
            rc = LogonSucceeded(call);
    }
    LogTrace(__LINE__, kTrace, "Finished PasswordLogon, returning code %d.", static_cast<int>(rc));
    return rc;
}

void CQZSSessionTransactionsMgr::DropConnections() {
    if (m_bSocketsAcquired)
        ReleaseSockets(false);
    CloseSockets();
}

long CQZSSessionTransactionsMgr::OneMoreLogonAttempt(LogonCall& call) {
    Comm_server_block* block = GetCommBlock();
    DropConnections();
    call.record = std::make_unique<LogonOutputNG>();
    call.wireResult.pRecord = call.record.get();
    // A later attempt always asks the Vault to end another logon of the user.
    long const rc = m_pWire->Logon(block, GetLogVaultName().Cstr(), &call.context, &call.info,
                                   &call.wireResult, false, call.parms->ClientID.Cstr());
    CloseSockets();
    UpdateVaultConnectionStatus(rc, BlockCode(block), GetLogVaultName());
    return rc;
}

bool CQZSSessionTransactionsMgr::ClassifyFailedAttempt(LogonCall& call) {
    Comm_server_block* block = GetCommBlock();
    CQZSSession* session = GetSession();
    // "Already logged on" proves nothing about the password; it is taken as
    // the session's own logon only for the session's own credential file
    // (whose password logged the session on), never for a password the
    // caller gives.
    bool const quiet = BlockCode(block) == Code("OWBTS515E") && !call.parms->bDisconnect &&
                       call.file != nullptr && session->IsLoggedOn() &&
                       session->GetSessionID() == 0;
    if (quiet) {
        PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(kTrace, "%s", block->szErrorText);
    } else {
        PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->SetLogCategory(kLogAbnormal | 2);
        ReportConnectionError(block, false);
        call.errorReported = true;
    }
    return quiet;
}

long CQZSSessionTransactionsMgr::FurtherLogonAttempts(LogonCall& call, long rc) {
    Comm_server_block* block = GetCommBlock();
    long const code = BlockCode(block);
    bool const quiet = ClassifyFailedAttempt(call);
    block->bOpen = 1;
    if (code == Code("OWBTS515E") && !call.parms->bDisconnect && quiet) {
        LogTrace(__LINE__, kTrace,
                 "User was already logged on and bDisconnect=false, change logon result to 0");
        m_pSessionInstance->CopyCommStateFromSession();
        call.alreadyLoggedOn = true;
        rc = 0;
    } else if (call.file != nullptr && call.parms->bChangePassword && code == Code("OWBTS203E")) {
        rc = ChangePasswordDuringLogon(call, false);
    } else if (call.file != nullptr && code == Code("OWBTS004E") &&
               (call.usedNewPassword || !call.newPassword.IsEmpty())) {
        rc = TryOtherPassword(call);
    }
    if (call.file != nullptr && call.changedDuringLogon && BlockCode(block) == Code("OWBTS515E")) {
        call.passwordFile->ClearNewPassword();
        WriteCredFileAfterLogon(call);
    }
    if (rc != 0) {
        if (!call.errorReported)
            ReportConnectionError(block, false);
        block->bOpen = 1;
    }
    return rc;
}

long CQZSSessionTransactionsMgr::ChangePasswordDuringLogon(LogonCall& call, bool third) {
    LogTrace(__LINE__, kTrace,
             "Logon attempt replied Password is expired, but we specified password change after "
             "logon - old server, try changing password during logon");
    call.syncToDR = false;
    CQZGCredFilePassword* file = call.passwordFile;
    if (call.usedNewPassword) {
        LogTrace(__LINE__, kTrace,
                 third ? "Used NewPassword to logon, commit NewPassword in credfile."
                       : "Used NewPassword to logon, commit NewPassword in credfile");
        // The expired password is the file's NewPassword: it becomes the
        // current one. The write below carries it when this one fails.
        file->SaveNewPassword();
        WriteCredFileAfterLogon(call);
        call.commitPending = false;
    }
    long const generated = CQZGCredFile::GenerateRandomPassword(call.newPassword);
    if (generated != 0 || call.newPassword.IsEmpty())
        return ReportError(__LINE__, "QZSTM028E", "New password could not be generated",
                           static_cast<int>(generated));
    if (long const set = file->SetNewPassword(call.newPassword))
        return ReportError(__LINE__, "QZSTM028E", "New password could not be set in file",
                           static_cast<int>(set));
    // Written before the Vault sees it: whatever happens next, the file holds
    // the password the Vault has and the one it may take.
    if (long const written = file->Serialize())
        return ReportError(__LINE__, "QZSTM028E", "New password could not be written to file",
                           static_cast<int>(written));
    call.changedDuringLogon = true;
    LogTrace(__LINE__, kTrace, "Generated new password in credfile");
    call.info.pNewPassword = &call.newPassword.GetText();
    call.info.bOptions = 0;
    LogTrace(__LINE__, kTrace, "Attempting to logon with change password");
    long const rc = OneMoreLogonAttempt(call);
    LogTrace(__LINE__, kTrace,
             third ? "Executed third logon attempt with password change, got %d return code."
                   : "Executed second logon attempt with password change, got %d return code.",
             static_cast<int>(rc));
    if (rc == 0) {
        LogTrace(__LINE__, kTrace,
                 "Logon with change password successful - commit new password in credfile will "
                 "be done later");
        call.commitPending = true;
    } else {
        LogTrace(__LINE__, kTrace, "Logon with change password failed - error code %d",
                 static_cast<int>(rc));
        PrepareLog(__LINE__);
        ReportConnectionError(GetCommBlock(), false);
        call.errorReported = true;
    }
    return rc;
}

long CQZSSessionTransactionsMgr::TryOtherPassword(LogonCall& call) {
    LogTrace(__LINE__, kTrace, "Failed to logon, got wrong password reply");
    if (call.usedNewPassword) {
        LogTrace(__LINE__, kTrace,
                 "Will use Password for second logon attempt, changepassword set to [%s]",
                 TrueFalse(call.parms->bChangePassword));
        call.info.Material.pPassword = &call.password.GetText();
        call.usedNewPassword = false;
        call.commitPending = false;
    } else {
        LogTrace(__LINE__, kTrace,
                 "Will use NewPassword for second logon attempt, changepassword set to [%s]",
                 TrueFalse(call.parms->bChangePassword));
        call.info.Material.pPassword = &call.newPassword.GetText();
        call.usedNewPassword = true;
        call.commitPending = true;
    }
    call.info.pNewPassword = nullptr;
    g_ThreadError.GetRef().ClearError();
    LogTrace(__LINE__, kTrace, "Executing second logon attempt");
    long rc = OneMoreLogonAttempt(call);
    LogTrace(__LINE__, kTrace, "Executed second logon attempt, got %d return code.",
             static_cast<int>(rc));
    if (rc != 0) {
        call.errorReported = false;
        ClassifyFailedAttempt(call);
        if (call.parms->bChangePassword && BlockCode(GetCommBlock()) == Code("OWBTS203E"))
            rc = ChangePasswordDuringLogon(call, true);
    }
    return rc;
}

void CQZSSessionTransactionsMgr::WriteCredFileAfterLogon(LogonCall& call) {
    long const written = call.file->Serialize();
    if (written == 0)
        return;
    // The file on disk keeps its previous passwords, with which the user
    // still logs on (the pending one is tried first); the next logon or
    // password change writes it again.
    PrepareLog(__LINE__);
    CQZGLogsMgr::GetInstance()->SetLogCategory(kLogAbnormal);
    CQZGLogsMgr::GetInstance()->Write(
        kLogAbnormal, "Credential file [%s] could not be written after the logon (code %d).",
        call.file->GetFileName().Cstr(), static_cast<int>(written));
}

void CQZSSessionTransactionsMgr::UpdateCredFileAfterLogon(LogonCall& call) {
    CQZGCredFilePassword* file = call.passwordFile;
    Comm_server_block* block = GetCommBlock();
    bool const vault550 = CompareVaultVersion(block, &VERSION_5_50) >= 0;
    bool const sentNew = call.info.pNewPassword == &call.newPassword.GetText();
    if (sentNew || call.usedNewPassword) {
        if (!(vault550 && call.syncToDR)) {
            file->SaveNewPassword();
            call.commitPending = false;
        }
    } else {
        CQZGI18NDestructibleString stored;
        CQZGI18NDestructibleString pending;
        bool const hasPending = file->GetNewPassword(pending) == 0 && !pending.IsEmpty();
        if (vault550 && call.syncToDR && hasPending && file->GetPassword(stored) == 0) {
            // The password that logged on stays as the pending one until its
            // replication is confirmed. Only with a pending password: an
            // exchange without one would leave Password empty.
            file->SetPassword(pending);
            file->SetNewPassword(stored);
            call.commitPending = true;
        } else {
            file->ClearNewPassword();
            call.commitPending = false;
        }
    }
    WriteCredFileAfterLogon(call);
}

long CQZSSessionTransactionsMgr::LogonSucceeded(LogonCall& call) {
    CQZSSession* session = GetSession();
    Comm_server_block* block = GetCommBlock();
    SQZGLogonInfo& result = *call.result;
    LogTrace(__LINE__, kTrace, "User logon succeeded. %s",
             call.info.pNewPassword != nullptr ? "password has changed." : "");
    if (!call.alreadyLoggedOn) {
        result.StoreReads(*call.record, GetCommBlockVaultVersion(block), SQZGLogonInfo::Reads());
        result.TimeDiff = call.wireResult.lClockDifference;
    }
    BinVersionInfoText version{};
    version.version = *GetCommBlockVaultVersion(block);
    std::string const versionText = BinVersionInfoToString(&version);
    result.ServerVersion.SetAscii(versionText.c_str(), static_cast<int>(versionText.size()));
    result.UserName = block->UserName;
    if (call.file != nullptr && !call.alreadyLoggedOn)
        UpdateCredFileAfterLogon(call);
    std::uint64_t options = 0;
    session->RecordLogon(LogonTypeOf(*call.parms), *call.parms, result, block->UserName,
                         call.alreadyLoggedOn, m_pSessionInstance->GetCommServerBlock(),
                         m_pSessionInstance, options, call.commitPending);
    if ((options & kSessionCallerKey) != 0) {
        // The key goes only to the logon's caller, never into the session's
        // copy of the logon information.
        if (long const stored = StoreSessionKeyAndExport(result.SessionKeyKey))
            return stored;
    }
    m_pSessionInstance->SetLogonCalled(true);
    return 0;
}

// ---- Logoff ---------------------------------------------------------------------

std::int64_t CQZSSessionTransactionsMgr::Logoff(SQZGLogoffParms& parms,
                                                SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    if (long const refused = RefuseInBundle("Logoff"))
        return refused;
    if (m_pSessionInstance == nullptr || !m_pSessionInstance->IsLogonCalled())
        return ReportError(__LINE__, "QZSTM006E");
    CQZSSession* session = GetSession();
    LogonLockHold hold(session);
    if (!parms.bForceLogoff && session->GetLogonCalledInstancesCount() != 1 &&
        session->GetSessionID() != 4) {
        // Other instances keep the session's logon.
        m_pSessionInstance->SetLogonCalled(false);
        return 0;
    }
    if (parms.bForceLogoff)
        m_pSessionInstance->SyncWithSession(true);
    if (long const acquired = AcquireSockets())
        return acquired;
    bool saveState = false;
    if (long const prepared = CopyInParmsFromSession(saveState)) {
        ReleaseSockets(false);
        return prepared;
    }
    UIContext context;
    InitUIContext(&context);
    Comm_server_block* block = GetCommBlock();
    LogTrace(__LINE__, kTrace, "calling UITSLogoff");
    long const rc = UITSLogoff(block, &context);
    UpdateVaultConnectionStatus(rc, BlockCode(block), GetLogVaultName());
    if (rc != 0) {
        PrepareLog(__LINE__);
        ReportConnectionError(block, false);
    }
    ReleaseSockets(false);
    if (parms.bForceLogoff) {
        session->RecordLogoff(m_pSessionInstance);
    } else {
        session->SetLoggedOn(false);
        m_pSessionInstance->SetLogonCalled(false);
        session->ClearSafesCaches();
    }
    return rc;
}
