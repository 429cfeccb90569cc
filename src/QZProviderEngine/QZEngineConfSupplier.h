#pragma once
// The current values of the engine parameters (the keys of QZEngineConfKeys.h,
// sections Main, Cache, Debug and TCP of the merged parameter files): the one
// object the daemon's parts read them from, by the key's name
// (Number("BacklogSize")). ReadParameters reads them from the validated
// stream as their rows say: at start-up every value as read (a number outside
// its row's accepted range is logged, 265W for BacklogSize, and replaced by
// its fallback), at run time by each row's change rule (102W for a key that
// cannot change while the daemon runs, 113W/114W for the parameters refresh
// job, 116W/117W for log cleaning). PrintParameters lists them, section by
// section in the rows' order.
//
// One process-wide instance (GetInstance, created on first use, never
// destroyed). Thread-safety: every value is guarded by one reader/writer
// lock; getters hand out copies (texts, lists), so a reader never sees a
// value in the middle of a run-time reload. ReadParameters calls are
// serialised by the engine configuration manager; the daemon hooks
// (ApplyLogRetention, ApplyDebugLevels, the refresh job's interval) are
// called without the lock held.
//
// Failure: a CacheLevel other than None, Memory or Persistent raises the
// daemon's start-up failure (001E, diagnostic 3), after the Main section was
// read; nothing else throws.

#include <array>
#include <cstdint>
#include <shared_mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"
#include "QZProviderEngine/QZConfSupplierBase.h"
#include "QZProviderEngine/QZEngineConfKeys.h"

class QZEngineConfSupplier : public QZConfSupplierBase {
public:
    static Stringic const COLLECTION_TITLE;                     // "General Parameters: "
    static Stringic const IP_ADDRESS;                           // "127.0.0.1"
    static char const DEFAULT_LOCAL_OVERRIDES_FILE_NAME[];      // "local_overrides.conf"
    static char const DEFAULT_CONFIGURATION_CACHE_FILE_NAME[];  // "configuration_cache.dat"
    // The ShutdownTimeoutSec that waits without a limit.
    static constexpr int64_t SHUTDOWN_TIMEOUT_NO_LIMIT = -1;
    // The CacheLevel codes (kQZConfCacheLevels in this order).
    static constexpr int CACHE_LEVEL_NONE_CODE = 1;
    static constexpr int CACHE_LEVEL_MEMORY_CODE = 2;
    static constexpr int CACHE_LEVEL_PERSISTENT_CODE = 3;

    static QZEngineConfSupplier* GetInstance();

    bool ReadParameters(CQZGParmsStream* stream, bool startUp) override;
    void PrintParameters(StringList& lines);

    // A key's current value: a number (Yes/No as 1 or 0, CacheLevel as its
    // code), a text, or the values of a key that takes several (in the
    // file's order; the host names in their set's order, without regard to
    // case). A key asked for a value of another form gives its initial one.
    int64_t Number(QZEngineKey key) const;
    CQZGUnixFSFileName Text(QZEngineKey key) const;
    StringList Values(QZEngineKey key) const;
    void SetNumber(QZEngineKey key, int64_t value);
    void SetText(QZEngineKey key, MuscleString const& value);
    // Replaces the values unless AreListsEqual finds them equal.
    void SetValues(QZEngineKey key, StringList const& values);

    // The retention of LogRetentionOnSizeMB and LogRetentionOnTimeIntervalMinutes,
    // its other settings their defaults.
    SQZGLogRetentionParms GetLogRetentionParms() const;
    // Appends "1" to KeywardDebugLevels unless it is there.
    void AddExceptionsDebugLevel();

    // Values of no key.
    int GetRUXCacheRefreshInterval() const;
    void SetRUXCacheRefreshInterval(int value);
    CQZGUnixFSFileName GetLocalOverridesFileName() const;
    void SetLocalOverridesFileName(MuscleString const& value);
    CQZGUnixFSFileName GetConfigurationCacheFileName() const;
    void SetConfigurationCacheFileName(MuscleString const& value);

protected:
    QZEngineConfSupplier();

private:
    struct Value {
        int64_t number = 0;
        CQZGUnixFSFileName text;
        StringList values;
    };

    // The key's value read from the stream under its row's rules; false
    // when a run-time reload refuses it.
    bool ReadKey(CQZGParmsStream* stream, QZEngineKey key, bool startUp);
    bool ReadNumber(CQZGParmsStream* stream, QZEngineKey key, bool startUp);
    bool ReadText(CQZGParmsStream* stream, QZEngineKey key, bool startUp);
    bool ReadValues(CQZGParmsStream* stream, QZEngineKey key, bool startUp);
    // Whether the value read is taken: at start-up always (within the
    // accepted range), at run time by the row's change rule.
    bool TakeNumber(QZEngineKey key, int64_t& value, bool startUp);
    bool TakeOldLogsRetention(QZEngineKey key, int64_t value, bool audit);
    bool TakeRefreshInterval(int64_t value);

    mutable std::shared_mutex m_lock;
    std::array<Value, kQZEngineKeyCount> m_values;
    int m_nRUXCacheRefreshInterval;
    CQZGUnixFSFileName m_localOverridesFileName;
    CQZGUnixFSFileName m_configurationCacheFileName;
};
