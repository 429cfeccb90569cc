#pragma once
// The provider's standing towards the Vault: the service library's client
// infrastructure, two master-session managers (the provider user's own
// sessions under the client application "Keywd", the applications' sessions
// from their own credential files under "ZELApp"), the main session of the
// provider user and the state of the Vault connection, with which it keeps
// the daemon away from an unreachable Vault and spreads the logons of many
// providers (QZProviderVaultAccess.h).
//
// One process-wide instance (GetInstance, created on first use, never
// deleted). The daemon object reaches it as its IKWDVaultSessionSupplier, the
// configuration layer through GetConfSessions; the Vault handler, the request
// handlers and the refresh take and give back sessions here.
//
// Sessions: GetSession hands out a duplicate of the provider user's master
// session; every caller gives it back with ReleaseSession. CreateSession
// opens a session from an application's credential file; the caller gives
// it back with ReleaseSession too.
//
// Failure: the start-up steps raise CKWDKeywardInitializationErrorException
// (043E, 054E), CKWDKeywardWrongUserTypeException (127E, 164E, 192E),
// CKWDKeywardUnableToGetUserDetailsException (107E) or
// CKWDKeywardTerminationErrorException (099E). GetSession raises
// CKWDKeywardErrorConnectionToVaultException: 292E after an unrecoverable
// error, 291E within the retry interval after a communication error, 100E
// when no session could be had. OpenMainSession does not raise when the Vault
// is out of reach (WasFirstLogonSuccessful then answers false), but a
// refused provider user, or a credential file that fails before the Vault is
// reached, stops start-up there (100E raised): it needs an administrator, not
// a retry.
//
// Threads: GetSession, ReleaseSession and CreateSession run on many request
// threads at once (the master-session managers guard their pools); the
// connection state is atomic (CQZProviderVaultState); the callbacks run on
// the service library's threads. The start-up and shut-down steps run on the
// main thread before the pools start and after they stop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "QZProviderEngine/IKWDVaultSessionSupplier.h"
#include "QZProviderEngine/QZProviderVaultAccess.h"

class CQZCAsm;
class CQZCInfra;
class CQZCSession;
class CQZGCriticalSection;
class IQZConfSessionSupplier;
class IQZSessionTransactions;
struct SQZGLogonInfo;

class CQZProviderSessionSupplier : public IKWDVaultSessionSupplier {
public:
    static char const KEYWARD_CLIENT_APP_NAME[];  // "Keywd"
    static char const ZEL_CLIENT_APP_NAME[];      // "ZELApp"
    // Bits ORed into the default characteristics of every session: those of
    // the applications' sessions and of the logons that change a password.
    // A call on one of them that times out is repeated once on fresh
    // sockets (a pooled connection that a firewall dropped) and then
    // recovered by a relogon.
    static constexpr std::uint64_t kSessionOptions = 0xA000;
    static constexpr std::uint64_t kSessionInstanceOptions = 0x3D;
    // The provider's own sessions add 0x200: a call that the Vault leaves
    // unanswered past its time-out (OWBCM012S) is not run again nor
    // recovered by a relogon. Each try would wait a whole time-out more, and
    // the relogons of the provider's duplicated sessions in flight wait for
    // each other on their master session's logon lock, so that they would
    // fail one time-out apart. The request fails after one time-out; the
    // daemon then keeps away from the Vault (289E).
    static constexpr std::uint64_t kProviderSessionInstanceOptions =
        kSessionInstanceOptions | 0x200;

    // The paths and flags the start-up uses; taken from the daemon object by
    // StartInfrastructure unless Configure gave them.
    struct SSettings {
        CQZGUnixFSFileName credFile;
        CQZGUnixFSFileName logsFolder;
        CQZGUnixFSFileName tempFolder;
        CQZGUnixFSFileName binFolder;
        bool fips = false;
    };

    static CQZProviderSessionSupplier* GetInstance();
    static void SetInstance(CQZProviderSessionSupplier* supplier);

    CQZProviderSessionSupplier();
    ~CQZProviderSessionSupplier() override;
    CQZProviderSessionSupplier(CQZProviderSessionSupplier const&) = delete;
    CQZProviderSessionSupplier& operator=(CQZProviderSessionSupplier const&) = delete;

    void Configure(SSettings const& settings);
    // Test seams: the clock (microseconds since 1970) and the random draw of
    // the retry interval.
    void SetClock(std::int64_t (*clock)()) { m_clock = clock; }
    void SetDraw(int (*draw)()) { m_draw = draw; }

    // ---- IKWDVaultSessionSupplier ----
    void StartInfrastructure() override;
    void TerminateInfrastructure() override;
    // The client application name (a key input of the cache cipher).
    MuscleString GetProductTag() override { return GetClientAppName(); }
    Stringic GetUserIdFromCredFile(CQZGUnixFSFileName const& credFile) override;
    CQZSVault const* LoadVault(CQZGUnixFSFileName const& vaultFile,
                               Stringic const& vaultName) override;
    void OpenMainSession() override;
    int RetrieveProviderUserType() override;
    int GetInstalledProvidersCount(bool fromVault) override;
    bool WasFirstLogonSuccessful() override { return m_bVaultAvailableAtStart; }
    bool IsUnrecoverableErrorReported() override { return IsUnrecoverableErrorOccurred(); }
    int ComputeVaultAccessTiming() override;
    Stringic GetVaultActiveAddress() override;
    void DeleteSession() override { DeleteMainSession(); }
    bool IsVaultConnectionAvailable() override { return IsVaultConnected(); }
    SKWDPasswordRenewal RenewProviderPassword() override;

