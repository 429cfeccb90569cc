// The kernel's walks of a process's descriptors, held to the look from
// /proc that they stand in for (QZSocketPeerProcess::SocketDescriptors), and
// taken only when they end whole.

#include "QZCallerFacts/QZCallerWalks.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZKernelWalk.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"

namespace {

using peerkit::LoopbackListener;
using Held = QZSocketPeerProcess::HeldDescriptor;

uint64_t InodeOf(int fd) {
    struct stat status {};
    ::fstat(fd, &status);
    return status.st_ino;
}

// A pidfd of `pid`, closed when it goes.
struct Pidfd {
    explicit Pidfd(int pid) : fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~Pidfd() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

struct ModeForTest {
    explicit ModeForTest(QZCallerWalks::Mode mode) { QZCallerWalks::SetModeForTest(mode); }
    ~ModeForTest() { QZCallerWalks::SetModeForTest(QZCallerWalks::Mode::kAsTheKernelAllows); }
};

// Where the host can load the walks, every program of the object loads and
// passes the kernel's verifier, the walk of the areas is handed to the
// readers as the program and map they check it is, and the poll waker is
// learned.
TEST(QZCallerWalks, EveryProgramLoadsWhereTheHostCanLoadThem) {
    NEEDS_THE_KERNELS_WALKS(true);
    int program = -1, lastMap = -1;
    ASSERT_TRUE(QZCallerWalks::MappingsForReaders(program, lastMap));
    EXPECT_GT(program, 15);
    EXPECT_GT(lastMap, 15);
    EXPECT_TRUE(QZKernelWalk::AdoptMappings(program, lastMap));
    EXPECT_FALSE(QZKernelWalk::AdoptMappings(lastMap, program));
    // The walk of the processes, for a user with none.
    std::string why;
    auto const holding = QZCallerWalks::TasksHoldingSocket(1, 64999, &why);
    ASSERT_TRUE(holding) << why;
    EXPECT_TRUE(holding->pids.empty());
    EXPECT_EQ(0u, holding->compared);
    // The poll waker, learned from a poll of this process's own.
    EXPECT_EQ("", QZCallerWalks::PollsUnknown());
}

// The descriptors on the socket as the walk and as the look from /proc give
// them, in a table of 600 others with holes, a run across the count of open
// descriptors and one far above, whichever holder anchors the walk; an
// anchor that holds no socket of that inode (another file, not open, far
// past the table) is no walk, nor is a socket held on more descriptors than
// one walk tells (the look from /proc finds them all).
TEST(QZCallerWalks, TheHoldersOfASocketAreThoseTheLookFromProcFinds) {
    NEEDS_THE_KERNELS_WALKS(false);
    rlimit files{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &files));
    rlimit const kept = files;
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &files));
    LoopbackListener listener;
    int const client = listener.Connect();
    int const other = listener.Connect();
    uint64_t const inode = InodeOf(client);
    std::vector<int> others;
    for (int i = 0; i < 600; ++i)
        others.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    std::vector<Held> expected{{client, true}};
    for (int i = 1; i <= 20; ++i) {
        int const fd = others.back() + i;
        ASSERT_EQ(fd, i % 7 == 1 ? ::dup2(client, fd) : ::dup3(client, fd, O_CLOEXEC));
        expected.push_back({fd, i % 7 != 1});
    }
    int const far = files.rlim_cur >= 4000 ? others.back() + 3000 : others.back() + 50;
    ASSERT_EQ(far, ::dup3(client, far, O_CLOEXEC));
    expected.push_back({far, true});
    for (int i = 0; i < 300; i += 3)
        ::close(others[static_cast<size_t>(i)]);
    std::sort(expected.begin(), expected.end(),
              [](Held const& a, Held const& b) { return a.fd < b.fd; });
    Pidfd const self(::getpid());
    ASSERT_GE(self.fd, 0);
    for (Held const& anchor : {expected.front(), expected[1], expected[20], expected.back()}) {
        SCOPED_TRACE(testing::Message() << "anchor " << anchor.fd);
        std::string why;
        auto const walked =
            QZCallerWalks::SocketHolders(self.fd, ::getpid(), inode, anchor.fd, &why);
        ASSERT_TRUE(walked) << why;
        std::vector<Held> const looked =
            QZSocketPeerProcess::SocketDescriptors(::getpid(), inode, anchor.fd);
        ASSERT_EQ(expected.size(), walked->size());
        ASSERT_EQ(expected.size(), looked.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].fd, (*walked)[i].fd);
            EXPECT_EQ(expected[i].closeOnExec, (*walked)[i].closeOnExec) << expected[i].fd;
            EXPECT_EQ(looked[i].fd, (*walked)[i].fd);
            EXPECT_EQ(looked[i].closeOnExec, (*walked)[i].closeOnExec) << expected[i].fd;
        }
    }
    std::vector<int> more;
    for (int i = 21; i <= 40; ++i)
        more.push_back(::dup3(client, others.back() + i, O_CLOEXEC));
    EXPECT_FALSE(QZCallerWalks::SocketHolders(self.fd, ::getpid(), inode, client));
    EXPECT_EQ(expected.size() + more.size(),
              QZSocketPeerProcess::SocketDescriptors(::getpid(), inode, client).size());
    for (int fd : more)
        ::close(fd);
    for (int const anchor : {other, others[5], far + 1, 1 << 20, -1}) {
        SCOPED_TRACE(testing::Message() << "anchor on no socket of the inode " << anchor);
        EXPECT_FALSE(QZCallerWalks::SocketHolders(self.fd, ::getpid(), inode, anchor));
    }
    // Every socket of the table, each with its inode, from the other walk.
    std::string why;
    auto const sockets = QZCallerWalks::Sockets(self.fd, &why);
    ASSERT_TRUE(sockets) << why;
    for (Held const& holder : expected)
        EXPECT_TRUE(std::any_of(sockets->begin(), sockets->end(),
                                [&](QZCallerWalks::Socket const& socket) {
                                    return socket.fd == holder.fd && socket.inode == inode;
                                }))
            << holder.fd;
    EXPECT_TRUE(
        std::any_of(sockets->begin(), sockets->end(), [&](QZCallerWalks::Socket const& socket) {
            return socket.fd == other && socket.inode == InodeOf(other);
        }));
    EXPECT_FALSE(
        std::any_of(sockets->begin(), sockets->end(),
                    [&](QZCallerWalks::Socket const& socket) { return socket.fd == others[5]; }));
    for (Held const& holder : expected)
        if (holder.fd != client)
            ::close(holder.fd);
    ::close(client);
    ::close(other);
    for (size_t i = 0; i < others.size(); ++i)
        if (i >= 300 || i % 3 != 0)
            ::close(others[i]);
    ::setrlimit(RLIMIT_NOFILE, &kept);
}

