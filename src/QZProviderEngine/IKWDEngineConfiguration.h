#pragma once
// The configuration layer as the engine uses it: the typed engine parameters
// (TCP port, backlog, time-outs, pool size, log retention, debug levels, host
// names ...) and the configuration manager's start-up operations.
//
// The engine object reads its parameters only through this interface, so that
// it does not depend on how the parameter files are loaded and merged. The
// program hands one implementation to CKWDKeyward::SetConfiguration before
// start-up; the daemon object does not own it. Getters are called from any
// thread at any time and must return the current values (a parameter refresh
// may change them while the daemon runs). Operations report failure by
// throwing a CQZGException.

#include <cstdint>
#include <list>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

// The values of the basic configuration file that the configuration layer
// keeps for itself (its parameters manager).
struct SKWDBasicFileValues {
    Stringic m_strMainParmsSafe;
    Stringic m_strMainParmsVaultFolder;
    Stringic m_strMainParmsFileName;
    CQZGUnixFSFileName m_tempFolder;
    CQZGUnixFSFileName m_localParmsFolder;
    Stringic m_strDAXConfigurationSafe;
    Stringic m_strDAXConfigurationFolder;
    Stringic m_strDAXPVConfigurationFileName;
    Stringic m_strDAXPoliciesConfigurationFileName;
    Stringic m_strRemoteProviderType;              // empty when not set
    std::list<MuscleString> m_initialTraceLevels;  // in the order written
};

class IKWDEngineConfiguration {
public:
    virtual ~IKWDEngineConfiguration() = default;

    // --- parameters ---
    virtual int GetPort() = 0;
    virtual int GetBacklogSize() = 0;
    virtual int GetTcpTimeout() = 0;  // seconds
    virtual int GetMaxConcurrentRequests() = 0;
    virtual int GetOldLogsRetention() = 0;       // days
    virtual int GetOldAuditLogsRetention() = 0;  // days
    // Megabytes the old-logs folder's trace, console and error files keep
    // together, and its audit files apart; 0: no bound.
    virtual int GetOldLogsRetentionOnSizeMB() = 0;
    virtual int GetOldAuditLogsRetentionOnSizeMB() = 0;
    virtual uint64_t GetShutdownTimeoutSec() = 0;
    virtual bool GetDisableExceptionHandling() = 0;
    virtual int GetAutomaticParmsRefreshInterval() = 0;
    virtual void SetAutomaticParmsRefreshInterval(int seconds) = 0;
    virtual CQZGUnixFSFileName GetProviderCacheFolder() = 0;
    virtual std::list<Stringic> GetProviderHostNames() = 0;
    virtual SQZGLogRetentionParms GetLogRetention() = 0;
    // Seconds a cached record stays valid: -1 never expires, 0 always asks the Vault.
    virtual int GetVaultAccessInterval() = 0;
    virtual std::list<MuscleString> GetKeywardDebugLevels() = 0;
    virtual std::list<MuscleString> GetCacheDebugLevels() = 0;
    virtual std::list<MuscleString> GetProtocolDebugLevels() = 0;
    // The basic file's initial trace levels become the main logger's levels.
    virtual void SetKeywardDebugLevels(std::list<MuscleString> const& levels) = 0;

    // --- the configuration manager's start-up operations, in start-up order ---
    virtual void SetBasicFileValues(SKWDBasicFileValues const& values) = 0;
    virtual void BuildDescriptors() = 0;
    // The main parameters file's place and the folders the manager reads from.
    virtual void SetSources(Stringic const& mainParmsSafe, Stringic const& mainParmsVaultFolder,
                            Stringic const& mainParmsFileName, CQZGUnixFSFileName const& tempFolder,
                            CQZGUnixFSFileName const& confFolder,
                            CQZGUnixFSFileName const& localParmsFolder,
                            Stringic const& providerUser) = 0;
    virtual void LoadParameters(bool startUp) = 0;
    virtual void DistributeParameters(bool startUp) = 0;
    virtual void InitConfigurationCache(CQZGUnixFSFileName const& folder) = 0;
    // Appends the current parameter values as text lines.
    virtual void PrintParameters(std::list<MuscleString>& lines) = 0;
    virtual void RunOperation() = 0;
};
