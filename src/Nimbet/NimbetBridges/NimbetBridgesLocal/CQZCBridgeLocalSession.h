#pragma once
// CQZCBridgeLocalSession: a client session's way into the server half of the
// same process. It owns one server-side session transactions manager
// (CQZSSessionTransactionsMgr) bound to one session instance and hands every
// operation of the two session interfaces to it.
//
// Every forwarded call holds the instance's busy lock, a try-lock that never
// waits: a second call on the same instance (another thread, or the same
// thread from inside a call) is refused at once with QZSSE001E on top of the
// QZSSI001E that the lock pushed, the manager is not called and the result
// is left as it was. A call that took the lock clears the instance's
// per-call options (ignored message codes, the two disable-once flags) and
// releases the lock on every way out: a normal return, an answer from the
// list-result cache, and an exception, which then reaches the caller
// unchanged. So options set before a call hold for that call only.
//
// Four list services (FindFiles, FindFilesEx, UserDetails, FindUser) first
// ask the server session's list-result cache when the input's m_bUseCache is
// set (a hit answers 0 and writes "<key>: Data retrieved from VQSVCCache."
// under category 16) and keep a successful answer when m_bUpdateCache is set.
//
// GetSessionToken makes the server create a new instance of the bound
// session (a duplicate of the bound instance, which stays as it is: ending
// one of the two leaves the other); on success the bridge builds a manager
// for the returned token first and swaps it in only once it is bound, so a
// failure leaves the bridge on its former instance (then the assertion
// below is raised).
//
// Construction raises CQZGExceptionAssertion "CQZSSessionTransactionsMgr
// SessionInstance is null." when the token names no instance. Deleting the
// bridge deletes the manager; the instance lives on in the server's session
// manager until the session factory ends it.
//
// Threads: the bridge has no lock of its own; calls are serialised by the
// busy lock. ForceStopTransaction, GetLogonInfo, GetCredFilePath,
// IsDistributedVault and GetSessionID run without it (another thread ends a
// running wait with ForceStopTransaction).

#include <cstdint>
#include <memory>

#include "Nimbet/NimbetBridges/NimbetBridgesLocal/QZCSessionOperations.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetServer/IQZSessionControl.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"

class CQZGDestructableBuffer;
class CQZGSessionToken;
class CQZSSessionTransactionsMgr;

class CQZCBridgeLocalSession : public IQZSessionTransactions, public IQZSessionControl {
public:
    // Bound to the instance of an 8-byte token value.
    explicit CQZCBridgeLocalSession(CQZGDestructableBuffer const& tokenValue);
    // Bound to the instance of a session token; the manager keeps a copy of
    // its key.
    explicit CQZCBridgeLocalSession(CQZGSessionToken const& token);
    virtual ~CQZCBridgeLocalSession();
    CQZCBridgeLocalSession(CQZCBridgeLocalSession const&) = delete;
    CQZCBridgeLocalSession& operator=(CQZCBridgeLocalSession const&) = delete;

#define QZC_BRIDGE_DECLARE(Operation, Parms, Result, ...) \
    std::int64_t Operation(Parms& parms, Result& result) override;
    QZS_SESSION_TRANSACTIONS(QZC_BRIDGE_DECLARE)
    QZC_SESSION_CONTROL(QZC_BRIDGE_DECLARE)
#undef QZC_BRIDGE_DECLARE

    // Under the busy lock, without clearing the per-call options (they are
    // what these set). Refused: QZSSE001E stays on the thread's error stack
    // and nothing is set.
    std::int64_t SetCallbacksHandler(ICallbacksHandler* handler) override;
    void AddIgnoredMessage(char const* code) override;
    void DisableMDCFilesOnce() override;
    void DisableMDCOnce() override;
    // Without the busy lock.
    std::int64_t GetSessionID() override;

    // The owner texts of the bound server session, which its logon from a
    // credential file checks against the file's verification values: the
    // owner user name and the client application name. Under the busy lock;
    // 0, or the refusal's number.
    long SetOwnerUserName(MuscleString const& text);
    long SetClientAppName(MuscleString const& text);

    // Without the busy lock.
    // A copy of the server session's last logon information (no key text).
    long GetLogonInfo(SQZGLogonInfo& info);
    // The credential file the server session was created with (empty when
    // none).
    CQZGUnixFSFileName GetCredFilePath() const;
    bool IsDistributedVault();
    void ForceStopTransaction();
    // The post-call step: clears the per-call options of the instance.
    void ResetInstanceOptions();

    // The user the session was opened with and its Vault, copied from the
    // server session at construction; and one empty name. The user, Vault
    // and Safe of the bridge's own log lines.
    CQZGI18NString const& GetUserIdentifier() const {
        return m_UserIdentifier;
    }
    Stringic const& GetVaultName() const {
        return m_VaultName;
    }
    static Stringic const& GetEmptyName();

private:
    class CCall;

    void Bind(std::unique_ptr<CQZSSessionTransactionsMgr> manager);

    // One guarded call of the manager (see the file comment): `call` is
    // run on the manager while the busy lock is held.
    template <class TCall>
    std::int64_t Guarded(char const* file, int line, TCall&& call);
    // The cached-list form: lookup, manager's call, store.
    template <class TLookup, class TCall, class TStore>
    std::int64_t GuardedCached(char const* file, int line, char const* hitText, TLookup&& lookup,
                               TCall&& call, TStore&& store);
    // The refusal of a busy instance: QZSSE001E (its number).
    static std::int64_t RefuseBusy(char const* file, int line);

    CQZGI18NString m_UserIdentifier;
    Stringic m_VaultName;
    Stringic m_LogUser;  // the user identifier as narrow text, for log lines
    std::unique_ptr<CQZSSessionTransactionsMgr> m_pMgr;  // never null
};
