// The su front end's lock file against a second user who planted every name
// it could take: the names in a shared folder such as /tmp stop every user's
// run (the provider finds the caller under that name alone), and the refusal
// names the folder and the planter; in a folder that other users cannot
// create names in, the plant fails and the run is served.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AttackFixture.h"
#include "cmdprovider/CmdProviderKit.h"

namespace {

using namespace keyward_attack;

constexpr int kVictimUid = kAttackerUid + 1;

std::string Program(char const* name) {
    return std::string(KEYWARD_BINARY_DIR) + "/bin/" + name;
}

// A lock folder in the stage: root's, with `mode` and the group `group`.
std::string LockFolder(Stage const& stage, mode_t mode, gid_t group) {
    std::string const folder = stage.File("locks");
    std::filesystem::create_directory(folder);
    ::chown(folder.c_str(), 0, group);
    ::chmod(folder.c_str(), mode);
    return folder;
}

// The attacker's plant of every "RUX<port>" name of the ephemeral range.
Outcome Plant(Stage const& stage, std::string const& folder) {
    return Hostile(stage, "plant", {"0", "-", "-", folder, "-", "-", "RUX"});
}

Outcome Listing(Stage const& stage, int uid, cmdprovider_kit::Provider const& provider,
                std::string const& folder) {
    return RunAs(uid, {stage.Copy(Program("ambrel"), "ambrel"), "-port", provider.Port(), "-l"},
                 {"ZEL_TEMP_FOLDER=" + folder}, stage.Path());
}

TEST(AttackAmbrel, NamesPlantedInASharedFolderStopTheRunWithAnErrorNamingFolderAndPlanter) {
    Stage stage;
    std::string const locks = LockFolder(stage, 01777, 0);
    Outcome const plant = Plant(stage, locks);
    ASSERT_EQ(kHostileRefused, plant.status) << plant.out;
    cmdprovider_kit::Provider provider(Program("cmdprovider"), {"--script", "acls"}, locks);
    ASSERT_TRUE(provider.Ready());
    for (int uid : {-1, kVictimUid}) {
        SCOPED_TRACE(uid);
        Outcome const run = Listing(stage, uid, provider, locks);
        EXPECT_EQ(1, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("071E Failed to create lock file for local port"))
            << run.out;
        EXPECT_NE(std::string::npos,
                  run.out.find("in [" + locks + "] are taken by entries of uid " +
                               std::to_string(kAttackerUid)))
            << run.out;
    }
    // Nothing was asked, nothing planted was followed.
    EXPECT_EQ(std::string::npos, provider.Log().find("request")) << provider.Log();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(locks + "/victim")));
}

// The folder root's and its group's (the users who run ambrel), 01770: the
// second user, outside the group, cannot plant there, and the run of a user
// of the group, with the provider told the same folder, is served.
TEST(AttackAmbrel, InAFolderOtherUsersCannotCreateNamesInTheRunIsServed) {
    Stage stage;
    std::string const locks = LockFolder(stage, 01770, kVictimUid);
    Outcome const plant = Plant(stage, locks);
    EXPECT_EQ(kHostileFailed, plant.status) << plant.out;
    cmdprovider_kit::Provider provider(Program("cmdprovider"), {"--script", "acls"}, locks);
    ASSERT_TRUE(provider.Ready());
    Outcome const run = Listing(stage, kVictimUid, provider, locks);
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("User vaultuser has the following access control list to run as "
                           "user root"))
        << run.out;
    EXPECT_NE(std::string::npos, provider.Log().find("lock mode=600 regular writer="))
        << provider.Log();
}

}  // namespace
