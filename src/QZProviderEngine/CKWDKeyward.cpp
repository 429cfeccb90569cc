// The daemon object: singleton, registries, start-up sequence, run phase,
// signals and termination. Settings and logs: CKWDKeywardSettings.cpp; host
// identity and cache files: CKWDKeywardHosts.cpp.

#include "QZProviderEngine/CKWDKeyward.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionHandler.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZCallerFacts/QZCallerReader.h"
#include "QZCallerFacts/QZConnectHints.h"
#include "QZCallerFacts/QZExecRecords.h"
#include "QZCallerFacts/QZProcessEvents.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/CKWDLogRecyclingJob.h"
#include "QZProviderEngine/CKWDParametersRefreshJob.h"
#include "QZProviderEngine/CKWDTcpServer.h"
#include "QZProviderEngine/IKWDEngineConfiguration.h"
#include "QZProviderEngine/IKWDVaultSessionSupplier.h"
#include "QZProviderEngine/IQZController.h"
#include "QZProviderEngine/KWDAbandonedCopies.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZXML/CQZXMLLib.h"

namespace {

constexpr char kUnit[] = "KWDKeyward";
constexpr char kClass[] = "CKWDKeyward";
using L = QZRegCompLoggerBase;

#define KWD_LOG(mask, ...) CKWDKeywardLogger::Write(mask, kClass, kUnit, __LINE__, __VA_ARGS__)
#define KWD_FREE(mask, ...) CKWDKeywardLogger::WriteFree(mask, kClass, kUnit, __LINE__, __VA_ARGS__)

std::atomic<bool> g_stopFlag{false};
std::atomic<int> g_stopSignal{0};
// A SIGHUP asks the wait loop to open the logs again (after a rename).
std::atomic<bool> g_reopenLogs{false};
std::atomic<bool> g_signalReported{false};

// The names of the last Init, for lines written when the object is gone.
std::mutex g_namesLock;
std::string g_engineName;
std::string g_productName;
std::string g_componentCode;

// The thread's newest error message, as an administrator reads it.
std::string LastErrorText() {
    return CQZGWithoutSourceLocation(g_ThreadError.GetRef().GetLastErrorMessage().Cstr());
}

std::string LimitText(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return "unlimited";
    return std::to_string(static_cast<unsigned long long>(limit.rlim_cur));
}

// A pool that the system left short of threads is a failed start: a daemon
// that answered on fewer (or no) workers would queue every request until its
// client gave up. 052E names the limit that is short.
void RequireEveryThread(CQZGThreadPool* pool, unsigned requested, char const* name) {
    long const started = pool->GetLiveWorkersCount();
    int const error = pool->GetStartFailure();
    if (error == 0 && started >= static_cast<long>(requested))
        return;
    std::string limit;
    if (error == EMFILE || error == ENFILE)
        limit = "the open files limit (RLIMIT_NOFILE, ulimit -n) is " + LimitText(RLIMIT_NOFILE);
    else if (error == EAGAIN)
        limit = "the processes limit (RLIMIT_NPROC, ulimit -u) is " + LimitText(RLIMIT_NPROC) +
                ", or the system's thread limit is reached";
    else
        limit = "the system refused a thread";
    KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
              "052E Failed to initialize %s thread pool (Error: only %ld of its %u threads "
              "started: %s; %s)",
              name, started, requested, std::strerror(error), limit.c_str());
}

// The break handler does only what is safe in signal context; the wait loop
// writes the trace line. A hang-up asks the wait loop to open the logs again
// (a rotation renamed them); it never stops the daemon.
void KWDSessionBreakHandler(int signal) {
    if (signal == SIGHUP) {
        g_reopenLogs.store(true);
        CQZGSleep::WakeSleepers();
        return;
    }
    if (signal != SIGINT && signal != SIGTERM)
        return;
    g_stopSignal.store(signal);
    g_stopFlag.store(true);
    CQZGSleep::WakeSleepers();
}

// The wait loop's predicate: a stop, or logs to open again.
bool StopOrReopen(void*) {
    return g_stopFlag.load() || g_reopenLogs.load();
}

void ReportStopSignal() {
    int const signal = g_stopSignal.load();
    if (signal == 0 || g_signalReported.load() || g_signalReported.exchange(true))
        return;
    CKWDKeywardLogger::WriteFree(
        L::LOG_CATEGORY_TRACE, kKWDStaticSource, kUnit, __LINE__, "%s",
        signal == SIGINT ? "signal SIGINT was sent" : "signal SIGTERM was sent");
}

