// Attacks on the script a genuine shell runs, made by a second OS user
// against the real daemon and test Vault: the application's own script run
// so that the shell prints what it handles (xtrace, an exported function
// in place of one of its commands), and the attacker's script that has
// code loaded into its bash mark the application's script, inherited on
// descriptor 255, as the shell's own. Beside them the genuine runs that
// stay served, also under a shell that inherited more descriptors than
// bash's cap of 255.
//
// The command-line client the attacker may run is a copy in the stage,
// which the daemon's basic file names as installed.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using keyward_road::Bin;
using keyward_road::Road;
using keyward_road::RoadExtras;
using testing::HasSubstr;
using testing::Not;

constexpr char kSecret[] = "S3cr3t";

// The application's script: takes its password and uses it without
// showing it; says "served" when it got one.
constexpr char kScript[] =
    "#!/bin/bash\n"
    "pw=$(\"$Q\" GetPassword -p AppDescs.AppID=AppRun -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1) || { echo \"refused: $pw\"; exit 3; }\n"
    "echo \"$pw\" > /dev/null\n"
    "echo served\n";

// The attacker's script of the same name: loads its code into bash, runs
// EXTRA and asks for the application's password.
constexpr char kEvil[] =
    "#!/bin/bash\n"
    "enable -f ./mark.so mark 2>/dev/null\n"
    "eval \"$EXTRA\"\n"
    "\"$Q\" GetPassword -p AppDescs.AppID=AppRun -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1\n";

class AttackShell : public ::testing::Test {
protected:
    void SetUp() override {
        m_stage.Folder("app");
        // The attacker's own folder.
        ASSERT_EQ(0, ::chown(m_stage.Folder("evil").c_str(), kAttackerUid, kAttackerUid));
        m_script = m_stage.Write("app/run.sh", kScript, 0755);
        m_stage.Write("evil/run.sh", kEvil, 0755);
        m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/bin/mark.so", "evil/mark.so");
        m_client = m_stage.Copy(Bin("qorlincmd"), "qorlincmd");
        m_locks = m_stage.Folder("locks", 01777);
        ::setenv("ZEL_TEMP_FOLDER", m_locks.c_str(), 1);
        RoadExtras extras;
        extras.apps = {{"AppRun", Metadata({{"pathauth", {m_script}},
                                            {"hashauth", {RequirementSha1(m_script)}}})}};
        m_road = std::make_unique<Road>(60, "", extras);
        std::string error;
        ASSERT_TRUE(StartWithInstalledClient(*m_road, m_client, &error)) << error;
        if (!FollowsProcessEvents(*m_road)) {
            if (RunsInCi())
                FAIL() << "the daemon does not follow process events";
            GTEST_SKIP() << "no process events connector on this machine";
        }
    }

    void TearDown() override {
        m_road.reset();
        ::unsetenv("ZEL_TEMP_FOLDER");
    }

    std::vector<std::string> Env() const {
        return {"Q=" + m_client, "PORT=" + std::to_string(m_road->Port())};
    }

    // `argv` as the attacker in `folder` (the stage when empty).
    Outcome Run(std::vector<std::string> const& argv, std::vector<std::string> env = {},
                std::string const& folder = "") const {
        std::vector<std::string> all = Env();
        all.insert(all.end(), env.begin(), env.end());
        return RunAs(kAttackerUid, argv, all, folder.empty() ? m_stage.Path() : folder);
    }

    // Whether the daemon's logs hold `text`.
    testing::AssertionResult Traced(std::string const& text) const {
        return keyward_attack::Traced(*m_road, text);
    }

    Stage m_stage;
    std::string m_script, m_client, m_locks;
    std::unique_ptr<Road> m_road;
};

// The genuine runs first, so that a refusal below is the attack's.
TEST_F(AttackShell, TheGenuineScriptIsNotServedToAShellThatPrintsWhatItHandles) {
    Outcome const genuine = Run({"/bin/bash", m_script});
    ASSERT_THAT(genuine.out, HasSubstr("served")) << genuine.out;
    ASSERT_THAT(genuine.out, Not(HasSubstr(kSecret)));
    struct Case {
        char const* what;
        std::vector<std::string> argv;
        std::vector<std::string> env;
        char const* reason;
    } const cases[] = {
        {"bash -x", {"/bin/bash", "-x", m_script}, {}, "(xtrace, -x)"},
        {"env -S 'bash -x'",
         {"/usr/bin/env", "-S", "/bin/bash -x " + m_script},
         {},
         "(xtrace, -x)"},
        {"bash -o xtrace", {"/bin/bash", "-o", "xtrace", m_script}, {}, "(xtrace, -x)"},
        {"SHELLOPTS=xtrace", {"/bin/bash", m_script}, {"SHELLOPTS=xtrace"}, "xtrace in SHELLOPTS"},
        {"an exported echo",
         {"/bin/bash", m_script},
         {"BASH_FUNC_echo%%=() { builtin echo \"$@\" >&2; }"},
         "the function that BASH_FUNC_echo%% exports"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const run = Run(c.argv, c.env);
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret))) << run.out;
        EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
        EXPECT_TRUE(Traced(c.reason));
    }
}

// The attacker's run.sh, started with the application's run.sh on
// descriptor 255, marks that one close-on-exec with code it loads: bash's
// own script is then on 254, and two descriptors could be its script. Where
// the attacker's script renames itself first, only the application's is
// named "run.sh", but "run.sh" is not found as that file from the shell's
// folder.
TEST_F(AttackShell, CodeLoadedIntoBashCannotMakeAnInheritedScriptItsOwn) {
    Outcome const genuine = Run({"/bin/bash", "run.sh"}, {}, m_stage.File("app"));
    ASSERT_THAT(genuine.out, HasSubstr("served")) << genuine.out;
    struct Case {
        char const* what;
        char const* extra;
        char const* reason;
    } const cases[] = {
        {"the inherited script marked", ":",
         "more than one descriptor of the shell could be its script (254 and 255)"},
        {"the inherited script marked, the own one renamed", "mv run.sh gone.sh",
         "is not the file its command line names"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(m_stage.File("evil/gone.sh").c_str());
        m_stage.Write("evil/run.sh", kEvil, 0755);
        Outcome const run =
            Run({"/bin/bash", "-c", "exec 255<\"$REAL\"; exec /bin/bash run.sh"},
                {"REAL=" + m_script, std::string("EXTRA=") + c.extra}, m_stage.File("evil"));
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret))) << run.out;
        EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
        EXPECT_TRUE(Traced(c.reason));
    }
}

// A program that leaks descriptors starts the script: bash finds none free
// up to 255 and keeps its script on the one it opened.
TEST_F(AttackShell, AGenuineScriptWhoseShellInheritedManyDescriptorsIsServed) {
    for (int inherited : {1000, 10000}) {
        SCOPED_TRACE(std::to_string(inherited) + " descriptors inherited");
        std::string const top = std::to_string(inherited + 2);
        Outcome const run =
            Run({"/bin/bash", "-c",
                 "ulimit -n " + std::to_string(inherited + 100) + " && for i in $(seq 3 " + top +
                     "); do eval \"exec $i</dev/null\"; done; exec /bin/bash " + m_script});
        EXPECT_THAT(run.out, HasSubstr("served")) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret)));
    }
}

}  // namespace
