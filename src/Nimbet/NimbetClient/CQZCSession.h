#pragma once
// CQZCSession: a program's handle on one session instance of the server
// half in the same process. It implements the two session interfaces by
// checking each input structure and forwarding the call to its own local
// bridge session (CQZCBridgeLocalSession), which runs it in the server half.
//
// Sessions are made and ended only by the factory functions
// (CQZCSessionFactory.h). A session made from a credential file is logged
// on with LogonFromCredFile; the daemon gets its sessions as duplicates from
// a master-session set (CQZCAsm).
//
// Forwarders (every transaction operation): clear the calling thread's error
// stack, run the input's CheckValid (a negative result is returned at once:
// nothing is forwarded and the error callback is not called), call the
// bridge, report a negative result to the error callback, and return the
// bridge's result unchanged. The control operations that take an input do
// the same without clearing the error stack. Variants: a successful logon
// (Logon, LogonFromCredFile) marks the session logged on and takes the
// logged-on user name and the session key (unless it was a credential-file
// test); Logoff marks it logged off whatever the result; a successful
// GetSessionToken stores the new instance's token (the former instance
// lives on under its own token until that is ended);
// ChangeToRandomPasswordFromFile on a distributed Vault runs in a companion
// session logged on from the same credential file and ended afterwards.
// Exceptions from below pass through unchanged.
//
// The session token (token and key) is a secret: its text form
// (GetSessionTokenText) lives in a wiped string and is never logged.
//
// Ownership: owns its bridge; deleting the object does not end the server
// instance (EndSession does). The master-session set and the error callback
// are not owned. Threads: no lock of its own; a second call while one runs
// on the same instance is refused with QZSSE001E by the bridge.
// ForceStopTransaction, GetLogonInfo and the state readers take no lock.

#include <cstdint>
#include <functional>
#include <memory>

#include "Nimbet/NimbetBridges/NimbetBridgesLocal/QZCSessionOperations.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSessionToken.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetServer/IQZSessionControl.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"

class CQZCAsm;
class CQZCBridgeLocalSession;
class CQZCSession;
class CQZGDestructableBuffer;
struct SQZGCheckPasswordMatchesPolicyOnServerParms;

// What the error callback receives about a failed call: the newest error of
// level "OWB" on the thread's error stack (the Vault's and the transport's),
// or 0 and an empty text when there is none, and the session.
struct stVaultOWBErrorDetails {
    long lErrorNumber = 0;
    MuscleString ErrorMessage;
    CQZCSession* pSession = nullptr;
};
using QZCErrorCallback = std::function<void(stVaultOWBErrorDetails const&)>;

class CQZCSession : public IQZSessionTransactions, public IQZSessionControl {
public:
    // How the session was made.
    enum EKind : std::uint32_t {
        kCreated = 0,         // CreateSession
        kFromFile = 1,        // CreateSessionFromFile
        kFromFileShared = 2,  // CreateSessionFromFileShared
        kChild = 3,           // CreateChildSession
        kAttached = 4,        // AttachExistingSession, AttachSessionInstance
    };

    // Each binds a new bridge to the instance the token names (the bridge
    // raises CQZGExceptionAssertion when none has it). attachedToInstance:
    // the session shares the instance of another holder, so EndSession
    // without force leaves the instance alone.
    CQZCSession(MuscleString const& vaultName, MuscleString const& userIdentifier,
                CQZGDestructableBuffer const& tokenValue, bool attachedToInstance);
    CQZCSession(MuscleString const& vaultName, MuscleString const& userIdentifier,
                CQZGSessionToken const& token, bool attachedToInstance);
    CQZCSession(MuscleString const& vaultName, CQZGI18NString const& userIdentifier,
                CQZGDestructableBuffer const& tokenValue, bool attachedToInstance);
    CQZCSession(MuscleString const& vaultName, CQZGI18NString const& userIdentifier,
                CQZGSessionToken const& token, bool attachedToInstance);
    // A second client session on the same instance (new bridge, same token,
    // logged-on state and names; not shared, no set, not attached).
    CQZCSession(CQZCSession const& other);
    CQZCSession& operator=(CQZCSession const&) = delete;
    virtual ~CQZCSession();

#define QZC_SESSION_DECLARE(Operation, Parms, Result, ...) \
    std::int64_t Operation(Parms& parms, Result& result) override;
    QZS_SESSION_TRANSACTIONS(QZC_SESSION_DECLARE)
    QZC_SESSION_CONTROL(QZC_SESSION_DECLARE)
#undef QZC_SESSION_DECLARE

    // Forwarded unchanged, without input check or callback.
    std::int64_t SetCallbacksHandler(ICallbacksHandler* handler) override;
    void AddIgnoredMessage(char const* code) override;
    void DisableMDCFilesOnce() override;
    void DisableMDCOnce() override;
    std::int64_t GetSessionID() override;