QZEngineConfSupplier& Values() {
    return *QZEngineConfSupplier::GetInstance();
}

IKWDEngineConfiguration& Configuration(IKWDEngineConfiguration* configuration) {
    if (configuration == nullptr)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(), "The configuration layer is not available",
                  5);
    return *configuration;
}

IKWDVaultSessionSupplier& Supplier(IKWDVaultSessionSupplier* supplier) {
    if (supplier == nullptr)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(),
                  "The Vault session supplier is not available", 6);
    return *supplier;
}

}  // namespace

CKWDKeyward* CKWDKeyward::m_pKeyward = nullptr;
CQZGCriticalSection* CKWDKeyward::m_pcsSingletonCriticalSection = new CQZGCriticalSection();

MuscleString const CKWDKeyward::PROVIDER_MODE_DISPLAY_NAME_ZEL("ZEL");
MuscleString const CKWDKeyward::PROVIDER_MODE_DISPLAY_NAME_RUX("RUX");
MuscleString const CKWDKeyward::PROVIDER_MODE_DISPLAY_NAME_DAX("DAX");
Stringic const CKWDKeyward::KEYWARD_VAULT_NAME("KeywardVault");
MuscleString const CKWDKeyward::APPS_THREAD_POOL_APP_REQUESTS_BASKET("AppRequests");
Stringic const CKWDKeyward::GLOBAL_VARIABLE_PROVIDER_USER_TYPE_KEY("ProviderUserType");
Stringic const CKWDKeyward::GLOBAL_VARIABLE_INSTALLED_PROVIDERS_ON_VAULT(
    "InstalledProvidersOnVault");
Stringic const CKWDKeyward::DEFAULT_MAIN_PARMS_FILE_NAME("main_keyward.conf");
Stringic const CKWDKeyward::CONFIGURATION_CACHE_FILE_NAME("configuration_cache.dat");
Stringic const CKWDKeyward::LOCAL_CUSTOMIZED_PARAMETER_FILE_NAME("local_overrides.conf");
Stringic const CKWDKeyward::DEFAULT_LOGS_FOLDER_NAME("Logs");
Stringic const CKWDKeyward::DEFAULT_TEMP_FOLDER_NAME("Temp");

CKWDKeyward* CKWDKeyward::GetInstance() {
    if (m_pKeyward == nullptr) {
        m_pcsSingletonCriticalSection->Lock();
        if (m_pKeyward == nullptr)
            m_pKeyward = new CKWDKeyward();
        m_pcsSingletonCriticalSection->Release();
    }
    return m_pKeyward;
}

CKWDKeyward::CKWDKeyward() = default;

CKWDKeyward::~CKWDKeyward() {
    for (QZRegCompLoggerBase* logger : m_componentLoggers)
        delete logger;
    if (m_logsFolderLock >= 0)
        ::close(m_logsFolderLock);
}

std::string CKWDKeyward::GetEngineName() {
    std::lock_guard<std::mutex> hold(g_namesLock);
    return g_engineName;
}

std::string CKWDKeyward::GetProductName() {
    std::lock_guard<std::mutex> hold(g_namesLock);
    return g_productName;
}

std::string CKWDKeyward::GetComponentCode() {
    std::lock_guard<std::mutex> hold(g_namesLock);
    return g_componentCode;
}

void CKWDKeyward::AddLongRunningJob(CQZGJob* job) {
    m_longRunningJobs.insert(job);
}

void CKWDKeyward::AddController(IQZController* controller) {
    m_controllers.insert(controller);
}

void CKWDKeyward::AddComponentLogger(QZRegCompLoggerBase* logger) {
    m_componentLoggers.insert(logger);
}

MuscleString CKWDKeyward::GetModeDisplayName() const {
    if (IsZELMode() && IsRUXMode())
        return PROVIDER_MODE_DISPLAY_NAME_DAX;
    if (IsRUXMode())
        return PROVIDER_MODE_DISPLAY_NAME_RUX;
    return PROVIDER_MODE_DISPLAY_NAME_ZEL;
}

void CKWDKeyward::UseShortParmsRefreshInterval() {
    QZEngineDaemonServices::Get()->ShortenParmsRefreshInterval();
}

