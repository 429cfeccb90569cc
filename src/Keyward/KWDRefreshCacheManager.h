#pragma once
// The one object that brings the provider's password cache back in line with
// the Vault: the refresh cycle (RefreshCache) and its steps, a map of the
// Vault sessions it opened for applications that log on by credential file,
// and a writer lock held for a whole cycle, so that a background cycle and a
// maintenance refresh never overlap.
//
// One cycle, under the lock: the sessions of the previous cycle go back to
// the supplier; a provider session is taken; with the Vault connection down
// only duplicate records are removed (and the cache saved when one was);
// otherwise applications without connections go (proxy and web-service
// applications stay), connections without a query get their password's
// location, one Vault-wide search is grouped by the connections' queries,
// every application is brought up to date (its own logon for a credential
// file, a logon check for an AppID), its connections re-checked, the
// provider's own view re-checked, passwords without connections dropped,
// every cached password kept whole or replaced whole (see below), duplicates
// removed and the cache saved. The saves
// are the daemon's saver's (CKWDCacheHandler::SaveCache), which writes each
// change as it comes, as it writes a request's: an answer made of a
// refreshed entry waits for its save, and a failed save is reported (336E).
//
// Rules that hold beyond the plain steps:
// - what a request brings or renews once the cycle has begun (BeginCycle: a
//   password, a connection or an application stamped at the cycle's start
//   or after it, on the cache's monotonic clock) is kept as it is: the
//   cycle's search and its grouping are older than the request's read, so
//   neither a connection nor a password is removed for what they lack, nor
//   is a password rewritten from them;
// - a cached pair (password, properties, version) is kept whole when the
//   search shows the record and properties it was read with, and otherwise
//   replaced whole by a pair of one version (KWDObjectVersion.h: the version
//   numbers where both reads carry one, else a second search after the
//   fetch that shows the first one's record and properties), read again
//   once when the object changed meanwhile and kept as it was when it
//   changed again (055E): the search's properties never go on the cached
//   password, so that no user name is served with a password the Vault
//   never held with it;
// - a connection is kept or re-pointed only to an object that the
//   application's own Vault user may use by the per-object rule of the
//   password search (CKWDVaultHandler::IsObjectUsable): a Safe right alone
//   does not stand for a file that the user's rules deny;
// - of records that share an identifier the newest (latest update, then the
//   highest key) stays and the connections of the others are moved to it;
//   only a moved connection that would repeat one that the kept record has
//   already is removed. Duplicates are never all removed;
// - a search the Vault refused, or whose answer never came whole, is no
//   evidence of absence: no connection is judged against it and no password
//   rewritten from it, the console names it once (245E) and the next cycle
//   searches again; a refused Safes list of an application (244E) or of the
//   provider (055E) likewise leaves the connections it covers as they are;
// - a stop of the daemon ends a cycle at its next stop point: between two
//   steps, two Vault calls or two items of a step's own work (each step's
//   work is a look-up per item, linear in the passwords and connections);
// - a session that replaces another of the same Vault user in the map is
//   stored only after the replaced one went back to the supplier;
// - clear passwords only travel in wiping strings, never into a log line.
//
// Failures: most are logged and turn the cycle's result false; the
// exceptions that leave a cycle are listed with RefreshCache. Every line goes
// through the daemon's logger (CKWDKeywardLogger) without prefixes.
//
// Threads: one instance per process (GetInstance, created once under a
// mutex); the session map is touched only with the writer lock held. The
// cache locks itself per operation, so request threads keep reading and
// writing it between the steps of a cycle.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Keyward/CKWDVaultHandler.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CKWDOMObjectApp;
class CKWDOMObjectAppPassConnection;
class CKWDOMObjectPass;
class CQZCache;
class CQZOMObjectBase;
class CQZGRWLock;
class CQZGTimeStamp;
class IQZSessionTransactions;
struct SQZGFilesListEX;
struct SQZGSafeMinDetailsList;

