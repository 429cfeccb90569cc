#pragma once
// The daemon's configuration layer as the engine object runs it: the values
// of the basic file kept by CKWDParametersManager, the parameter files of
// QZEngineConfigurationManager and the configuration cache and operation of
// CKWDConfigurationManager. It also stands for the daemon object towards
// the configuration (QZEngineDaemonServices): engine name, ZEL mode, the
// parameters refresh job's interval, log retention, debug levels, the
// daemon's logger and exception family, and the cache file's set-up.
//
// The program makes one, hands it to CKWDKeyward::SetConfiguration and
// installs it as the configuration's daemon services, before start-up; it
// must outlive the daemon. The Vault sessions of the parameter files come
// from `sessions` (not owned), named when the sources are set. The start-up
// operations run on the main thread. Failures pass on as the layers below
// raise them.

#include "QZProviderEngine/IKWDEngineConfiguration.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"

class IQZConfSessionSupplier;

class CKWDEngineConfiguration : public IKWDEngineConfiguration, public QZEngineDaemonServices {
public:
    explicit CKWDEngineConfiguration(IQZConfSessionSupplier* sessions) : m_pSessions(sessions) {}
    ~CKWDEngineConfiguration() override;

    // --- IKWDEngineConfiguration ---
    void SetBasicFileValues(SKWDBasicFileValues const& values) override;
    void BuildDescriptors() override;
    void SetSources(Stringic const& mainParmsSafe, Stringic const& mainParmsVaultFolder,
                    Stringic const& mainParmsFileName, CQZGUnixFSFileName const& tempFolder,
                    CQZGUnixFSFileName const& confFolder,
                    CQZGUnixFSFileName const& localParmsFolder,
                    Stringic const& providerUser) override;
    void LoadParameters(bool startUp) override;
    void DistributeParameters(bool startUp) override;
    void InitConfigurationCache(CQZGUnixFSFileName const& folder) override;
    void PrintParameters(std::list<MuscleString>& lines) override;
    void RunOperation() override;

    // --- QZEngineDaemonServices ---
    std::string GetEngineName() const override;
    bool IsZELMode() const override;
    bool HasParametersRefreshJob() const override;
    void SetParametersRefreshInterval(int seconds) override;
    bool HasLogRecyclingJob() const override;
    void ApplyLogRetention() override;
    void ApplyDebugLevels() override;
    void LogMessage(CQZGLogMessageInfo& line) override;
    [[noreturn]] void RaiseException(std::string const& exceptionName,
                                     std::string const& sourceClass, std::string const& message,
                                     int code, int codeEx, std::string const& file,
                                     int line) override;
    void InitCacheFromPersistentFile(CQZCache* cache, bool verify, std::string const& path,
                                     char const* missingMessage) override;

private:
    IQZConfSessionSupplier* m_pSessions;
};
