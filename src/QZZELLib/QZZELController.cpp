/*
 * Builds, registers and tears down what the daemon needs to serve password requests. Start creates
 * the cache before it registers any handler, so a handler that runs can find the cache in place.
 * Objects that live outside this library are made through function pointers kept in a locked
 * global, which have to be set before Start reads them. RequestsEnded and Stop share one step that
 * finishes the saver once, and Stop then frees what the fields still hold.
 */
#include "QZZELLib/QZZELController.h"

#include <memory>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "QZCache/CQZCache.h"
#include "QZProviderEngine/CKWDCacheSaver.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZProviderEngine/QZServiceManager.h"
#include "QZZELLib/QZZELConfLoader.h"
#include "QZZELLib/QZZELExceptionBase.h"
#include "QZZELLib/QZZELPasswordRequestHandlerCreator.h"

namespace {

// Guards the whole struct. Readers get a copy, so the factories are called without this lock held
// and may themselves ask for the factories.
std::mutex g_factoriesLock;
QZZELHandlerFactories g_factories;

}  // namespace

char const CQZZELController::CACHE_FILE_MISSING_MESSAGE[] =
    "076I ZEL Persistent storage file doesn't exist. Creating storage file...";

CQZZELSingleton* CQZZELSingleton::m_pInstance = nullptr;

void QZZELSetHandlerFactories(QZZELHandlerFactories const& factories) {
    std::lock_guard<std::mutex> hold(g_factoriesLock);
    g_factories = factories;
}

QZZELHandlerFactories QZZELGetHandlerFactories() {
    std::lock_guard<std::mutex> hold(g_factoriesLock);
    return g_factories;
}

CQZZELController::~CQZZELController() = default;

void CQZZELController::Prepare() {
    QZEngineConfigurationManager::GetInstance()->AddLoader(new QZZELConfLoader());
    QZEngineConfSupplier* supplier = QZEngineConfSupplier::GetInstance();
    supplier->SetLocalOverridesFileName(
        MuscleString(QZEngineConfSupplier::DEFAULT_LOCAL_OVERRIDES_FILE_NAME));
    supplier->SetConfigurationCacheFileName(
        MuscleString(QZEngineConfSupplier::DEFAULT_CONFIGURATION_CACHE_FILE_NAME));
}

void CQZZELController::Start() {
    CKWDKeyward* keyward = CKWDKeyward::GetInstance();
    // Leaving here keeps the object fields null, and a later Stop then has nothing to finish or
    // delete.
    if (!keyward->IsZELMode())
        return;
    keyward->AddComponentLogger(new QZZELRegCompLogger());
    keyward->AddComponentLogger(new QZAuditRegCompLogger());
    CreateCache();
    QZZELHandlerFactories const factories = QZZELGetHandlerFactories();
    if (factories.m_pInitInvestigator != nullptr)
        factories.m_pInitInvestigator();
    RegisterRequestHandlers();
}

// Each object is made only while its field is null, and is stored there at once so that Stop can
// free it if a later step throws.
void CQZZELController::CreateCache() {
    QZEngineConfSupplier* supplier = QZEngineConfSupplier::GetInstance();
    bool const persistent =
        supplier->Number("CacheLevel") == QZEngineConfSupplier::CACHE_LEVEL_PERSISTENT_CODE;
    CQZGUnixFSFileName const cacheFile = supplier->Text("CacheFile");
    if (persistent && m_pStorageFile == nullptr)
        m_pStorageFile = new CKWDPersistentStorageFile(
            cacheFile.Cstr(), true,
            CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS);
    // Below the persistent level m_pStorageFile is still null here, and the cache is built without
    // a file behind it.
    if (m_pCache == nullptr)
        m_pCache = new CQZCache(m_pStorageFile);
    // The order matters: the file's contents are loaded first, Recover then replays the journal's
    // later changes over them, and only after that does the saver start.
    if (persistent)
        CKWDKeyward::InitCacheFromPersistentFile(m_pCache, true, MuscleString(cacheFile.Cstr()),
                                                 MuscleString(CACHE_FILE_MISSING_MESSAGE));
    if (persistent && m_pSaver == nullptr) {
        m_pSaver =
            new CKWDCacheSaver(m_pCache, cacheFile.Cstr(), CKWDCacheSaver::JournalSettings());
        m_pSaver->Recover();
        m_pSaver->Start();
    }
    int const interval = static_cast<int>(supplier->Number("CacheRefreshInterval"));
    QZZELHandlerFactories const factories = QZZELGetHandlerFactories();
    // An interval of 0 means no background refresh; the cache made above is kept either way.
    if (interval < 1 || m_pRefreshJob != nullptr || factories.m_pCreateRefreshJob == nullptr)
        return;
    m_pRefreshJob = factories.m_pCreateRefreshJob(interval);
    CKWDKeyward::GetInstance()->AddLongRunningJob(m_pRefreshJob);
}

void CQZZELController::RegisterRequestHandlers() {
    auto creator = std::make_unique<CQZZELPasswordRequestHandlerCreator>();
    // The unique_ptr lets go only after registration has returned. If registration throws, the
    // creator is still owned here and is freed; on success the service manager keeps it.
    QZServiceManager::GetInstance()->RegisterServiceHandler(creator.get());
    creator.release();
    QZZELHandlerFactories const factories = QZZELGetHandlerFactories();
    for (auto const factory :
         {factories.m_pCreateProxyHandler, factories.m_pCreateWebserviceHandler}) {
        // A missing factory leaves its service name unregistered, and the other one is still
        // handled.
        if (factory == nullptr)
            continue;
        std::unique_ptr<IServiceHandler> prototype(factory());
        QZServiceManager::GetInstance()->RegisterServiceHandler(prototype.get());
        prototype.release();
    }
}

void CQZZELController::RequestsEnded() {
    FinishSaver();
}

void CQZZELController::FinishSaver() {
    // The request and refresh threads have ended: what they changed last
    // is saved (the journal folded into the file) before the logs close.
    if (m_pSaver != nullptr && !m_bSaverFinished) {
        // Set before the call, so that Stop after RequestsEnded does not wait for the disk a
        // second time, even if Finish threw.
        m_bSaverFinished = true;
        m_bSaverLeft = !m_pSaver->Finish(CKWDCacheSaver::kStopWait);
    }
}

void CQZZELController::Stop() {
    FinishSaver();
    if (m_bSaverLeft) {
        // A disk that does not answer holds the saver's threads: they keep
        // what they use until the process ends.
        m_pSaver = nullptr;
        m_pStorageFile = nullptr;
        m_pCache = nullptr;
    }
    // The saver goes first because it was given a pointer to the cache.
    delete m_pSaver;
    m_pSaver = nullptr;
    delete m_pStorageFile;
    m_pStorageFile = nullptr;
    delete m_pCache;
    m_pCache = nullptr;
    delete m_pRefreshJob;
    m_pRefreshJob = nullptr;
}

CQZZELSingleton::CQZZELSingleton() : m_pController(new CQZZELController()) {}

CQZZELSingleton* CQZZELSingleton::GetInstance() {
    // Callers arriving together wait until the one instance is made. The public m_pInstance is
    // null until the first call, so it should be reached through this method.
    static std::once_flag once;
    std::call_once(once, [] { m_pInstance = new CQZZELSingleton(); });
    return m_pInstance;
}
