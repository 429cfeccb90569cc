// Who asked, as the audit records of a real daemon over the test Vault say
// it: root's client-library program and a second OS user's script, both
// served for App1, and that user's other script, refused, each leave the
// caller the daemon established (the kernel's uid of the connection and its
// user name, the calling process, its program and the script its shell
// runs), never what the client sent; the system-log copy of the refusal
// says the same, and a path with control characters is shown with "?".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using namespace keyward_road;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// Asks for App1's password and prints the shell's pid, never the password.
constexpr char kScript[] =
    "#!/bin/bash\n"
    "echo \"pid $$\"\n"
    "pw=$(\"$Q\" GetPassword -p AppDescs.AppID=App1 -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1) && echo served || echo \"refused: $pw\"\n";

// The pid a script printed ("pid N").
std::string PrintedPid(std::string const& out) {
    size_t const at = out.find("pid ");
    return at == std::string::npos ? "" : out.substr(at + 4, out.find('\n', at) - at - 4);
}

TEST(KeywardAuditCaller, EachAuditRecordNamesTheCallerTheDaemonEstablished) {
    Stage stage;
    stage.Folder("app");
    std::string const evil = stage.Folder("evil");
    ASSERT_EQ(0, ::chown(evil.c_str(), kAttackerUid, kAttackerUid));
    std::string const script = stage.Write("app/run.sh", kScript, 0755);
    // The refused script's name carries ESC and a right-to-left override.
    std::string const forged = stage.Write("evil/run\x1B[2J\xE2\x80\xAE.sh", kScript, 0755);
    std::string const shownForged = stage.File("evil/run?[2J?.sh");
    std::string const client = stage.Copy(Bin("qorlincmd"), "qorlincmd");
    std::string const locks = stage.Folder("locks", 01777);
    ScopedVariable const lockFolder("ZEL_TEMP_FOLDER", locks);
    RoadExtras extras;
    extras.metadataPaths = {script};
    Road road(60, "", extras);
    SystemLogListener log(road.Folder().File("log.sock"));
    bool const systemLog = MountNamespacePossible();
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    road.Folder().Write("conf/basic_keyward.conf",
                        road.BasicFile() + "InstalledCLIClient=" + client + "\n");
    road.LaunchDaemon(systemLog ? DaemonLaunch{.systemLog = log.Path()} : DaemonLaunch{});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    if (!FollowsProcessEvents(road)) {
        if (RunsInCi())
            FAIL() << "the daemon does not follow process events";
        GTEST_SKIP() << "no process events connector on this machine";
    }
    std::string const bash = std::filesystem::canonical("/bin/bash").string();
    std::vector<std::string> const env = {"Q=" + client, "PORT=" + std::to_string(road.Port())};

    // Root's program of the client library: no shell, so no script.
    ASSERT_THAT(road.Library().out, HasSubstr("password: ")) << road.Output();
    Outcome const served = RunAs(kAttackerUid, {"/bin/bash", script}, env, stage.Path());
    ASSERT_THAT(served.out, HasSubstr("served")) << served.out;
    Outcome const refused = RunAs(kAttackerUid, {"/bin/bash", forged}, env, evil);
    ASSERT_THAT(refused.out, HasSubstr("087E")) << refused.out;
    ASSERT_TRUE(WaitForText(road.Logs() + "/KWDAudit.log", "002E", 30, road.Pid()));

    std::string const audit = road.Log("KWDAudit.log");
    std::vector<std::string> const answered = LinesWith(audit, "001I Provider Prov1");
    ASSERT_EQ(2u, answered.size()) << audit;
    // The record's own text first, then the caller.
    for (std::string const& line : answered)
        EXPECT_THAT(line, HasSubstr("for application [App1]. Fetch reason: [")) << line;
    EXPECT_THAT(answered[0], HasSubstr("]. Caller: OS user [root], uid [0], pid ["));
    EXPECT_THAT(answered[0], EndsWith("], program [" + CClient() + "]"));
    std::string const who = "]. Caller: uid [" + std::to_string(kAttackerUid) + "], pid [";
    EXPECT_THAT(answered[1], EndsWith(who + PrintedPid(served.out) + "], program [" + bash +
                                      "], script [" + script + "]"));

    // The refusal: the attacker's uid has no user name, and its script's
    // name is shown without its control characters.
    std::string const caller =
        who + PrintedPid(refused.out) + "], program [" + bash + "], script [" + shownForged + "]";
    std::vector<std::string> const failed = LinesWith(audit, "002E Provider Prov1");
    ASSERT_EQ(1u, failed.size()) << audit;
    EXPECT_THAT(failed[0], HasSubstr("087E Application authentication failure]"));
    EXPECT_THAT(failed[0], EndsWith(caller));
    if (systemLog) {
        std::string const record = log.Find("AU002E Provider [Prov1] has failed");
        EXPECT_THAT(record, HasSubstr("Fetch reason: ["));
        EXPECT_THAT(record, EndsWith(caller)) << record;
        EXPECT_THAT(record, Not(HasSubstr("\x1B")));
    }
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
