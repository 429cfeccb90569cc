#pragma once
// The work behind the maintenance tool's requests: reload the parameters
// (0), refresh the password cache (1), list the current parameters (2),
// refresh the cache when the daemon serves password requests (4), list the
// daemon's status (6: KWDStatusLines.h). Types 3 and 5 name caches this
// daemon does not keep: they succeed without doing anything. A type outside
// 0 to 6 is no operation of the tool's and is answered as a failure, never
// as work done. The status writes no log line: a monitor that asks every few
// seconds must not fill the trace.
//
// Each command logs "Starting maintenance command: <name>" before its work
// and "Finished maintenance command: <name>" after it (trace, no prefixes);
// when the work throws only the starting line exists.
//
// Concurrency: requests run on the applications pool's threads. The list
// of parameter lines is filled and copied under one lock, so two listings
// never mix. A cache refresh that arrives while one runs does not start a
// second cycle: it waits for the running one and answers its result (false
// when that one threw), so any number of callers cost one cycle. The
// instance is made on first use (a function-local static: its creation is
// race-free) and lives until the process ends.
//
// Failure: the parameter steps' exceptions are logged and count as a failed
// step (the three steps always run); the cache refresh's pass to the
// caller, among them the internal error 001E (5) "Background refresh can't
// work when cache is not set" when the daemon has no password cache.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGTimeStamp;

// What the manager drives: the configuration layer, the password cache and
// its refresh cycle. The daemon's own (Daemon()) reaches the engine's
// managers; tests hand their own.
class IKWDMaintenanceBackend {
public:
    virtual ~IKWDMaintenanceBackend() = default;
    // The three reload steps: load and merge the parameter files, hand the
    // result to their consumers, reload the configuration components.
    virtual bool LoadParameters() = 0;
    virtual bool DistributeParameters() = 0;
    virtual bool RunConfigurationOperation() = 0;
    // Appends the current parameters, one supplier after the other.
    virtual void PrintParameters(std::list<Stringic>& lines) = 0;
    // Appends the daemon's status lines.
    virtual void PrintStatus(std::list<Stringic>& lines) = 0;
    virtual bool IsZELMode() = 0;
    virtual bool HasCache() = 0;
    // One refresh cycle of the cached applications and passwords.
    virtual bool RefreshCache(CQZGTimeStamp const& now) = 0;
};

class CKWDMaintenanceManager {
public:
    // The refresh cycle the daemon's backend runs; set by the program at
    // start-up (none set: a refresh answers false).
    using RefreshCycle = bool (*)(CQZGTimeStamp const& now);
    static void SetRefreshCycle(RefreshCycle cycle);

    static CKWDMaintenanceManager* GetInstance();
    // A manager over its own backend (not owned; tests).
    explicit CKWDMaintenanceManager(IKWDMaintenanceBackend* backend);
    CKWDMaintenanceManager(CKWDMaintenanceManager const&) = delete;
    CKWDMaintenanceManager& operator=(CKWDMaintenanceManager const&) = delete;

    // Runs the type's operation; its success. For type 2, `lines` (when
    // given) receives a copy of the listing, taken under the listing's lock;
    // for type 6, the status lines.
    bool ExecuteOperation(int type, std::list<Stringic>* lines = nullptr);
    bool RefreshParameters();
    bool RefreshCache();
    bool ShowParameters(std::list<Stringic>* lines = nullptr);
    bool RefreshCacheInZELMode();
    // A copy of the last listing.
    std::list<Stringic> GetParmsDesc();
    // How many callers wait for the running refresh cycle's result.
    int GetRefreshWaiters();

    // The daemon's backend over the engine's managers and the set cycle.
    static IKWDMaintenanceBackend* Daemon();

private:
    bool RunRefreshCycle(CQZGTimeStamp const& now);

    IKWDMaintenanceBackend* m_pBackend;
    std::mutex m_linesLock;
    std::list<Stringic> m_parmsDesc;
    // The one cycle that runs for every caller that came while it ran.
    std::mutex m_refreshLock;
    std::condition_variable m_refreshDone;
    bool m_bRefreshRunning = false;
    int m_nRefreshWaiters = 0;
    uint64_t m_nRefreshCycles = 0;
    bool m_bLastRefreshResult = false;
};
