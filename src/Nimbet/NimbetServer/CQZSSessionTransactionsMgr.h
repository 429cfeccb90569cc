#pragma once
// CQZSSessionTransactionsMgr: the server-side engine of one session instance.
//
// The in-process bridge creates one manager per client session (from the
// session token or its value) and forwards every call of the two session
// interfaces to it; the server's periodic jobs, the recovery of a broken
// session and the instance's own log-off create short-lived managers over an
// existing instance. Vault operations create a service object (CQZSVQSVC),
// run it through ExecuteVQSVC and delete it (a bundle being collected keeps
// it); logons go through the wire client the manager holds. The manager is
// the service objects' IQZSServiceCallContext.
//
// The frame of every operation: it clears the log context's Safe name first
// (operations on a Safe then set it); an operation that cannot be collected
// into a bundle refuses with QZSTM601E and its name while a bundle is being
// collected; failures the manager reports itself go through ReportError
// (log context of the session's user, Vault and the current Safe, category
// LC_ABNORMAL) and return the pushed message's number. No log line or error
// text carries a password, new password, key or ticket.
//
// Results: 0 (or positive) on success, the negative number of the message
// pushed on the calling thread's error stack (CQZGError) on failure.
//
// Ownership: the manager owns its wire client and its session key; the
// session instance belongs to the session manager, the bundle information to
// the bundle operations. Threads: one thread at a time (the bridge holds the
// instance's busy lock around each call); m_pLockLogonsInDistributedVaults
// is shared by the managers of the process.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetServer/CQZSMultiplatClient.h"
#include "Nimbet/NimbetServer/CQZSVQSVC.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"
#include "Nimbet/NimbetServer/IQZSessionControl.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"

class CQZGCriticalSection;
class CQZGCredFile;
class CQZGCryptoKeyGen;
class CQZGFileLock;
class CQZGIP;
class CQZGDestructableBuffer;
class CQZGSessionToken;
class CQZSSession;
class CQZSSessionInstance;

