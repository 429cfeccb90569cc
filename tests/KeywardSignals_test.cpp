// Signals to a real daemon: none but SIGINT and SIGTERM ends it, and a
// hang-up opens its logs again, so that after a rotation's rename the lines
// go on into new files and none into the renamed ones.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

TEST(KeywardSignals, NoOtherSignalEndsTheDaemon) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    for (int const signal : {SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE}) {
        SCOPED_TRACE(signal);
        road.Signal(signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(road.Running());
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
    }
    // Its stop is whole, with 036I.
    EXPECT_EQ(0, road.Stop()) << road.Output();
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr("036I Keyward has been normally terminated"));
}

TEST(KeywardSignals, AHangUpOpensTheLogsAgainAfterARename) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    char const* const logs[] = {"KWDConsole.log", "KWDTrace.log", "KWDAudit.log"};
    // Renamed as a rotation renames them, the daemon still writing.
    for (char const* log : logs)
        ASSERT_EQ(0, std::rename((road.Logs() + "/" + log).c_str(),
                                 (road.Logs() + "/" + log + ".1").c_str()))
            << log;
    road.Signal(SIGHUP);
    std::string const reopened = "The logs were opened again";
    ASSERT_TRUE(WaitForText(road.Logs() + "/KWDTrace.log", reopened, 30, road.Pid()))
        << road.Log("KWDTrace.log.1");
    std::string renamed[3];
    for (int i = 0; i < 3; ++i)
        renamed[i] = road.Log((std::string(logs[i]) + ".1").c_str());
    // A request, and the stop: their lines go to the new files alone.
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(logs[i]);
        EXPECT_EQ(road.Log((std::string(logs[i]) + ".1").c_str()), renamed[i]);
        EXPECT_FALSE(road.Log(logs[i]).empty());
    }
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr("036I Keyward has been normally terminated"));
    EXPECT_THAT(road.Log("KWDConsole.log.1"), Not(HasSubstr("036I")));
    EXPECT_THAT(road.Log("KWDTrace.log.1"), Not(HasSubstr(reopened)));
}

}  // namespace
