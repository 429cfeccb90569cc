#pragma once
// The typed values of the engine parameters (sections Main, Cache, Debug and
// TCP of the merged parameter files), read by ReadParameters from the
// validated stream: at start-up every value as read, at run time by each
// key's own rule (102W for a key that cannot change while the daemon runs,
// 113W/114W for the parameters refresh job, 116W/117W for log cleaning,
// 265W for a BacklogSize outside 5-500 at start-up).
//
// One process-wide instance (GetInstance, created on first use, never
// destroyed). Thread-safety: every value is guarded by one reader/writer
// lock; getters hand out copies (strings, the host-name set, the debug-level
// lists), so a reader never sees a value in the middle of a run-time reload.
// ReadParameters calls are serialised by the engine configuration manager;
// the daemon hooks (ApplyLogRetention, ApplyDebugLevels, the refresh job's
// interval) are called without the lock held.
//
// Failure: a CacheLevel other than None, Memory or Persistent raises the
// daemon's start-up failure (001E, diagnostic 3) after the Main section was
// read; nothing else throws.

#include <cstdint>
#include <set>
#include <shared_mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"
#include "QZProviderEngine/QZConfSupplierBase.h"

class QZEngineConfSupplier : public QZConfSupplierBase {
public:
    using HostNameSet = std::set<Stringic>;

    static Stringic const COLLECTION_TITLE;                     // "General Parameters: "
    static Stringic const IP_ADDRESS;                           // "127.0.0.1"
    static char const DEFAULT_LOCAL_OVERRIDES_FILE_NAME[];      // "local_overrides.conf"
    static char const DEFAULT_CONFIGURATION_CACHE_FILE_NAME[];  // "configuration_cache.dat"
    // The ShutdownTimeoutSec that waits without a limit.
    static constexpr int64_t SHUTDOWN_TIMEOUT_NO_LIMIT = -1;
    // Cache level codes.
    static constexpr int CACHE_LEVEL_NONE_CODE = 1;
    static constexpr int CACHE_LEVEL_MEMORY_CODE = 2;
    static constexpr int CACHE_LEVEL_PERSISTENT_CODE = 3;

    static QZEngineConfSupplier* GetInstance();

    bool ReadParameters(CQZGParmsStream* stream, bool startUp) override;
    void PrintParameters(StringList& lines);

    int GetCacheRefreshInterval() const;
    void SetCacheRefreshInterval(int value);
    int GetMaxConcurrentRequests() const;
    void SetMaxConcurrentRequests(int value);
    SQZGLogRetentionParms GetLogRetentionParms() const;
    void SetLogRetentionParms(SQZGLogRetentionParms const& value);
    int GetOldLogsRetention() const;
    void SetOldLogsRetention(int value);
    int GetOldAuditLogsRetention() const;
    void SetOldAuditLogsRetention(int value);
    // Read at start-up and at run time; the cleaning job reads it afresh in
    // each cycle.
    int GetOldLogsRetentionOnSizeMB() const;
    void SetOldLogsRetentionOnSizeMB(int value);
    int GetOldAuditLogsRetentionOnSizeMB() const;
    void SetOldAuditLogsRetentionOnSizeMB(int value);
    // Seconds, or SHUTDOWN_TIMEOUT_NO_LIMIT.
    int64_t GetShutdownTimeoutSec() const;
    void SetShutdownTimeoutSec(int64_t value);
    bool GetDisableExceptionHandling() const;
    void SetDisableExceptionHandling(bool value);
    int GetBacklogSize() const;
    void SetBacklogSize(int value);
    int GetCacheLevel() const;
    void SetCacheLevel(int value);
    CQZGUnixFSFileName GetCacheFile() const;
    void SetCacheFile(MuscleString const& value);
    int GetVaultAccessInterval() const;
    void SetVaultAccessInterval(int value);
    int GetAutomaticParmsRefreshInterval() const;
    void SetAutomaticParmsRefreshInterval(int value);
    CQZGUnixFSFileName GetProviderCacheFolder() const;
    void SetProviderCacheFolder(MuscleString const& value);
    HostNameSet GetProviderHostNames() const;
    void SetProviderHostNames(HostNameSet const& value);
    int GetMaxRetryIntervalAfterComErrorToTheVault() const;
    void SetMaxRetryIntervalAfterComErrorToTheVault(int value);
    int GetMaxProviderLogonsToTheVaultPerMinute() const;
    void SetMaxProviderLogonsToTheVaultPerMinute(int value);
    StringList GetKeywardDebugLevels() const;
    StringList GetProtocolDebugLevels() const;
    StringList GetCacheDebugLevels() const;
    int GetPort() const;
    void SetPort(int value);
    int GetTcpTimeout() const;
    void SetTcpTimeout(int value);
    int GetRUXCacheRefreshInterval() const;
    void SetRUXCacheRefreshInterval(int value);
    CQZGUnixFSFileName GetLocalOverridesFileName() const;
    void SetLocalOverridesFileName(MuscleString const& value);
    CQZGUnixFSFileName GetConfigurationCacheFileName() const;
    void SetConfigurationCacheFileName(MuscleString const& value);
    // Appends "1" to KeywardDebugLevels unless it is there.
    void AddExceptionsDebugLevel();
    // Replaces KeywardDebugLevels unless AreListsEqual finds them equal.
    void SetKeywardDebugLevels(StringList const& value);

protected:
    QZEngineConfSupplier();

private:
    bool ReadMainParameters(CQZGParmsStream* stream, bool startUp);
    bool ReadOldLogsRetention(CQZGParmsStream* stream, bool startUp, bool audit);
    void ReadAutomaticParmsRefreshInterval(CQZGParmsStream* stream, bool startUp);
    void ReadProviderHostNames(CQZGParmsStream* stream);
    bool ReadCacheParameters(CQZGParmsStream* stream, bool startUp);
    bool ReadDebugParameters(CQZGParmsStream* stream, bool startUp);
    bool ReadTcpParameters(CQZGParmsStream* stream, bool startUp);

    mutable std::shared_mutex m_lock;
    int m_nMaxConcurrentRequests = -1;
    SQZGLogRetentionParms m_logRetention;
    int m_nOldLogsRetention = 0;
    int m_nOldAuditLogsRetention = -1;
    int m_nOldLogsRetentionOnSizeMB = 0;
    int m_nOldAuditLogsRetentionOnSizeMB = 0;
    int64_t m_nShutdownTimeoutSec = 0;
    bool m_bDisableExceptionHandling = false;
    int m_nBacklogSize = -1;
    int m_nCacheLevel = CACHE_LEVEL_NONE_CODE;
    CQZGUnixFSFileName m_cacheFile;
    int m_nCacheRefreshInterval = -1;
    int m_nVaultAccessInterval = -1;
    int m_nAutomaticParmsRefreshInterval = -1;
    CQZGUnixFSFileName m_providerCacheFolder;
    HostNameSet m_providerHostNames;
    int m_nMaxRetryIntervalAfterComErrorToTheVault;
    int m_nMaxProviderLogonsToTheVaultPerMinute;
    StringList m_keywardDebugLevels;
    StringList m_protocolDebugLevels;
    StringList m_cacheDebugLevels;
    int m_nPort = -1;
    int m_nTcpTimeout = -1;
    int m_nRUXCacheRefreshInterval;
    CQZGUnixFSFileName m_localOverridesFileName;
    CQZGUnixFSFileName m_configurationCacheFileName;
};
