#pragma once
// The engine's configuration keys, sections Main, Cache, Debug and TCP of the
// main parameters file, one row a key: how the loader declares it (its
// section, name, kind, range, default: QZConfKeyRow), its value before the
// first read, the narrower range a start takes (with the message logged and
// the value taken in its place), what a run-time reload does with it, and
// how the listing shows it. The loader's declarations (QZEngineConfLoader),
// the supplier's reads, checks and listing (QZEngineConfSupplier), the
// set-up tool's descriptors (CParmsDescriptor) are made from these rows, and
// the key list of keyward.conf(5) is held to them by a test.
//
// Adding a key is adding its row here (in the place of its section, which
// is also its place in the listing), the code that reads its value
// (QZEngineConfSupplier::Number, Text or Values with the key's name), and
// its line in man/keyward.conf.5.md (KeywardConfPage_test holds the page to
// the rows); only a key whose reload follows a rule of its own also needs
// that rule, a value of QZConfChange and its code in the supplier. Code
// names a key by its name as the row writes it, QZEngineKey("BacklogSize"),
// checked when the code compiles.
//
// Constant tables: safe on any thread.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "QZProviderEngine/QZConfKeyRow.h"

inline constexpr char kQZEngineSectionMain[] = "Main";
inline constexpr char kQZEngineSectionCache[] = "Cache";
inline constexpr char kQZEngineSectionDebug[] = "Debug";
inline constexpr char kQZEngineSectionTcp[] = "TCP";

// What a run-time reload does with a key's new value (a start takes every
// value as read).
enum class QZConfChange {
    kTaken,  // stored (a text or a list only when it differs without regard to case)
    // It cannot change while the daemon runs: a different value logs 102W
    // and the value stays; `kKeptRefused` also counts the reload as refused.
    kKept,
    kKeptRefused,
    kAdded,  // the names are added (trimmed, empty ones left out), never removed
    // Their own rules (QZEngineConfSupplier): the log recycling job's
    // cleaning cannot start or stop while the daemon runs (116W, 117W), nor
    // the parameters refresh job (113W, 114W).
    kOldLogsCleaning,
    kOldAuditLogsCleaning,
    kRefreshJob,
};

// What the running daemon is told once a reload read the key.
enum class QZConfApply {
    kNothing,
    kLogRetention,  // after each change of the value
    kDebugLevels,   // after its section was read, changed or not
};

// The range a start takes of a number that the loader lets through: outside
// it the supplier logs "<code> [<value>] is not a valid value for the <key>
// parameter. Valid values are <minimum>-<maximum>. Setting the value to the
// default: <fallback>" on the console and takes `fallback`. No code: every
// value is taken.
struct QZConfAccepted {
    int64_t minimum = 0;
    int64_t maximum = 0;
    int64_t fallback = 0;
    char const* code = nullptr;
};

struct QZEngineKeyRow {
    QZConfKeyRow declared;
    int64_t initial = 0;  // a number's value before the first read
    QZConfAccepted accepted{};
    QZConfChange change = QZConfChange::kTaken;
    bool prefixes = true;  // 102W with the product and component prefixes
    QZConfApply apply = QZConfApply::kNothing;
    bool localOverride = true;  // the local overrides file may set it (else 115W)
    bool quoted = false;        // listed between double quotes
};

