// wardkeep against a real daemon and test Vault: each command's answer and
// the daemon's lines for it, and who may ask (root, the maintenance group,
// nobody else).

#include <grp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AttackFixture.h"
#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"
#include "SystemTestSupport.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;
using keyward_attack::RunAs;
using keyward_attack::Stage;

std::string const kSucceeded = "Operation ended successfully\n";

std::string Wardkeep() {
    return Bin("wardkeep");
}

ShellRun Maintenance(Road const& road, std::string const& command) {
    return Shell(Wardkeep() + " " + command + " -port " + std::to_string(road.Port()));
}

// A group of this host that neither test user (12345, 65534) has as its
// gid: its name and gid.
std::pair<std::string, gid_t> SomeGroup() {
    for (char const* name : {"daemon", "users", "adm"})
        if (struct group const* entry = ::getgrnam(name))
            return {entry->gr_name, entry->gr_gid};
    return {"", 0};
}

TEST(KeywardMaintenance, EachCommandIsAnsweredAndLogged) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    struct Case {
        std::string command;
        std::string logged;  // the command's name in its log pair, empty: none
    } const cases[] = {
        {"ShowParms", "show parameters"},
        {"RefreshParms", "refresh parameters"},
        {"RefreshCache ZEL", "refresh cache"},
        {"RefreshCache", "refresh cache"},
        {"RefreshCache RUX", ""},
        {"RefreshOfflineCache", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command);
        std::string const before = road.Log("KWDTrace.log");
        ShellRun const run = Maintenance(road, c.command);
        std::string const trace = road.Log("KWDTrace.log").substr(before.size());
        if (c.logged.empty()) {
            EXPECT_EQ(run.out + "\n", kSucceeded);
            EXPECT_EQ(run.status, 0);
            EXPECT_THAT(trace, Not(HasSubstr("maintenance command")));
            continue;
        }
        size_t const started = trace.find("Starting maintenance command: " + c.logged);
        size_t const finished = trace.find("Finished maintenance command: " + c.logged);
        EXPECT_NE(started, std::string::npos) << trace;
        EXPECT_NE(finished, std::string::npos) << trace;
        EXPECT_LT(started, finished);
        if (c.command == "ShowParms") {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out.rfind(kSucceeded, 0), 0u) << run.out;
            EXPECT_THAT(run.out, HasSubstr("\n[Main]\nMaxConcurrentRequests=40\n"));
            EXPECT_THAT(run.out,
                        HasSubstr("\n[TCP]\nTcpTimeout=30\nPort=" + std::to_string(road.Port())));
        } else if (c.command == "RefreshParms") {
            EXPECT_EQ(run.out + "\n", kSucceeded);
            EXPECT_EQ(run.status, 0);
        } else {
            // One refresh cycle against the road's Vault, which succeeds:
            // no parameter lines come with its answer.
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(run.out + "\n", kSucceeded);
        }
    }
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The basic file is taken at start-up only: a reload over a basic file that
// no longer reads is not reported as done, since the next start would stop
// on it; once mended, the reload is done again.
TEST(KeywardMaintenance, ARefreshOverABrokenBasicFileIsReportedAsFailed) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    std::string const path = road.Conf() + "/basic_keyward.conf";
    std::string const basic = road.BasicFile();
    struct Case {
        char const* what;
        std::string text;
        std::string reason;  // in the console line; empty: the reload is done
    } const cases[] = {
        {"a mandatory key removed",
         basic.substr(0, basic.find("KeywardParmsSafe=")) +
             basic.substr(basic.find("KeywardVaultParmsFolder=")),
         "<KeywardParmsSafe> is missing"},
        {"a line that is no parameter", basic + "this is not a parameter\n", "line [15]"},
        {"mended", basic, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        road.Folder().Write("conf/basic_keyward.conf", c.text);
        std::string const before = road.Log("KWDConsole.log");
        ShellRun const run = Maintenance(road, "RefreshParms");
        std::string const console = road.Log("KWDConsole.log").substr(before.size());
        if (c.reason.empty()) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(run.out + "\n", kSucceeded);
            EXPECT_THAT(console, Not(HasSubstr("Basic configuration file")));
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_THAT(run.out, HasSubstr("Operation ended with warnings"));
        EXPECT_THAT(console, HasSubstr("Basic configuration file [" + path + "] cannot be read: "));
        EXPECT_THAT(console, HasSubstr(c.reason));
    }
    // The running daemon kept its values and still serves.
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardMaintenance, TypesTheToolDoesNotSendAreNoWorkDone) {
    SystemCryptoLibrary crypto;
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    struct Case {
        char const* type;
        char const* ended;
        bool lines;
    } const cases[] = {
        {"2", "true", true},
        {"3", "true", false},
        {"5", "true", false},
        {"6", "true", false},
        {"7", "false", false},
        {"-1", "false", false},
        {"2147483647", "false", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        std::string const elements = keyward_raw::AnswerElements(keyward_raw::Exchange(
            road.Port(), keyward_raw::Message(
                             std::string("<Element><ElementType>MaintenanceRequest</ElementType>"
                                         "<RequestBase><MaintenanceRequest><OpType>") +
                             c.type + "</OpType></MaintenanceRequest></RequestBase></Element>")));
        EXPECT_THAT(elements, HasSubstr(std::string("<EndedSuccessfully>") + c.ended +
                                        "</EndedSuccessfully>"));
        EXPECT_EQ(c.lines, elements.find("<DescLine>[Main]</DescLine>") != std::string::npos)
            << elements;
    }
    EXPECT_THAT(road.Log("KWDTrace.log"), Not(HasSubstr("maintenance command: refresh")));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardMaintenance, ADaemonThatServesNoPasswordsAnswersToo) {
    RoadExtras extras;
    extras.prov1Type = "37";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ShellRun const shown = Maintenance(road, "ShowParms");
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out.rfind(kSucceeded, 0), 0u) << shown.out;
    // All caches: none to refresh, which is no failure.
    ShellRun const all = Maintenance(road, "RefreshCache");
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out + "\n", kSucceeded);
    // The password cache by name: there is none.
    ShellRun const zel = Maintenance(road, "RefreshCache ZEL");
    EXPECT_EQ(zel.status, 255);
    EXPECT_THAT(zel.out, HasSubstr("Background refresh can't work when cache is not set, "
                                   "Diagnostic Info: 5"));
    // Password requests are not served by such a daemon.
    EXPECT_THAT(road.Command().out, HasSubstr("165E"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The daemon and wardkeep for other users: a stage they can enter, with
// wardkeep copied into it and a lock folder anyone may write (the clients'
// caller lock files); the daemon looks there too.
class OtherUsers {
public:
    OtherUsers() : m_locks(m_stage.File("locks")) {
        std::filesystem::create_directory(m_locks);
        ::chmod(m_locks.c_str(), 01777);
        m_wardkeep = m_stage.Copy(Wardkeep(), "wardkeep");
    }
    // Starts the daemon over the files as they are; false with `error`.
    bool StartDaemon(Road& road, std::string* error) const {
        ::setenv("ZEL_TEMP_FOLDER", m_locks.c_str(), 1);
        bool const started = road.StartDaemon(error);
        ::unsetenv("ZEL_TEMP_FOLDER");
        return started;
    }
    keyward_attack::Outcome Run(Road const& road, int uid, std::vector<gid_t> const& groups,
                                std::string const& command) const {
        return RunAs(uid, {m_wardkeep, command, "-port", std::to_string(road.Port())},
                     {"ZEL_TEMP_FOLDER=" + m_locks, "ASAN_OPTIONS=detect_leaks=0"}, m_stage.Path(),
                     60, groups);
    }

private:
    Stage m_stage;
    std::string m_locks;
    std::string m_wardkeep;
};

// The refusal's line; with no group, that none is set.
std::string Refused(std::string const& group) {
    return "An error occurred while trying to complete the operation. Details: KWDAP331E "
           "Maintenance requests are accepted only from root" +
           (group.empty() ? std::string(" (no MaintenanceGroup is set in basic_keyward.conf)")
                          : " or group [" + group + "]") +
           "\n";
}

TEST(KeywardMaintenance, OnlyRootAndTheMaintenanceGroupAreServed) {
    auto const [group, gid] = SomeGroup();
    ASSERT_FALSE(group.empty()) << "no group daemon, users or adm on this host";
    Road road(-1);
    OtherUsers users;
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    road.Folder().Write("conf/basic_keyward.conf",
                        road.BasicFile() + "MaintenanceGroup=" + group + "\n");
    ASSERT_TRUE(users.StartDaemon(road, &error)) << error;
    struct Case {
        char const* who;
        int uid;
        std::vector<gid_t> groups;
        bool served;
    } const cases[] = {
        {"root", 0, {}, true},
        {"a member of the group", keyward_attack::kAttackerUid, {gid}, true},
        {"another user", keyward_attack::kAttackerUid, {}, false},
        {"nobody", 65534, {}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.who);
        keyward_attack::Outcome const run = users.Run(road, c.uid, c.groups, "ShowParms");
        // The status tells an outsider nothing of the daemon either.
        keyward_attack::Outcome const status = users.Run(road, c.uid, c.groups, "Status");
        if (c.served) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(run.out.rfind(kSucceeded, 0), 0u) << run.out;
            EXPECT_THAT(run.out, HasSubstr("\n[Main]\nMaxConcurrentRequests=40\n"));
            EXPECT_EQ(status.status, 0) << status.out;
            EXPECT_THAT(status.out, HasSubstr("passwords cached: "));
        } else {
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.out, Refused(group));
            EXPECT_EQ(status.status, 255);
            EXPECT_EQ(status.out, Refused(group));
        }
    }
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardMaintenance, WithoutAGroupOnlyRootIsServed) {
    Road road(-1);
    OtherUsers users;
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    ASSERT_TRUE(users.StartDaemon(road, &error)) << error;
    for (std::string const command : {"RefreshParms", "RefreshCache", "ShowParms", "Status"}) {
        SCOPED_TRACE(command);
        keyward_attack::Outcome const run = users.Run(road, 65534, {}, command);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, Refused(""));
    }
    // Refused before anything ran.
    EXPECT_THAT(road.Log("KWDTrace.log"), Not(HasSubstr("Starting maintenance command")));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
