#pragma once
// Puts back, when it goes, the process-wide configuration values a test
// changes: the basic file's values kept by the parameters manager and the
// engine values that the engine's view of the configuration writes. The
// tests of one program share these instances; values a test leaves behind
// would be what the next test starts from.

#include "QZProviderEngine/CKWDParametersManager.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"

class ConfigurationStateGuard {
public:
    ConfigurationStateGuard()
        : m_parameters(*CKWDParametersManager::GetInstance()),
          m_port(Supplier().GetPort()),
          m_vaultAccessInterval(Supplier().GetVaultAccessInterval()),
          m_shutdownTimeout(Supplier().GetShutdownTimeoutSec()),
          m_hostNames(Supplier().GetProviderHostNames()),
          m_keywardDebugLevels(Supplier().GetKeywardDebugLevels()),
          m_refreshInterval(Supplier().GetAutomaticParmsRefreshInterval()) {}
    ~ConfigurationStateGuard() {
        *CKWDParametersManager::GetInstance() = m_parameters;
        Supplier().SetPort(m_port);
        Supplier().SetVaultAccessInterval(m_vaultAccessInterval);
        Supplier().SetShutdownTimeoutSec(m_shutdownTimeout);
        Supplier().SetProviderHostNames(m_hostNames);
        Supplier().SetKeywardDebugLevels(m_keywardDebugLevels);
        Supplier().SetAutomaticParmsRefreshInterval(m_refreshInterval);
    }
    ConfigurationStateGuard(ConfigurationStateGuard const&) = delete;
    ConfigurationStateGuard& operator=(ConfigurationStateGuard const&) = delete;

private:
    static QZEngineConfSupplier& Supplier() { return *QZEngineConfSupplier::GetInstance(); }

    CKWDParametersManager const m_parameters;
    int const m_port;
    int const m_vaultAccessInterval;
    int64_t const m_shutdownTimeout;
    QZEngineConfSupplier::HostNameSet const m_hostNames;
    StringList const m_keywardDebugLevels;
    int const m_refreshInterval;
};
