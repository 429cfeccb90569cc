#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "MultiPlatClient/CMLTLogger.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolLogger.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetServer/CQZSServerCallbacks.h"
#include "Nimbet/NimbetServer/CQZSServerJobs.h"
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultTransactionsMgr.h"
#include "VQOSLib/xobjectsunix.h"
#include "VQOSLib/xsignalsunix.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSVaultAgentMgr";
CQZSVaultAgentMgr* g_pSingleton = nullptr;

// Guards the singleton, the count and the whole of Init and Term; made at
// static initialisation and never destroyed.
CQZGCriticalSection& SingletonSection() {
    static CQZGCriticalSection* section = new CQZGCriticalSection();
    return *section;
}

class SectionHold {
public:
    SectionHold() { SingletonSection().Lock(); }
    ~SectionHold() { SingletonSection().Release(); }
    SectionHold(SectionHold const&) = delete;
    SectionHold& operator=(SectionHold const&) = delete;
};

void Log(int line, unsigned long categories, char const* text) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareSource("Nimb", "CQZSVaultAgentMgr", kSourceFile, line);
    logs->Write(categories, "%s", text);
}

// The catalogue text of an informational code.
void LogCatalogue(int line, unsigned long categories, char const* code) {
    char* text = nullptr;
    char const* product = nullptr;
    CQZGMessages::GetInstance()->GetQZError(MuscleString(code), text, product);
    Log(line, categories, text != nullptr ? text : code);
}

[[noreturn]] void Raise(char const* reason, int line) {
    throw CQZGExceptionAssertion(MuscleString(reason), 0, 0, MuscleString("CQZSVaultAgentMgr"),
                                 MuscleString("Nimbet"), CQZGUnixFSFileName(kSourceFile), line);
}

XVQOSLibSignalHandler g_pfnAppSignalHandler = nullptr;

// The Vault manager's suffix lists, for the transport's callback.
int AlternateSuffixes(UIContext* context, Comm_server_block* block,
                      std::vector<FileTypeSuffixItem>& suffixes) {
    if (!CQZSVaultAgentMgr::IsInitialized())
        return -1;
    return static_cast<int>(CQZSVaultAgentMgr::GetInstance()->GetVaultMgr()->GetAlternateSuffixes(
        context, block, suffixes));
}

std::map<unsigned int, unsigned int> ComponentMap(unsigned int second, bool withSecond) {
    std::map<unsigned int, unsigned int> map = {{1, 1}, {2, 1}, {4, 3}, {8, 8}};
    if (withSecond) {
        map[second] = 1;
        map[second << 1] = 1;
        map[second << 2] = 3;
        map[second << 3] = 8;
    }
    return map;
}

}  // namespace

CQZSVaultAgentMgr::CQZSVaultAgentMgr(SQZGServerInfraGlobal const& settings,
                                     QZSVaultStatusChangeCallback callback)
    : m_Settings(settings), m_StatusCallback(callback) {}

CQZSVaultAgentMgr::~CQZSVaultAgentMgr() = default;

// ---- Start ------------------------------------------------------------------------------

long CQZSVaultAgentMgr::Init(SQZGServerInfraGlobal const& settings, QZSAppSignalHandler handler,
                             QZSVaultStatusChangeCallback const* statusCallback) {
    SectionHold hold;
    if (g_pSingleton != nullptr) {
        int const count = ++g_pSingleton->m_RefCount;
        Log(__LINE__, 2, "Artificial Init");
        CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZSVaultAgentMgr", kSourceFile,
                                                  __LINE__);
        CQZGLogsMgr::GetInstance()->Write(2, "Artificial Init, refcount is %d inited %d", count,
                                          g_pSingleton->m_bInitialized);
        return count;
    }
    g_pSingleton =
        new CQZSVaultAgentMgr(settings, statusCallback != nullptr ? *statusCallback : nullptr);
    CQZSVaultAgentMgr& self = *g_pSingleton;
    // A start that fails undoes what it did: the next Init starts afresh.
    auto abandon = [&self] {
        self.TearDown();
        self.TermLogs();
        delete g_pSingleton;
        g_pSingleton = nullptr;
    };
    try {
        if (self.InitLogs() != 0)
            Raise("Init Logs has failed", __LINE__);
        Log(__LINE__, 8, "NIMBET Server is starting...");
        if (long const os = self.InitOSLayer(handler); os != 0) {
            abandon();
            return os;
        }
        self.InitComponentLoggers();
        if (long const i18n = self.InitI18N(); i18n != 0) {
            abandon();
            return i18n;
        }
        if (long const crypto = self.InitCrypto(); crypto != 0) {
            abandon();
            return crypto;
        }
        self.CreateObjects();
        if (!self.m_Settings.bNoBackgroundJobs) {
            self.StartThreadPool();
            self.SubmitJobs();
        }
    } catch (...) {
        abandon();
        throw;
    }
    self.m_bInitialized = 1;
    LogCatalogue(__LINE__, 2, "QZSAG001I");
    return self.m_RefCount;
}

