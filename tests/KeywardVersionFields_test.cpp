// What the daemon keeps and serves when the Vault moves one field of an
// object's file record, with real keyward and testvault processes: the
// fields the version rule leaves out (the object's place as the Vault
// spells it, the marks of its use and retrieval) move without a read of the
// password, and the cached password is served, also from the cache file
// after a restart with the Vault away; a field the rule compares moves, and
// the refresh reads the password again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;

constexpr char kCycleStart[] = "Refreshing started";
constexpr char kCycleEnd[] = "Next cache refresh in";

// Waits until a cycle that began after this call has ended.
bool WaitForNextCycle(Road& road) {
    size_t const begun = Count(road.Log("KWDTrace.log"), kCycleStart);
    for (int i = 0; i < 600; ++i) {
        if (Count(road.Log("KWDTrace.log"), kCycleEnd) > begun)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

size_t Fetches(Road const& road) {
    std::vector<std::string> const services = road.Services();
    return static_cast<size_t>(std::count(services.begin(), services.end(), "GetFile"));
}

TEST(KeywardVersionFields, AFieldTheRuleLeavesOutKeepsTheCachedPasswordAndOneItComparesReadsIt) {
    struct Case {
        char const* field;  // the wire's name of the field of o1's file records
        char const* value;
        bool read;  // the refresh reads the password again
    } const cases[] = {
        // The object's name as the Vault spells it (the search asks for o1).
        {"FileName", "O1", false},
        {"FileWasAccessed", "1", false},
        {"LastUsedDate", "1700000101", false},
        {"LastUsedBy", "Prov1", false},
        {"iLastUsedByUserTypeID", "33", false},
        {"LastRetrieveDate", "1700000102", false},
        {"i64LastRetrievedByID", "7", false},
        {"LastRetrievedBy", "Prov1", false},
        {"iLastRetrievedByUserTypeID", "33", false},
        {"HumanLastUsedDate", "1700000103", false},
        {"i64HumanLastUsedByID", "8", false},
        {"HumanLastUsedBy", "alice", false},
        {"iHumanLastUsedByUserTypeID", "1", false},
        {"HumanLastRetrievedByDate", "1700000104", false},
        {"i64HumanLastRetrievedByID", "9", false},
        {"HumanLastRetrievedBy", "alice", false},
        {"iHumanLastRetrievedByUserTypeID", "1", false},
        {"ComponentLastUsedDate", "1700000105", false},
        {"i64ComponentLastUsedByID", "10", false},
        {"ComponentLastUsedBy", "Prov1", false},
        {"iComponentLastUsedByUserTypeID", "33", false},
        {"ComponentLastRetrievedDate", "1700000106", false},
        {"i64ComponentLastRetrievedByID", "11", false},
        {"ComponentLastRetrievedBy", "Prov1", false},
        {"iComponentLastRetrievedByUserTypeID", "33", false},
        // Fields the rule compares: the same content, but nothing tells it so.
        {"CreatedBy", "Someone", true},
        {"LockDate", "1700000107", true},
    };
    RoadExtras extras;
    extras.debugLevels = "2,5";
    extras.cacheRefreshInterval = "1";
    extras.cacheLevel = "Persistent";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    // The cycles' first reads of the cached password are behind.
    ASSERT_TRUE(WaitForNextCycle(road)) << road.Log("KWDTrace.log");
    ASSERT_TRUE(WaitForNextCycle(road)) << road.Log("KWDTrace.log");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.field);
        size_t const before = Fetches(road);
        ASSERT_EQ("ok", road.Vault().Control(std::string("record Safe=S1 Name=o1 Field=") +
                                             c.field + " Text=" + c.value));
        ASSERT_TRUE(WaitForNextCycle(road)) << road.Log("KWDTrace.log");
        if (c.read)
            EXPECT_LT(before, Fetches(road)) << "the refresh kept a copy the record does not show";
        else
            EXPECT_EQ(before, Fetches(road)) << "the refresh read a password of the same version";
        size_t const asked = road.Services().size();
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        EXPECT_EQ(asked, road.Services().size()) << "not served from the cache";
    }
    // What the cache file keeps serves with the Vault away.
    road.Kill();
    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(road.Vault().Resume());
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
