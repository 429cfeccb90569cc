// The process history behind the parent rule: which parents' facts count
// for a child, from event sequences fed by hand and from the kernel's own
// events of real processes.

#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OSObjects/tests/OSOChildProcess.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZProcessEvents.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"

namespace {

struct Sequence {
    char const* name;
    std::function<void(QZProcessEvents&)> events;
    bool counts;       // whether process 20's facts count for process 30
    char const* says;  // a part of the reason when they do not
};

// Process 10 ran a shell long ago (before the daemon); 20 is forked from it.
std::vector<Sequence> const kSequences = {
    {"a shell that ran its program and then forked the client",
     [](QZProcessEvents& e) {
         e.Forked(10, 20);
         e.Executed(20);
         e.Forked(20, 30);
         e.Executed(30);
     },
     true, ""},
    {"a subshell of the script, forked and never run anew",
     [](QZProcessEvents& e) {
         e.Forked(10, 15);
         e.Executed(15);
         e.Forked(15, 20);
         e.Forked(20, 30);
     },
     true, ""},
    {"a shell that forked the client and then ran another program",
     [](QZProcessEvents& e) {
         e.Forked(10, 20);
         e.Executed(20);
         e.Forked(20, 30);
         e.Executed(20);
     },
     false, "started another program after it forked"},
    {"a subshell of a program older than the daemon",
     [](QZProcessEvents& e) {
         e.Forked(10, 20);
         e.Forked(20, 30);
     },
     false, "started before the daemon"},
    {"a parent older than the daemon", [](QZProcessEvents& e) { e.Forked(20, 30); }, false,
     "started before the daemon"},
    {"a client whose fork was not seen",
     [](QZProcessEvents& e) {
         e.Forked(10, 20);
         e.Executed(20);
         e.Executed(30);
     },
     false, "was not seen"},
    {"an orphan whose parent is now another process",
     [](QZProcessEvents& e) {
         e.Forked(10, 25);
         e.Executed(25);
         e.Forked(25, 30);
         e.Exited(25);
         e.Forked(10, 20);
         e.Executed(20);
     },
     false, "was not forked by process [20]"},
    {"a parent id reused by a process younger than the client",
     [](QZProcessEvents& e) {
         e.Forked(10, 20);
         e.Executed(20);
         e.Forked(20, 30);
         e.Exited(20);
         e.Forked(10, 20);
         e.Executed(20);
     },
     false, ""},
    {"events lost after the fork",
     [](QZProcessEvents& e) {
         e.Forked(10, 20);
         e.Executed(20);
         e.Forked(20, 30);
         e.Lost();
     },
     false, "was not seen"},
    {"events lost before the script started anew",
     [](QZProcessEvents& e) {
         e.Lost();
         e.Forked(10, 20);
         e.Executed(20);
         e.Forked(20, 30);
     },
     true, ""},
    {"the parent exited meanwhile",
     [](QZProcessEvents& e) {
         e.Forked(10, 20);
         e.Executed(20);
         e.Forked(20, 30);
         e.Exited(20);
     },
     false, "started before the daemon"},
};

TEST(QZProcessEvents, ParentFactsCountOnlyForAProgramInPlaceBeforeTheFork) {
    for (Sequence const& sequence : kSequences) {
        QZProcessEvents events;
        events.FollowForTest();
        sequence.events(events);
        std::string reason;
        EXPECT_EQ(sequence.counts, events.ParentCounts(30, 20, reason))
            << sequence.name << ": " << reason;
        if (!sequence.counts) {
            EXPECT_NE(std::string::npos, reason.find(sequence.says))
                << sequence.name << ": " << reason;
        }
    }
}

TEST(QZProcessEvents, ASubshellRunsWhatItWasForkedWithUntilItRunsAProgram) {
    QZProcessEvents events;
    events.FollowForTest();
    events.Forked(10, 20);
    events.Executed(20);
    EXPECT_FALSE(events.RunsWhatItWasForkedWith(20));
    events.Forked(20, 21);
    EXPECT_TRUE(events.RunsWhatItWasForkedWith(21));
    events.Executed(21);
    EXPECT_FALSE(events.RunsWhatItWasForkedWith(21));
    events.Executed(30);  // older than the record: its fork was not seen
    EXPECT_FALSE(events.RunsWhatItWasForkedWith(30));
    EXPECT_FALSE(events.RunsWhatItWasForkedWith(40));
}

// A fork the record cannot hold: that of a process started before the
// events were followed, none seen for it; not one whose fork was seen, one
// started since (its fork is in the record or was lost), nor one whose
// parent's exec the record saw. This process stands for the one started
// before; a child forked after the record began for one started since.
TEST(QZProcessEvents, OnlyAProcessStartedBeforeTheRecordHasAForkTheRecordCannotHold) {
    pid_t const self = ::getpid();
    pid_t const parent = 20;
    // A clock tick at least between this process's start and the record's.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    struct Case {
        char const* name;
        std::function<void(QZProcessEvents&)> events;
        bool before;
        char const* says;
    };
    Case const cases[] = {
        {"no event of it", [](QZProcessEvents&) {}, true, ""},
        {"its fork seen", [&](QZProcessEvents& e) { e.Forked(parent, self); }, false, ""},
        {"its own exec seen", [&](QZProcessEvents& e) { e.Executed(self); }, true, ""},
        {"its parent's exec seen", [&](QZProcessEvents& e) { e.Executed(parent); }, false,
         "its exec was seen"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QZProcessEvents events;
        std::string reason;
        EXPECT_FALSE(events.ForkedBeforeRecord(self, parent, reason)) << "not following";
        events.FollowForTest();
        c.events(events);
        EXPECT_EQ(c.before, events.ForkedBeforeRecord(self, parent, reason)) << reason;
        EXPECT_NE(std::string::npos, reason.find(c.says)) << reason;
    }
    QZProcessEvents events;
    events.FollowForTest();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pid_t const later = ::fork();
    if (later == 0) {
        ::pause();
        ::_exit(0);
    }
    std::string reason;
    EXPECT_FALSE(events.ForkedBeforeRecord(later, self, reason));
    ::kill(later, SIGKILL);
    ::waitpid(later, nullptr, 0);
}

TEST(QZProcessEvents, NothingCountsWithoutFollowing) {
    QZProcessEvents events;
    events.Forked(10, 20);
    events.Executed(20);
    events.Forked(20, 30);
    std::string reason;
    EXPECT_FALSE(events.ParentCounts(30, 20, reason));
    EXPECT_NE(std::string::npos, reason.find("does not follow process events")) << reason;
}

// A record lives as long as its process: exits and losses keep the table
// no larger than the processes alive.
TEST(QZProcessEvents, RecordsEndWithTheirProcesses) {
    QZProcessEvents events;
    events.FollowForTest();
    for (pid_t pid = 100; pid < 10100; ++pid) {
        events.Forked(1, pid);
        events.Executed(pid);
        if (pid % 100 != 0)
            events.Exited(pid);
    }
    EXPECT_EQ(100u, events.Tracked());
    events.Lost();
    EXPECT_EQ(0u, events.Tracked());
}

// One connector message of a fork event, its netlink length `length`.
std::vector<char> ForkMessage(pid_t parent, pid_t child, uint32_t length) {
    std::vector<char> bytes(NLMSG_ALIGN(length), '\0');
    nlmsghdr header{};
    header.nlmsg_len = length;
    header.nlmsg_type = NLMSG_DONE;
    cn_msg connector{};
    connector.id.idx = CN_IDX_PROC;
    connector.id.val = CN_VAL_PROC;
    connector.len = sizeof(proc_event);
    proc_event event{};
    event.what = proc_event::PROC_EVENT_FORK;
    event.event_data.fork.parent_pid = event.event_data.fork.parent_tgid = parent;
    event.event_data.fork.child_pid = event.event_data.fork.child_tgid = child;
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &connector, sizeof connector);
    std::memcpy(bytes.data() + NLMSG_HDRLEN + sizeof connector, &event, sizeof event);
    return bytes;
}

