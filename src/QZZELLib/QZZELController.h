#pragma once
// The controller of the password-serving side of the daemon, its holder,
// and the factories through which it reaches the request handlers.
//
// CQZZELController (an IQZController of the daemon object):
// - Prepare: adds the ZEL parameters' loader to the engine configuration
//   manager and names the local overrides file ("local_overrides.conf") and
//   the configuration cache file ("configuration_cache.dat"); in every mode.
// - Start: only when the daemon serves password requests (ZEL mode):
//   registers the ZEL and audit loggers, builds the password cache (a cache
//   at every CacheLevel; a persistent storage file of CacheFile, mode 0600,
//   loaded or created, only at CacheLevel Persistent, with the saver that
//   writes the changes to the journal beside it, replayed at the start, and
//   holds back the answers until their changes are saved), a background refresh
//   job when CacheRefreshInterval is 1 or more and one can be made, sets up
//   the investigator's temporary folder, and registers the creator of the
//   "PasswordRequest" handlers with the service manager. Outside ZEL mode
//   nothing changes and GetCache stays null.
// - RequestsEnded: the saver saves the changes still waiting and folds the
//   journal into the file, waiting at most CKWDCacheSaver::kStopWait.
// - Stop: the same when RequestsEnded did not run, then deletes the saver,
//   the storage file, the cache and the refresh job, each once (the first
//   three stay to the process's end when the saver's disk did not answer).
// Failures of Prepare and Start (configuration, cache file, 305E of the
// temporary folder, 327E of a second registration) go to the daemon, which
// ends start-up; what was made stays in the fields until Stop.
//
// The handlers themselves live above this library: the daemon's program
// hands their factories over (QZZELSetHandlerFactories) before start-up.
// A factory left empty means that kind of handler is not available: a
// request that needs it is answered with the creator's 002E.
//
// Threads: Prepare, Start and Stop run on the main thread; GetCache is read
// by request and refresh threads after Start and before Stop (the cache
// locks itself). CQZZELSingleton::GetInstance is first called from the
// daemon's entry, before other threads run.

class CKWDCacheSaver;
class CKWDPersistentStorageFile;
class CKWDRequestBase;
class CQZCache;
class CQZGJob;
class IServiceHandler;

#include "QZProviderEngine/IQZController.h"

struct QZZELHandlerFactories {
    // A new handler over the request (not owned), owned by the caller.
    IServiceHandler* (*m_pCreateAppIDHandler)(CKWDRequestBase* request) = nullptr;
    IServiceHandler* (*m_pCreateCredFileHandler)(CKWDRequestBase* request) = nullptr;
    // The prototypes registered for "PasswordProxyRequest" and
    // "PasswordWebserviceRequest" (by their service names), owned by the
    // service manager; each creates the handler of one request.
    IServiceHandler* (*m_pCreateProxyHandler)() = nullptr;
    IServiceHandler* (*m_pCreateWebserviceHandler)() = nullptr;
    // A new background refresh job with this interval (seconds), owned by
    // the controller.
    CQZGJob* (*m_pCreateRefreshJob)(int interval) = nullptr;
    // Sets up the folder of the clients' lock files (305E when too long).
    void (*m_pInitInvestigator)() = nullptr;
};

void QZZELSetHandlerFactories(QZZELHandlerFactories const& factories);
QZZELHandlerFactories QZZELGetHandlerFactories();

class CQZZELController : public IQZController {
public:
    static char const CACHE_FILE_MISSING_MESSAGE[];  // the 076I text

    CQZZELController() = default;
    ~CQZZELController() override;
    CQZZELController(CQZZELController const&) = delete;
    CQZZELController& operator=(CQZZELController const&) = delete;

    void Prepare() override;
    void Start() override;
    void RequestsEnded() override;
    void Stop() override;

    CQZCache* GetCache() const { return m_pCache; }
    CQZGJob* GetRefreshJob() const { return m_pRefreshJob; }
    CKWDPersistentStorageFile* GetStorageFile() const { return m_pStorageFile; }
    // The password cache's saver (CacheLevel Persistent), else null.
    CKWDCacheSaver* GetCacheSaver() const { return m_pSaver; }
    // The step of Start that registers the creator of the "PasswordRequest"
    // handlers and the prototypes of the factories given (327E for a type
    // registered already).
    void RegisterRequestHandlers();

private:
    void CreateCache();
    void FinishSaver();

    CKWDPersistentStorageFile* m_pStorageFile = nullptr;
    CQZCache* m_pCache = nullptr;
    CKWDCacheSaver* m_pSaver = nullptr;
    bool m_bSaverFinished = false;
    bool m_bSaverLeft = false;  // its disk did not answer: it is never freed
    CQZGJob* m_pRefreshJob = nullptr;
};

class CQZZELSingleton {
public:
    static CQZZELSingleton* GetInstance();
    CQZZELController* GetController() const { return m_pController; }

    static CQZZELSingleton* m_pInstance;

private:
    CQZZELSingleton();
    CQZZELController* m_pController;
};