unsigned long CKWDKeyward::ShutdownWaitMs(int64_t seconds) {
    uint64_t const wait = seconds < 0 ? UINT64_MAX : static_cast<uint64_t>(seconds);
    return wait > 0xFFFFFFFFull / 1000 ? 0xFFFFFFFFul : static_cast<unsigned long>(wait * 1000);
}

void CKWDKeyward::SetParametersRefreshInterval(int seconds) {
    if (m_pParametersRefreshJob != nullptr)
        m_pParametersRefreshJob->SetRefreshInterval(seconds);
}

void CKWDKeyward::ApplyAllDebugLevels() {
    for (QZRegCompLoggerBase* logger : m_componentLoggers)
        ApplyDebugLevels(logger);
}

void CKWDKeyward::SetStopFlag() {
    g_stopFlag.store(true);
    CQZGSleep::WakeSleepers();
}

bool CKWDKeyward::IsStopFlagSet() {
    bool const stop = g_stopFlag.load();
    // The first thread to see a signal's stop writes its line before it
    // acts on it (the accept loop's end may come before the wait loop's).
    if (stop)
        ReportStopSignal();
    return stop;
}

bool CKWDKeyward::IsStopFlagSetCallback(void* /*context*/) {
    return IsStopFlagSet();
}

int CKWDKeyward::GetStopSignal() {
    return g_stopSignal.load();
}

void CKWDKeyward::BreakHandler(int signal) {
    KWDSessionBreakHandler(signal);
}

void CKWDKeyward::OnException(CQZGThread* /*thread*/) {
    CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kKWDStaticSource, kUnit, __LINE__, "%s",
                                 "OnException was called");
    SetStopFlag();
}

void CKWDKeyward::InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = &KWDSessionBreakHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A hang-up or a peer that went away never stops the daemon.
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

void CKWDKeyward::TakeEngineId(QZProviderEngineId const& engineId) {
    m_engineId = engineId;
    std::lock_guard<std::mutex> hold(g_namesLock);
    g_engineName = engineId.GetEngineName().Cstr();
    g_productName = engineId.GetProductName().Cstr();
    g_componentCode = engineId.GetComponentCode().Cstr();
}

// What the start's steps hand on to one another, in the order they set it.
struct CKWDKeyward::StartRun {
    explicit StartRun(QZProviderEngineId const& id) : engineId(id) {}
    QZProviderEngineId const& engineId;  // in: Init's
    bool localeSet = false;              // SetLocaleAndLogs -> CheckFiles
    FileChecks checks;                   // CheckFiles -> StartVaultLibrary, LoadParameters
    IKWDEngineConfiguration* configuration = nullptr;  // CheckFiles -> the later steps
    IKWDVaultSessionSupplier* supplier = nullptr;      // StartVaultLibrary -> the later steps
    Stringic providerUser;                             // StartVaultLibrary -> LoadParameters
    int threads = 0;                                   // StartTcpServer -> StartApplicationsPool
};

// Init's steps, in their order; each throws what ends the start.
void (CKWDKeyward::*const CKWDKeyward::kStartSteps[])(StartRun&) = {
    &CKWDKeyward::SetLocaleAndLogs,      &CKWDKeyward::CheckFiles,
    &CKWDKeyward::StartComponentLoggers, &CKWDKeyward::StartVaultLibrary,
    &CKWDKeyward::LoadParameters,        &CKWDKeyward::ReportProviderUser,
    &CKWDKeyward::TakeCryptoSettings,    &CKWDKeyward::StartRefreshJob,
    &CKWDKeyward::FollowTheHost,         &CKWDKeyward::StartTcpServer,
    &CKWDKeyward::LogParameters,         &CKWDKeyward::StartApplicationsPool,
    &CKWDKeyward::StartOperation,
};

void CKWDKeyward::Init(QZProviderEngineId const& engineId) {
    StartRun run(engineId);
    for (auto step : kStartSteps)
        (this->*step)(run);
}