// A datagram whose last message has a length that is no multiple of the
// netlink alignment: every message in it is read, and nothing past its end
// (the sanitizer's heap bounds end the datagram's copy exactly there).
TEST(QZProcessEvents, ADatagramIsReadUpToItsEndWhateverItsLastLength) {
    uint32_t const aligned = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event));
    ASSERT_EQ(aligned, NLMSG_ALIGN(aligned));
    for (uint32_t const last : {aligned, aligned + 1, aligned + 3}) {
        SCOPED_TRACE(last);
        std::vector<char> datagram = ForkMessage(10, 20, aligned);
        std::vector<char> const second = ForkMessage(10, 30, last);
        datagram.insert(datagram.end(), second.begin(), second.begin() + last);
        auto const exact = std::make_unique<char[]>(datagram.size());
        std::memcpy(exact.get(), datagram.data(), datagram.size());
        QZProcessEvents events;
        events.FollowForTest();
        events.HandleForTest(exact.get(), datagram.size());
        EXPECT_EQ(2u, events.Tracked());
    }
}

// Runs `sh -c TEXT` with TEXT's "$F" a file the shell writes the pid of its
// background child into; returns the shell's and the child's pids.
struct ShellRun {
    pid_t shell = -1;
    pid_t child = -1;
    ~ShellRun() {
        if (child > 0)
            kill(child, SIGKILL);
        if (shell > 0) {
            kill(shell, SIGKILL);
            waitpid(shell, nullptr, 0);
        }
    }
};

