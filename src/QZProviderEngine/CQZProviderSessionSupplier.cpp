// The session supplier's singleton, settings, connection state, logon pacing,
// the installed-provider count's fallbacks and the connection reports. The
// Vault calls are in CQZProviderSessionSupplierVault.cpp.

#include "QZProviderEngine/CQZProviderSessionSupplier.h"

#include <cstdlib>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "QZProviderEngine/CKWDConfigurationManager.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/KWDDaemonFigures.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZProviderEngine/QZProviderSupplierCommon.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

using namespace qzsupplier;

char const CQZProviderSessionSupplier::KEYWARD_CLIENT_APP_NAME[] = "Keywd";
char const CQZProviderSessionSupplier::ZEL_CLIENT_APP_NAME[] = "ZELApp";
CQZProviderSessionSupplier* CQZProviderSessionSupplier::m_pInstance = nullptr;
CQZGCriticalSection* CQZProviderSessionSupplier::m_pcsSingletonCriticalSection =
    new CQZGCriticalSection();

namespace {

std::int64_t SystemClock() {
    CQZGTimeStamp now;
    now.Now();
    return now.uSeconds();
}

int SystemDraw() {
    return std::rand();
}

}  // namespace

CQZProviderSessionSupplier* CQZProviderSessionSupplier::GetInstance() {
    if (m_pInstance == nullptr) {
        CQZGCriticalSection& lock = *m_pcsSingletonCriticalSection;
        lock.Lock();
        try {
            if (m_pInstance == nullptr)
                m_pInstance = new CQZProviderSessionSupplier();
        } catch (...) {
            lock.Release();
            throw;
        }
        lock.Release();
    }
    return m_pInstance;
}

void CQZProviderSessionSupplier::SetInstance(CQZProviderSessionSupplier* supplier) {
    m_pInstance = supplier;
}

CQZProviderSessionSupplier::CQZProviderSessionSupplier()
    : m_clientAppName(KEYWARD_CLIENT_APP_NAME) {}

CQZProviderSessionSupplier::~CQZProviderSessionSupplier() = default;

void CQZProviderSessionSupplier::Configure(SSettings const& settings) {
    m_settings = settings;
    m_bConfigured = true;
}

CQZProviderSessionSupplier::SSettings const& CQZProviderSessionSupplier::Settings() {
    if (!m_bConfigured) {
        CKWDKeyward const* keyward = CKWDKeyward::GetInstance();
        m_settings.credFile = keyward->GetCredFile();
        m_settings.logsFolder = keyward->GetLogsFolder();
        m_settings.tempFolder = keyward->GetTempFolder();
        m_settings.binFolder = keyward->GetEngineId().GetBinFolder();
        m_settings.fips = keyward->IsFIPSWanted();
        m_bConfigured = true;
    }
    return m_settings;
}

std::int64_t CQZProviderSessionSupplier::NowUs() const {
    return (m_clock != nullptr ? m_clock : &SystemClock)();
}

CQZGTimeStamp CQZProviderSessionSupplier::GetLastComErrorTime() const {
    CQZGTimeStamp time;
    time.uSeconds2TimeStamp(m_state.GetLastComErrorUs());
    return time;
}

void CQZProviderSessionSupplier::SetLastComErrorTime(CQZGTimeStamp const& time) {
    m_state.SetLastComErrorUs(time.uSeconds());
}

int CQZProviderSessionSupplier::ComputeVaultAccessTiming() {
    SQZVaultAccessTimingInput input;
    input.installedProviders = GetInstalledProvidersCount(false);
    QZEngineConfSupplier const* conf = QZEngineConfSupplier::GetInstance();
    input.maxLogonsPerMinute =
        static_cast<int>(conf->Number("MaxProviderLogonsToTheVaultPerMinute"));
    input.maxRetryMinutes =
        static_cast<int>(conf->Number("MaxRetryIntervalAfterComErrorToTheVault"));
    input.cacheRefreshSecs = static_cast<int>(conf->Number("CacheRefreshInterval"));
    input.zelMode = (m_nProviderType & CKWDKeyward::PROVIDER_TYPE_ZEL) != 0;
    int const seconds = QZComputeRetryIntervalSecs(input, m_draw != nullptr ? m_draw : &SystemDraw);
    m_state.SetRetryIntervalSecs(seconds);
    return seconds;
}

int CQZProviderSessionSupplier::GetInstalledProvidersCount(bool fromVault) {
    if (fromVault && CountProvidersOnVault())
        return m_nInstalledProviders;
    int const defaultCount =
        static_cast<int>(QZEngineKey("MaxProviderLogonsToTheVaultPerMinute").Default());
    if (m_nInstalledProviders != -1 && m_nInstalledProviders != defaultCount)
        return m_nInstalledProviders;
    CKWDConfigurationManager* conf = CKWDConfigurationManager::GetInstance();
    if (!conf->IsConfigurationCacheInitialized()) {
        m_nInstalledProviders = defaultCount;
        SUPPLIER_LOG(L::LOG_CATEGORY_TRACE,
                     "298I The configuration cache has not yet been initialized. Setting "
                     "NumberOfInstalledProviders to default [%d]",
                     defaultCount);
        return m_nInstalledProviders;
    }
    SUPPLIER_LOG(L::LOG_CATEGORY_TRACE, kMsg194I, kInstalledProvidersText);
    try {
        MuscleString const value = conf->GetGlobalVariable(
            MuscleString(CKWDKeyward::GLOBAL_VARIABLE_INSTALLED_PROVIDERS_ON_VAULT.Cstr()));
        m_nInstalledProviders = static_cast<int>(std::strtol(value.Cstr(), nullptr, 10));
        SUPPLIER_LOG(L::LOG_CATEGORY_TRACE, kMsg288I, m_nInstalledProviders, "configuration cache");
    } catch (CQZGException const& e) {
        // The missing variable is known by its exception's name: the
        // configuration raises it as its own class only where the daemon has
        // installed its exception classes.
        if (!QZIsEngineException(e, QZEngineException::kFailedRetrieveGlobalVariable))
            throw;
        SUPPLIER_LOG(L::LOG_CATEGORY_TRACE, kMsg192E, kInstalledProvidersText,
                     e.GetMessage().c_str());
        m_nInstalledProviders = 1;
    }
    return m_nInstalledProviders;
}

void CQZProviderSessionSupplier::OnVaultStatusChange(bool connectionLost) {
    if (!connectionLost) {
        MarkRestored();
        return;
    }
    m_state.SetConnected(false);
    m_state.SetLastComErrorUs(NowUs());
    KWDDaemonFigures::Daemon().NoteVaultLost(KWDDaemonFigures::NowUs());
    int const seconds = ComputeVaultAccessTiming();
    CKWDKeywardLogger::Write(L::LOG_CATEGORY_ERRORS | L::LOG_CATEGORY_CONSOLE, kKWDStaticSource,
                             kUnit, __LINE__,
                             "289E Connection to the Vault has failed. Further attempts to connect "
                             "to the Vault will be avoided for [%d] minutes.",
                             seconds / 60);
}

void CQZProviderSessionSupplier::MarkRestored() {
    if (m_state.SetConnected(true))
        return;
    KWDDaemonFigures::Daemon().NoteVaultBack();
    CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_CONSOLE, kKWDStaticSource,
                             kUnit, __LINE__, "%s",
                             "097I Connection to the Vault has been restored");
}
