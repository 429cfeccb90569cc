#pragma once
// Stand-ins for the layers the engine reads through interfaces: a
// configuration whose parameters are plain fields (the defaults of the
// engine parameters, port chosen by the test) and a Vault session supplier
// that answers from fields and records what it was asked.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "QZProviderEngine/IKWDEngineConfiguration.h"
#include "QZProviderEngine/IKWDVaultSessionSupplier.h"

class EngineConfigurationDouble : public IKWDEngineConfiguration {
public:
    int GetPort() override { return port; }
    int GetBacklogSize() override { return backlog; }
    int GetTcpTimeout() override { return tcpTimeout; }
    int GetMaxConcurrentRequests() override { return maxConcurrentRequests; }
    int GetOldLogsRetention() override { return oldLogsRetention; }
    int GetOldAuditLogsRetention() override { return oldAuditLogsRetention; }
    int GetOldLogsRetentionOnSizeMB() override { return oldLogsRetentionOnSizeMB; }
    int GetOldAuditLogsRetentionOnSizeMB() override { return oldAuditLogsRetentionOnSizeMB; }
    uint64_t GetShutdownTimeoutSec() override { return shutdownTimeoutSec; }
    bool GetDisableExceptionHandling() override { return false; }
    int GetAutomaticParmsRefreshInterval() override { return refreshInterval; }
    void SetAutomaticParmsRefreshInterval(int seconds) override { refreshInterval = seconds; }
    CQZGUnixFSFileName GetProviderCacheFolder() override { return cacheFolder; }
    std::list<Stringic> GetProviderHostNames() override { return hostNames; }
    SQZGLogRetentionParms GetLogRetention() override { return SQZGLogRetentionParms(); }
    int GetVaultAccessInterval() override { return vaultAccessInterval; }
    std::list<MuscleString> GetKeywardDebugLevels() override { return keywardLevels; }
    std::list<MuscleString> GetCacheDebugLevels() override { return {}; }
    std::list<MuscleString> GetProtocolDebugLevels() override { return {}; }
    void SetKeywardDebugLevels(std::list<MuscleString> const& levels) override {
        keywardLevels = levels;
    }
    void SetBasicFileValues(SKWDBasicFileValues const& values) override { basic = values; }
    void BuildDescriptors() override {}
    void SetSources(Stringic const&, Stringic const&, Stringic const&, CQZGUnixFSFileName const&,
                    CQZGUnixFSFileName const&, CQZGUnixFSFileName const&,
                    Stringic const&) override {}
    void LoadParameters(bool) override {
        ++loads;
        if (loadThrows)
            throw CQZGException("CKWDConfFileLoadException", "double",
                                "159E Failed to load the main parameters file", -1, -1, "double",
                                1);
    }
    void DistributeParameters(bool) override { ++distributions; }
    void InitConfigurationCache(CQZGUnixFSFileName const&) override {}
    void PrintParameters(std::list<MuscleString>& lines) override {
        lines.push_back(MuscleString(("Port=" + std::to_string(port)).c_str()));
    }
    void RunOperation() override { ++operations; }

    int port = 0;
    int backlog = 100;
    int tcpTimeout = 30;
    int maxConcurrentRequests = 4;
    std::atomic<int> oldLogsRetention{30};
    std::atomic<int> oldAuditLogsRetention{90};
    std::atomic<int> oldLogsRetentionOnSizeMB{1024};
    std::atomic<int> oldAuditLogsRetentionOnSizeMB{1024};
    uint64_t shutdownTimeoutSec = 10;
    int refreshInterval = 3600;
    std::atomic<int> vaultAccessInterval{-1};
    CQZGUnixFSFileName cacheFolder;
    std::list<Stringic> hostNames;
    std::list<MuscleString> keywardLevels;
    SKWDBasicFileValues basic;
    std::atomic<int> loads{0};
    std::atomic<int> distributions{0};
    std::atomic<int> operations{0};
    std::atomic<bool> loadThrows{false};
};

class VaultSupplierDouble : public IKWDVaultSessionSupplier {
public:
    void StartInfrastructure() override {}
    void TerminateInfrastructure() override {}
    MuscleString GetProductTag() override { return MuscleString("tag"); }
    Stringic GetUserIdFromCredFile(CQZGUnixFSFileName const&) override { return user; }
    void LoadVault(CQZGUnixFSFileName const&, Stringic const&) override {}
    void OpenMainSession() override {}
    int RetrieveProviderUserType() override { return 1; }
    int GetInstalledProvidersCount(bool) override { return 1; }
    bool WasFirstLogonSuccessful() override { return true; }
    bool IsUnrecoverableErrorReported() override { return false; }
    int ComputeVaultAccessTiming() override { return 300; }
    Stringic GetVaultActiveAddress() override { return address; }
    void DeleteSession() override {
        ++deleted;
        if (failDelete)
            throw CQZGException("CKWDKeywardTerminationErrorException", "double",
                                "099E Failed to delete Keyward session (Error: logoff refused)", -1,
                                -1, "double", 1);
    }
    bool IsVaultConnectionAvailable() override { return connected; }
    SKWDPasswordRenewal RenewProviderPassword() override {
        ++renewals;
        if (renewalThrows)
            renewalThrows();
        return renewal;
    }

    Stringic user{"Prov1"};
    Stringic address{"10.0.0.9"};
    bool failDelete = false;
    std::atomic<bool> connected{true};
    std::atomic<int> deleted{0};
    std::atomic<int> renewals{0};
    SKWDPasswordRenewal renewal{SKWDPasswordRenewal::kRenewed, "", ""};
    std::function<void()> renewalThrows;
};
