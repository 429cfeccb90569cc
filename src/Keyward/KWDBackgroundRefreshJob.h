#pragma once
// The long-running job that keeps the password cache in step with the Vault
// without a request asking for it: it runs a refresh cycle, waits until the
// next multiple of the refresh interval counted from that cycle's start,
// and runs the next, until it or the daemon is stopped. The wait is
// interval - (elapsed % interval), so it is never 0: a cycle of exactly one
// interval is followed by a full one. The interval is read again from the
// configuration after every cycle; a value below 1 keeps the last one.
//
// The first cycle runs the daily change-password pass (its time stamp starts
// at the epoch), then one cycle in every 24 hours does (the refresh manager
// decides). A cycle that fails with an exception of the daemon's family is
// logged and the job goes on with the next one: one failed cycle must not
// stop the daemon. Once the loop ends, the sessions the cycles opened go
// back to the supplier under the refresh manager's lock.
//
// The wait and the clock are injectable, so that cycles can be driven without
// waiting; the default wait sleeps in 500 ms slices and wakes early on the
// daemon's stop request, the default clock is the wall clock in seconds. The
// cycle, the interval source and the session release are virtual for the
// same reason. Runs on one provider-pool thread; Stop may come from another.

#include <atomic>
#include <cstdint>
#include <functional>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

class CQZGTimeStamp;

class CKWDBackgroundRefreshJob : public CQZGJob {
public:
    // Waits `seconds`; false when the job should end.
    using Wait = std::function<bool(int seconds)>;
    // The current time in seconds.
    using Clock = std::function<int64_t()>;

    explicit CKWDBackgroundRefreshJob(int interval, Wait wait = Wait(), Clock clock = Clock());
    ~CKWDBackgroundRefreshJob() override;

    void PreExecute() override {}
    void Execute() override;
    void PostExecute() override {}

    // Keeps the old interval for a value below 1.
    void SetInterval(int seconds);
    int GetInterval() const { return m_nInterval.load(); }
    void Stop();
    // The sleeper's predicate: the daemon's stop flag.
    static bool IsDaemonStopping(void* context);

protected:
    // Verifies that the controller has a cache (raises when not).
    virtual void VerifyCache();
    // One refresh cycle with the change-password pass's time stamp.
    virtual bool RunCycle(CQZGTimeStamp& fullPass);
    // The configured interval (CacheRefreshInterval).
    virtual int ConfiguredInterval();
    // Gives the cycles' application sessions back under the manager's lock.
    virtual void ReleaseSessions();

private:
    bool ShouldStop() const;
    int64_t Now() const;

    std::atomic<int> m_nInterval{0};
    std::atomic<bool> m_bStop{false};
    Wait m_wait;
    Clock m_clock;
};
