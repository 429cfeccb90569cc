#pragma once
// Stand-ins for the layers the engine reads through interfaces: a
// configuration whose operations count their calls and whose parameters are
// fields that stand for the engine's values (QZEngineConfSupplier: assigning
// a field sets the value, the defaults of the engine parameters but the
// pool's four threads and a ten-second stop; every value is put back when
// the double goes), and a Vault session supplier that answers from fields
// and records what it was asked.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "QZProviderEngine/IKWDEngineConfiguration.h"
#include "QZProviderEngine/IKWDVaultSessionSupplier.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/tests/ConfigurationStateGuard.h"

// An engine value of a number as a field.
class EngineNumber {
public:
    EngineNumber(QZEngineKey key, int64_t value) : m_key(key) { *this = value; }
    EngineNumber& operator=(int64_t value) {
        QZEngineConfSupplier::GetInstance()->SetNumber(m_key, value);
        return *this;
    }
    operator int64_t() const { return QZEngineConfSupplier::GetInstance()->Number(m_key); }

private:
    QZEngineKey m_key;
};

// An engine value of several values as a field, empty at first.
class EngineValues {
public:
    explicit EngineValues(QZEngineKey key) : m_key(key) {
        QZEngineConfSupplier::GetInstance()->SetValues(m_key, {});
    }
    void push_back(Stringic const& value) {
        StringList values = QZEngineConfSupplier::GetInstance()->Values(m_key);
        values.push_back(value);
        QZEngineConfSupplier::GetInstance()->SetValues(m_key, values);
    }

private:
    QZEngineKey m_key;
};

class EngineConfigurationDouble : public IKWDEngineConfiguration {
public:
    EngineConfigurationDouble() {
        QZEngineConfSupplier* const values = QZEngineConfSupplier::GetInstance();
        values->SetNumber("DisableExceptionHandling", 0);
        values->SetNumber("LogRetentionOnSizeMB", 0);
        values->SetNumber("LogRetentionOnTimeIntervalMinutes", 0);
        values->SetText("ProviderCacheFolder", MuscleString());
        values->SetValues("CacheDebugLevels", {});
        values->SetValues("ProtocolDebugLevels", {});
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
        lines.push_back(MuscleString(("Port=" + std::to_string(int64_t(port))).c_str()));
    }
    void RunOperation() override { ++operations; }

    ConfigurationStateGuard const restore;
    EngineNumber port{"Port", 0};
    EngineNumber backlog{"BacklogSize", 100};
    EngineNumber tcpTimeout{"TcpTimeout", 30};
    EngineNumber maxConcurrentRequests{"MaxConcurrentRequests", 4};
    EngineNumber oldLogsRetention{"OldLogsRetention", 30};
    EngineNumber oldAuditLogsRetention{"OldAuditLogsRetention", 90};
    EngineNumber oldLogsRetentionOnSizeMB{"OldLogsRetentionOnSizeMB", 1024};
    EngineNumber oldAuditLogsRetentionOnSizeMB{"OldAuditLogsRetentionOnSizeMB", 1024};
    EngineNumber shutdownTimeoutSec{"ShutdownTimeoutSec", 10};
    EngineNumber refreshInterval{"AutomaticParmsRefreshInterval", 3600};
    EngineNumber vaultAccessInterval{"VaultAccessInterval", -1};
    EngineValues hostNames{"ProviderHostNames"};
    EngineValues keywardLevels{"KeywardDebugLevels"};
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
    CQZSVault const* LoadVault(CQZGUnixFSFileName const&, Stringic const&) override {
        return nullptr;
    }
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