long CQZSVaultAgentMgr::InitLogs() {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->SetApplicationLogsParms(55, 6, m_Settings.LogRetentionParms, m_Settings.LogsFolder,
                                  m_Settings.LogColumnsDelimiter, false, 300);
    std::string folder = m_Settings.LogsFolder.Cstr();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // Old logs go under the logs folder, whatever the working folder is.
    CQZGUnixFSFileName const oldFolder((folder + "old").c_str());
    struct Spec {
        CQZGUnixFSFileName const& name;
        bool wanted;
        unsigned long mask;
        EQZGNimbetLogFile kind;
        std::unique_ptr<CQZGLogger> CQZSVaultAgentMgr::*member;
    };
    Spec const specs[] = {
        {m_Settings.DebugLogFileName, m_Settings.lWriteDebugLog != 0, ~0UL, eNimbetLogServer2,
         &CQZSVaultAgentMgr::m_pDebugLog},
        {m_Settings.ErrorLogFileName, true, 65, eNimbetLogServer1, &CQZSVaultAgentMgr::m_pErrorLog},
        {m_Settings.ActivityLogFileName, true, 54, eNimbetLogServer3,
         &CQZSVaultAgentMgr::m_pActivityLog},
    };
    for (Spec const& spec : specs) {
        if (!spec.wanted || std::strlen(spec.name.Cstr()) == 0)
            continue;
        auto log = std::make_unique<CQZGLogger>(m_Settings.LogRetentionParms, nullptr,
                                                m_Settings.LogsFolder, spec.name, oldFolder, 31,
                                                m_Settings.LogColumnsDelimiter, 0);
        if (int const registered = logs->RegisterLog(log.get(), spec.mask, spec.kind);
            registered != 0) {
            logs->UnRegisterLog(log.get());
            return registered;
        }
        this->*spec.member = std::move(log);
    }
    Log(__LINE__, 2, "Logs initialized");
    return 0;
}

long CQZSVaultAgentMgr::InitOSLayer(QZSAppSignalHandler handler) {
    g_pfnAppSignalHandler = handler;
    // The OS layer's named objects live in a folder of this user alone.
    std::string base = m_Settings.OSObjectsFolder.Cstr();
    if (base.empty())
        base = "/var/tmp/";
    if (base.back() != '/')
        base += '/';
    std::string const folder = base + "nimbet-" + std::to_string(::geteuid()) + "/";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return g_ThreadError.GetRef().SetError("QZSGN999E", "temporary folder cannot be made");
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return g_ThreadError.GetRef().SetError("QZSGN999E",
                                               "temporary folder is not a private folder");
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return g_ThreadError.GetRef().SetError("QZSGN999E",
                                               "temporary folder cannot be made private");
    m_TempFolder = MuscleString(folder.c_str());
    XVQOSLibProperties properties{};
    std::strncpy(properties.rootPath, folder.c_str(), UX_MAX_PATH);
    properties.skipSignals = m_Settings.pSignalSetToSkip;
    if (handler != nullptr || m_Settings.pSignalSetToSkip != nullptr) {
        XInitVQOSLib(0, handler, &properties);
        if (handler != nullptr)
            XSetSignalsHandling(1, handler);
    } else {
        XInitVQOSLib(XINIT_NO_SIGNAL_HANDLING, nullptr, &properties);
    }
    return 0;
}

void CQZSVaultAgentMgr::InitComponentLoggers() {
    try {
        auto generic = ComponentMap(CQZGenGplLogger::LC_I18N_ABNORMAL, true);
        CQZGenGplLogger::Instance()->InitLogger(&CQZGLogsMgr::NimbetDefaultLogWrite, generic, "",
                                                "");
        auto protocol = ComponentMap(QZVaultProtocolLogger::LC_INPARMS_ABNORMAL, true);
        QZVaultProtocolLogger::Instance()->InitLogger(&CQZGLogsMgr::NimbetDefaultLogWrite, protocol,
                                                      "", "");
        auto transport = ComponentMap(0, false);
        CMLTLogger::Instance()->InitLogger(&CQZGLogsMgr::NimbetDefaultLogWrite, transport, "", "");
        LogCatalogue(__LINE__, 8, "GXFMT008I");
    } catch (CQZGExceptionAssertion const& e) {
        CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZSVaultAgentMgr", kSourceFile,
                                                  __LINE__);
        CQZGLogsMgr::GetInstance()->Write(
            1, "Error during component loggers initialization. Reason: %s\n", e.GetReason().Cstr());
        throw;
    }
}