// A client that connects to the port argv[1], prints its pid and its
// socket's inode, and at each line of its standard input starts a thread
// blocked in a receive on the socket (a peek), printing "started".
constexpr char kReceiver[] =
    "import os, socket, sys, threading\n"
    "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
    "print(os.getpid(), os.fstat(s.fileno()).st_ino, flush=True)\n"
    "for line in sys.stdin:\n"
    "    threading.Thread(target=s.recv, args=(1, socket.MSG_PEEK), daemon=True).start()\n"
    "    print('started', flush=True)\n";

// The number of threads of process `pid` in system call `call`.
size_t ThreadsInCall(int pid, long call) {
    size_t in = 0;
    for (auto const& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream file(task.path() / "syscall");
        long number = -1;
        in += file >> number && number == call ? 1 : 0;
    }
    return in;
}

// The count at a process and the walk of the tasks tell its start in the
// kernel's boot-time clock, in nanoseconds: the instant /proc/<pid>/stat
// counts in clock ticks. The count tells the calls of the process's threads
// that wait in the socket's queue, each holding a reference of the file
// while its table is shared: none for a client whose one thread waits
// elsewhere, then one and two for threads blocked in a receive on it, the
// references one more each, every one placed.
TEST(QZCallerWalks, TheCountTellsAProcesssStartAndTheCallsOfItsThreadsWaitingOnItsSocket) {
    if (std::string const why = walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses);
        !why.empty())
        GTEST_SKIP() << "machine fact: " << why;
    LoopbackListener listener;
    peerkit::ChildProcess client(
        {peerkit::Python(), "-c", kReceiver, std::to_string(listener.Port())});
    std::istringstream line(client.ReadLine());
    int pid = 0;
    uint64_t inode = 0;
    line >> pid >> inode;
    ASSERT_GT(pid, 0);
    listener.Accept();
    int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);
    long const tick = 1000000000L / ::sysconf(_SC_CLK_TCK);
    std::string why;
    auto const walked = QZCallerWalks::TasksHoldingSocket(inode, ::geteuid(), &why);
    ASSERT_TRUE(walked) << why;
    ASSERT_EQ(std::vector<int>{pid}, walked->pids);
    ASSERT_EQ(1u, walked->starts.size());
    EXPECT_EQ(CQZGOSOProcess::GetProcessStartTime(pid), walked->starts.front() / tick);
    for (uint32_t const blocked : {0u, 1u, 2u}) {
        SCOPED_TRACE(blocked);
        if (blocked > 0) {
            client.Write("go\n");
            EXPECT_EQ("started", client.ReadLine());
            for (int i = 0; i < 400 && ThreadsInCall(pid, SYS_recvfrom) < blocked; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        auto const count = QZCallerWalks::CountHolders(pidfd, pid, inode, ::geteuid(), &why);
        ASSERT_TRUE(count) << why;
        EXPECT_EQ(walked->starts.front(), count->start);
        EXPECT_EQ(QZCallerWalks::Counted::NotCounted::kCounted, count->notCounted);
        EXPECT_EQ(1u, count->slots);
        EXPECT_EQ(blocked, count->blocked);
        EXPECT_EQ(1u + blocked, count->references);
        EXPECT_EQ(0, count->Unplaced());
        EXPECT_TRUE(count->OneHolder());
    }
    ::close(pidfd);
}

// The makers of a process (the walked one, C) whose line the walk of its
// holders tells: a process M that forks C and waits; or M that runs
// another program after the fork; M a child subreaper; M below one (its
// own maker marked itself so and forked it); M the init of a new pid
// namespace.
enum class Maker { kPlain, kRanAnother, kSubreaper, kBelowSubreaper, kNamespaceInit };

// Forks the line of `maker`: M's pid (as this process numbers it) is
// written to `report`, and C holds every descriptor of this process. Only
// system calls after the fork. The first process forked is returned.
pid_t StartLine(Maker maker, int report) {
    pid_t const top = ::fork();
    if (top != 0)
        return top;
    if (maker == Maker::kBelowSubreaper && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        ::_exit(1);
    if (maker == Maker::kNamespaceInit && ::unshare(CLONE_NEWPID) != 0)
        ::_exit(1);
    pid_t made = ::getpid();
    if (maker == Maker::kBelowSubreaper || maker == Maker::kNamespaceInit) {
        made = ::fork();
        if (made != 0) {
            ::write(report, &made, sizeof made);
            ::pause();
            ::_exit(0);
        }
    } else {
        ::write(report, &made, sizeof made);
    }
    if (maker == Maker::kSubreaper && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        ::_exit(1);
    if (::fork() == 0) {
        ::pause();
        ::_exit(0);
    }
    if (maker == Maker::kRanAnother)
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::pause();
    ::_exit(0);
}

// The one child of `pid` as /proc lists it (0 until it has one), once `pid`
// runs `comm` where given.
pid_t OnlyChild(pid_t pid, char const* comm) {
    std::string const task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    std::string name;
    if (comm != nullptr && (!(std::ifstream(task + "/comm") >> name) || name != comm))
        return 0;
    pid_t child = 0;
    std::ifstream(task + "/children") >> child;
    return child;
}

// The walk of a process's holders tells, last, its parent, whether that
// parent ran no other program since it forked it (the kernel's counts of
// execs), and whether the parent may have adopted it instead.
TEST(QZCallerWalks, TheHoldersWalkTellsTheParentAndWhetherItMayHaveAdoptedTheProcess) {
    NEEDS_THE_KERNELS_WALKS(false);
    struct Case {
        Maker maker;
        char const* name;
        char const* comm;  // M's command once the line is made (null: any)
        bool sameProgram, subreaper, subreaperAbove, namespaceInit, forkedUnderSubreaper;
    };
    Case const cases[] = {
        {Maker::kPlain, "plain", nullptr, true, false, false, false, false},
        {Maker::kRanAnother, "ran another program", "sleep", false, false, false, false, false},
        {Maker::kSubreaper, "a child subreaper", nullptr, true, true, false, false, true},
        {Maker::kBelowSubreaper, "below a child subreaper", nullptr, true, false, true, false,
         true},
        {Maker::kNamespaceInit, "a pid namespace's init", nullptr, true, false, false, true, false},
    };
    LoopbackListener listener;
    int const client = listener.Connect();
    uint64_t const inode = InodeOf(client);
    for (Case const& line : cases) {
        SCOPED_TRACE(line.name);
        int report[2];
        ASSERT_EQ(0, ::pipe2(report, O_CLOEXEC));
        pid_t const top = StartLine(line.maker, report[1]);
        ::close(report[1]);
        pid_t made = 0;
        ASSERT_EQ(static_cast<ssize_t>(sizeof made), ::read(report[0], &made, sizeof made));
        ::close(report[0]);
        pid_t walked = 0;
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((walked = OnlyChild(made, line.comm)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(0, walked);
        {
            Pidfd const pidfd(walked);
            ASSERT_GE(pidfd.fd, 0);
            std::string why;
            QZCallerWalks::HeldEnd told;
            ASSERT_TRUE(QZCallerWalks::SocketHolders(pidfd.fd, walked, inode, client, &why, &told))
                << why;
            ASSERT_TRUE(told.lineage);
            EXPECT_EQ(made, told.lineage->parent);
            EXPECT_EQ(line.sameProgram, told.lineage->sameProgram);
            EXPECT_EQ(line.subreaper, told.lineage->subreaper);
            EXPECT_EQ(line.subreaperAbove, told.lineage->subreaperAbove);
            EXPECT_EQ(line.namespaceInit, told.lineage->namespaceInit);
            EXPECT_EQ(line.forkedUnderSubreaper, told.lineage->forkedUnderSubreaper);
        }
        for (pid_t const pid : {walked, made, top})
            ::kill(pid, SIGKILL);
        ::waitpid(top, nullptr, 0);
    }
    ::close(client);
}

// The walk of a process's holders tells whether any of its threads is
// traced, and by whom, whichever thread it is: the first, the second, the
// last its list holds; none, none. A walk told not to read the threads
// tells them as not told.
TEST(QZCallerWalks, TheHoldersWalkTellsATracerOfAnyThread) {
    NEEDS_THE_KERNELS_WALKS(false);
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to trace a thread of a child";
    LoopbackListener listener;
    constexpr int kThreads = 6;  // beside the first
    struct Case {
        char const* what;
        int traced;  // the index of the traced thread as listed; -1: none
        QZCallerWalks::Mode mode;
    } const cases[] = {
        {"none traced", -1, QZCallerWalks::Mode::kAsTheKernelAllows},
        {"the first traced", 0, QZCallerWalks::Mode::kAsTheKernelAllows},
        {"the second traced", 1, QZCallerWalks::Mode::kAsTheKernelAllows},
        {"the last traced", kThreads, QZCallerWalks::Mode::kAsTheKernelAllows},
        {"the last traced, the threads not read", kThreads, QZCallerWalks::Mode::kThreadsUntold},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        peerkit::ChildProcess client(peerkit::ThreadedClient(listener.Port(), kThreads));
        std::istringstream told(client.ReadLine());
        int fd = -1;
        uint64_t inode = 0;
        ASSERT_TRUE(told >> fd >> inode);
        std::vector<pid_t> const threads = peerkit::ListedThreads(client.Pid());
        ASSERT_EQ(static_cast<size_t>(kThreads + 1), threads.size());
        ASSERT_EQ(client.Pid(), threads.front());
        std::optional<peerkit::Seized> seized;
        if (c.traced >= 0) {
            seized.emplace(threads[static_cast<size_t>(c.traced)]);
            ASSERT_TRUE(seized->seized) << std::strerror(errno);
        }
        Pidfd const pidfd(client.Pid());
        ASSERT_GE(pidfd.fd, 0);
        ModeForTest const set(c.mode);
        std::string why;
        QZCallerWalks::HeldEnd end;
        ASSERT_TRUE(QZCallerWalks::SocketHolders(pidfd.fd, client.Pid(), inode, fd, &why, &end))
            << why;
        EXPECT_EQ(c.traced == 0, end.traced);
        EXPECT_EQ(c.traced == 0 ? ::getpid() : 0, end.tracer);
        bool const read = c.mode == QZCallerWalks::Mode::kAsTheKernelAllows;
        EXPECT_EQ(read, end.threadsTold);
        EXPECT_EQ(read && c.traced >= 0, end.threadTraced);
        EXPECT_EQ(read && c.traced >= 0 ? ::getpid() : 0, end.threadTracer);
    }
}

// A walk whose records do not fit one read of its iterator (600 sockets at
// 32 bytes each, where a read takes 16 KB) is read on to its end record and taken whole.
TEST(QZCallerWalks, AWalkLongerThanOneReadIsReadToItsEnd) {
    NEEDS_THE_KERNELS_WALKS(false);
    std::vector<int> made;
    for (int i = 0; i < 300; ++i) {
        int pair[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
        made.insert(made.end(), {pair[0], pair[1]});
    }
    Pidfd const self(::getpid());
    std::string why;
    auto const sockets = QZCallerWalks::Sockets(self.fd, &why);
    ASSERT_TRUE(sockets) << why;
    for (int const fd : made)
        EXPECT_TRUE(std::any_of(sockets->begin(), sockets->end(),
                                [&](QZCallerWalks::Socket const& told) {
                                    return told.fd == fd && told.inode == InodeOf(fd);
                                }))
            << fd;
    for (int const fd : made)
        ::close(fd);
}

// A walk that cannot be had or cannot be trusted is none: no pidfd, a load
// the kernel refused, a walk read without its end, a process that has
// ended (its table gone).
TEST(QZCallerWalks, AWalkThatIsNotWholeIsNoWalk) {
    NEEDS_THE_KERNELS_WALKS(false);
    LoopbackListener listener;
    int const client = listener.Connect();
    uint64_t const inode = InodeOf(client);
    Pidfd const self(::getpid());
    ASSERT_TRUE(QZCallerWalks::SocketHolders(self.fd, ::getpid(), inode, client));
    EXPECT_FALSE(QZCallerWalks::SocketHolders(-1, ::getpid(), inode, client));
    for (QZCallerWalks::Mode const mode :
         {QZCallerWalks::Mode::kRefused, QZCallerWalks::Mode::kCutShort}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ModeForTest const set(mode);
        size_t const whole = QZCallerWalks::WholeWalksForTest();
        std::string why;
        EXPECT_FALSE(QZCallerWalks::SocketHolders(self.fd, ::getpid(), inode, client, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(QZCallerWalks::Sockets(self.fd));
        EXPECT_EQ(whole, QZCallerWalks::WholeWalksForTest());
    }
    // A child that has ended, not yet waited for: no table to walk.
    pid_t const child = ::fork();
    if (child == 0)
        ::_exit(0);
    Pidfd const ended(child);
    ASSERT_GE(ended.fd, 0);
    siginfo_t info{};
    ASSERT_EQ(0, ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT));
    std::string why;
    EXPECT_FALSE(QZCallerWalks::SocketHolders(ended.fd, child, inode, client, &why));
    auto const none = QZCallerWalks::Sockets(ended.fd);
    EXPECT_TRUE(!none || none->empty());
    ::waitpid(child, nullptr, 0);
    ::close(client);
}

// The links of the walks of a pid are the process's, not each thread's:
// threads that walk the same process and live on (as pool threads do) hold
// no more links than the one of the program kept before them. Each pool
// thread used to keep its own link for good: a crowd left some dozens of
// descriptors that a daemon near its open files limit then lacked.
TEST(QZCallerWalks, ThreadsThatWalkShareOneKeptLinkAProgram) {
    NEEDS_THE_KERNELS_WALKS(false);
    LoopbackListener listener;
    int const client = listener.Connect();
    uint64_t const inode = InodeOf(client);
    Pidfd const self(::getpid());
    auto const links = [] {
        size_t count = 0;
        std::error_code ignored;
        for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored))
            count += std::filesystem::read_symlink(entry.path(), ignored) == "anon_inode:bpf_link";
        return count;
    };
    ASSERT_TRUE(QZCallerWalks::SocketHolders(self.fd, ::getpid(), inode, client));
    size_t const before = links();
    constexpr int kThreads = 6;
    std::atomic<int> walked{0};
    std::atomic<bool> end{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            EXPECT_TRUE(QZCallerWalks::SocketHolders(self.fd, ::getpid(), inode, client));
            ++walked;
            while (!end.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    while (walked.load() < kThreads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    size_t const after = links();
    end = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(before, after) << "links kept by " << kThreads << " threads that walked";
    EXPECT_LE(QZKernelWalk::KeptLinksForTest(), 1u);
    ::close(client);
}

// A child that maps each file named (one page, for reading; the last
// also executable), a memory file, and then removes the second file named.
constexpr char kMapper[] =
    "import mmap, os, sys\n"
    "kept = []\n"
    "for i, p in enumerate(sys.argv[1:]):\n"
    "    fd = os.open(p, os.O_RDONLY)\n"
    "    prot = mmap.PROT_READ | (mmap.PROT_EXEC if i == len(sys.argv) - 2 else 0)\n"
    "    kept.append(mmap.mmap(fd, 4096, prot=prot))\n"
    "    os.close(fd)\n"
    "m = os.memfd_create('code')\n"
    "os.write(m, b'x' * 4096)\n"
    "kept.append(mmap.mmap(m, 4096, prot=mmap.PROT_READ))\n"
    "os.unlink(sys.argv[2])\n"
    "print('ready', flush=True)\n"
    "sys.stdin.read()\n";

// The kernel's walk of the areas gives what the maps text shows: every
// area of a file with its range, protection, device, inode and path, for
// a file named with a newline, one named as if removed, one removed, one
// below a mount of its own, a memory file and the program's own; beside
// each, the mode, owner and change time a stat of it gives.
TEST(QZCallerWalks, TheWalkOfTheAreasGivesWhatTheMapsTextShows) {
    NEEDS_THE_KERNELS_WALKS(true);
    std::string pattern = "/tmp/keyward-walk-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    std::filesystem::path const folder(pattern);
    std::filesystem::create_directory(folder / "mounted");
    bool const mounted = ::mount("tmpfs", (folder / "mounted").c_str(), "tmpfs", 0, "size=1m") == 0;
    std::vector<std::string> files;
    for (char const* name : {"plain", "gone", "new\nline", "named (deleted)", "mounted/below"}) {
        if (!mounted && std::string(name).rfind("mounted", 0) == 0)
            continue;
        std::ofstream((folder / name).string()) << std::string(8192, 'z');
        files.push_back((folder / name).string());
    }
    std::vector<std::string> argv{peerkit::Python(), "-c", kMapper};
    argv.insert(argv.end(), files.begin(), files.end());
    {
        peerkit::ChildProcess mapper(argv);
        ASSERT_EQ("ready", mapper.ReadLine());
        for (int const pid : {mapper.Pid(), static_cast<int>(::getpid())}) {
            SCOPED_TRACE(pid);
            std::string why;
            auto const areas = QZKernelWalk::Mappings(pid, &why);
            ASSERT_TRUE(areas) << why;
            std::vector<CQZGOSOProcess::FileMapping> const text =
                CQZGOSOProcess::GetFileMappings(pid);
            ASSERT_EQ(text.size(), areas->size());
            for (size_t i = 0; i < text.size(); ++i) {
                CQZGOSOProcess::FileMapping const& walked = (*areas)[i].mapping;
                SCOPED_TRACE(text[i].path);
                EXPECT_EQ(text[i].start, walked.start);
                EXPECT_EQ(text[i].end, walked.end);
                EXPECT_EQ(text[i].executable, walked.executable);
                EXPECT_EQ(text[i].device, walked.device);
                EXPECT_EQ(text[i].inode, walked.inode);
                EXPECT_EQ(text[i].path, walked.path);
                struct stat status {};
                if (::stat(walked.path.c_str(), &status) == 0 && status.st_ino == walked.inode) {
                    EXPECT_EQ(status.st_mode, (*areas)[i].mode);
                    EXPECT_EQ(status.st_uid, (*areas)[i].owner);
                    EXPECT_EQ(status.st_ctim.tv_sec, (*areas)[i].changedSec);
                    EXPECT_EQ(static_cast<uint32_t>(status.st_ctim.tv_nsec),
                              (*areas)[i].changedNsec);
                }
            }
            if (pid == mapper.Pid()) {
                std::string const all = [&] {
                    std::string paths;
                    for (auto const& area : *areas)
                        paths += area.mapping.path + "|";
                    return paths;
                }();
                EXPECT_NE(std::string::npos, all.find(files[1] + " (deleted)|")) << all;
                EXPECT_NE(std::string::npos, all.find("/memfd:code (deleted)|")) << all;
                EXPECT_NE(std::string::npos, all.find(folder.string() + "/new\\012line|")) << all;
            }
        }
    }
    if (mounted)
        ::umount((folder / "mounted").c_str());
    std::filesystem::remove_all(folder);
}

// The walk of the areas keeps what it told last across walks on one
// thread: a walk that begins at the file the walk before ended at tells
// that file's path again, and is taken whole, as the maps text shows it;
// so it does where an area that maps no file comes first, below that file
// (the areas the program passes over at once).
TEST(QZCallerWalks, AWalkOfTheAreasBeginsAfreshAtTheFileTheWalkBeforeEndedAt) {
    NEEDS_THE_KERNELS_WALKS(true);
    std::vector<CQZGOSOProcess::FileMapping> const before =
        CQZGOSOProcess::GetFileMappings(::getpid());
    ASSERT_FALSE(before.empty());
    // The last file this process maps, mapped once more below all the others.
    int const fd = ::open(before.back().path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, fd) << before.back().path;
    void* const low = ::mmap(reinterpret_cast<void*>(0x10000000), 4096, PROT_READ,
                             MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, 0);
    ::close(fd);
    ASSERT_NE(MAP_FAILED, low);
    std::vector<CQZGOSOProcess::FileMapping> const text =
        CQZGOSOProcess::GetFileMappings(::getpid());
    ASSERT_EQ(before.back().inode, text.front().inode);
    ASSERT_EQ(before.back().inode, text.back().inode);
    for (bool const noFileFirst : {false, true}) {
        SCOPED_TRACE(noFileFirst ? "an area that maps no file first" : "the file first");
        void* const lower = noFileFirst
                                ? ::mmap(reinterpret_cast<void*>(0x0f000000), 4096, PROT_READ,
                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0)
                                : MAP_FAILED;
        ASSERT_EQ(noFileFirst, lower != MAP_FAILED);
        for (int walk = 0; walk < 3; ++walk) {
            SCOPED_TRACE(walk);
            std::string why;
            auto const areas = QZKernelWalk::Mappings(::getpid(), &why);
            ASSERT_TRUE(areas) << why;
            ASSERT_EQ(text.size(), areas->size());
            for (size_t i = 0; i < text.size(); ++i) {
                EXPECT_EQ(text[i].start, (*areas)[i].mapping.start);
                EXPECT_EQ(text[i].path, (*areas)[i].mapping.path);
            }
        }
        if (lower != MAP_FAILED)
            ::munmap(lower, 4096);
    }
    ::munmap(low, 4096);
}

}  // namespace
