#pragma once
// The loader of the engine parameters (sections Main, Cache, Debug and TCP):
// their names, types, ranges, defaults and the cache-level words. The engine
// configuration manager creates it first, so it is always the first loader;
// the values live in the engine supplier (QZEngineConfSupplier).
//
// Stateless; see QZConfLoaderBase for ownership and threads.
// Failure: DistributeParameters raises the daemon's start-up failure
// (048E) when CacheLevel is Persistent without a CacheFile, before the
// supplier reads anything; 049W, 050W and 051W are only logged.

#include <cstdint>

#include "QZProviderEngine/QZConfLoaderBase.h"

class QZEngineConfLoader : public QZConfLoaderBase {
public:
    static Stringic const SECTION_NAME_MAIN;
    static Stringic const PARM_NAME_MAX_CONCURRENT_REQUESTS;
    static Stringic const PARM_NAME_LOG_RETENTION_ON_SIZE_MB;
    static Stringic const PARM_NAME_LOG_RETENTION_ON_TIME_INTERVAL_MINUTES;
    static Stringic const PARM_NAME_OLD_LOGS_RETENTION;
    static Stringic const PARM_NAME_OLD_AUDIT_LOGS_RETENTION;
    static Stringic const PARM_NAME_OLD_LOGS_RETENTION_ON_SIZE_MB;
    static Stringic const PARM_NAME_OLD_AUDIT_LOGS_RETENTION_ON_SIZE_MB;
    static Stringic const PARM_NAME_SHUTDOWN_TIMEOUT_SEC;
    static Stringic const PARM_NAME_DISABLE_EXCEPTION_HANDLING;
    static Stringic const PARM_NAME_PARAMETERS_REFRESH_INTERVAL;
    static Stringic const PARM_NAME_PROVIDER_CACHE_FOLDER;
    static Stringic const PARM_NAME_BACKLOG_SIZE;
    static Stringic const PARM_NAME_PROVIDER_HOST_NAMES;
    static Stringic const PARM_NAME_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE;
    static Stringic const PARM_NAME_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT;
    static Stringic const SECTION_NAME_CACHE;
    static Stringic const PARM_NAME_CACHE_LEVEL;
    static Stringic const PARM_NAME_CACHE_FILE;
    static Stringic const PARM_NAME_CACHE_REFRESH_INTERVAL;
    static Stringic const PARM_NAME_VAULT_ACCESS_INTERVAL;
    static Stringic const CACHE_LEVEL_NONE;
    static Stringic const CACHE_LEVEL_MEMORY;
    static Stringic const CACHE_LEVEL_PERSISTENT;
    static Stringic const SECTION_NAME_DEBUG;
    static Stringic const PARM_NAME_KEYWARD_COMPONENT_DEBUG;
    static Stringic const PARM_NAME_CACHE_COMPONENT_DEBUG;
    static Stringic const PARM_NAME_PROTOCOL_COMPONENT_DEBUG;
    static Stringic const TCP_SERVER_SECTION_NAME;
    static Stringic const PARM_NAME_PORT_NUM;
    static Stringic const PARM_NAME_TCP_TIMEOUT;

    static constexpr int32_t BACKLOG_SIZE_MIN_VALUE = 5;
    static constexpr int32_t BACKLOG_SIZE_MAX_VALUE = 500;
    static constexpr int32_t BACKLOG_SIZE_DEFAULT_VALUE = 100;
    static constexpr int32_t MAX_DEBUG_LEVEL_KEYWARD = 5;
    static constexpr int32_t MAX_DEBUG_LEVEL_OTHER = 2;
    static constexpr int32_t DEFAULT_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE = 250;
    static constexpr int32_t DEFAULT_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT = 25;
    static constexpr int32_t DEFAULT_CACHE_REFRESH_INTERVAL = 180;

    // The path of a key in a stream: "\<section>\<key>".
    static MuscleString Path(Stringic const& section, Stringic const& key);

    void DescribeParameters(bool relaxed, SectionDescriptorMap& sections) override;
    bool DistributeParameters(bool startUp, CQZGParmsStream* stream) override;
    // CacheRefreshInterval, VaultAccessInterval and AutomaticParmsRefreshInterval,
    // in any section and letter case.
    bool IsLocalOverrideRejected(Stringic const& section, Stringic const& name) override;
    void PrintParameters(StringList& lines) override;
    // The cross-check of the cache settings.
    void CheckParameters(CQZGParmsStream* stream) override;

    // The cross-check of the cache settings, run at every distribution.
    void ValidateCacheParameters(CQZGParmsStream* stream);
};