void CKWDKeyward::SetLocaleAndLogs(StartRun& run) {
    // A locale that is not installed is logged below, never fatal; the
    // operative code page is UTF-8 in any case.
    run.localeSet = std::setlocale(LC_ALL, "en_US") != nullptr;
    if (std::setlocale(LC_CTYPE, "en_US.UTF-8") == nullptr)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    TakeEngineId(run.engineId);
    m_pXmlLib = new CQZXMLLib(true);
    CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(true);
    InitLogger();
    if (CQZGExceptionHandler::CreateInstance() < 0)
        KWD_THROW(CKWDKeywardInternalErrorException, kClass, -1,
                  "062E Failed to initalize exception handling infrastructure (Error: %s)",
                  LastErrorText().c_str());
}

void CKWDKeyward::CheckFiles(StartRun& run) {
    SetConfFolder(run.engineId.GetConfFolder());
    SetBinFolder();
    // The checks of the files are the configuration check's as well
    // (CheckConfiguration): a check added here is made there.
    ReadBasicFile(run.checks);
    CheckStartFiles(run.checks);
    HoldServiceLock();
    HoldLogsFolder();
    CreateLogFiles();
    InitLogger();
    // The provider user's password changes rewrite the credential file
    // whole, and the conversion of a legacy one keeps it as "<file>.old":
    // what a killed write left beside either goes before the file's first use.
    KWDRemoveAbandonedCopies(m_credFile.Cstr(), "credential file");
    KWDRemoveAbandonedCopies(std::string(m_credFile.Cstr()) + ".old", "credential file");
    LogNotes(run.checks);
    if (!run.localeSet)
        KWD_FREE(
            L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS, "%s",
            "Locale en_US is not available; the process keeps its locale with the UTF-8 code page");
    run.configuration = &Configuration(m_pConfiguration);
}

void CKWDKeyward::StartComponentLoggers(StartRun& /*run*/) {
    StringList initialLevels;
    for (MuscleString const& level : m_initialTraceLevels)
        initialLevels.emplace_back(level.Cstr());
    Values().SetValues("KeywardDebugLevels", initialLevels);
    CreateComponentLoggers();
    InitComponentLoggers();
}

void CKWDKeyward::StartVaultLibrary(StartRun& run) {
    // The break handler first, so that the service library never sees a
    // signal without it.
    InstallSignalHandlers();
    IKWDVaultSessionSupplier& supplier = *(run.supplier = &Supplier(m_pSessionSupplier));
    supplier.StartInfrastructure();
    // The cache cipher: its key inputs are settings of the basic file
    // (defaults those of the cache library) and the provider user's name.
    run.providerUser = supplier.GetUserIdFromCredFile(m_credFile);
    CheckParameterCopies(run.checks, run.providerUser);
    CQZCacheDataCypher::GetInstance()->Init(m_nCacheKeyFlags, m_strCacheKeyClientApp.Cstr(), "", "",
                                            "", "", run.providerUser.Cstr());
    CheckVaultFileValues(supplier.LoadVault(m_vaultFile, KEYWARD_VAULT_NAME));
    for (IQZController* controller : m_controllers)
        controller->Prepare();
}

void CKWDKeyward::LoadParameters(StartRun& run) {
    IKWDEngineConfiguration& configuration = *run.configuration;
    configuration.BuildDescriptors();
    run.supplier->OpenMainSession();
    configuration.SetSources(m_strMainParmsSafe, m_strMainParmsVaultFolder, m_strMainParmsFileName,
                             m_tempFolder, m_confFolder, m_localParmsFolder, run.providerUser);
    configuration.LoadParameters(true);
    configuration.DistributeParameters(true);
    ApplyLogRetention();
    InitComponentLoggers();
    RegisterDataMappers();
    CheckCacheFolders(run.checks);
    configuration.InitConfigurationCache(Values().Text("ProviderCacheFolder"));
}

void CKWDKeyward::ReportProviderUser(StartRun& run) {
    IKWDVaultSessionSupplier& supplier = *run.supplier;
    m_nProviderType = supplier.RetrieveProviderUserType();
    m_nInstalledProviders = supplier.GetInstalledProvidersCount(true);
    if (!supplier.WasFirstLogonSuccessful() && !supplier.IsUnrecoverableErrorReported())
        KWD_LOG(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE,
                "323I Vault connection timeout was updated. Further attempts to connect to the "
                "Vault will be avoided for [%d] minutes.",
                supplier.ComputeVaultAccessTiming() / 60);
    KWD_LOG(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE,
            "032I Main parameters file [%s] was loaded successfully",
            m_strMainParmsFileName.Cstr());
}