class CQZSSessionTransactionsMgr : public IQZSessionControl,
                                   public IQZSessionTransactions,
                                   public IQZSServiceCallContext {
public:
    // Over a given instance (the server's jobs, recovery, log-off); null
    // makes a manager without instance.
    explicit CQZSSessionTransactionsMgr(CQZSSessionInstance* instance);
    // The instance of a token value (8 bytes); none when no instance has it.
    explicit CQZSSessionTransactionsMgr(CQZGDestructableBuffer const& tokenValue);
    // The instance of a session token; the token's key, when it has one,
    // becomes the manager's session key.
    explicit CQZSSessionTransactionsMgr(CQZGSessionToken const& token);
    ~CQZSSessionTransactionsMgr() override;
    CQZSSessionTransactionsMgr(CQZSSessionTransactionsMgr const&) = delete;
    CQZSSessionTransactionsMgr& operator=(CQZSSessionTransactionsMgr const&) = delete;

    // The process-wide start and end of the managers' infrastructure (the
    // transport, the per-thread callback slot, the logon lock of distributed
    // Vaults). Initialize returns 0 or throws CQZGExceptionAssertion
    // ("MultiPlatClient Init failed. Transactions will fail (%s)", "Tls init
    // failed. Transactions will fail"). The Vault agent manager calls them.
    static long Initialize();
    static void Terminate();
    static CQZGCriticalSection* m_pLockLogonsInDistributedVaults;
    static bool m_bFuzzingMode;

    // ---- IQZSessionControl --------------------------------------------------
    std::int64_t GetSessionToken(SQZGSessionParms& parms,
                                 SQZGSessionFactoryResult& result) override;
    std::int64_t SetSessionCharacters(SQZGSetSessionCharactersParms& parms,
                                      SQZGSessionCharactersResult& result) override;
    std::int64_t SetSessionInstanceCharacters(SQZGSetSessionInstanceCharactersParms& parms,
                                              SQZGSessionInstanceCharactersResult& result) override;
    std::int64_t GetSessionCharacters(SQZGSessionParms& parms,
                                      SQZGSessionCharactersResult& result) override;
    std::int64_t GetSessionInstanceCharacters(SQZGSessionParms& parms,
                                              SQZGSessionInstanceCharactersResult& result) override;
    std::int64_t GetVaultId(SQZGSessionTransactionGenericParms& parms,
                            SQZGVaultIdResult& result) override;
    std::int64_t IsDisconnected(SQZGSessionTransactionGenericParms& parms,
                                SQZGIsDisconnectedResult& result) override;
    std::int64_t GetErrorType(SQZGSessionTransactionGenericParms& parms,
                              SQZGGetErrorTypeResult& result) override;
    void SetCallbacksHandler(ICallbacksHandler* handler) override;
    void AddIgnoredMessage(char const* code) override;
    void DisableMDCFilesOnce() override;
    void DisableMDCOnce() override;
    std::int64_t GetSessionID() override;

    // ---- IQZSessionTransactions ---------------------------------------------
    std::int64_t WasObjectReplicatedByRequiredDRs(
        SQZGWasObjectReplicatedByRequiredDRsParms& parms,
        SQZGWasObjectReplicatedByRequiredDRsDetails& result) override;
    std::int64_t FindFiles(SQZGFindFilesParms& parms, SQZGFilesList& result) override;
    std::int64_t FileDetails(SQZGFileDetailsParms& parms, SQZGFile& result) override;
    std::int64_t FileFetch(SQZGFileFetchParms& parms, SQZGFileFetchResult& result) override;
    std::int64_t GetPasswordObject(SQZGGetPasswordObjectParms& parms,
                                   SQZGPasswordObject& result) override;
    std::int64_t FindFilesEx(SQZGFindFilesParms& parms, SQZGFilesListEX& result) override;
    std::int64_t Logon(SQZGLogonParms& parms, SQZGLogonInfo& result) override;
    std::int64_t LogonFromCredFile(SQZGLogonFromCredFileParms& parms,
                                   SQZGLogonInfo& result) override;
    std::int64_t Logoff(SQZGLogoffParms& parms,
                        SQZGSessionTransactionGenericResult& result) override;
    std::int64_t CanUserLogon(SQZGCanUserLogonParms& parms,
                              SQZGSessionTransactionGenericResult& result) override;
    std::int64_t GetUserSafesList(SQZGGetUserSafesListParms& parms,
                                  SQZGSafeMinDetailsList& result) override;
    std::int64_t SafesList(SQZGSafesListParms& parms, SQZGSafesList& result) override;
    std::int64_t SafeOpen(SQZGSafeOpenParms& parms, SQZGSafe& result) override;
    std::int64_t GetSafeDetails(SQZGSafeDetailsParms& parms, SQZGSafeDetails& result) override;
    std::int64_t SafeOneList(SQZGSafeOneListParms& parms, SQZGSafe& result) override;
    std::int64_t IAmAlive(SQZGSessionTransactionGenericParms& parms,
                          SQZGSessionTransactionGenericResult& result) override;
    std::int64_t ChangeToRandomPasswordFromFile(
        SQZGChangeToRandomPasswordFromFileParms& parms,
        SQZGSessionTransactionGenericResult& result) override;
    std::int64_t UserDetails(SQZGUserParms& parms, SQZGUserDetailsEX& result) override;
    std::int64_t UserUnlock(SQZGUserUnlockParms& parms,
                            SQZGSessionTransactionGenericResult& result) override;
    std::int64_t FindUser(SQZGFindUserParms& parms, SQZGFindUsersList& result) override;
    std::int64_t UserSetPassword(SQZGUserSetPasswordParms& parms,
                                 SQZGUserSecuiryQuestionsList& result) override;

    // ---- Own operations -----------------------------------------------------
    IMultiplatClient* GetMultiplatClient() { return m_pWire; }
    // Tests give the manager another wire client (not owned; null restores
    // the manager's own).
    void SetMultiplatClient(IMultiplatClient* client);
    void SetFailBackLogon(bool on) { m_bFailBackLogon = on; }
    bool IsFailBackLogon() const { return m_bFailBackLogon; }
    CQZSSessionInstance* GetSessionInstance() const { return m_pSessionInstance; }
    // The instance's session; null without instance.
    CQZSSession* GetSession() const;

    // Runs a service object: its stored code at once when not 0; else the
    // automatic SafeOpen (instance option 0x20, outside bundles, not for
    // "System"), the item-by-item check of bundles (QZSTM056E), Run, the
    // output callback and ProcessOutput (or FinalizeOneItem in the item-by-
    // item mode). The run's code when not 0, else ProcessOutput's.
    long ExecuteVQSVC(CQZSVQSVC* call);
    // A generic service call (QZSTM601E with "FireGenericVQSVC" in a bundle).
    long FireGenericVQSVC(CQZSVQSVC::WireFunction wire, void* input, MuscleString const& safeName,
                          MuscleString const& serviceName);
    // The per-thread slot of the transactions (-1 outside Initialize and
    // Terminate).
    static std::int64_t GetTLSHandlerIndex();

    // ---- Bridge-facing session operations (busy lock, owner texts) ---------
    // The instance's busy lock without waiting: 0, or the number of
    // QZSSI001E. The bridge brackets every forwarded call with them.
    long TryLockInstance();
    void UnlockInstance();
    // Clears the per-call options (ignored messages, disable-once flags)
    // after a forwarded call.
    void ResetInstanceOptions();
    // A copy of the session's last logon information; the session key's
    // text is never part of it.
    long GetLogonInfo(SQZGLogonInfo& info);
    void GetClientApp(MuscleString& application);
    bool IsDistributedVault();
    void ForceStopTransaction();
    long AcquireSessionSockets();
    long ReleaseSessionSockets();
    long SetAdditionalVerificationValue(MuscleString const& value);
    long SetAlternateClientApp(MuscleString const& application);
    // The credential file's verification mask (0-63), or the negative
    // number of QZSTM029E.
    long GetCredFileVerificationsFlag();

    // ---- Operations other parts of the server half call --------------------
    // The SafesList service straight through the executor, without the
    // metadata cache (its answer refills the personal Safes cache).
    long SafesListFromVault(SQZGSafesListParms& parms, SQZGSafesList& result);
    // Logs the instance on again after a lost connection (QZSTM001E,
    // QZSTM002E).
    long RecoveryRelogon();
    // The fail-back step of the switch-Vault job: logs the instance on at
    // the Vault's first address when it runs on another one.
    long FailbackToFirstVaultAddress();
    // The Vault's connection status after a call (nothing during a fail-back
    // logon).
    void UpdateVaultConnectionStatus(long result, long code, Stringic const& vault);
    // The block's last error text on the error stack at level "OWB": the
    // number pushed, or -1 without block or text.
    long ReportConnectionError(Comm_server_block* block, bool ignored);

    // ---- IQZSServiceCallContext ---------------------------------------------
    Comm_server_block* GetCommBlock() override;
    void const* GetInstanceIdentity() override { return m_pSessionInstance; }
    bool IsLogonCalled() override;
    void SyncWithSession() override;
    std::uint32_t GetSessionInstanceOptions() override;
    bool IsMessageIgnored(char const* code) override;
    ICallbacksHandler* GetCallbacksHandler() override;
    QZSOutputCallback TakeOutputCallback() override;
    long AcquireSockets() override;
    void ReleaseSockets(bool keepControl) override;
    void CloseSockets() override;
    void TouchLastActivity() override;
    bool SetVaultConnectionStatus(bool communicationError) override;
    bool IsVaultDistributed() override;
    long GetVaultDetails(SQZGVaultDetails& details) override;
    void AddBundleCall(CQZSVQSVC* call) override;
    CQZSVQSVC* GetBundleCall(std::size_t index) override;
    Stringic const& GetLogUserName() override;
    Stringic const& GetLogVaultName() override;
    Stringic const& GetLogInstanceName() override;
    std::int32_t GetSessionType() override;
    void GetRelogonPassword(destructablestring& state) override;
    void UpdateSession() override;
    BUNDLEINFO* GetBundleInProgress() override { return m_pBundleInfo; }
    void CountServiceObject(int delta) override { m_nServiceObjects += delta; }
    long CopyInParmsFromSession(bool& saveState) override;
    long SaveSessionState() override;
    long ConvertRoutingCommError(long result) override;
    bool IsCommError(long code) override;
    bool IsCommSessionError(long code) override;
    bool IsSocketResetError(long code) override;
    bool IsRecoverableError(long code) override;
    bool IsRecovering() override { return m_bInRecovery; }
    void SetRecovering(bool recovering) override { m_bInRecovery = recovering; }
    bool RecoverAfterTransFailure(char const* safeName, CQZSVQSVC* call,
                                  bool& loggedOnAgain) override;
    long UpdateMDCSafesList(SQZGSafesList const& safes) override;
    long UpdateMDCSafe(SQZGSafe const& safe) override;
    long UpdateMDCSafeDetails(SQZGSafeDetails const& details) override;
    long UpdateMDCFileDelete(CQZSVQSVC const& call, SQZGFileDeleteParms const& parms) override;

protected:
    // ---- The operation frame ------------------------------------------------
    // Step 1: the log context's Safe (empty for operations without one).
    void BeginOperation(MuscleString const& safeName = MuscleString());
    // Step 2: QZSTM601E with the operation's name while a bundle is being
    // collected (its number), else 0.
    long RefuseInBundle(char const* operation);
    // The log context of the manager's lines: the session's user and Vault,
    // the current Safe, and the instance's log name when asked.
    void PrepareLog(int line, bool withInstanceName = false);
    // A trace line (LC_TRACE unless other categories are given); the format
    // is the caller's literal.
    void LogTrace(int line, unsigned long categories, char const* format, ...)
        __attribute__((format(printf, 4, 5)));
    // A failure the manager reports itself: the log context, LC_ABNORMAL,
    // then CQZGError::SetError with the code and its values; the number.
    template <class... TArgs>
    long ReportError(int line, char const* code, TArgs... args) {
        PrepareLog(line);
        CQZGLogsMgr::GetInstance()->SetLogCategory(kLogAbnormal);
        return g_ThreadError.GetRef().SetError(code, args...);
    }
    // Sets m_nNestingLevel to 0 and the error marks to false.
    void ResetState();

    static constexpr long kLogAbnormal = 1;
    static constexpr unsigned long kLogTrace = 8;

    CQZSMultiplatClient m_MultiplatClient;
    IMultiplatClient* m_pWire = &m_MultiplatClient;     // the wire client in use
    CQZSSessionInstance* m_pSessionInstance = nullptr;  // not owned
    CQZGCryptoKeyGen* m_pSessionKey = nullptr;          // owned
    std::int32_t m_nNestingLevel = 0;
    BUNDLEINFO* m_pBundleInfo = nullptr;  // not owned
    bool m_bBundleFinalizeOneItem = false;
    Stringic m_sSafeName;
    bool m_bSocketsAcquired = false;
    bool m_bCredFileLocked = false;
    bool m_bCommError = false;
    bool m_bUserLocked = false;
    bool m_bSafeNotOpen = false;
    bool m_bFailBackLogon = false;
    bool m_bInRecovery = false;
    int m_nServiceObjects = 0;
    Stringic m_LogUser;  // texts of the log context, filled on use
    Stringic m_LogVault;
    Stringic m_LogInstance;

    // ---- Logons, recovery, switching, password change ----------------------
    struct LogonCall;
    class SwitchSteps;
    class RotationSteps;
    // The logon from the session's credential file, once (LogonFromCredFile
    // repeats it once after an expired password).
    long DoLogonFromCredFile(SQZGLogonFromCredFileParms const& parms, SQZGLogonInfo& result);
    // The password logon: from a locked credential file (`file`) or with the
    // caller's password (null).
    long PasswordLogon(CQZGCredFile* file, SQZGLogonParms& parms, SQZGLogonInfo& result);
    long FurtherLogonAttempts(LogonCall& call, long rc);
    long ChangePasswordDuringLogon(LogonCall& call, bool third);
    long TryOtherPassword(LogonCall& call);
    long OneMoreLogonAttempt(LogonCall& call);
    // After a failed attempt: the quiet "already logged on" case (true) or
    // the connection's error reported.
    bool ClassifyFailedAttempt(LogonCall& call);
    long LogonSucceeded(LogonCall& call);
    void UpdateCredFileAfterLogon(LogonCall& call);
    void WriteCredFileAfterLogon(LogonCall& call);
    // The connections of an earlier logon: a pooled pair back to its pool,
    // others closed.
    void DropConnections();
    // The wire logon in the loop that moves the session to another address
    // of its Vault when the one in use cannot be reached.
    long LogonWithAddressSwitching(LogonRequestInfo& info, LogonResult& result, UIContext& context,
                                   bool keepOtherSessions, char const* clientId);
    bool IsConnectionFailure();
    void NotifyVaultAddressSwitched(bool switched, CQZGIP const& address);
    // Recovery by a relogon, also through the agent instance of a child.
    bool RecoverByRelogon(char const* safeName, MuscleString const& transaction,
                          bool& loggedOnAgain);
    // The session key (session option 0x40): seals the instance's state with
    // it (QZSTM032E without one); the export makes one when there is none and
    // gives its hex text.
    long StoreSessionKey();
    long StoreSessionKeyAndExport(destructablestring& text);

    // The credential-file lock a password change of this manager holds while
    // its Vault calls run (null: none); a recovery logon inside them uses it.
    CQZGFileLock* m_pHeldCredFileLock = nullptr;  // not owned
    bool m_bSessionSocketsHeld = false;           // AcquireSessionSockets

    // ---- Safe, file, user and bundle operations -----------------------------
public:
    // Whether the call may use the Safes metadata caches (with
    // doNotGenerate, the personal Safes list is not fetched to make it
    // fresh); the reason for a "no" is logged.
    bool ShouldUseMDCSafes(bool doNotGenerate);
    // The wire function's name without its leading "VQSVC".
    static MuscleString GetTransactionName(CQZSVQSVC const& call);

protected:
};