long CQZSVaultAgentMgr::InitI18N() {
    try {
        SQZGI18NGlobal global;
        global.m_strI18NDataDirectory = m_Settings.I18NDataFolder.Cstr();
        global.m_strCodepageName = m_Settings.CodepageName.Cstr();
        CQZGI18NString::Init(global);
    } catch (CQZGException const& e) {
        Log(__LINE__, 1, "Error during CQZGI18NString initialization.");
        return e.GetCode() != 0 ? e.GetCode() : g_ThreadError.GetRef().SetError("QZS8N012E");
    }
    return 0;
}

long CQZSVaultAgentMgr::InitCrypto() {
    m_pPreviousTransportRandom = GetTransportCryptoProvider();
    try {
        CQZGCryptoSvcs::SetFIPSMode(m_Settings.bFIPSMode);
        if (CQZGCryptoSvcs::GetInstance() == nullptr)
            return g_ThreadError.GetRef().SetError("GXFMT011E");
        m_bCryptoStarted = true;
        // The mode in force is what the library reports, never the request.
        bool const fips = CQZGCryptoSvcs::IsFIPSMode();
        if (m_Settings.bFIPSMode && !fips)
            return g_ThreadError.GetRef().SetError("GXFMT011E");
        CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZSVaultAgentMgr", kSourceFile,
                                                  __LINE__);
        CQZGLogsMgr::GetInstance()->Write(2, "Initialized cryptographic library (%d)",
                                          fips ? 1 : 0);
        SetTransportCryptoProvider(CQZGCryptoSvcs::GetRandGen());
    } catch (CQZGExceptionAssertion const& e) {
        Log(__LINE__, 1, e.GetReason().Cstr());
        return g_ThreadError.GetRef().SetError("GXFMT011E");
    } catch (CQZGException const& e) {
        Log(__LINE__, 1, e.GetMessage().c_str());
        return g_ThreadError.GetRef().SetError("GXFMT011E");
    }
    if (CQZSSessionTransactionsMgr::Initialize() != 0)
        Raise("Init Sessions transactions has failed", __LINE__);
    m_bTransactionsStarted = true;
    SetAlternateSuffixesProvider(&AlternateSuffixes);
    return 0;
}

void CQZSVaultAgentMgr::CreateObjects() {
    m_pVaultMgr = std::make_unique<CQZSVaultMgr>();
    m_pSessionMgr = std::make_unique<CQZSSessionMgr>();
    m_pTransactionsMgr = std::make_unique<CQZSVaultTransactionsMgr>();
    if (m_Settings.bNoBackgroundJobs)
        return;
    m_pThreadPool = std::make_unique<CQZGThreadPool>();
    std::uint64_t const keepAlive =
        CQZSKeepAliveJob::GetIntervalOrDefault(m_Settings.uiImAliveInterval);
    std::uint64_t const collector =
        CQZSSessionGarbageCollectorJob::GetIntervalOrDefault(m_Settings.uiGarbageCollectorInterval);
    std::uint64_t const passwords = CQZSPeriodicPasswordChangeJob::GetIntervalOrDefault(
        m_Settings.uiPeriodicPasswordChangeInterval);
    m_pKeepAliveJob = std::make_unique<CQZSKeepAliveJob>(keepAlive);
    m_pGarbageCollectorJob = std::make_unique<CQZSSessionGarbageCollectorJob>(collector);
    m_pPasswordChangeJob = std::make_unique<CQZSPeriodicPasswordChangeJob>(passwords);
    m_pSwitchVaultJob =
        std::make_unique<CQZSDistributedVaultsSwitchVaultJob>(m_Settings.uiSwitchVaultJobInterval);
}

void CQZSVaultAgentMgr::StartThreadPool() {
    m_pThreadPool->Initialize(4, false, 5);
}

void CQZSVaultAgentMgr::SubmitJobs() {
    m_pThreadPool->AddJob(m_pKeepAliveJob.get());
    if (m_Settings.bEnableSessionGarbageCollectorJob)
        m_pThreadPool->AddJob(m_pGarbageCollectorJob.get());
    if (m_Settings.bEnablePeriodicPasswordChangeJob)
        m_pThreadPool->AddJob(m_pPasswordChangeJob.get());
    if (m_Settings.bEnableSwitchVaultJob)
        m_pThreadPool->AddJob(m_pSwitchVaultJob.get());
}

