// A crowd of stalled connections of one user cannot keep other users'
// requests waiting: the daemon reads requests in its accept loop and gives a
// pool thread only a whole request, and one user's unfinished requests are
// capped.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using keyward_road::Road;

// The attacker's crowd of stalled connections (the hostile client's stall
// mode with `args`) on its own thread, for as long as the object lives.
class Crowd {
public:
    Crowd(Stage const& stage, int port, std::vector<std::string> args)
        : m_report(stage.Write("report", "", 0666)) {
        args.insert(args.begin(), {std::to_string(port), "App1", "Safe=S1"});
        args.insert(args.begin() + 5, m_report);
        args.insert(args.begin(), {stage.Copy(HostileProgram(), "keyward_hostile"), "stall"});
        m_program = std::make_unique<Background>(kAttackerUid, args, std::vector<std::string>{},
                                                 stage.Path());
    }
    // What the crowd reported once the daemon had closed what it refuses
    // ("closed N"); empty when it ended without a report.
    std::string Closed() {
        std::string closed;
        for (int i = 0; i < 600 && closed.empty() && !Done(); ++i) {
            closed = SystemTempFolder::Read(m_report);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return closed;
    }
    bool Done() const { return m_program->Done(); }
    // The crowd's end: "open N" for the connections still held, counted at
    // once (the crowd holds them for its seconds at most).
    Outcome const& Join() {
        std::ofstream(m_report + ".release").close();
        return m_program->Join();
    }

private:
    std::string m_report;
    std::unique_ptr<Background> m_program;
};

TEST(AttackDispatch, StalledConnectionsOfOneUserNeitherHoldThePoolNorPassTheirCap) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    Stage stage;
    // 300 connections of the second user, each one byte of a request and
    // then nothing, held until the asks below are answered (15 seconds at
    // most; the daemon's time-out is 30).
    Crowd crowd(stage, road.Port(), {"300", "15"});
    // Over the cap of 256 unfinished requests a user's connections are
    // closed at once.
    EXPECT_EQ("closed 44\n", crowd.Closed());
    // Another user's request is answered while all of them still stall.
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
    EXPECT_FALSE(crowd.Done());
    EXPECT_EQ("open 256\n", crowd.Join().out);
}

// The connections of one user fill with unfinished requests of 1 MiB each
// (as much as a request may hold). They keep their share of the bytes the
// daemon holds for unfinished requests (16 MiB) and no more; root's request
// and a third user's are answered while they stall.
TEST(AttackDispatch, OneUsersLargeUnfinishedRequestsKeepToTheirShareOfTheBytes) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    Stage stage;
    Crowd crowd(stage, road.Port(), {"64", "15", std::to_string(1024 * 1024)});
    EXPECT_EQ("closed 48\n", crowd.Closed());
    // Root's request, and one of a user who holds nothing unfinished: both
    // are answered (the third user is no application of the Vault's, so
    // the answer is a refusal, not a closed connection).
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
    Outcome const other = RunAs(kAttackerUid + 1,
                                {stage.Copy(HostileProgram(), "keyward_other"), "ask",
                                 std::to_string(road.Port()), "App1", "Safe=S1"},
                                {}, stage.Path());
    EXPECT_EQ(kHostileRefused, other.status) << other.out;
    EXPECT_NE(std::string::npos, other.out.find("refused: ")) << other.out;
    EXPECT_FALSE(crowd.Done());
    EXPECT_EQ("open 16\n", crowd.Join().out);
}

}  // namespace