void CKWDKeyward::TakeCryptoSettings(StartRun& /*run*/) {
    if (Values().Number("DisableExceptionHandling") != 0) {
        CQZGExceptionHandler::GetInstance()->DisableHandling();
        signal(SIGSEGV, SIG_DFL);
        signal(SIGABRT, SIG_DFL);
    }
    // FIPS mode that was asked for and is not available ends start-up.
    CQZGCryptoSvcs::GetInstance();
    bool const fips = CQZGCryptoSvcs::IsFIPSMode();
    // A setting of the basic file this host cannot meet: the administrator's
    // to mend, no fault of the daemon's.
    if (m_bFIPSWanted && !fips)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, 7,
                  "375E %s is Yes in the basic configuration file, but no FIPS provider is "
                  "available: install one or set the key to No",
                  PARM_NAME_ENABLE_FIPS.Cstr());
    KWD_FREE(L::LOG_CATEGORY_TRACE, "Initialized Nimbet & Encryption. FIPS mode: %s",
             fips ? "Loaded." : "Not loaded.");
}

void CKWDKeyward::StartRefreshJob(StartRun& /*run*/) {
    int const refreshInterval = static_cast<int>(Values().Number("AutomaticParmsRefreshInterval"));
    if (refreshInterval <= 0) {
        KWD_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS, KWD_MSG_001E,
                GetEngineName().c_str(), "Job refresh interval should be greater or equal to zero",
                2);
        return;
    }
    m_pParametersRefreshJob =
        new CKWDParametersRefreshJob(m_pConfiguration, m_pSessionSupplier, refreshInterval);
    AddLongRunningJob(m_pParametersRefreshJob);
}

void CKWDKeyward::FollowTheHost(StartRun& /*run*/) {
    GetLocalIPAddress();
    GetLocalHostname();
    GetLocalHosts();
    // The history of the host's processes, followed before the first
    // connection: a parent's facts count only for a client forked after its
    // program was in place, which only these events tell.
    std::string eventsReason;
    if (QZProcessEvents::Daemon().Start(eventsReason))
        KWD_FREE(L::LOG_CATEGORY_TRACE, "%s",
                 QZProcessEvents::Daemon().Filtered()
                     ? "Process events are followed (fork, exec, exit and uid changes only)"
                     : "Process events are followed (of every kind: the kernel has no event "
                       "filter)");
    else
        KWD_LOG(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                "354W Process events are not followed (%s): facts of a caller's parent never "
                "count",
                eventsReason.c_str());
    // The kernel's record of each process's last exec, kept from before the
    // first connection: a script counts by the command line its shell's exec
    // was given, not the one the shell's memory shows.
    if (Values().Number("KeepExecRecords") == 0)
        KWD_FREE(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE,
                 "The records of execs are not kept (KeepExecRecords=No): a script is named by "
                 "its shell's own memory");
    else if (std::string const execs = QZExecRecords::Start(); execs.empty())
        KWD_FREE(L::LOG_CATEGORY_TRACE,
                 "The records of execs are kept: a script's shell is held to the command line "
                 "its exec was given");
    else
        KWD_FREE(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE,
                 "The records of execs are not kept (%s): a script is named by its shell's own "
                 "memory",
                 execs.c_str());
    // The reads of a caller that can block on it are made in reader
    // processes, whose wait ends with the request's time.
    if (std::string const reader = QZCallerReader::Start(QZCallerReader::ProgramBesideImage());
        !reader.empty())
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "341E The reader of callers' processes cannot be started (%s)", reader.c_str());
}

void CKWDKeyward::StartTcpServer(StartRun& run) {
    CKWDTcpServer::Settings tcp;
    tcp.m_nPort = static_cast<int>(Values().Number("Port"));
    tcp.m_nBacklog = static_cast<int>(Values().Number("BacklogSize"));
    tcp.m_nTcpTimeout = static_cast<int>(Values().Number("TcpTimeout"));
    // The applications pool (made by StartApplicationsPool) has this many
    // threads.
    run.threads = static_cast<int>(Values().Number("MaxConcurrentRequests"));
    tcp.m_nPoolThreads = static_cast<unsigned>(run.threads);
    m_pTcpServer = new CKWDTcpServer(tcp);
    m_pTcpServer->Init();
    // The kernel's record of which process connected each socket to the
    // daemon's port, kept from before the first connection (the server
    // listens later): the holder search counts at that process first.
    if (std::string const connects = QZConnectHints::Start(static_cast<uint16_t>(tcp.m_nPort));
        connects.empty())
        KWD_FREE(L::LOG_CATEGORY_TRACE,
                 "The connects to the daemon's port are recorded: a caller is sought first at "
                 "the process that connected");
    else
        KWD_FREE(L::LOG_CATEGORY_TRACE,
                 "The connects to the daemon's port are not recorded (%s): a caller the daemon "
                 "has not identified before is sought by a walk",
                 connects.c_str());
    AddLongRunningJob(m_pTcpServer);
}