// ---- End ---------------------------------------------------------------------------------

long CQZSVaultAgentMgr::Term() {
    SectionHold hold;
    if (m_bInitialized == 0) {
        CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZSVaultAgentMgr", kSourceFile,
                                                  __LINE__);
        return g_ThreadError.GetRef().SetError("QZSSR001E");
    }
    if (m_RefCount > 1)
        return m_RefCount--;
    LogCatalogue(__LINE__, 2, "QZSAG002I");
    TearDown();
    LogCatalogue(__LINE__, 2, "QZSAG003I");
    CQZGenGplLogger::Instance()->ResetLogger();
    QZVaultProtocolLogger::Instance()->ResetLogger();
    TermLogs();
    delete g_pSingleton;
    g_pSingleton = nullptr;
    return 0;
}

void CQZSVaultAgentMgr::StopThreadPool() {
    if (m_pThreadPool == nullptr)
        return;
    m_pThreadPool->Stop(true);
    m_pThreadPool->WaitForJobs(~0UL);
    m_pThreadPool->WaitForThreadsToEnd();
}

void CQZSVaultAgentMgr::DeleteObjects() {
    m_pGarbageCollectorJob.reset();
    m_pPasswordChangeJob.reset();
    m_pKeepAliveJob.reset();
    m_pThreadPool.reset();
    m_pTransactionsMgr.reset();
    m_pSessionMgr.reset();
    m_pVaultMgr.reset();
    m_pSwitchVaultJob.reset();
}

void CQZSVaultAgentMgr::TermCrypto() {
    Log(__LINE__, 8, "Terminating MultiplatClient Components...");
    if (m_bTransactionsStarted) {
        SetAlternateSuffixesProvider(nullptr);
        CQZSSessionTransactionsMgr::Terminate();
        m_bTransactionsStarted = false;
    }
    if (m_bCryptoStarted) {
        // The services' random source goes with them; the transport gets back
        // the one it had before the start.
        SetTransportCryptoProvider(m_pPreviousTransportRandom);
        m_pPreviousTransportRandom = nullptr;
        // Ends the services object without ending the library for good, so
        // that a later start in this process works.
        CQZGCryptoSvcs::ReleaseInstance();
        m_bCryptoStarted = false;
    }
    Log(__LINE__, 8, "MultiplatClient components terminated successfully.");
}

void CQZSVaultAgentMgr::TearDown() {
    if (!m_Settings.bNoBackgroundJobs)
        StopThreadPool();
    m_bInitialized = 0;
    DeleteObjects();
    TermCrypto();
    XCleanupVQOSLib();
}

void CQZSVaultAgentMgr::TermLogs() {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    Log(__LINE__, 8, "before unregister activity log.");
    if (m_pActivityLog != nullptr)
        logs->UnRegisterLog(m_pActivityLog.get());
    Log(__LINE__, 8, "after unregister activity log.");
    if (m_pErrorLog != nullptr)
        logs->UnRegisterLog(m_pErrorLog.get());
    Log(__LINE__, 8, "after unregister error log.");
    if (m_pDebugLog != nullptr)
        logs->UnRegisterLog(m_pDebugLog.get());
    m_pActivityLog.reset();
    m_pErrorLog.reset();
    m_pDebugLog.reset();
}

// ---- Access -------------------------------------------------------------------------------

CQZSVaultAgentMgr* CQZSVaultAgentMgr::GetInstance() {
    if (g_pSingleton == nullptr)
        throw CQZGExceptionAssertion(MuscleString("Infra not initialized"), 0, 0,
                                     MuscleString("static CQZSVaultAgentMgr"), MuscleString("Nimb"),
                                     CQZGUnixFSFileName(kSourceFile), __LINE__);
    return g_pSingleton;
}

bool CQZSVaultAgentMgr::IsInitialized() {
    return g_pSingleton != nullptr && g_pSingleton->m_bInitialized == 1;
}

SQZGServerInfraGlobal const& CQZSVaultAgentMgr::GetInfraGlobal() const {
    if (m_bInitialized == 0)
        throw CQZGExceptionAssertion(MuscleString("Infrastructure not initialized"), 0, 0,
                                     MuscleString("CQZSVaultAgentMgr"), MuscleString("Nimb"),
                                     CQZGUnixFSFileName(kSourceFile), __LINE__);
    return m_Settings;
}
