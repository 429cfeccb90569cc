// The daemon's configuration check, `keyward -check -conffolder DIR`, on
// the real road (KeywardRoadFixture.h): it reads the basic file, the
// credential file, the Vault file and the main parameters file's local copy
// as a start reads them, connects to nothing and writes nothing; it prints
// what it found and ends with 0, or with 99 and the message the start gives
// for the same files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

ShellRun Check(Road const& road) {
    return Shell(Bin("keyward") + " -check -conffolder " + road.Conf());
}

TEST(KeywardCheck, AConfigurationInOrderIsNamedAndNothingIsTouched) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    ShellRun const first = Check(road);
    EXPECT_EQ(0, first.status) << first.out;
    for (std::string const& line :
         {"Basic configuration file [" + road.Conf() + "/basic_keyward.conf] read",
          "Credential file [" + road.Conf() + "/prov1.cred]: provider user [Prov1]",
          "Vault file [" + road.Conf() + "/Vault.ini]: Vault [KeywardVault] at [127.0.0.1] port [" +
              std::to_string(road.Vault().Port()) + "]",
          "Logs folder [" + road.Logs() + "] is missing: a start makes it (mode 0750)",
          std::string("Main parameters file in the Vault: Safe [KeywardConf], folder [Root], file "
                      "[main_keyward.conf]"),
          "Main parameters file [" + road.Folder().File("local") +
              "/main_keyward.conf]: no local copy yet; a start fetches it from the Vault"})
        EXPECT_THAT(first.out, HasSubstr(line + "\n"));
    // Nothing connected to, nothing made.
    EXPECT_TRUE(road.Services().empty());
    EXPECT_FALSE(std::filesystem::exists(road.Logs()));
    // After a start, the local copy is read as the start reads it.
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    ShellRun const again = Check(road);
    EXPECT_EQ(0, again.status) << again.out;
    EXPECT_THAT(again.out, HasSubstr("/local/main_keyward.conf] (the local copy) read\n"));
}

// Each fault stops the check with 99 and the message a start gives for it
// (the start's own line, without the source place of a parameter file's
// error); a local copy the start would refuse is named with the reason.
TEST(KeywardCheck, AFaultIsTheMessageTheStartGives) {
    struct Case {
        char const* what;
        char const* file;     // in the road's folder
        char const* content;  // appended; null: the file is removed
        char const* said;
        bool started;  // the start says the same (the main file's copy is the Vault's)
    } const cases[] = {
        {"a key of the Vault file of the wrong form", "conf/Vault.ini", "Timeout=abc\n",
         "054E Failed to load Vault (Error: QZSPR001E Error parsing parameters file, Reason: "
         "Parms file [",
         true},
        {"no credential file", "conf/prov1.cred", nullptr, "039E Credential file of Keyward [",
         true},
        {"a basic file without a mandatory key", "conf/basic_keyward.conf",
         "AdvancedFIPSCryptography=Maybe\n", "AdvancedFIPSCryptography", true},
        {"a local copy with a misspelt section", "local/main_keyward.conf", "[TPC]\nPort=1\n",
         "/local/main_keyward.conf] (the local copy) would be refused: ", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string const path = road.Folder().File(c.file);
        if (c.content == nullptr)
            std::filesystem::remove(path);
        else
            road.Folder().Write(c.file, SystemTempFolder::Read(path) + c.content);
        ShellRun const check = Check(road);
        EXPECT_EQ(99, check.status) << check.out;
        EXPECT_THAT(check.out, HasSubstr(c.said));
        EXPECT_THAT(check.out, Not(HasSubstr("(Location:")));
        EXPECT_TRUE(road.Services().empty());
        if (!c.started)
            continue;
        road.LaunchDaemon();
        EXPECT_EQ(99, road.Wait());
        std::string const line = check.out.substr(0, check.out.find('\n'));
        EXPECT_THAT(road.Output(), HasSubstr(line.substr(line.find(c.said))));
        EXPECT_THAT(road.Output(), Not(HasSubstr("(Location:")));
    }
}

}  // namespace
