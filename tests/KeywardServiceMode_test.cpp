// The daemon as a service and its warnings in the system log: a SERVICE
// start as root leaves a detached daemon (found from its listening socket)
// that serves and stops on SIGTERM with 036I, and whose processes keep
// nothing of the starting command's output; a parameter file with an
// unknown key gives a warning record of the daemon facility.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using namespace keyward_road;

// The socket inode of the listener on 127.0.0.1:`port` (/proc/net/tcp);
// 0 when none.
unsigned long ListenerInode(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char local[64] = {}, remote[64] = {};
        unsigned state = 0;
        unsigned long inode = 0;
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line.c_str(), " %*s %63s %63s %x %*s %*s %*s %*s %*s %lu", local, remote,
                        &state, &inode) == 4 &&
            state == 0x0A && std::string(local) == wanted)
            return inode;
    }
    return 0;
}

// The process that holds the socket inode; -1 when none.
pid_t HolderOf(unsigned long inode) {
    std::string const target = "socket:[" + std::to_string(inode) + "]";
    std::error_code error;
    for (auto const& process : std::filesystem::directory_iterator("/proc", error)) {
        std::string const name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fdError;
        for (auto const& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd.path(), linkError).string() == target)
                return static_cast<pid_t>(std::stol(name));
        }
    }
    return -1;
}

// Whether the process has ended (gone, or a zombie nobody reaped yet).
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    size_t const close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Sends SIGTERM to the daemon and waits (a minute at most) for its end with
// 036I.
// A failed assertion leaves no daemon behind.
struct EndOnExit {
    pid_t pid;
    ~EndOnExit() {
        if (!Ended(pid))
            ::kill(pid, SIGKILL);
    }
};

void ExpectStopOnSigterm(Road const& road, pid_t daemon) {
    ASSERT_EQ(0, ::kill(daemon, SIGTERM));
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Ended(daemon) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Ended(daemon)) << "still running a minute after SIGTERM";
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr("036I Keyward has been normally terminated"));
}

// The write end of a pipe as the starting command's standard output and
// error (what `out=$(keyward -mode SERVICE ... 2>&1)` gives it).
void OutputToPipe(void* ends) {
    int const* const pipe = static_cast<int const*>(ends);
    ::dup2(pipe[1], STDOUT_FILENO);
    ::dup2(pipe[1], STDERR_FILENO);
    ::close(pipe[1]);
    ::close(pipe[0]);
}