class CKWDRefreshCacheManager {
public:
    // The operation reason of the refresh's password reads.
    static char const REFRESH_JOB_NAME[];  // "Keyward background refresh job"
    // The record kinds of the duplicate removal's messages.
    static char const APPLICATION_RECORD_KIND[];  // "application"
    static char const PASSWORD_RECORD_KIND[];     // "password"
    static char const CONNECTION_RECORD_KIND[];   // "connection"

    using AppList = std::vector<std::unique_ptr<CKWDOMObjectApp>>;
    using ConnectionList = std::vector<std::unique_ptr<CKWDOMObjectAppPassConnection>>;
    using PassList = std::vector<std::unique_ptr<CKWDOMObjectPass>>;
    // Query key (CKWDOMObjectAppPassConnection::GetQueryTextWithFormat,
    // without regard to case) to the Vault's passwords that answer it.
    using QueryGroups = std::map<Stringic, PassList>;

    static CKWDRefreshCacheManager* GetInstance();

    CKWDRefreshCacheManager();
    ~CKWDRefreshCacheManager();
    CKWDRefreshCacheManager(CKWDRefreshCacheManager const&) = delete;
    CKWDRefreshCacheManager& operator=(CKWDRefreshCacheManager const&) = delete;

    // Raises CKWDKeywardInternalErrorException (001E, 5) when the ZEL
    // controller has no cache.
    void VerifyCacheIsSet();

    // One refresh cycle; true when it found nothing wrong. `fullPass` is the
    // time of the last change-password pass: when it is 24 hours old or more
    // the pass runs and it moves to now. Exceptions other than the Vault
    // failures of single steps (cache reads, the duplicate removal's reads)
    // leave the cycle after its clean-up.
    bool RefreshCache(CQZGTimeStamp& fullPass);

    // Gives every mapped session back to the supplier; the keys stay.
    void ReleaseApplicationSessions();
    void LockForWrite();
    void ReleaseLock();

    // ---- the steps of a cycle ----

    // An application identified by credential file: its own logon (an
    // expired password changed on the way), its definition read again, and
    // with `changePassword` a new random password. Raises after removing an
    // application that cannot be used any more.
    void ReconnectApplicationSession(CKWDOMObjectApp const& app, ConnectionList const& connections,
                                     bool* success, bool changePassword);
    // An application identified by AppID: a logon check through a provider
    // session and its definition read again.
    void SimulateApplicationSessionReconnect(CKWDOMObjectApp const& app,
                                             ConnectionList const& connections, bool* success);
    void RemoveApplicationFromCache(CQZCache& cache, CKWDOMObjectApp const& app,
                                    ConnectionList const& connections);

