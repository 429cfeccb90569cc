// The daemon's own credential file: Mintcard binds it to the application
// type "Keywd", under which the daemon logs on from its credential file; the
// daemon changes the file's password while requests read the file, and
// serves from a file it may not write.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

constexpr char kChangeDone[] = "Updated provider user password in credential file";
constexpr char kChangeFailed[] = "Failed to update provider user password in credential file";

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
        // A start that changes nothing of the file leaves it as it is: an
        // integrity monitor sees no change (its inode and times stay).
        struct timespec const old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), old, 0));
        struct stat before {};
        ASSERT_EQ(0, ::stat(file.c_str(), &before));
        EXPECT_EQ(c.starts, road.StartDaemon(&error)) << error;
        if (!c.starts)
            continue;
        ShellRun const fetched = road.Command();
        EXPECT_EQ(0, fetched.status);
        EXPECT_EQ("S3cr3t,alice", fetched.out);
        EXPECT_EQ(0, road.Stop()) << road.Output();
        struct stat after {};
        ASSERT_EQ(0, ::stat(file.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(1000000000, after.st_mtim.tv_sec);
    }
}

// A child process tries to lock the file for writing without waiting, as
// another program on the host would; true when it was refused.
bool AnotherProcessIsKeptOut(std::string const& path) {
    pid_t const child = ::fork();
    if (child == 0) {
        int const fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ::_exit(fd >= 0 && ::lockf(fd, F_TLOCK, 0) != 0 ? 0 : 1);
    }
    int status = 1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Everything the daemon logged.
std::string AllLogs(Road const& road) {
    return road.Log("KWDConsole.log") + road.Log("KWDTrace.log") + road.Log("KWDAudit.log");
}

// The password change after the start asks the Vault first whether the
// current password has reached every replica; that answer comes 3 s late,
// while the change holds the file. Requests that come meanwhile (every one
// reads the file) wait for the change and are served; another process is
// kept out of the file all along.
TEST(KeywardDaemonCredentialFile, RequestsDuringAPasswordChangeWaitForItAndAreServed) {
    RoadExtras extras;
    extras.debugLevels = "1,2,5";  // the password change's lines
    extras.replicated = "1";       // the daemon changes its password after the start
    extras.seedObjects =
        "[Fault.1]\nKind = Stall\nService = WasObjectReplicatedByRequiredDRsServ\nValue = 3\n";
    Road road(0, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    std::string const cred = road.Conf() + "/prov1.cred";
    std::string const before = SystemTempFolder::Read(cred);
    ASSERT_TRUE(road.Vault().WaitForLog("fault", 30000)) << road.Log("KWDTrace.log");
    EXPECT_TRUE(AnotherProcessIsKeptOut(cred));

    std::vector<ShellRun> runs(4);
    std::vector<std::thread> clients;
    for (ShellRun& run : runs)
        clients.emplace_back([&road, &run] { run = road.Command(); });
    for (std::thread& client : clients)
        client.join();
    for (ShellRun const& run : runs) {
        EXPECT_EQ(0, run.status) << run.out;
        EXPECT_EQ("S3cr3t,alice", run.out);
    }
    std::string const trace = road.Logs() + "/KWDTrace.log";
    ASSERT_TRUE(WaitForText(trace, kChangeDone, 60, road.Pid())) << road.Log("KWDTrace.log");
    EXPECT_NE(before, SystemTempFolder::Read(cred)) << "the file holds the old password";
    EXPECT_THAT(AllLogs(road), Not(HasSubstr("058E")));

    // The file holds the password the Vault took: a new start logs on with it.
    EXPECT_EQ(0, road.Stop()) << road.Output();
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The configuration folder on a read-only mount, as an administrator may
// keep it: the daemon starts and serves. A password change that is due
// cannot be recorded: the daemon says so, and neither the file nor the
// Vault's password changes (the next start still logs on).
TEST(KeywardDaemonCredentialFile, AConfigurationFolderThatCannotBeWrittenServes) {
    if (::geteuid() != 0 || !MountNamespacePossible())
        GTEST_SKIP() << "a private read-only mount needs root and mount namespaces";
    struct Case {
        char const* name;
        char const* replicated;  // "1": a change is due after the start
    } const cases[] = {
        {"no change due", "0"},
        {"a change due", "1"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RoadExtras extras;
        extras.replicated = c.replicated;
        Road road(0, "", extras);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string const cred = road.Conf() + "/prov1.cred";
        std::string const before = SystemTempFolder::Read(cred);
        DaemonLaunch how;
        how.readOnlyFolder = road.Conf();
        road.LaunchDaemon(how);
        ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        // Said on the console (the administrator's log), not only traced.
        std::string const console = road.Logs() + "/KWDConsole.log";
        if (c.replicated[0] == '1') {
            ASSERT_TRUE(WaitForText(
                console,
                "Credential file [" + cred + "] cannot be written; the password is not changed", 60,
                road.Pid()))
                << road.Log("KWDConsole.log");
        }
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        EXPECT_THAT(AllLogs(road), Not(HasSubstr("058E")));
        if (c.replicated[0] == '0') {
            EXPECT_THAT(road.Log("KWDConsole.log"), Not(HasSubstr(kChangeFailed)));
        }
        EXPECT_EQ(0, road.Stop()) << road.Output();
        EXPECT_EQ(before, SystemTempFolder::Read(cred));
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        EXPECT_EQ("S3cr3t,alice", road.Command().out) << road.ConsoleSinceLaunch() << road.Output();
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}

// The configuration folder full (a small tmpfs in the daemon's own mount
// namespace, filled before the daemon starts) when the password change
// after the start is due: the daemon serves with the password it has, and
// the console says that the change failed, with the file.
TEST(KeywardDaemonCredentialFile, AFullConfigurationFolderAtARenewalIsSaid) {
    if (::geteuid() != 0 || !MountNamespacePossible())
        GTEST_SKIP() << "machine fact: the test runs as uid " << ::geteuid()
                     << " or the kernel gives it no mount namespace of its own (no "
                        "CAP_SYS_ADMIN), so no small tmpfs can stand for the folder";
    RoadExtras extras;
    extras.replicated = "1";  // a change is due after the start
    Road road(0, "", extras);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const conf = road.Conf();
    std::string const cred = conf + "/prov1.cred";
    std::string const before = SystemTempFolder::Read(cred);
    std::string const kept = road.Folder().File("conf.kept");
    ASSERT_EQ(0, Shell("cp -a " + conf + " " + kept).status);
    // Run in the daemon's namespace, where the folder is a small tmpfs,
    // before the daemon itself.
    std::string const wrapper = road.Folder().Write(
        "full-conf.sh", "#!/bin/sh\ncp -a '" + kept + "'/. '" + conf +
                            "' || exit 123\ndd if=/dev/zero of='" + conf +
                            "/filler' bs=4096 2>/dev/null\nexec '" + Bin("keyward") + "' \"$@\"\n");
    ::chmod(wrapper.c_str(), 0700);
    road.LaunchDaemon({.args = std::vector<std::string>{"-mode", "CONSOLE", "-conffolder", conf},
                       .program = wrapper,
                       .tmpfs = conf,
                       .tmpfsKb = 128});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    std::string const console = road.Logs() + "/KWDConsole.log";
    ASSERT_TRUE(WaitForText(console, kChangeFailed, 60, road.Pid())) << road.Log("KWDConsole.log");
    EXPECT_THAT(road.Log("KWDConsole.log"),
                HasSubstr("Failed to write credential file [" + cred + "]"));
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
    // The daemon's own view of the file is gone with its namespace; the
    // folder outside it was never written.
    EXPECT_EQ(before, SystemTempFolder::Read(cred));
}

}  // namespace