// `waitsForItsExec`: a text with an exec of the shell's own is waited for
// until the shell runs sleep.
void RunShell(char const* text, ShellRun& run, bool waitsForItsExec = true) {
    std::string const file = "/tmp/qzevents." + std::to_string(getpid());
    std::remove(file.c_str());
    // The shell's environment is made before the fork: the events' listener thread
    // runs beside it.
    std::vector<std::string> const named{"F=" + file};
    std::vector<char const*> const environment = osotest::EnvironmentWith(named);
    run.shell = fork();
    if (run.shell == 0) {
        execle("/bin/sh", "sh", "-c", text, static_cast<char*>(nullptr),
               const_cast<char* const*>(environment.data()));
        _exit(127);
    }
    for (int i = 0; i < 2000 && run.child <= 0; ++i) {
        std::ifstream in(file);
        if (!(in >> run.child))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::remove(file.c_str());
    // The shell's own next step (the exec of the second case) has begun
    // once its image is sleep.
    for (int i = 0; i < 2000; ++i) {
        char target[256] = {};
        std::string const exe = "/proc/" + std::to_string(run.shell) + "/exe";
        ssize_t const length = readlink(exe.c_str(), target, sizeof target - 1);
        if (length > 0 && std::strstr(target, "sleep") != nullptr)
            break;
        if (!waitsForItsExec || std::strstr(text, "exec") == nullptr)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(QZProcessEvents, TheKernelsEventsTellAShellThatRanAnotherProgramAfterTheFork) {
    QZProcessEvents events;
    std::string reason;
    if (!events.Start(reason)) {
        if (peerkit::UnderCI())
            FAIL() << "the process events connector is needed: " << reason;
        GTEST_SKIP() << reason;
    }
    {
        ShellRun run;
        RunShell("sleep 30 & echo $! > \"$F\"; wait", run);
        ASSERT_GT(run.child, 0);
        EXPECT_TRUE(events.ParentCounts(run.child, run.shell, reason)) << reason;
    }
    {
        ShellRun run;
        RunShell("sleep 30 & echo $! > \"$F\"; exec sleep 31", run);
        ASSERT_GT(run.child, 0);
        // The kernel shows the new image before its exec has told the
        // connector: the event comes within a moment.
        bool counts = true;
        for (int i = 0; i < 400 && counts; ++i) {
            counts = events.ParentCounts(run.child, run.shell, reason);
            if (counts)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(counts);
        EXPECT_NE(std::string::npos, reason.find("started another program")) << reason;
    }
    // The test itself is older than the events.
    pid_t const child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    EXPECT_FALSE(events.ParentCounts(child, getpid(), reason));
    EXPECT_NE(std::string::npos, reason.find("started before the daemon")) << reason;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    events.Stop();
    EXPECT_FALSE(events.IsFollowing());
    EXPECT_EQ(0u, events.Tracked());
}

// Starts `events` on the kernel's connector; false (the test failed in CI,
// skipped elsewhere) where it cannot be followed.
bool Started(QZProcessEvents& events) {
    std::string reason;
    if (events.Start(reason))
        return true;
    if (peerkit::UnderCI())
        ADD_FAILURE() << "the process events connector is needed: " << reason;
    else
        [&] { GTEST_SKIP() << reason; }();
    return false;
}

// A shell that forks a child, waits for the test's go and then runs
// another program in its own place (a second shell, which tells that it
// runs, then sleep): the files of the go ($G) and of the new program's
// start ($E).
class ShellThatRunsAnotherProgram {
public:
    ShellThatRunsAnotherProgram()
        : m_go("/tmp/qzevents-go." + std::to_string(getpid())),
          m_done("/tmp/qzevents-done." + std::to_string(getpid())) {
        std::remove(m_go.c_str());
        std::remove(m_done.c_str());
        ::setenv("G", m_go.c_str(), 1);
        ::setenv("E", m_done.c_str(), 1);
        RunShell(
            "sleep 30 & echo $! > \"$F\"; while [ ! -e \"$G\" ]; do sleep 0.01; done; "
            "exec /bin/sh -c ': > \"$E\"; exec sleep 31'",
            m_run, false);
    }
    ~ShellThatRunsAnotherProgram() {
        std::remove(m_go.c_str());
        std::remove(m_done.c_str());
        ::unsetenv("G");
        ::unsetenv("E");
    }
    ShellRun const& Run() const { return m_run; }
    // Lets the shell go on; whether its exec is done (its new program runs).
    bool GoAndWait() const {
        std::ofstream(m_go).close();
        for (int i = 0; i < 2000 && !std::ifstream(m_done).good(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::ifstream(m_done).good();
    }

private:
    std::string m_go;
    std::string m_done;
    ShellRun m_run;
};

// A real overflow of the connector's queue: a shell forks a child and,
// while the queue is full, runs another program in its own place. The
// kernel drops that exec and reports the loss before the older events
// still queued (the shell's start, the child's fork): the records must not
// be rebuilt from those, or the shell would count as running its first
// program when it forked the child.
TEST(QZProcessEvents, NoRecordRebuiltFromEventsOlderThanALossCounts) {
    QZProcessEvents events;
    // About 600 events: a burst of forks fills it at once.
    events.SetReceiveBufferForTest(256 * 1024);
    if (!Started(events))
        return;
    std::string reason;
    std::unique_ptr<ShellThatRunsAnotherProgram> shell;
    {
        // Nothing is read from the socket while held.
        std::unique_lock<std::mutex> const held = events.HoldForTest();
        shell = std::make_unique<ShellThatRunsAnotherProgram>();
        ASSERT_GT(shell->Run().child, 0);
        // The child's fork is queued; now the queue overflows (a small
        // shell forks faster than this test could).
        ASSERT_EQ(0, std::system("i=0; while [ $i -lt 1500 ]; do ( : ); i=$((i+1)); done"));
        // The shell's exec is done (and dropped) once its new program runs.
        ASSERT_TRUE(shell->GoAndWait());
    }
    bool lost = false;
    EXPECT_FALSE(events.ParentCounts(shell->Run().child, shell->Run().shell, reason, &lost))
        << reason;
    // At least this overflow: the connector reports every process of the
    // host, and a busy host may overflow the small queue again meanwhile.
    EXPECT_GE(events.Losses(), 1u);
    EXPECT_TRUE(lost) << reason;
    EXPECT_NE(std::string::npos, reason.find("events were lost")) << reason;
    shell.reset();
    // Processes started after the loss count again.
    {
        ShellRun after;
        RunShell("sleep 30 & echo $! > \"$F\"; wait", after);
        ASSERT_GT(after.child, 0);
        EXPECT_TRUE(events.ParentCounts(after.child, after.shell, reason)) << reason;
    }
}

// The listener reads the events; a first look ahead of the confirmation
// leaves them to it where the child has a record: its counting answer is
// confirmed with every event read (a shell that forked the child and then
// ran another program, its exec still queued here while the listener is
// held off), and one that does not count no later event can turn (a
// process older than the record). Where the child has no record yet (its
// fork still queued) the first look reads the queue itself.
TEST(QZProcessEvents, AFirstLookLeavesTheQueueToTheListenerWhereTheChildHasARecord) {
    QZProcessEvents events;
    if (!Started(events))
        return;
    std::string reason;
    ShellThatRunsAnotherProgram const shell;
    ShellRun const& run = shell.Run();
    ASSERT_GT(run.child, 0);
    EXPECT_TRUE(events.ParentCounts(run.child, run.shell, reason)) << reason;
    using Look = QZProcessEvents::Look;
    pid_t forked = -1;
    {
        std::unique_lock<std::mutex> const paused = events.PauseListenerForTest();
        // The shell's exec is queued once its new program runs.
        ASSERT_TRUE(shell.GoAndWait());
        EXPECT_FALSE(
            events.ParentCounts(getpid(), getppid(), reason, nullptr, Look::kAheadOfConfirmation));
        EXPECT_NE(std::string::npos, reason.find("was not seen")) << reason;
        EXPECT_TRUE(
            events.ParentCounts(run.child, run.shell, reason, nullptr, Look::kAheadOfConfirmation))
            << reason;
        EXPECT_FALSE(events.ParentCounts(run.child, run.shell, reason)) << reason;
        EXPECT_NE(std::string::npos, reason.find("started another program")) << reason;
        forked = fork();
        if (forked == 0) {
            pause();
            _exit(0);
        }
        EXPECT_FALSE(
            events.ParentCounts(forked, getpid(), reason, nullptr, Look::kAheadOfConfirmation));
        EXPECT_NE(std::string::npos, reason.find("started before the daemon")) << reason;
    }
    kill(forked, SIGKILL);
    waitpid(forked, nullptr, 0);
}

// The kernel sends only fork, exec and exit where it has the event filter
// (Linux 6.6 on): a burst of command-name changes that would overflow a
// queue of some 10,000 events never reaches it (nor does the host's own
// traffic of forks and execs fill it meanwhile).
TEST(QZProcessEvents, ABurstOfCommandNameChangesLosesNoEvent) {
    QZProcessEvents events;
    events.SetReceiveBufferForTest(4 * 1024 * 1024);
    if (!Started(events))
        return;
    struct utsname host {};
    ASSERT_EQ(0, uname(&host));
    int major = 0, minor = 0;
    std::sscanf(host.release, "%d.%d", &major, &minor);
    bool const hasFilter = major > 6 || (major == 6 && minor >= 6);
    EXPECT_EQ(hasFilter, events.Filtered()) << host.release;
    char name[32] = {};
    ASSERT_EQ(0, prctl(PR_GET_NAME, name));
    {
        std::unique_lock<std::mutex> const held = events.HoldForTest();
        for (int i = 0; i < 20000; ++i)
            prctl(PR_SET_NAME, i % 2 == 0 ? "qzevents-burst" : name);
    }
    std::string ignored;
    events.ParentCounts(getpid(), getppid(), ignored);
    EXPECT_EQ(hasFilter ? 0u : 1u, events.Losses()) << host.release;
}

// A daemon whose searches never ask for the uids' lists (the kernel's walk
// is their road) reads no status file for them, however many programs the
// host runs: under the lock, for every exec, those reads would slow the
// listener until the queue overflows. Once a search asks, the lists are
// made, and the listener keeps them.
TEST(QZProcessEvents, NoStatusFileIsReadForTheListsUntilASearchAsksForThem) {
    QZProcessEvents events;
    if (!Started(events))
        return;
    auto const programs = [] {
        ASSERT_EQ(0, std::system("i=0; while [ $i -lt 20 ]; do /bin/true; i=$((i+1)); done"));
    };
    programs();
    std::string ignored;
    events.ParentCounts(getpid(), getppid(), ignored);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0u, events.StatusReads());
    ASSERT_TRUE(events.ProcessesOfUid(getuid(), &ignored)) << ignored;
    uint64_t const made = events.StatusReads();
    EXPECT_GT(made, 0u);
    programs();
    for (int i = 0; i < 200 && events.StatusReads() == made; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(made, events.StatusReads());
}

// The list the kernel's walk is handed reads no status file, at its making
// or after, however many programs the host runs: every process is in it
// with its uids not known until the walk tells them. What the walk tells is
// taken only for the process it was handed: told with the mark of the list
// taken before the process ran another program (a set-id one may change its
// uids), it is not taken, and the process stays one whose uids are not
// known; with the mark of the list taken after, it is. The listener itself
// learns the uids of a process that ran a program from the kernel's walk.
TEST(QZProcessEvents, TheWalksListReadsNoStatusFileAndTakesWhatTheWalkToldOnlyOfTheSameProgram) {
    QZProcessEvents events;
    if (!Started(events))
        return;
    int go[2];
    ASSERT_EQ(0, pipe(go));
    pid_t const child = fork();
    if (child == 0) {
        char byte = 0;
        if (read(go[0], &byte, 1) == 1)
            execl("/bin/sleep", "sleep", "100", static_cast<char*>(nullptr));
        _exit(1);
    }
    close(go[0]);
    auto const markOfPid = [](QZProcessEvents::ForWalk const& listed, pid_t pid) -> uint64_t {
        for (auto const& unknown : listed.unknown)
            if (unknown.pid == pid)
                return unknown.mark;
        return 0;
    };
    auto const markOf = [&](QZProcessEvents::ForWalk const& listed) {
        return markOfPid(listed, child);
    };
    constexpr uid_t kTold = 4242;
    std::string why;
    // The listener held off, so that it learns nothing itself meanwhile.
    std::unique_lock<std::mutex> paused = events.PauseListenerForTest();
    auto const before = events.ProcessesForWalk(getuid(), &why);
    ASSERT_TRUE(before) << why;
    uint64_t const first = markOf(*before);
    EXPECT_NE(0u, first);
    ASSERT_EQ(1, write(go[1], "x", 1));
    close(go[1]);
    std::string comm;
    for (int i = 0; i < 400 && comm != "sleep"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream file("/proc/" + std::to_string(child) + "/comm");
        std::getline(file, comm);
    }
    ASSERT_EQ("sleep", comm);
    // The kernel names the new program before it sends the exec's event:
    // the list is asked again until the event is read, for a while.
    uint64_t second = first;
    for (int i = 0; i < 400 && second == first; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto const after = events.ProcessesForWalk(getuid(), &why);
        ASSERT_TRUE(after) << why;
        second = markOf(*after);
    }
    EXPECT_NE(0u, second);
    EXPECT_NE(first, second);
    auto const listedAs = [&](uid_t uid) {
        auto const listed = events.ProcessesForWalk(uid);
        return listed &&
               std::find(listed->pids.begin(), listed->pids.end(), child) != listed->pids.end();
    };
    events.KernelTold({{child, first, kTold, kTold}});
    EXPECT_FALSE(listedAs(kTold));
    EXPECT_NE(0u, markOf(*events.ProcessesForWalk(kTold)));
    events.KernelTold({{child, second, kTold, kTold}});
    EXPECT_TRUE(listedAs(kTold));
    EXPECT_EQ(0u, markOf(*events.ProcessesForWalk(kTold)));
    paused.unlock();
    // The listener, once let go, learns the uids of the processes that ran
    // a program since from the kernel's walk where it is loaded: a process
    // started now is listed by its uids a moment later.
    pid_t const sleeper = fork();
    if (sleeper == 0) {
        execl("/bin/sleep", "sleep", "100", static_cast<char*>(nullptr));
        _exit(1);
    }
    bool const walks = QZCallerWalks::Unavailable().empty();
    bool learnt = false;
    for (int i = 0; i < 400 && walks && !learnt; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto const listed = events.ProcessesForWalk(getuid());
        learnt = listed && markOfPid(*listed, sleeper) == 0 &&
                 std::find(listed->pids.begin(), listed->pids.end(), sleeper) != listed->pids.end();
    }
    EXPECT_EQ(walks, learnt);
    ASSERT_EQ(0, std::system("i=0; while [ $i -lt 20 ]; do /bin/true; i=$((i+1)); done"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    events.ProcessesForWalk(kTold);
    EXPECT_EQ(0u, events.StatusReads());
    for (pid_t const ended : {child, sleeper}) {
        kill(ended, SIGKILL);
        waitpid(ended, nullptr, 0);
    }
}

// Only root may follow the connector: another user gets false and the
// reason, and nothing counts for it.
TEST(QZProcessEvents, AnOrdinaryUserCannotFollowAndNothingCounts) {
    if (geteuid() != 0) {
        QZProcessEvents events;
        std::string reason;
        EXPECT_FALSE(events.Start(reason));
        EXPECT_NE(std::string::npos, reason.find("process events connector")) << reason;
        return;
    }
    pid_t const child = fork();
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        QZProcessEvents events;
        std::string reason;
        if (events.Start(reason))
            _exit(11);
        if (reason.find("process events connector") == std::string::npos)
            _exit(12);
        if (events.ParentCounts(getpid(), getppid(), reason) || events.IsFollowing())
            _exit(13);
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
