// Facts read above the caller: a shell that forks the command-line client
// and then runs the application's script (or a set-uid program) in its own
// place, a copy of the command-line client, and an orphaned client.
//
// The attacker is a real process of another OS user against the real
// daemon and test Vault. The command-line client the attacker may run is a
// copy in the stage, which the daemon's basic file names as installed
// (the build tree may lie in a folder only root can enter).

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using keyward_road::Bin;
using keyward_road::CClient;
using keyward_road::Road;
using keyward_road::RoadExtras;
using keyward_road::Shell;
using keyward_road::ShellRun;
using testing::HasSubstr;
using testing::Not;

constexpr char kSecret[] = "S3cr3t";

bool InCi() {
    char const* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::string AppMetadata(std::string const& requirements) {
    return "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq>" + requirements +
           "</AuthReq></ZEL></Metadata>";
}

std::string Req(char const* type, std::string const& value) {
    return std::string("<") + type + "><v ReqVal=\"" + value + "\"/></" + type + ">";
}

std::string Sha1(std::string const& path) {
    ShellRun const run = Shell("openssl dgst -sha1 -r " + path);
    std::string hash = run.out.substr(0, run.out.find(' '));
    for (char& c : hash)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hash;
}

// The application's script: asks for its own password when ASKSELF is set
// (the genuine run), or in a command substitution when ASKSUB is set, else marks that it runs,
// stops itself when STOPSELF is set, and waits for the attack to end.
constexpr char kScript[] =
    "#!/bin/bash\n"
    "if [ -n \"$ASKSELF\" ]; then\n"
    "  exec 2>&1\n"
    "  \"$Q\" GetPassword -p AppDescs.AppID=$APP -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password\n"
    "  exit\n"
    "fi\n"
    "if [ -n \"$ASKSUB\" ]; then\n"
    "  echo \"$(\"$Q\" GetPassword -p AppDescs.AppID=$APP -p "
    "\"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1)\"\n"
    "  exit\n"
    "fi\n"
    "exec >/dev/null 2>&1\n"
    ": > \"$M\"\n"
    "[ -n \"$STOPSELF\" ] && kill -STOP $$\n"
    "while [ ! -e \"$D\" ]; do sleep 0.1; done\n";

// The attack: a shell forks the client in the background, which waits until
// the shell has become the program given in the arguments (its command name
// WAITFOR, and the file M when set), and runs that program in its own place.
// The client's output comes back through a FIFO; at the end the program is
// ended. Run by bash, a trusted shell, so that nothing above the program
// refuses the request on its own.
constexpr char kAttack[] =
    "#!/bin/bash\n"
    "rm -f \"$W/out\" \"$W/in\" \"$M\" \"$D\"\n"
    "mkfifo \"$W/out\" \"$W/in\"\n"
    "exec 4<>\"$W/in\"\n"
    "/bin/sh -c '{ until [ \"$(cat /proc/$$/comm)\" = \"$WAITFOR\" ] && "
    "{ [ -z \"$M\" ] || [ -e \"$M\" ]; }; do sleep 0.05; done; "
    "exec \"$Q\" GetPassword -p AppDescs.AppID=$APP -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password >\"$W/out\" 2>&1; } & exec \"$@\"' sh \"$@\" "
    "<\"$W/in\" &\n"
    "cat \"$W/out\"\n"
    ": > \"$D\"\n"
    "exec 4>&-\n"
    "{ kill -KILL $!; wait; } 2>/dev/null\n";

class AttackHistory : public ::testing::Test {
protected:
    void SetUp() override {
        m_work = m_stage.File("w");
        ::mkdir(m_work.c_str(), 01777);
        ::chmod(m_work.c_str(), 01777);
        m_script = m_stage.Write("S", kScript, 0755);
        m_attack = m_stage.Write("attack.sh", kAttack, 0755);
        m_client = m_stage.Copy(Bin("qorlincmd"), "qorlincmd");
        ::mkdir(m_stage.File("copy").c_str(), 0755);
        m_copy = m_stage.Copy(Bin("qorlincmd"), "copy/qorlincmd");
        RoadExtras extras;
        extras.apps = {
            {"AppS", AppMetadata(Req("pathauth", m_script) + Req("hashauth", Sha1(m_script)))},
            {"AppRoot", AppMetadata(Req("osuserauth", "root"))},
        };
        // The clients' lock files in a folder of the test, which both the
        // daemon and the attacker see.
        m_locks = m_stage.File("locks");
        ::mkdir(m_locks.c_str(), 01777);
        ::chmod(m_locks.c_str(), 01777);
        ::setenv("ZEL_TEMP_FOLDER", m_locks.c_str(), 1);
        m_road = std::make_unique<Road>(60, "", extras);
        std::string error;
        ASSERT_TRUE(m_road->Prepare(&error)) << error;
        m_road->Folder().Write("conf/basic_keyward.conf",
                               m_road->BasicFile() + "InstalledCLIClient=" + m_client + "\n");
        ASSERT_TRUE(m_road->StartDaemon(&error)) << error;
        std::string const trace = m_road->Log("KWDTrace.log");
        if (trace.find("Process events are followed") == std::string::npos) {
            if (InCi())
                FAIL() << "the daemon does not follow process events:\n" << trace;
            GTEST_SKIP() << "no process events connector on this machine";
        }
    }

    void TearDown() override {
        m_road.reset();
        ::unsetenv("ZEL_TEMP_FOLDER");
    }

    // Whether the daemon's trace holds `text`; its last lines otherwise.
    testing::AssertionResult Traced(std::string const& text) const {
        std::string const trace = m_road->Log("KWDTrace.log");
        if (trace.find(text) != std::string::npos)
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "not traced: " << text << "\n"
               << trace.substr(trace.size() > 3000 ? trace.size() - 3000 : 0);
    }

    std::vector<std::string> Env(std::string const& app, std::string const& client) const {
        return {"W=" + m_work,
                "M=" + m_work + "/marked",
                "D=" + m_work + "/done",
                "Q=" + client,
                "APP=" + app,
                "PORT=" + std::to_string(m_road->Port())};
    }

    Stage m_stage;
    std::string m_work, m_locks, m_script, m_attack, m_client, m_copy;
    std::unique_ptr<Road> m_road;
};

// The genuine run first, so that a refusal below is the attack's.
TEST_F(AttackHistory, AShellThatBecomesTheScriptAfterForkingTheClientIsRefused) {
    std::vector<std::string> env = Env("AppS", m_client);
    env.push_back("ASKSELF=1");
    Outcome const genuine = RunAs(kAttackerUid, {"/bin/bash", m_script}, env, m_stage.Path());
    ASSERT_THAT(genuine.out, HasSubstr(kSecret)) << "the script's own request";
    // From a command substitution of the script.
    env.back() = "ASKSUB=1";
    Outcome const subshell = RunAs(kAttackerUid, {"/bin/bash", m_script}, env, m_stage.Path());
    ASSERT_THAT(subshell.out, HasSubstr(kSecret)) << Traced("the script's substitution").message();

    for (char const* stop : {"", "1"}) {
        std::vector<std::string> attack = Env("AppS", m_client);
        attack.push_back("WAITFOR=bash");
        attack.push_back(std::string("STOPSELF=") + stop);
        Outcome const run = RunAs(kAttackerUid, {"/bin/bash", m_attack, "/bin/bash", m_script},
                                  attack, m_stage.Path());
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret))) << "stopped: " << stop;
        EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
    }
    EXPECT_TRUE(Traced("started another program after it forked"));
}

