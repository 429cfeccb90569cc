// The kernel's records of execs: what a real exec leaves (the argument
// vector as the kernel copied it), unchanged by a rewrite
// of the process's command line in its memory, of the process that has the
// pid now only, and gone with the process.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZExecRecords.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"

namespace {

// A test that needs the records: fails where the host can load tracing
// programs and they do not run, skips with the machine fact where it cannot.
#define NEEDS_THE_RECORDS_OF_EXECS()                                                              \
    do {                                                                                          \
        if (std::string const why = QZExecRecords::Start(); !why.empty()) {                       \
            if (std::string const fact = walkskit::WhyTheHostCannotLoad(false); !fact.empty())    \
                GTEST_SKIP() << "machine fact: " << fact;                                         \
            FAIL() << "this host can load tracing programs, yet the records do not run: " << why; \
        }                                                                                         \
    } while (false)

// The record of a live process, waited for a moment (the tracepoint runs
// before the new program's first instruction, the child's line after).
std::optional<QZExecRecords::Exec> RecordOf(int pid) {
    return QZExecRecords::Of(pid, CQZGOSOProcess::GetProcessStartTime(pid));
}

// A script run through its #! line leaves the vector its interpreter was
// given, the script's path in it. The vector is the kernel's copy: the
// process's rewrite of its command line in memory leaves it as it was.
TEST(QZExecRecords, AnExecLeavesTheVectorTheKernelCopied) {
    NEEDS_THE_RECORDS_OF_EXECS();
    peerkit::TempFolder folder;
    std::string const script = folder.Write("run.sh", "#!/bin/sh\necho ready\nread line\n", 0755);
    peerkit::ChildProcess shell({script, "first"});
    ASSERT_EQ("ready", shell.ReadLine());
    std::optional<QZExecRecords::Exec> const exec = RecordOf(shell.Pid());
    ASSERT_TRUE(exec.has_value());
    std::string const vector = std::string("/bin/sh\0", 8) + script + '\0' + "first" + '\0';
    EXPECT_EQ(vector, exec->arguments);
    EXPECT_EQ(vector.size(), exec->argumentLength);

    peerkit::ChildProcess program({peerkit::Python(), "-c",
                                   "import sys, ctypes\n"
                                   "print('ready', flush=True)\n"
                                   "sys.stdin.readline()\n"
                                   "stat = open('/proc/self/stat').read()\n"
                                   "start = int(stat[stat.rindex(')') + 2:].split()[45])\n"
                                   "ctypes.memmove(start, b'X', 1)\n"
                                   "print('rewritten', flush=True)\n"
                                   "sys.stdin.readline()\n"});
    ASSERT_EQ("ready", program.ReadLine());
    std::optional<QZExecRecords::Exec> const before = RecordOf(program.Pid());
    ASSERT_TRUE(before.has_value());
    program.Write("\n");
    ASSERT_EQ("rewritten", program.ReadLine());
    std::ifstream shown("/proc/" + std::to_string(program.Pid()) + "/cmdline");
    EXPECT_EQ('X', shown.get());
    std::optional<QZExecRecords::Exec> const after = RecordOf(program.Pid());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(before->arguments, after->arguments);
    EXPECT_EQ(peerkit::Python(), after->arguments.substr(0, after->arguments.find('\0')));
}

// A record is of the process that has the pid and the start time asked (a
// start time off by a tick names another), and goes with the process.
TEST(QZExecRecords, ARecordIsOfTheProcessThatHasThePidNow) {
    NEEDS_THE_RECORDS_OF_EXECS();
    pid_t const child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    unsigned long long const start = CQZGOSOProcess::GetProcessStartTime(child);
    std::optional<QZExecRecords::Exec> exec;
    for (int i = 0; i < 200 && !exec; ++i) {
        exec = QZExecRecords::Of(child, start);
        if (!exec)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(exec.has_value());
    EXPECT_FALSE(QZExecRecords::Of(child, start + 1).has_value());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(QZExecRecords::Of(child, start).has_value());
}

}  // namespace
