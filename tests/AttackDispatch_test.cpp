// A crowd of stalled connections of one user cannot keep other users'
// requests waiting: the daemon reads requests in its accept loop and gives a
// pool thread only a whole request, and one user's unfinished requests are
// capped.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using keyward_road::Road;

TEST(AttackDispatch, StalledConnectionsOfOneUserNeitherHoldThePoolNorPassTheirCap) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    Stage stage;
    std::string const report = stage.Write("report", "", 0666);
    // 300 connections of the second user, each one byte of a request and
    // then nothing, held for 15 seconds (the daemon's time-out is 30).
    std::atomic<bool> attackerDone{false};
    Outcome attacker;
    std::thread crowd([&] {
        attacker = Hostile(stage, "stall",
                           {std::to_string(road.Port()), "App1", "Safe=S1", "300", "15", report});
        attackerDone = true;
    });
    std::string closed;
    for (int i = 0; i < 200 && closed.empty() && !attackerDone; ++i) {
        closed = SystemTempFolder::Read(report);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Over the cap of 256 unfinished requests a user's connections are
    // closed at once.
    EXPECT_EQ("closed 44\n", closed) << attacker.out;
    // Another user's request is answered while all of them still stall.
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
    EXPECT_FALSE(attackerDone.load());
    crowd.join();
    EXPECT_EQ("open 256\n", attacker.out);
}

}  // namespace
