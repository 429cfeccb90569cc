// The whole road with real processes (the processes of KeywardRoadFixture.h)
// and the README's demo script over the programs of this build.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using namespace keyward_road;

TEST(KeywardRoad, RunAServesFromTheVaultOnceThenFromTheCacheWhileTheVaultIsPaused) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ShellRun const first = road.Command();
    EXPECT_EQ(0, first.status);
    EXPECT_EQ("S3cr3t,alice", first.out);
    std::vector<std::string> const services = road.Services();
    for (char const* service : {"CanUserLogonServ", "FindUserServ", "FindFilesServ",
                                "UserSafesListServ", "SafeDetails", "GetFile"})
        EXPECT_NE(std::find(services.begin(), services.end(), service), services.end()) << service;
    ShellRun const library = road.Library();
    EXPECT_EQ("password: S3cr3t,alice", library.out);
    EXPECT_EQ(services.size(), road.Services().size()) << "the library was served from the cache";
    ASSERT_TRUE(road.Vault().Pause());
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
    ASSERT_TRUE(road.Vault().Resume());
    std::string const audit = road.Log("KWDAudit.log");
    EXPECT_EQ(4u, Count(audit, "KWDAU001I Provider Prov1 has successfully fetched password"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardRoad, RunBReadsTheVaultEveryTimeAndFallsBackOnlyWhenItIsAway) {
    Road road(0);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    size_t const after = road.Services().size();
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_GT(road.Services().size(), after) << "VaultAccessInterval 0 reads the Vault";
    ASSERT_TRUE(road.Vault().Pause());
    // The first read of the paused Vault loses the connection: a console line.
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_THAT(road.Log("KWDConsole.log"),
                HasSubstr("289E Connection to the Vault has failed. Further attempts to connect "
                          "to the Vault will be avoided for [1] minutes."));
    // The next read inside the retry interval is refused by the session
    // supplier; that refusal is an exception, whose line is in the trace.
    char const avoided[] =
        "009E Keyward exception occurred. KWDKW291E Communication error occurred less than "
        "[60] seconds ago. Avoiding approach to the Vault.";
    size_t const before = Count(road.Log("KWDTrace.log"), avoided);
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    std::string const trace = road.Log("KWDTrace.log");
    EXPECT_GT(Count(trace, avoided), before) << trace;
    EXPECT_THAT(trace, HasSubstr("Returning an old password object [o1] from the cache"));
    ASSERT_TRUE(road.Vault().Resume());
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardRoad, CallersOutsideTheMetadataAreRefusedAndAudited) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ShellRun const other = road.Command(road.OtherScript());
    EXPECT_EQ(255, other.status);
    EXPECT_THAT(other.out, HasSubstr("KWDAP087E Application authentication failure"));
    EXPECT_THAT(road.Log("KWDAudit.log"),
                HasSubstr("KWDAU002E Provider Prov1 has failed to fetch password with query "
                          "[Safe=S1;Folder=Root;Object=o1] for application [App1]"));
    EXPECT_EQ(0, road.Stop());
    std::string const trace = road.Log("KWDTrace.log");
    size_t at = 0;
    for (char const* line : {"signal SIGTERM was sent", "075I", "033I", "041I", "013I", "034I"}) {
        size_t const found = trace.find(line, at);
        ASSERT_NE(std::string::npos, found) << line;
        at = found;
    }
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr("036I"));
    std::vector<std::string> const services = road.Services();
    EXPECT_NE(std::find(services.begin(), services.end(), "Logoff"), services.end());
}

TEST(KeywardDemo, TheReadmeDemoPrintsTheSeededPassword) {
    // The demo's steps report on standard error: kept apart, shown on failure.
    SystemTempFolder folder;
    std::string const steps = folder.File("demo-steps.txt");
    ShellRun const demo = RunDemo(std::string(KEYWARD_BINARY_DIR) + "/bin", steps);
    EXPECT_EQ(0, demo.status) << demo.out << "\n" << SystemTempFolder::Read(steps);
    EXPECT_EQ("S3cr3t", demo.out) << SystemTempFolder::Read(steps);
}

}  // namespace