void CKWDKeyward::LogParameters(StartRun& run) {
    KWD_FREE(L::LOG_CATEGORY_TRACE, "%s", "Initial value of parameters:");
    std::list<MuscleString> lines;
    run.configuration->PrintParameters(lines);
    for (MuscleString const& line : lines)
        CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__, line.Cstr(),
                                     false);
    if (Values().Number("OldLogsRetention") > 0 ||
        Values().Number("OldLogsRetentionOnSizeMB") > 0 ||
        Values().Number("OldAuditLogsRetentionOnSizeMB") > 0) {
        CQZGUnixFSFileName old;
        old.BuildPath(m_logsFolder, MuscleString("old"));
        m_pLogRecyclingJob = new CKWDLogRecyclingJob(old);
        AddLongRunningJob(m_pLogRecyclingJob);
    }
}

void CKWDKeyward::StartApplicationsPool(StartRun& run) {
    m_pApplicationsPool = new CQZGThreadPool(1);
    if (m_pApplicationsPool->GetWRRDiscipline()->AddBasket(APPS_THREAD_POOL_APP_REQUESTS_BASKET,
                                                           1) < 0)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "052E Failed to initialize %s thread pool (Error: %s)", "applications",
                  LastErrorText().c_str());
    m_pApplicationsPool->SetOnExceptionCallback(&CKWDKeyward::OnException);
    if (m_pApplicationsPool->Initialize(static_cast<unsigned>(run.threads), false, 5) < 0)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "052E Failed to initialize %s thread pool (Error: %s)", "applications",
                  LastErrorText().c_str());
    RequireEveryThread(m_pApplicationsPool, static_cast<unsigned>(run.threads), "applications");
    KWD_FREE(L::LOG_CATEGORY_TRACE, "Applications thread pool is initialized (threads num is [%d])",
             run.threads);
}

void CKWDKeyward::StartOperation(StartRun& run) {
    for (IQZController* controller : m_controllers)
        controller->Start();
    run.configuration->RunOperation();
    InitComponentLoggers();
    signal(SIGCHLD, SIG_DFL);
}

void CKWDKeyward::StartListening() {
    if (m_pTcpServer != nullptr)
        m_pTcpServer->Listen();
}

void CKWDKeyward::StartProviderPool() {
    m_pProviderPool = new CQZGThreadPool();
    m_pProviderPool->SetOnExceptionCallback(&CKWDKeyward::OnException);
    unsigned const threads = static_cast<unsigned>(m_longRunningJobs.size());
    if (m_pProviderPool->Initialize(threads, false, 5) < 0)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "052E Failed to initialize %s thread pool (Error: %s)", "provider",
                  LastErrorText().c_str());
    RequireEveryThread(m_pProviderPool, threads, "provider");
    KWD_FREE(L::LOG_CATEGORY_TRACE, "Keyward thread pool is initialized (threads num is [%ld])",
             static_cast<long>(m_longRunningJobs.size()));
    for (CQZGJob* job : m_longRunningJobs) {
        if (job != nullptr && m_pProviderPool->AddJob(job) < 0)
            KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                      "057E Failed to add job (Error: %s)", LastErrorText().c_str());
    }
}