// A SERVICE start by hand, its output read by its caller to the end: the
// start detaches the daemon, and once it has ended no process of the daemon
// (its reader processes among them) holds the starting command's output,
// which ends with the start. The daemon has a /run of its own: in the
// host's, its service lock would refuse another test's SERVICE start, and
// the command guard of every guarded run beside it would read its marker
// and ask it about each lay, and be refused once it stops.
TEST(KeywardService, AServiceStartDetachesADaemonThatServesAndStopsOnSigterm) {
    if (::geteuid() != 0 || !MountNamespacePossible())
        GTEST_SKIP() << "machine fact: a SERVICE start with a /run of its own needs root and a "
                        "mount namespace";
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    int ends[2];
    ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
    road.LaunchDaemon(
        {.args = std::vector<std::string>{"-mode", "SERVICE", "-conffolder", road.Conf()},
         .ownRun = true,
         .beforeExec = &OutputToPipe,
         .beforeExecArgument = ends});
    ::close(ends[1]);
    pid_t const starter = road.Pid();
    // The starting command ends once the daemon's start-up succeeded.
    ASSERT_EQ(0, road.Wait()) << road.Log("KWDConsole.log");
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr("035I Keyward [Prov1] on machine ["));
    pid_t const daemon = HolderOf(ListenerInode(road.Port()));
    ASSERT_GT(daemon, 0) << "no process listens on " << road.Port();
    EXPECT_NE(daemon, starter);
    EXPECT_EQ(::getsid(daemon), daemon) << "the daemon leads a session of its own";
    // The output's end, while the daemon runs on.
    pollfd watched{ends[0], POLLIN, 0};
    std::string said;
    char buffer[256];
    ssize_t got = -1;
    while (::poll(&watched, 1, 10000) == 1 && (got = ::read(ends[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(got));
    ::close(ends[0]);
    EXPECT_EQ(0, got) << "the output still open 10 s after the start ended: " << said;
    EXPECT_FALSE(Ended(daemon));
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    ExpectStopOnSigterm(road, daemon);
    EXPECT_EQ(0u, ListenerInode(road.Port()));
}

// A SERVICE start from another folder with a relative -conffolder: the
// daemon finds its files, runs from "/", and its pid file (in a /run of its
// own here) names it once the starting command has ended; a clean stop
// takes the file away.
TEST(KeywardService, AServiceRunsFromTheRootFolderWithItsPidFileUntilItStops) {
    if (::geteuid() != 0 || !MountNamespacePossible())
        GTEST_SKIP() << "machine fact: a SERVICE start with a /run of its own needs root and a "
                        "mount namespace";
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const relative =
        std::filesystem::relative(road.Conf(), std::filesystem::current_path()).string();
    ASSERT_NE(relative.front(), '/');
    road.LaunchDaemon(
        {.args = std::vector<std::string>{"-mode", "SERVICE", "-conffolder", relative},
         .ownRun = true});
    ASSERT_EQ(0, road.Wait()) << road.Output() << road.Log("KWDConsole.log");
    pid_t const daemon = HolderOf(ListenerInode(road.Port()));
    ASSERT_GT(daemon, 0) << "no process listens on " << road.Port();
    EndOnExit const ender{daemon};
    std::string const proc = "/proc/" + std::to_string(daemon);
    // The daemon's /run, held open past the daemon's end.
    int const run = ::open((proc + "/root/run").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(run, 0) << std::strerror(errno);
    EXPECT_EQ(std::to_string(daemon) + "\n",
              SystemTempFolder::Read(proc + "/root/run/keyward.pid"));
    struct stat status {};
    ASSERT_EQ(::fstatat(run, "keyward.pid", &status, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd"), "/");
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    ExpectStopOnSigterm(road, daemon);
    EXPECT_NE(::fstatat(run, "keyward.pid", &status, AT_SYMLINK_NOFOLLOW), 0)
        << "the pid file outlived the daemon";
    ::close(run);
}

// Joins the mount namespace whose descriptor `fd` points to (a child's last
// step before its exec).
void EnterMountNamespace(void* fd) {
    if (::setns(*static_cast<int*>(fd), CLONE_NEWNS) != 0)
        ::_exit(126);
}

// A second SERVICE start on a host where one runs (another configuration,
// logs folder and port: the logs folder's lock does not see it) stops before
// it touches the running one's files: its pid file and the guard's marker
// stay as they were, and the running daemon goes on serving. The second
// start's refusal names the process that holds the service lock.
TEST(KeywardService, ASecondServiceStartIsRefusedAndTheFirstsFilesStay) {
    if (::geteuid() != 0 || !MountNamespacePossible())
        GTEST_SKIP() << "machine fact: two SERVICE starts in one /run of their own need root "
                        "and a mount namespace";
    Road first(-1);
    Road second(-1);
    std::string error;
    ASSERT_TRUE(first.Prepare(&error)) << error;
    ASSERT_TRUE(second.Prepare(&error)) << error;
    first.LaunchDaemon(
        {.args = std::vector<std::string>{"-mode", "SERVICE", "-conffolder", first.Conf()},
         .ownRun = true});
    ASSERT_EQ(0, first.Wait()) << first.Output() << first.Log("KWDConsole.log");
    pid_t const daemon = HolderOf(ListenerInode(first.Port()));
    ASSERT_GT(daemon, 0) << "no process listens on " << first.Port();
    EndOnExit const ender{daemon};
    std::string const run = "/proc/" + std::to_string(daemon) + "/root/run/";
    std::string const pidFile = SystemTempFolder::Read(run + "keyward.pid");
    std::string const marker = SystemTempFolder::Read(run + "keyward.guard");
    ASSERT_EQ(std::to_string(daemon) + "\n", pidFile);
    int namespaceFd =
        ::open(("/proc/" + std::to_string(daemon) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(namespaceFd, 0) << std::strerror(errno);
    second.LaunchDaemon(
        {.args = std::vector<std::string>{"-mode", "SERVICE", "-conffolder", second.Conf()},
         .beforeExec = &EnterMountNamespace,
         .beforeExecArgument = &namespaceFd});
    int const status = second.Wait();
    ::close(namespaceFd);
    EXPECT_EQ(99, status) << second.Output();
    EXPECT_THAT(second.Output(),
                HasSubstr("389E Keyward is already running as a service (process " +
                          std::to_string(daemon) + "), which holds [/run/keyward.lock]"));
    EXPECT_EQ(pidFile, SystemTempFolder::Read(run + "keyward.pid"));
    EXPECT_EQ(marker, SystemTempFolder::Read(run + "keyward.guard"));
    EXPECT_EQ(0u, ListenerInode(second.Port())) << "the second start listens";
    EXPECT_EQ("S3cr3t,alice", first.Command().out);
    ExpectStopOnSigterm(first, daemon);
}

TEST(KeywardService, AnUnknownParameterIsAWarningRecordInTheSystemLog) {
    if (!MountNamespacePossible())
        GTEST_SKIP() << "machine fact: the kernel gives the test no mount namespace of its own "
                        "(no CAP_SYS_ADMIN), so a real daemon's \"/dev/log\" cannot be the "
                        "test's socket";
    Road road(-1, "NoSuchParameter=1\n");
    SystemLogListener log(road.Folder().File("log.sock"));
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    road.LaunchDaemon({.systemLog = log.Path()});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    std::string const record =
        log.Find("KWDKW315W Parameters file contains at least one unknown parameter.");
    // Daemon facility (3), warning level (4).
    EXPECT_EQ(record.rfind("<28>", 0), 0u) << record;
    EXPECT_THAT(record, HasSubstr(" Tolvex ZEL["));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