    // ---- sessions ----
    IQZSessionTransactions* GetSession(int maxServiceDuration, bool withErrorCallback);
    // Gives the session back and sets the caller's pointer to null; the
    // manager's result (negative on failure).
    int ReleaseSession(IQZSessionTransactions*& session);
    // A session of `vaultName` logged on from the application's credential
    // file, the owner texts (user name, client application) handed to a new
    // master session. 0 or the manager's negative result.
    int CreateSession(Stringic const& vaultName, CQZGUnixFSFileName const& credFile,
                      std::pair<MuscleString, MuscleString> const& texts,
                      IQZSessionTransactions*& session);
    // One logon from `credFile` in a separate session that replaces an
    // expired password and records the new one in the file; the session is
    // logged off when the logon succeeded and always ended. `osUser` and
    // `alternateClientApp`, when not empty, are the owner texts with which
    // the file is opened. The logon's result (negative on failure, the cause
    // on the thread's error stack), or the creation's failure.
    int LogonChangingPassword(CQZGUnixFSFileName const& credFile, Stringic const& clientApp,
                              MuscleString const& osUser, MuscleString const& alternateClientApp);
    long DisableSessionMDCOnce(IQZSessionTransactions* session);
    // The next transaction of the client session `session` uses no part of
    // the metadata cache; -1 (nothing done) for a session that is none of
    // the service library's client sessions.
    static long DisableMDCOnce(IQZSessionTransactions* session);
    Stringic GetSessionUserName(IQZSessionTransactions* session);
    bool IsSessionLoggedOn(IQZSessionTransactions* session);
    // Copies the logon information the service library keeps; false when
    // it has none.
    bool GetSessionLogonInfo(IQZSessionTransactions* session, SQZGLogonInfo& info);
    IQZSessionTransactions* GetMainSession() const { return m_pMainSession; }
    // Logs the main session off and gives it back (099E when that fails).
    void DeleteMainSession();
    // The configuration layer's view of the sessions.
    IQZConfSessionSupplier* GetConfSessions();

    // ---- connection state ----
    bool IsUnrecoverableErrorOccurred() const { return m_state.IsUnrecoverable(); }
    void SetUnrecoverableErrorOccurred(bool on) { m_state.SetUnrecoverable(on); }
    bool IsVaultConnected() const { return m_state.IsConnected(); }
    void SetVaultConnected(bool on) { m_state.SetConnected(on); }
    std::int64_t GetVaultTimeDiff() const { return m_state.GetVaultTimeDiff(); }
    int GetRetryIntervalSeconds() const { return m_state.GetRetryIntervalSecs(); }
    CQZGTimeStamp GetLastComErrorTime() const;
    void SetLastComErrorTime(CQZGTimeStamp const& time);
    bool IsMainSessionOpenedAtStart() const { return m_bVaultAvailableAtStart; }
    Stringic GetClientAppName() const { return m_clientAppName; }
    void SetClientAppName(MuscleString const& name) { m_clientAppName = name; }
    // The provider type bits RetrieveProviderUserType found (0 before).
    int GetProviderType() const { return m_nProviderType; }

    // ---- what the service library reports (any thread) ----
    // The connection to the Vault was lost (true) or restored (false).
    void OnVaultStatusChange(bool connectionLost);
    // A call of a session handed out with the error callback failed; the
    // calling thread's error stack holds the reason.
    void OnSessionError(IQZSessionTransactions* session);

    static CQZProviderSessionSupplier* m_pInstance;
    static CQZGCriticalSection* m_pcsSingletonCriticalSection;
    // The supplier whose infrastructure runs: the service library's
    // connection reports go to it.
    static std::atomic<CQZProviderSessionSupplier*> s_pActive;

private:
    // Why no session could be had.
    enum class EFailure { kNone, kCommunication, kUser, kCredFile, kOther };
    IQZSessionTransactions* HandOut(int maxServiceDuration, bool withErrorCallback,
                                    EFailure* failure);
    // The logon refused for an existing session: one separate logon with
    // both leading flags set, its logoff, then the master-session manager
    // once more.
    int RecoverExistingSession(CQZCSession*& session, bool withErrorCallback);
    std::int64_t NowUs() const;
    SSettings const& Settings();
    // Marks the connection as restored (097I once per loss).
    void MarkRestored();
    // The count asked of the Vault (FindUser over every user): true when it
    // was had and stored (288I), false after 290E or when the Vault is
    // avoided.
    bool CountProvidersOnVault();

    IQZSessionTransactions* m_pMainSession = nullptr;
    CQZCAsm* m_pKeywardSessionsManager = nullptr;
    CQZCAsm* m_pZelSessionsManager = nullptr;
    bool m_bVaultAvailableAtStart = true;
    CQZProviderVaultState m_state;
    CQZCInfra* m_pInfra = nullptr;
    bool m_bServerStarted = false;
    Stringic m_clientAppName;
    int m_nProviderType = 0;
    int m_nInstalledProviders = -1;
    SSettings m_settings;
    bool m_bConfigured = false;
    std::int64_t (*m_clock)() = nullptr;
    int (*m_draw)() = nullptr;
    std::unique_ptr<IQZConfSessionSupplier> m_pConfSessions;
};