    // The access-level rule-attribute text of an object rule for `level`.
    static MuscleString GetAccessLevelAttribute(unsigned long level);

    // ---- Session token ------------------------------------------------------
    CQZGSessionToken const& GetLocalSessionToken() const {
        return m_Token;
    }
    // The token's text form (a secret: never log it); 0 or negative.
    long GetSessionTokenText(destructablestring& text) const;
    // Stores the token of a GetSessionToken result with the current key.
    void UpdateSessionToken(SQZGSessionFactoryResult const& result);
    // Moves the session to a new instance of its server session
    // (GetSessionToken with empty parameters); 0 or negative.
    std::int64_t RefreshSessionToken();

    // ---- State ----------------------------------------------------------------
    std::uint32_t GetKind() const {
        return m_uiKind;
    }
    Stringic const& GetVaultName() const {
        return m_VaultName;
    }
    // The user name the Vault reported at logon (empty before).
    CQZGI18NString const& GetUserName() const {
        return m_UserName;
    }
    // The user the session was opened with.
    CQZGI18NString const& GetUserIdentifier() const {
        return m_UserIdentifier;
    }
    // The credential file the session was made from (kinds 1 and 2, and
    // duplicates of them); empty otherwise.
    CQZGUnixFSFileName const& GetCredFilePath() const {
        return m_CredFilePath;
    }
    bool IsLoggedOn() const {
        return m_bLoggedOn;
    }
    bool IsShared() const {
        return m_bShared;
    }
    void MarkShared() {
        m_bShared = true;
    }
    bool IsAttachedToInstance() const {
        return m_bAttachedToInstance;
    }
    void SetAsm(CQZCAsm* set) {
        m_pAsm = set;
    }
    bool HasAsm() const {
        return m_pAsm != nullptr;
    }
    CQZCAsm* GetAsm() const {
        return m_pAsm;
    }
    void SetErrorCallback(QZCErrorCallback callback) {
        m_ErrorCallback = std::move(callback);
    }
    QZCErrorCallback const& GetErrorCallback() const {
        return m_ErrorCallback;
    }
    // Same Vault (without regard to case) and same user identifier.
    bool IsSameSession(Stringic const& vaultName, CQZGI18NString const& userIdentifier) const;
    bool IsSameSession(CQZCSession const& other) const;

    // ---- Hooks of the forwarders ---------------------------------------------
    void OnLogonSucceeded(SQZGLogonInfo const& info);
    void OnLogoff();
    // Hands the newest "OWB" error of the thread's stack to the error
    // callback, when one is set.
    void NotifyError();

    // ---- Owner texts and server-session queries -------------------------------
    // The owner user name and the client application name that the server
    // session checks at its logon from a credential file; 0 or negative.
    long SetOwnerUserName(MuscleString const& text);
    long SetClientAppName(MuscleString const& text);
    // The server session's last logon information (no busy check).
    long GetLogonInfo(SQZGLogonInfo& info);
    // Ends a wait in progress on this instance (no busy check).
    void ForceStopTransaction();

    // ---- Password policy --------------------------------------------------------
    // Checks the candidate password of the parms' history part against their
    // policy, then asks the Vault whether it repeats an earlier password of
    // the object (QZSVL029E when it does). 0 or the first failure.
    long CheckPasswordMatchesPolicyOnServer(SQZGCheckPasswordMatchesPolicyOnServerParms& parms);

    // ---- Password change ---------------------------------------------------------
    // The session that runs a password change from the credential file: this
    // one, or on a distributed Vault a companion made from the same file and
    // logged on from it (ended by EndPasswordChangeSession). 0 or negative.
    long GetPasswordChangeSession(CQZCSession*& session);
    // Logs off and ends a companion (nothing for this session itself).
    long EndPasswordChangeSession(CQZCSession*& session);

private:
    CQZCBridgeLocalSession& GetBridge() {
        return *m_pBridge;
    }
    friend class CQZCSessionFactoryAccess;

    void InitFields(MuscleString const& vaultName, bool attachedToInstance);

    std::uint32_t m_uiKind = kCreated;
    Stringic m_VaultName;
    CQZGI18NString m_UserName;
    CQZGI18NString m_UserIdentifier;
    CQZGUnixFSFileName m_CredFilePath;
    CQZGSessionToken m_Token;
    bool m_bLoggedOn = false;
    bool m_bShared = false;
    bool m_bAttachedToInstance = false;
    std::unique_ptr<CQZCBridgeLocalSession> m_pBridge;
    CQZCAsm* m_pAsm = nullptr;  // not owned
    QZCErrorCallback m_ErrorCallback;
    bool m_bPasswordChangeCompanion = false;
};