void CKWDKeyward::Run() {
    CQZGSleeper sleeper;
    while (!IsStopFlagSet()) {
        sleeper.Sleep(60000, this, &StopOrReopen);
        if (g_reopenLogs.exchange(false))
            ReopenLogFiles();
    }
    ReportStopSignal();
    // The TCP server's own stop first, so that it stops accepting before
    // the pools are told to stop (its line 075I precedes 033I).
    if (m_pTcpServer != nullptr)
        m_pTcpServer->Stop();
    if (m_pParametersRefreshJob != nullptr)
        m_pParametersRefreshJob->Stop();
    struct Pool {
        CQZGThreadPool* pool;
        char const* name;
    };
    Pool const pools[] = {{m_pApplicationsPool, "applications"}, {m_pProviderPool, "provider"}};
    for (Pool const& p : pools) {
        if (p.pool != nullptr && p.pool->Stop(true) < 0)
            KWD_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                    "058E Failed to stop %s thread pool (Error: %s)", p.name,
                    LastErrorText().c_str());
    }
    for (Pool const& p : pools) {
        unsigned long const ms =
            m_pConfiguration != nullptr ? ShutdownWaitMs(Values().Number("ShutdownTimeoutSec")) : 0;
        if (p.pool != nullptr && p.pool->WaitForJobs(ms) < 0)
            KWD_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                    "059E Failed to wait for jobs to exit in %s thread pool", p.name);
    }
    // The readers last: the requests taken before the stop are judged and
    // answered with their help within the wait above, not refused (a
    // restart would otherwise refuse every request under way).
    QZCallerReader::Stop();
}

template <class F>
void CKWDKeyward::TerminationStep(char const* what, F&& step) noexcept {
    try {
        step();
    } catch (CQZGException const& e) {
        KWD_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                "099E Failed to delete %s session (Error: %s)", what, e.GetMessage().c_str());
    } catch (std::exception const& e) {
        KWD_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                "099E Failed to delete %s session (Error: %s)", what, e.what());
    } catch (...) {
        KWD_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                "099E Failed to delete %s session (Error: %s)", what, "unknown exception");
    }
}

void CKWDKeyward::Terminate(bool failed) noexcept {
    ReportStopSignal();
    KWD_LOG(L::LOG_CATEGORY_TRACE, "033I Starting termination process");
    SetStopFlag();
    if (m_pTcpServer != nullptr)
        m_pTcpServer->Stop();
    if (m_pProviderPool != nullptr)
        m_pProviderPool->WaitForThreadsToEnd();
    KWD_LOG(L::LOG_CATEGORY_TRACE, "041I After terminating KeywardThreadPool");
    if (m_pApplicationsPool != nullptr)
        m_pApplicationsPool->WaitForThreadsToEnd();
    KWD_LOG(L::LOG_CATEGORY_TRACE, "013I After terminating AppsThreadPool");
    QZProcessEvents::Daemon().Stop();
    QZCallerReader::Stop();
    for (IQZController* controller : m_controllers)
        TerminationStep("controller", [controller] { controller->RequestsEnded(); });
    // 8. A failing log-off is logged (099E) and termination goes on.
    if (m_pSessionSupplier != nullptr)
        TerminationStep(GetEngineName().c_str(), [this] { m_pSessionSupplier->DeleteSession(); });
    if (!failed)
        KWD_LOG(L::LOG_CATEGORY_CONSOLE, "036I %s has been normally terminated",
                GetEngineName().c_str());
    KWD_LOG(L::LOG_CATEGORY_TRACE, "034I Ending termination process");
    CloseLogFiles();
    if (m_pSessionSupplier != nullptr)
        TerminationStep("infrastructure",
                        [this] { m_pSessionSupplier->TerminateInfrastructure(); });
    for (IQZController* controller : m_controllers)
        TerminationStep("controller", [controller] { controller->Stop(); });
    delete m_pBasicFileDescriptor;
    m_pBasicFileDescriptor = nullptr;
    // A server whose loop never ran still holds its socket: closed with it.
    delete m_pTcpServer;
    m_pTcpServer = nullptr;
    delete m_pLogRecyclingJob;
    m_pLogRecyclingJob = nullptr;
    delete m_pParametersRefreshJob;
    m_pParametersRefreshJob = nullptr;
    delete m_pProviderPool;
    m_pProviderPool = nullptr;
    delete m_pApplicationsPool;
    m_pApplicationsPool = nullptr;
    delete m_pXmlLib;
    m_pXmlLib = nullptr;
    delete m_pConsoleLog;
    m_pConsoleLog = nullptr;
    delete m_pTraceLog;
    m_pTraceLog = nullptr;
    delete m_pAuditLog;
    m_pAuditLog = nullptr;
    m_pcsSingletonCriticalSection->Lock();
    m_pKeyward = nullptr;
    m_pcsSingletonCriticalSection->Release();
    delete this;
}