    // Every password object that `session` finds (245E on failure).
    bool FindVaultPasswords(CQZCache& cache, SQZGFilesListEX& files,
                            IQZSessionTransactions* session);
    // The application's connections against its user's Safes list (244E).
    bool CheckUserPasswordsValidity(CQZCache& cache, IQZSessionTransactions* session,
                                    Stringic const& userName, ConnectionList const& connections,
                                    QueryGroups& groups);
    // Removes the connections whose password the provider's user no longer
    // sees (055E when its Safes list cannot be read).
    bool CheckProviderPasswordsVisibility(CQZCache& cache, IQZSessionTransactions* session,
                                          Stringic const& userName,
                                          ConnectionList const& connections);
    // Per query key the Vault's passwords that answer it (no owning cache).
    void GroupPasswordsByQuery(ConnectionList const& connections, SQZGFilesListEX const& files,
                               QueryGroups& groups);
    // Keeps, re-points or removes one connection by what its query finds
    // that the application's user may use.
    bool CheckQueryValidity(CQZCache& cache, IQZSessionTransactions* session,
                            CKWDOMObjectAppPassConnection& connection, QueryGroups& groups,
                            CKWDVaultHandler::ListedRights const& rights);
    bool RefreshConnection(CQZCache& cache, IQZSessionTransactions* session, int visible,
                           bool cachedFound, CKWDOMObjectAppPassConnection& connection,
                           CKWDOMObjectPass const* selected);
    // Removes duplicate records and the connections left without their
    // record; `removed` counts the records removed.
    bool RemoveDuplicateRecords(CQZCache& cache, int& removed);
    // Removes of `apps`, the cached applications the cycle read, those that
    // no connection names, but those a request brought since the cycle
    // began and proxy and web-service applications (304I); whether any.
    bool RemoveApplicationsWithoutConnections(CQZCache& cache, AppList const& apps);
    // Removes the cached passwords that no connection names; whether any.
    bool RemoveRedundantPasswords(CQZCache& cache);
    // Rewrites every cached password from its record in the cycle's search
    // `files` (101W for one the search lacks).
    void RefreshPasswords(CQZCache& cache, IQZSessionTransactions* session,
                          SQZGFilesListEX const& files, bool* success);
    // A cycle begins: its start on the cache's clock (QZCacheMonotonicMicros).
    // What a request brings or renews from then on (stamped at the start or
    // after it) the cycle's steps keep as it is.
    void BeginCycle();

private:
    // ---- a cycle as the list of its steps (kRefreshSteps), in RefreshCache's order ----
    // What they hand on to one another (KWDRefreshCacheManager.cpp).
    struct RefreshRun;
    // The application sessions given back, the change-password pass due or
    // not.
    bool BeginRefresh(RefreshRun& run);
    // The cycle goes on only in a daemon in ZEL mode.
    bool GoOnOnlyInZELMode(RefreshRun& run);
    // The refresh session; one the Vault does not give (118W) leaves the
    // search out and fails the cycle, whose other steps still run.
    bool OpenRefreshSession(RefreshRun& run);
    // With the Vault in reach the cycle goes on; without it the duplicate
    // records go (saved where any went) and the cycle ends.
    bool WithoutTheVaultDropDuplicatesAndEnd(RefreshRun& run);
    // The cached applications and the Vault's passwords the session finds.
    bool FindPasswords(RefreshRun& run);
    bool DropUnconnectedApplications(RefreshRun& run);
    // The connections without a query given their password's location; the
    // Vault's passwords grouped by the connections' queries.
    bool GroupPasswords(RefreshRun& run);
    // Each application's session and its connections' validity.
    bool RefreshApplications(RefreshRun& run);
    // The connections whose password the provider's user no longer sees.
    bool CheckVisibility(RefreshRun& run);
    // The redundant passwords removed, the others rewritten from the search,
    // the duplicates removed and the cache saved.
    bool RenewPasswords(RefreshRun& run);
    // The refresh session given back (099E) and the lock released.
    void FinishCycle(RefreshRun& run);
    static bool (CKWDRefreshCacheManager::*const kRefreshSteps[])(RefreshRun&);

    bool BroughtSinceCycleStart(CQZOMObjectBase const& object) const;
    // The connection, or its password.
    bool BroughtSinceCycleStart(CQZCache& cache,
                                CKWDOMObjectAppPassConnection const& connection) const;
    // Puts `object` in place of the entry of its key unless a request
    // renewed that entry since the cycle began, or it is gone; whether it did.
    bool ReplaceUnlessRenewed(CQZCache& cache, CQZOMObjectBase& object);
    // Stores `session` under `userName`; a session it replaces goes back to
    // the supplier first.
    void StoreApplicationSession(Stringic const& userName, IQZSessionTransactions* session);

    std::map<Stringic, IQZSessionTransactions*> m_sessions;
    CQZGRWLock* m_pLock;
    // The running cycle's start (INT64_MAX before the first).
    int64_t m_cycleStart = INT64_MAX;
};