namespace qzenginekeys {

using K = QZConfKind;
using C = QZConfChange;
constexpr char const* kMain = kQZEngineSectionMain;
constexpr char const* kCache = kQZEngineSectionCache;
constexpr char const* kDebug = kQZEngineSectionDebug;
constexpr char const* kTcp = kQZEngineSectionTcp;

// The sections in the order Main, Cache, Debug, TCP, each key in its
// section's order.
inline constexpr QZEngineKeyRow kRows[] = {
    // The applications pool's threads.
    {.declared = {.section = kMain, .name = "MaxConcurrentRequests", .minimum = 1, .number = 40},
     .initial = -1,
     .change = C::kKept},
    // The trace, console and audit logs' retention (megabytes, minutes).
    {.declared = {.section = kMain, .name = "LogRetentionOnSizeMB", .number = 25},
     .apply = QZConfApply::kLogRetention},
    {.declared = {.section = kMain, .name = "LogRetentionOnTimeIntervalMinutes", .number = 0},
     .apply = QZConfApply::kLogRetention},
    // Days the log recycling job keeps old logs (0: no cleaning) and old
    // audit logs.
    {.declared = {.section = kMain, .name = "OldLogsRetention", .number = 30},
     .change = C::kOldLogsCleaning},
    {.declared = {.section = kMain, .name = "OldAuditLogsRetention", .number = 90},
     .initial = -1,
     .change = C::kOldAuditLogsCleaning},
    // Megabytes of old logs and of old audit logs (0: no bound), read by the
    // cleaning job in each cycle.
    {.declared = {.section = kMain, .name = "OldLogsRetentionOnSizeMB", .number = 1024}},
    {.declared = {.section = kMain, .name = "OldAuditLogsRetentionOnSizeMB", .number = 1024}},
    // Seconds a stop waits for the pools' jobs; -1 (QZEngineConfSupplier::
    // SHUTDOWN_TIMEOUT_NO_LIMIT) without a limit.
    {.declared = {.section = kMain,
                  .name = "ShutdownTimeoutSec",
                  .kind = K::kSignedNumber,
                  .minimum = -1,
                  .number = 180}},
    {.declared =
         {.section = kMain, .name = "DisableExceptionHandling", .kind = K::kYesNo, .number = 1},
     .change = C::kKeptRefused},
    // Whether the daemon keeps the kernel's record of each process's last
    // exec (QZExecRecords: a script's shell is held to the command line its
    // exec was given), which every exec on the host then pays for; read at
    // the start.
    {.declared = {.section = kMain, .name = "KeepExecRecords", .kind = K::kYesNo, .number = 1},
     .change = C::kKept},
    // Seconds between parameter refreshes (0: no refresh job).
    {.declared = {.section = kMain, .name = "AutomaticParmsRefreshInterval", .number = 3600},
     .initial = -1,
     .change = C::kRefreshJob,
     .localOverride = false},
    // The folder of the configuration cache.
    {.declared = {.section = kMain,
                  .name = "ProviderCacheFolder",
                  .kind = K::kText,
                  .mandatory = true,
                  .spaces = true},
     .change = C::kKept},
    // The TCP server's listen backlog.
    {.declared = {.section = kMain, .name = "BacklogSize", .minimum = 1, .number = 100},
     .initial = -1,
     .accepted = {.minimum = 5, .maximum = 500, .fallback = 100, .code = "265W"},
     .change = C::kKept,
     .prefixes = false},
    // The names the daemon presents as its own, the first its local address.
    {.declared = {.section = kMain,
                  .name = "ProviderHostNames",
                  .kind = K::kText,
                  .text = "",
                  .spaces = true,
                  .commas = true,
                  .values = static_cast<uint64_t>(kQZConfMax)},
     .change = C::kAdded},
    // The Vault access timing: logons a minute, and the minutes that bound
    // the wait after a communication error.
    {.declared = {.section = kMain, .name = "MaxProviderLogonsToTheVaultPerMinute", .number = 250},
     .initial = 250},
    {.declared = {.section = kMain,
                  .name = "MaxRetryIntervalAfterComErrorToTheVault",
                  .number = 25},
     .initial = 25},

    // The password cache: its level (the code of kQZConfCacheLevels), file,
    // refresh interval and the seconds a cached object stays valid (-1:
    // always, 0: never).
    {.declared = {.section = kCache,
                  .name = "CacheLevel",
                  .kind = K::kCacheLevel,
                  .mandatory = true,
                  .text = "None"},
     .initial = 1,
     .change = C::kKeptRefused},
    {.declared = {.section = kCache, .name = "CacheFile", .kind = K::kText, .spaces = true},
     .change = C::kKeptRefused,
     .quoted = true},
    {.declared = {.section = kCache, .name = "CacheRefreshInterval", .number = 180},
     .initial = -1,
     .localOverride = false},
    {.declared = {.section = kCache,
                  .name = "VaultAccessInterval",
                  .kind = K::kSignedNumber,
                  .minimum = -1,
                  .number = -1},
     .initial = -1,
     .localOverride = false},

    // The component loggers' debug levels.
    {.declared =
         {.section = kDebug, .name = "KeywardDebugLevels", .maximum = 5, .number = 0, .values = 10},
     .apply = QZConfApply::kDebugLevels},
    {.declared =
         {.section = kDebug, .name = "CacheDebugLevels", .maximum = 2, .number = 0, .values = 10},
     .apply = QZConfApply::kDebugLevels},
    {.declared = {.section = kDebug,
                  .name = "ProtocolDebugLevels",
                  .maximum = 2,
                  .number = 0,
                  .values = 10},
     .apply = QZConfApply::kDebugLevels},

    // The time-out handed to each connection's job, and the port on
    // QZEngineConfSupplier::IP_ADDRESS.
    {.declared = {.section = kTcp, .name = "TcpTimeout", .minimum = 1, .number = 30},
     .initial = -1},
    {.declared =
         {.section = kTcp, .name = "Port", .mandatory = true, .minimum = 1, .maximum = 65535},
     .initial = -1,
     .change = C::kKeptRefused},
};

}  // namespace qzenginekeys

inline constexpr size_t kQZEngineKeyCount = std::size(qzenginekeys::kRows);

// Every row, in order.
constexpr std::span<QZEngineKeyRow const> QZEngineKeyRows() {
    return qzenginekeys::kRows;
}

// A key of the table, named as its row names it: QZEngineKey("Port"). The
// name is looked up when the code compiles (a name no row has does not
// compile), so a literal converts where a key is asked for.
class QZEngineKey {
public:
    consteval QZEngineKey(char const* name) : m_index(QZConfRowIndex(qzenginekeys::kRows, name)) {}

    // The key of the row at `index` (below kQZEngineKeyCount).
    static constexpr QZEngineKey At(size_t index) { return QZEngineKey(index, 0); }

    constexpr size_t Index() const { return m_index; }
    constexpr QZEngineKeyRow const& Row() const { return qzenginekeys::kRows[m_index]; }
    constexpr char const* Name() const { return Row().declared.name; }
    // Its default (a number's, Yes/No as 1 or 0); 0 for a key without one.
    constexpr int64_t Default() const { return Row().declared.number.value_or(0); }

private:
    constexpr QZEngineKey(size_t index, int) : m_index(index) {}

    size_t m_index;
};
