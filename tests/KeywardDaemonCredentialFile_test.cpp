// The daemon's own credential file restricted to the daemon: Mintcard binds
// it to the application type "Keywd", under which the daemon logs on from
// its credential file, and the daemon starts and serves with it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;

TEST(KeywardDaemonCredentialFile, AFileRestrictedToTheDaemonLogsItOn) {
    struct Case {
        char const* appType;
        bool starts;
    } const cases[] = {
        {"Keywd", true},
        {"qorlin", false},  // bound to another application: the key is not the daemon's
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.appType);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string const file = road.Conf() + "/prov1.cred";
        ShellRun const mint =
            Shell(Bin("Mintcard") + " " + file +
                  " Password -Username Prov1 -Password Prov1Secret -AppType " + c.appType);
        ASSERT_EQ(0, mint.status) << mint.out;
        EXPECT_THAT(SystemTempFolder::Read(file), testing::HasSubstr("VerificationsFlag=17"));
        EXPECT_EQ(c.starts, road.StartDaemon(&error)) << error;
        if (!c.starts)
            continue;
        ShellRun const fetched = road.Command();
        EXPECT_EQ(0, fetched.status);
        EXPECT_EQ("S3cr3t,alice", fetched.out);
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}

}  // namespace