TEST_F(AttackHistory, AShellThatBecomesASetUidProgramAfterForkingTheClientIsRefused) {
    // passwd waits for its input only for a user it knows.
    passwd const* nobody = ::getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    std::vector<std::string> attack = Env("AppRoot", m_client);
    attack[1] = "M=";
    attack.push_back("WAITFOR=passwd");
    Outcome const run = RunAs(static_cast<int>(nobody->pw_uid),
                              {"/bin/bash", m_attack, "/usr/bin/passwd"}, attack, m_stage.Path());
    EXPECT_THAT(run.out, Not(HasSubstr(kSecret)));
    EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
    EXPECT_TRUE(Traced("started another program after it forked"));
}

TEST_F(AttackHistory, ACommandLineClientThatIsNotTheInstalledOneIsRefused) {
    std::vector<std::string> env = Env("AppS", m_copy);
    env.push_back("ASKSELF=1");
    Outcome const run = RunAs(kAttackerUid, {"/bin/bash", m_script}, env, m_stage.Path());
    EXPECT_THAT(run.out, Not(HasSubstr(kSecret)));
    EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
    EXPECT_TRUE(Traced("sent a command-line request but is not the installed qorlincmd"));
}

// A library client whose parent ended before it asked: nothing of App1's
// path requirement needs the parent, so it is served.
TEST_F(AttackHistory, AnOrphanedClientIsServedWhereNoRequirementNeedsItsParent) {
    // A subshell forks the client and ends; the client asks once its parent
    // is another process.
    std::string const orphan = m_stage.Write(
        "orphan.sh",
        "#!/bin/bash\n( export P=$BASHPID; /bin/sh -c 'while [ \"$(cut -d\" \" -f4 "
        "/proc/$$/stat)\" = \"$P\" ]; do sleep 0.05; done; exec \"$0\" \"$@\"' \"$@\" & )\n",
        0755);
    ShellRun const run = Shell(orphan + " " + CClient() + " " + std::to_string(m_road->Port()));
    EXPECT_THAT(run.out, HasSubstr(std::string("password: ") + kSecret)) << run.out;
    EXPECT_TRUE(Traced("is orphaned"));
}

}  // namespace
