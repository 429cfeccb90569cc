// The credential-file tool run by root against another local user: the
// user prepares the place root names (a link of theirs on the way, or a file
// of theirs at the name) and root's Mintcard must neither write a file the
// user pointed it at nor leave a credential file the user owns.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AttackFixture.h"

namespace {

using keyward_attack::kAttackerUid;
using keyward_attack::Outcome;
using keyward_attack::RunAs;
using keyward_attack::Stage;
using keyward_road::Bin;

class AttackMintcard : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            EXPECT_EQ(nullptr, std::getenv("CI")) << "the test needs root under CI";
            GTEST_SKIP() << "needs root: the attack is on root's run of the tool";
        }
        // A folder of root's alone, with a file in it that only root may read.
        m_private = m_stage.File("private");
        ASSERT_EQ(::mkdir(m_private.c_str(), 0700), 0);
        m_victim = m_stage.Write("private/victim.cred", "root's own\n", 0600);
        // The other user's folder (their home, say).
        m_home = m_stage.File("home");
        ASSERT_EQ(::mkdir(m_home.c_str(), 0755), 0);
        ASSERT_EQ(::chown(m_home.c_str(), kAttackerUid, kAttackerUid), 0);
    }

    // Runs a shell command as the other user.
    void AsAttacker(std::string const& command) const {
        Outcome const run = RunAs(kAttackerUid, {"/bin/sh", "-c", command});
        ASSERT_EQ(run.status, 0) << command << "\n" << run.out;
    }
    // Root's Mintcard writing a password file at `path`.
    Outcome Mint(std::string const& path) const {
        return RunAs(-1, {Bin("Mintcard"), path, "Password", "-Username", "app1", "-Password",
                          "S3cr3tValue"});
    }
    static std::string Read(std::string const& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Stage m_stage;
    std::string m_private, m_victim, m_home;
};

TEST_F(AttackMintcard, AFolderTheUserCanChangeIsRefusedAndNothingOfRootsIsWritten) {
    struct Case {
        char const* what;
        std::string plant;    // the other user's command
        std::string path;     // what root names
        std::string planted;  // what the user's own file holds afterwards ("" for none)
    } const cases[] = {
        {"a link of the user's on the way to a folder of root's",
         "ln -s " + m_private + " " + m_home + "/sub", m_home + "/sub/victim.cred", ""},
        {"a file of the user's at the name", "echo mine > " + m_home + "/app.cred",
         m_home + "/app.cred", "mine\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        AsAttacker(c.plant);
        Outcome const run = Mint(c.path);
        EXPECT_NE(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("Failed to create credentials file"), std::string::npos) << run.out;
        // Root's file keeps its content, and no credential file is left that
        // the other user owns or could read.
        EXPECT_EQ(Read(m_victim), "root's own\n");
        if (!c.planted.empty()) {
            EXPECT_EQ(Read(c.path), c.planted);
        }
        for (auto const& entry : std::filesystem::directory_iterator(m_home)) {
            if (!entry.is_regular_file())
                continue;
            std::string const content = Read(entry.path().string());
            EXPECT_EQ(content.find("Username=app1"), std::string::npos) << entry.path();
        }
    }
}

// The genuine use beside it: root writes in a folder of its own below the
// shared /tmp, and the file is root's, owner-only.
TEST_F(AttackMintcard, RootsOwnFolderIsServed) {
    std::string const path = m_private + "/app.cred";
    Outcome const run = Mint(path);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(Read(path).find("Username=app1"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 0077, 0u);
}

}  // namespace
