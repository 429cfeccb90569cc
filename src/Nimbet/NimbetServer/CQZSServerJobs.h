#pragma once
// The four periodic jobs of the server half, each on its own thread of the
// Vault agent manager's pool: keep-alive of idle logged-on sessions, the
// session garbage collector, the periodic password change from credential
// files, and the switch back to a distributed Vault's preferred address.
//
// Each job sleeps its interval in 500 ms slices (ending within one slice
// when its pool stops), then visits the sessions of its kind, each through
// a temporary session instance (CQZSSessionMgr::RunJobOnSessions). The
// start, loop and end lines are LC_TRACE lines of the job's own class.
// A configured interval of 0 falls back to the default (540 s with
// QZSGN011W, 840 s with QZSGN012W, 86400 s); the switch job treats 0 as 30 s
// and keeps its interval per job object, so it never busy-loops.
//
// Threads: a job's members are used by its pool thread; the stop flag is
// the pool's.

#include <atomic>
#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

class CQZSSessionInstance;

// The run loop shared by the jobs: the texts of its lines and the step.
class CQZSPeriodicJob : public CQZGJob {
public:
    struct Texts {
        char const* className;
        char const* loopStart;    // null: no line
        char const* beforeSleep;  // null: no line
        char const* afterSleep;   // null: no line
        char const* breaking;
        char const* loopEnd;
        char const* ended;
    };
    CQZSPeriodicJob(Texts const& texts, std::uint64_t intervalSeconds);
    ~CQZSPeriodicJob() override;
    void Execute() override;
    std::uint64_t GetInterval() const { return m_IntervalInSecs.load(); }
    // The next run's result (not used by the loop).
    virtual long RunOnce() = 0;
    static bool IsStoppedFunction(void* job);

protected:
    void Trace(int line, char const* format, ...) __attribute__((format(printf, 3, 4)));
    Texts m_Texts;
    std::atomic<std::uint64_t> m_IntervalInSecs;
};

class CQZSKeepAliveJob : public CQZSPeriodicJob {
public:
    explicit CQZSKeepAliveJob(std::uint64_t intervalSeconds);
    static std::uint64_t GetIntervalOrDefault(std::uint64_t configured);
    long RunOnce() override { return JobRunKeepAlive(); }
    long JobRunKeepAlive();
    static long JobRunSessionKeepAlive(CQZSSessionInstance*& instance);
};

class CQZSSessionGarbageCollectorJob : public CQZSPeriodicJob {
public:
    explicit CQZSSessionGarbageCollectorJob(std::uint64_t intervalSeconds);
    static std::uint64_t GetIntervalOrDefault(std::uint64_t configured);
    long RunOnce() override { return JobRunGarbageCollector(); }
    long JobRunGarbageCollector();
};

class CQZSPeriodicPasswordChangeJob : public CQZSPeriodicJob {
public:
    explicit CQZSPeriodicPasswordChangeJob(std::uint64_t intervalSeconds);
    static std::uint64_t GetIntervalOrDefault(std::uint64_t configured);
    long RunOnce() override { return JobRunPasswordChange(); }
    long JobRunPasswordChange();
};

class CQZSDistributedVaultsSwitchVaultJob : public CQZSPeriodicJob {
public:
    explicit CQZSDistributedVaultsSwitchVaultJob(std::uint64_t intervalSeconds);
    // A 0 keeps the interval in force; the line names the interval in force.
    void SetInterval(std::uint64_t seconds);
    long RunOnce() override { return JobRunSwitchVault(); }
    long JobRunSwitchVault();
    long JobRunSessionSwitchVault(CQZSSessionInstance*& instance);

private:
    bool m_bFirstTimeSettingInterval = true;
};
