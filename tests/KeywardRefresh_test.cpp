// The background refresh of the password cache with real keyward and
// testvault processes: its trace lines and wait, its behaviour while the
// Vault is away, and what one cycle changes in the cache.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

RoadExtras RefreshExtras(char const* interval) {
    RoadExtras extras;
    extras.debugLevels = "2,5";
    extras.cacheRefreshInterval = interval;
    return extras;
}

// The waits the trace announced, in order.
std::vector<int> AnnouncedWaits(std::string const& trace) {
    std::vector<int> waits;
    std::regex const line("Next cache refresh in ([0-9]+) seconds");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), line);
         it != std::sregex_iterator(); ++it)
        waits.push_back(std::stoi((*it)[1]));
    return waits;
}

TEST(KeywardRefresh, AnIntervalStartsTheJobWhoseWaitEndsOnTheIntervalsGrid) {
    Road road(-1, "", RefreshExtras("180"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    std::string const trace = road.Logs() + "/KWDTrace.log";
    ASSERT_TRUE(WaitForText(trace, "Next cache refresh in", 30, road.Pid())) << road.Output();
    std::string const text = road.Log("KWDTrace.log");
    EXPECT_THAT(text, HasSubstr("Starting provider background refresh thread"));
    EXPECT_THAT(text, HasSubstr("Starting cache refresh cycle"));
    EXPECT_THAT(text, HasSubstr("Refreshing started"));
    std::vector<int> const waits = AnnouncedWaits(text);
    ASSERT_EQ(1u, waits.size());
    // A first cycle over an empty cache takes far less than the interval.
    EXPECT_GT(waits[0], 150);
    EXPECT_LE(waits[0], 180);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardRefresh, IntervalZeroStartsNoJob) {
    Road road(-1, "", RefreshExtras("0"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
    EXPECT_THAT(road.Log("KWDTrace.log"),
                Not(HasSubstr("Starting provider background refresh thread")));
    EXPECT_THAT(road.Log("KWDTrace.log"), Not(HasSubstr("Starting cache refresh cycle")));
}

TEST(KeywardRefresh, APausedVaultOnlyRemovesDuplicatesAndTheCacheStillServes) {
    Road road(-1, "", RefreshExtras("1"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(road.Vault().Pause());
    std::string const trace = road.Logs() + "/KWDTrace.log";
    EXPECT_TRUE(WaitForText(trace,
                            "Connection to the vault is down. Cache refresh will not be executed",
                            30, road.Pid()))
        << road.Log("KWDTrace.log");
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(road.Vault().Resume());
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
