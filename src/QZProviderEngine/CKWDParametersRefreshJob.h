#pragma once
// The long-running job that keeps the daemon's parameters current and renews
// the provider user's password once a day. Every refresh interval it reloads
// the parameter files, hands the values to their consumers and runs the
// configuration manager's operation; at start and then whenever 24 hours
// have passed since the last successful renewal it renews the password.
//
// Failures never stop the job: a failed cycle is logged (103W) and the next
// one runs; so is a failure of the first renewal at start, which would
// otherwise take the whole daemon down. A renewal while the Vault is avoided
// logs 118W. The refresh interval may be changed from another thread (a
// parameter refresh, the short interval after a fallback to local files): it
// is atomic and read when the loop next goes to sleep.
//
// The wait between cycles and the clock are injectable, so that cycles and
// the daily renewal can be driven without waiting. The default wait sleeps
// the interval in 500 ms slices and wakes early on the daemon's stop request;
// the default clock is the monotonic one in seconds (QZCacheClock), so that
// a step of the wall clock neither delays the renewal nor repeats it. Runs on one provider-pool
// thread; the configuration and the supplier are not owned.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

class IKWDEngineConfiguration;
class IKWDVaultSessionSupplier;

class CKWDParametersRefreshJob : public CQZGJob {
public:
    static constexpr int kPasswordRenewalHours = 24;
    // Waits `seconds`; false when the job should end.
    using Wait = std::function<bool(int seconds)>;
    // A time in seconds that only moves forward with the time that passes.
    using Clock = std::function<int64_t()>;

    CKWDParametersRefreshJob(IKWDEngineConfiguration* configuration,
                             IKWDVaultSessionSupplier* supplier, int interval, Wait wait = Wait(),
                             Clock clock = Clock());
    ~CKWDParametersRefreshJob() override;

    void Execute() override;
    // A negative interval is refused (001E, 17) and the previous one kept.
    void SetRefreshInterval(int seconds);
    int GetRefreshInterval() const { return m_nRefreshInterval.load(); }
    void Stop();
    void UpdateProviderPassword();
    // Stop was called or the daemon stops.
    bool ShouldStop() const;

private:
    int64_t Now() const;

    IKWDEngineConfiguration* m_pConfiguration;
    IKWDVaultSessionSupplier* m_pSupplier;
    std::atomic<int> m_nRefreshInterval{0};
    std::atomic<bool> m_bStop{false};
    std::optional<int64_t> m_lastRenewal;  // seconds on the clock; none: never
    Wait m_wait;
    Clock m_clock;
};
