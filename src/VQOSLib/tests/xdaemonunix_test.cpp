#include "VQOSLib/xdaemonunix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "xsysloglistener.h"
#include "xtempfolder.h"

namespace {

// What the callbacks of the daemon under test report through a pipe that
// every process of the start inherits; the test reads it to the end, which
// comes when the starting process and the daemon have both ended.
int g_reportFd = -1;
int g_initResult = 0;

void Report(const char* text) {
    (void)!write(g_reportFd, text, strlen(text));
}
int Initialise() {
    Report("init;");
    return g_initResult;
}
void DaemonRun() {
    Report("run;");
}
void DaemonStop() {}
int DaemonRunWithResult() {
    Report("run;");
    return 0;
}
int DaemonStopWithResult() {
    return 0;
}

struct StartOutcome {
    int exitCode = -1;
    std::string reported;
    std::string standardOutput;
};

// Forks a starting command that calls XRunAsDaemon (optionally after dropping
// root), and collects its exit code, its standard output and the reports.
StartOutcome StartDaemon(int initResult, bool asNobody, bool withResults = false) {
    int report[2];
    int output[2];
    EXPECT_EQ(pipe(report), 0);
    EXPECT_EQ(pipe(output), 0);
    const pid_t starter = fork();
    if (starter == 0) {
        close(report[0]);
        close(output[0]);
        dup2(output[1], STDOUT_FILENO);
        close(output[1]);
        g_reportFd = report[1];
        g_initResult = initResult;
        if (asNobody && setresuid(65534, 65534, 65534) != 0) {
            _exit(3);
        }
        const int result = withResults ? XRunDaemon("keyward", Initialise, DaemonRunWithResult,
                                                    DaemonStopWithResult)
                                       : XRunAsDaemon("keyward", Initialise, DaemonRun, DaemonStop);
        // Only the daemon comes back here.
        Report(result == 0 ? "returned0;" : "returned-other;");
        _exit(0);
    }
    close(report[1]);
    close(output[1]);
    StartOutcome outcome;
    int status = 0;
    EXPECT_EQ(waitpid(starter, &status, 0), starter);
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    }
    for (int fd : {output[0], report[0]}) {
        std::string& into = fd == output[0] ? outcome.standardOutput : outcome.reported;
        char buffer[256];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 100) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "the daemon did not end";
                    break;
                }
                continue;
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            into.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
    }
    return outcome;
}

TEST(XDaemonUnixTest, HandshakeResultDecidesExitCodeAndWhetherTheDaemonRuns) {
    ASSERT_EQ(geteuid(), 0U) << "the daemon start needs root";
    struct Case {
        int initResult;
        int exitCode;
        const char* reported;
    };
    const Case cases[] = {
        {0, 0, "init;run;returned0;"},
        {-1, 99, "init;"},
        // A positive result is a failure too: the daemon must not stay behind.
        {1, 99, "init;"},
        {42, 99, "init;"},
    };
    for (const Case& c : cases) {
        const StartOutcome outcome = StartDaemon(c.initResult, false);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << "initialise returned " << c.initResult;
        EXPECT_EQ(outcome.reported, c.reported) << "initialise returned " << c.initResult;
        EXPECT_EQ(outcome.standardOutput, "");
    }
}

TEST(XDaemonUnixTest, StartWithResultCallbacksKeepsTheSameHandshake) {
    ASSERT_EQ(geteuid(), 0U) << "the daemon start needs root";
    const StartOutcome up = StartDaemon(0, false, true);
    EXPECT_EQ(up.exitCode, 0);
    EXPECT_EQ(up.reported, "init;run;returned0;");
    const StartOutcome failed = StartDaemon(-1, false, true);
    EXPECT_EQ(failed.exitCode, 99);
    EXPECT_EQ(failed.reported, "init;");
}

TEST(XDaemonUnixTest, NonRootStartPrintsTheMessageAndEndsWith99) {
    ASSERT_EQ(geteuid(), 0U) << "needs root to drop to another user";
    const StartOutcome outcome = StartDaemon(0, true);
    EXPECT_EQ(outcome.exitCode, 99);
    EXPECT_EQ(outcome.standardOutput, "OWBDAE01S Daemon must be started by root user.\n");
    EXPECT_EQ(outcome.reported, "");
}

// The detached daemon closes every inherited descriptor, so it leaves a file.
std::string g_markerPath;
void DetachedMain() {
    const int fd = open(g_markerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        (void)!write(fd, "ran", 3);
        close(fd);
    }
}

TEST(XDaemonUnixTest, DetachEndsTheStarterAtOnceAndRunsMainInTheChild) {
    ASSERT_EQ(geteuid(), 0U);
    XTempFolder folder("xdaemon");
    ASSERT_TRUE(folder.ok());
    g_markerPath = folder / "marker";
    const pid_t starter = fork();
    if (starter == 0) {
        XDetachAsDaemonSimple(nullptr, DetachedMain);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat info {};
    for (int i = 0; i < 100 && (stat(g_markerPath.c_str(), &info) != 0 || info.st_size < 3); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(info.st_size, 3);
}

TEST(XDaemonUnixTest, PipeFailureIsLoggedAndReturns99) {
    ASSERT_EQ(geteuid(), 0U);
    XSysLogListener listener;
    ASSERT_TRUE(listener.ok());
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t starter = fork();
    if (starter == 0) {
        close(report[0]);
        // Fill every descriptor but one: the pipe needs two, the log record one.
        struct rlimit limit = {64, 64};
        setrlimit(RLIMIT_NOFILE, &limit);
        int last = -1;
        for (int fd; (fd = dup(0)) >= 0;) {
            last = fd;
        }
        close(last);
        g_reportFd = report[1];
        const int result = XRunAsDaemon("keyward", Initialise, DaemonRun, DaemonStop);
        Report(result == 99 ? "returned99;" : "returned-other;");
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    char buffer[64] = {};
    EXPECT_GT(read(report[0], buffer, sizeof buffer - 1), 0);
    close(report[0]);
    EXPECT_STREQ(buffer, "returned99;");  // initialise never ran
    const XSysLogListener::Record record = XSysLogListener::Parse(listener.NextRecord());
    EXPECT_EQ(record.priority, 3 * 8 + 3);  // daemon.err
    EXPECT_EQ(record.ident, "Morvane[" + std::to_string(starter) + "]");
    EXPECT_EQ(record.text, "OWBDAE03E Daemon pipe creation failed. Error: " +
                               std::to_string(EMFILE) + " (Too many open files)");
}

}  // namespace
