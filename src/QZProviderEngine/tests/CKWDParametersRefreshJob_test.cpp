// The parameters refresh job driven cycle by cycle: the refresh after each
// interval, the daily renewal of the provider user's password on an injected
// clock, and failures that are logged without ending the job.

#include "QZProviderEngine/CKWDParametersRefreshJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "QZCache/tests/FakeClocks.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/tests/EngineDoubles.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"

namespace {

constexpr char kUnit[] = "CKWDParametersRefreshJob_test";
constexpr int64_t kHour = 3600;

class RefreshJob : public ::testing::Test {
protected:
    // Runs `cycles` cycles of `hours` each; `between` runs before each cycle.
    void Run(int cycles, int64_t hours, std::function<void(int)> between = {}) {
        int done = 0;
        CKWDParametersRefreshJob job(
            &configuration, &supplier, 60,
            [&](int seconds) {
                waits.push_back(seconds);
                if (done == cycles)
                    return false;
                if (between)
                    between(done);
                ++done;
                now += hours * kHour;
                return true;
            },
            [&] { return now; });
        job.Execute();
    }
    EngineLogCapture capture;
    EngineConfigurationDouble configuration;
    VaultSupplierDouble supplier;
    int64_t now = 1'800'000'000;
    std::vector<int> waits;
};

TEST_F(RefreshJob, RenewsAtStartThenOnlyWhen24HoursHavePassed) {
    Run(3, 12);
    // Cycles at 12, 24 and 36 hours: the one at 24 hours renews again.
    EXPECT_EQ(2, supplier.renewals);
    EXPECT_EQ(3, configuration.loads);
    EXPECT_EQ(3, configuration.distributions);
    EXPECT_EQ(3, configuration.operations);
    EXPECT_EQ((std::vector<int>{60, 60, 60, 60}), waits);
    EXPECT_EQ(3u, capture.With("Refreshing providers parameters").size());
}

TEST_F(RefreshJob, AFailedRenewalIsRetriedAtTheEndOfTheNextCycle) {
    supplier.renewal = {SKWDPasswordRenewal::kFailed, "OWBTS203E expired", ""};
    Run(1, 0, [&](int) { supplier.renewal = {SKWDPasswordRenewal::kRenewed, "", "gone"}; });
    EXPECT_EQ(2, supplier.renewals);
    EXPECT_EQ(1u, capture
                      .With("Failed to update provider user password in credential file (Error: "
                            "OWBTS203E expired)")
                      .size());
    EXPECT_EQ(1u, capture.With("Updated provider user password in credential file").size());
    EXPECT_EQ(1u, capture.With("099E Failed to delete  session (Error: gone)").size());
}

TEST_F(RefreshJob, FailuresAreLoggedAndTheJobGoesOn) {
    // The first renewal fails with an error that is not a connection error.
    supplier.renewalThrows = [] {
        KWD_THROW(CKWDKeywardInternalErrorException, "double", -1, "%s", "001E renewal broke");
    };
    configuration.loadThrows = true;
    Run(2, 30, [&](int cycle) {
        if (cycle == 1) {
            configuration.loadThrows = false;
            supplier.renewalThrows = [] {
                KWD_THROW(CKWDKeywardErrorConnectionToVaultException, "double", -1, "%s",
                          "291E avoided");
            };
        }
    });
    // Start: 103W for the renewal; cycle 1: 103W for the load, no renewal;
    // cycle 2: loaded, the renewal meets the avoided Vault (118W).
    EXPECT_EQ(2u, capture.With("103W Refresh parameters job has failed (Error: ").size());
    EXPECT_EQ(2, configuration.loads);
    EXPECT_EQ(1, configuration.distributions);
    EXPECT_EQ(2, supplier.renewals);
    EXPECT_EQ(1u, capture.With("118W Failed to get provider session").size());
}

// On its own clock, the daily renewal counts the time that passed: a step of
// the wall clock neither repeats it (forward a day, an hour after the last
// one) nor delays it (back an hour, before the day is out), and a failed one
// is retried at the next cycle however short the host's uptime.
TEST_F(RefreshJob, TheDailyRenewalCountsTheTimeThatPassedWhateverTheWallClockSays) {
    struct Case {
        char const* what;
        int cycles;
        int64_t hours;     // of each cycle
        int64_t step;      // the wall clock's step before the first cycle, in hours
        bool failedFirst;  // the renewal at start fails
        int renewals;
    } const cases[] = {
        {"three cycles of 12 hours", 3, 12, 0, false, 2},
        {"the clock set forward a day, three cycles of an hour", 3, 1, 24, false, 1},
        {"the clock set back an hour, two cycles of 12 hours", 2, 12, -1, false, 2},
        {"the renewal at start failed, one cycle of an hour", 1, 1, 0, true, 2},
    };
    for (Case const& c : cases) {
        FakeClocks clocks;
        VaultSupplierDouble renewing;
        if (c.failedFirst)
            renewing.renewal = {SKWDPasswordRenewal::kFailed, "OWBTS203E expired", ""};
        int done = 0;
        CKWDParametersRefreshJob job(&configuration, &renewing, 60, [&](int) {
            if (done == c.cycles)
                return false;
            if (done == 0)
                clocks.StepWall(c.step * kHour);
            renewing.renewal = {SKWDPasswordRenewal::kRenewed, "", ""};
            ++done;
            clocks.Pass(c.hours * kHour);
            return true;
        });
        job.Execute();
        EXPECT_EQ(c.renewals, renewing.renewals) << c.what;
    }
}

TEST_F(RefreshJob, ANegativeIntervalIsRefusedAndAStopEndsTheLoop) {
    CKWDParametersRefreshJob job(&configuration, &supplier, 60, [&](int) { return true; });
    job.SetRefreshInterval(-5);
    EXPECT_EQ(60, job.GetRefreshInterval());
    EXPECT_EQ(1u, capture
                      .With("Job refresh interval should be greater or equal to zero, "
                            "Diagnostic Info: 17)")
                      .size());
    job.SetRefreshInterval(120);
    EXPECT_EQ(120, job.GetRefreshInterval());
    job.Stop();
    job.Execute();
    EXPECT_TRUE(capture.With("Refreshing providers parameters").empty());
    EXPECT_EQ(1u, capture.With("Parameters refresh was stopped").size());
}

// With no injected wait the job sleeps its interval; its Stop ends that
// sleep at once, whether it comes during the sleep or just before it.
TEST_F(RefreshJob, AStopEndsTheIntervalsSleepAtOnce) {
    constexpr int kLongSecs = 30;
    for (int pauseMs : {0, 100}) {
        SCOPED_TRACE(pauseMs);
        CKWDParametersRefreshJob job(&configuration, &supplier, kLongSecs);
        std::thread running([&] { job.Execute(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        auto const start = std::chrono::steady_clock::now();
        job.Stop();
        running.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kLongSecs / 3));
        EXPECT_TRUE(capture.With("Refreshing providers parameters").empty());
    }
}

}  // namespace
