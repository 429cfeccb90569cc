// The holder search of the caller's identification, on every road it may
// take (the count at the process that connected, the remembered processes,
// the kernel's walks, the events' list, the scan): the holders each finds,
// the counts and pins that tie a holder, the uids sought, a lost event and
// a deadline.

#include "QZCallerFacts/tests/SocketPeerKit.h"

namespace {

using peerkit::LoopbackListener;
using peerkit::PeerClient;
using socketpeerkit::ConnectedClient;
using socketpeerkit::DevNullDescriptors;
using socketpeerkit::InodeOf;
using socketpeerkit::LockedClient;
using socketpeerkit::RefusalOf;

// The roads the holder search may take, each as a test sets it: the
// kernel's walk of the tasks where this host can load it, the list of the
// user's processes that the process events keep (the walk refused, the
// daemon's events followed) where the connector can be followed, and the
// scan of /proc, taken where neither is.
struct SearchRoad {
    char const* what;
    QZSocketPeerProcess::HolderRoad road;
    QZCallerWalks::Mode mode;
    bool events;
    // The search remembers the processes a test names (RoadForTest).
    bool remembers = false;
    // The search heeds the kernel's record of connects (RoadForTest).
    bool connects = false;
};
// Whether the daemon's process events can follow the connector here.
bool EventsHere() {
    static bool const here = [] {
        std::string reason;
        bool const started = QZProcessEvents::Daemon().Start(reason);
        QZProcessEvents::Daemon().Stop();
        return started;
    }();
    return here;
}
// The events' road as a test sets it.
SearchRoad const kEventsRoad = {"the process events' list of the user's processes",
                                QZSocketPeerProcess::HolderRoad::kProcessEvents,
                                QZCallerWalks::Mode::kRefused, true};

std::vector<SearchRoad> RoadsHere() {
    std::vector<SearchRoad> roads;
    if (walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses).empty()) {
        roads.push_back({"the kernel's walk of the tasks",
                         QZSocketPeerProcess::HolderRoad::kTaskWalk,
                         QZCallerWalks::Mode::kAsTheKernelAllows, false});
        if (EventsHere())
            roads.push_back({"the kernel's walk of the user's processes the events list",
                             QZSocketPeerProcess::HolderRoad::kListedWalk,
                             QZCallerWalks::Mode::kAsTheKernelAllows, true});
    }
    if (EventsHere())
        roads.push_back(kEventsRoad);
    roads.push_back({"the scan of /proc", QZSocketPeerProcess::HolderRoad::kProcScan,
                     QZCallerWalks::Mode::kRefused, false});
    return roads;
}

// The roads of the holder tests below: those above, and before them, where
// the kernel's walks load, the count of the socket's references at the
// processes the search remembers (a test names them), which ends the search
// where the first of them that holds the socket holds all of it, and else
// goes on to the walk of every process; and before that, where the kernel's
// record of connects runs and watches the port `port`, the same count at
// the process that connected the socket.
std::vector<SearchRoad> HolderRoadsHere(uint16_t port) {
    std::vector<SearchRoad> roads = RoadsHere();
    if (walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses).empty()) {
        roads.insert(roads.begin(), {"the count at the remembered processes",
                                     QZSocketPeerProcess::HolderRoad::kRememberedAlone,
                                     QZCallerWalks::Mode::kAsTheKernelAllows, false, true});
        // A host that loads the walks and not the record leaves that road
        // untested: under CI that is a failure, not a silent omission.
        if (std::string const why = QZConnectHints::Start(port); why.empty())
            roads.insert(roads.begin(),
                         {"the count at the process that connected",
                          QZSocketPeerProcess::HolderRoad::kConnectorAlone,
                          QZCallerWalks::Mode::kAsTheKernelAllows, false, false, true});
        else if (peerkit::UnderCI())
            ADD_FAILURE() << "the record of connects does not start where the walks load: " << why;
    }
    return roads;
}

// The road a test takes while it lives. The search remembers nothing but,
// on a road that remembers, `remembered` (looked at in that order).
struct RoadForTest {
    explicit RoadForTest(SearchRoad const& road, std::vector<int> const& remembered = {}) {
        QZCandidateNumbers::ForgetForTest();
        // As callers of this process's user the daemon identified, the
        // first named last.
        if (road.remembers)
            for (auto it = remembered.rbegin(); it != remembered.rend(); ++it)
                QZCandidateNumbers::Identified(*it, 0, ::geteuid());
        QZCallerWalks::SetModeForTest(road.mode);
        QZConnectHints::HeedForTest(road.connects);
        std::string reason;
        if (road.events && !QZProcessEvents::Daemon().Start(reason))
            ADD_FAILURE() << reason;
    }
    ~RoadForTest() {
        QZCandidateNumbers::ForgetForTest();
        QZCallerWalks::SetModeForTest(QZCallerWalks::Mode::kAsTheKernelAllows);
        QZConnectHints::HeedForTest(true);
        QZProcessEvents::Daemon().Stop();
    }
};

// Without a lock holder only the processes whose real and effective uids
// are both the socket's are looked at, by the ids the kernel gives them now:
// a process that holds the socket after it changed a uid is not found (a
// set-uid program run by another user has that user's real uid; a caller
// that changed every uid after it made its socket is refused). Needs root
// to change the uids. So on every road the search may take.
TEST(QZSocketPeerProcess, WithoutALockHolderOnlyProcessesOfTheSocketsUidAreLookedAt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: the uids of a process can be changed only by root";
    struct Case {
        char const* what;
        char const* step;  // Python, run after the connect
        bool found;
    } const cases[] = {
        {"uids unchanged", "", true},
        {"the real uid another's (a set-uid program of the socket's user run by another)",
         "os.setresuid(65534, 0, 0)\n", false},
        {"the effective uid another's", "os.setresuid(0, 65534, 0)\n", false},
        {"every uid changed after the socket was made", "os.setresuid(65534, 65534, 65534)\n",
         false},
    };
    LoopbackListener listener;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const script = ConnectedClient(
            std::string(c.step) + "print(s.getsockname()[1], flush=True)\nsys.stdin.read()\n");
        peerkit::ChildProcess client(
            {peerkit::Python(), "-c", script, std::to_string(listener.Port())});
        client.ReadLine();
        int const accepted = listener.Accept();
        for (SearchRoad const& road : RoadsHere()) {
            SCOPED_TRACE(road.what);
            RoadForTest const set(road);
            std::string const refusal = RefusalOf(accepted, "");
            if (c.found)
                EXPECT_EQ("accepted", refusal);
            else
                EXPECT_NE(std::string::npos,
                          refusal.find("is held by 0 processes whose real and effective uid is "
                                       "its user's [0]"))
                    << refusal;
        }
    }
}

// A client that connects to the port argv[1] and prints its pid as the
// /proc this test reads numbers it (its own namespace's number may differ),
// then holds its socket until its standard input closes; argv[2] "share": a
// child forked after the connect holds it too; "clone": a child cloned
// after the connect shares its descriptor table (CLONE_FILES, no thread of
// it); "handed": a child forked after the connect holds it and the client
// closes its own, printing the child's pid first and its own last
// ("handed-exit": then ends, its pid free for another process);
// "threads": four threads of its own wait beside it; "poll": it waits in
// poll on its socket (and its standard input), as a client waits for its
// answer; "share-poll": as "share", both waiting so; "share-recv": a child
// forked after the connect blocks in a receive on the socket (its waiter
// on the socket's queue is no poll's, and a process of one thread takes no
// reference of the file for it), its pid printed fourth.
constexpr char kHolder[] =
    "import ctypes, os, select, socket, sys, threading\n"
    "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
    "def wait():\n"
    "    if sys.argv[2] not in ('poll', 'share-poll'):\n"
    "        return sys.stdin.read()\n"
    "    p = select.poll()\n"
    "    p.register(s, select.POLLIN)\n"
    "    p.register(sys.stdin, select.POLLIN)\n"
    "    p.poll()\n"
    "if sys.argv[2] in ('share', 'share-poll') and os.fork() == 0:\n"
    "    wait()\n"
    "    os._exit(0)\n"
    "if sys.argv[2] == 'share-recv':\n"
    "    child = os.fork()\n"
    "    if child == 0:\n"
    "        s.recv(1)\n"
    "        os._exit(0)\n"
    "    print(os.readlink('/proc/self'), s.getsockname()[1], 0, child, flush=True)\n"
    "    sys.stdin.read()\n"
    "    os._exit(0)\n"
    "if sys.argv[2] == 'clone' and ctypes.CDLL(None).syscall(56, 0x400 | 17, 0, 0, 0, 0) == 0:\n"
    "    sys.stdin.read()\n"
    "    os._exit(0)\n"
    "if sys.argv[2] in ('handed', 'handed-exit'):\n"
    "    child = os.fork()\n"
    "    if child == 0:\n"
    "        sys.stdin.read()\n"
    "        os._exit(0)\n"
    "    port = s.getsockname()[1]\n"
    "    s.close()\n"
    "    print(child, port, os.readlink('/proc/self'), flush=True)\n"
    "    if sys.argv[2] == 'handed':\n"
    "        sys.stdin.read()\n"
    "    os._exit(0)\n"
    "if sys.argv[2] == 'inflight':\n"
    "    a, b = socket.socketpair()\n"
    "    socket.send_fds(a, [b'x'], [s.fileno()])\n"
    "if sys.argv[2] == 'recv-thread':\n"
    "    threading.Thread(target=s.recv, args=(1, socket.MSG_PEEK), daemon=True).start()\n"
    "def read():\n"
    "    while True: os.listdir('/proc/self/fd')\n"
    "if sys.argv[2] == 'reader':\n"
    "    threading.Thread(target=read, daemon=True).start()\n"
    "done = threading.Event()\n"
    "for i in range(4 if sys.argv[2] == 'threads' else 0):\n"
    "    threading.Thread(target=done.wait, daemon=True).start()\n"
    "print(os.readlink('/proc/self'), s.getsockname()[1], flush=True)\n"
    "wait()\n";

// The pid a client of kHolder prints first.
int HolderPid(peerkit::ChildProcess& client) {
    std::istringstream line(client.ReadLine());
    int pid = 0;
    line >> pid;
    return pid;
}

// Waits a while for process `pid` to be in one of the system calls
// `calls` (`what` names them).
void WaitInCall(int pid, std::vector<long> const& calls, char const* what) {
    for (int i = 0; i < 400; ++i) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
        long number = -1;
        if (file >> number && std::find(calls.begin(), calls.end(), number) != calls.end())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "process " << pid << " is not in " << what;
}

// Waits a while for process `pid` to be in a poll (poll or ppoll).
void WaitInPoll(int pid) {
    WaitInCall(pid, {SYS_poll, SYS_ppoll}, "a poll");
}

// Waits a while for process `pid` to have ended (a zombie not yet waited
// for keeps its pid, as one waited for leaves it to the next process).
void WaitEnded(int pid) {
    for (int i = 0; i < 400; ++i) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(file, line) || line.find(") Z ") != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "process " << pid << " has not ended";
}

// Every road finds the same holders of a client's socket: the client alone,
// the client and the child it shares the socket with, the client and the
// process that shares its table, the child the client handed it to (the
// client still there, or ended), a
// client with threads, a client waiting in poll on its socket (alone, or
// beside its child), a client whose child waits in a receive on its socket,
// a client in a pid namespace of its own (by the
// number this process's namespace gives it), none where another user is
// asked for. The count at the remembered processes ends the search at the
// client only where its table holds every reference of the socket and is
// its own (alone, with threads, in poll, in a pid namespace of its own:
// a poll's reference of the socket is no table's); else (its
// child or a process sharing its table holds it too) the walk of every
// process finds both, and a remembered process that no longer holds it is
// passed for the next. The count at the process that connected (the
// kernel's record of connects) ends it the same way, and where the client
// shares the socket, shares its table or has handed the socket on and closed
// its own, the walk of every process is made. The walk compares the tables of the socket's user's
// processes only: 1,200 processes of another user started meanwhile leave its
// count as it was, and add all of them to the scan's.
TEST(QZSocketPeerProcess, EveryRoadOfTheHolderSearchFindsTheSameHolders) {
    LoopbackListener listener;
    std::string const port = std::to_string(listener.Port());
    // Watched from before the first client connects.
    std::vector<SearchRoad> const roads = HolderRoadsHere(static_cast<uint16_t>(listener.Port()));
    bool const root = ::geteuid() == 0;
    struct Case {
        char const* what;
        std::vector<std::string> argv;
        size_t holders;
        bool alone;  // the client is the one holder, its table its own
    } const cases[] = {
        {"alone", {peerkit::Python(), "-c", kHolder, port, "alone"}, 1, true},
        {"shared with its child", {peerkit::Python(), "-c", kHolder, port, "share"}, 2, false},
        {"its table shared with a process of its own",
         {peerkit::Python(), "-c", kHolder, port, "clone"},
         2,
         false},
        {"handed to its child, the client remembered first",
         {peerkit::Python(), "-c", kHolder, port, "handed"},
         1,
         true},
        {"handed to its child, the client ended (its pid free for another)",
         {peerkit::Python(), "-c", kHolder, port, "handed-exit"},
         1,
         false},
        {"with threads of its own", {peerkit::Python(), "-c", kHolder, port, "threads"}, 1, true},
        {"waiting in poll on its socket",
         {peerkit::Python(), "-c", kHolder, port, "poll"},
         1,
         true},
        {"shared with its child, both waiting in poll on it",
         {peerkit::Python(), "-c", kHolder, port, "share-poll"},
         2,
         false},
        {"shared with its child, the child blocked in a receive on it",
         {peerkit::Python(), "-c", kHolder, port, "share-recv"},
         2,
         false},
        {"in a pid namespace of its own",
         {"/usr/bin/unshare", "--pid", "--fork", peerkit::Python(), "-c", kHolder, port, "alone"},
         1,
         true},
    };
    for (Case const& c : cases) {
        if (!root && c.argv[0] == "/usr/bin/unshare")
            continue;
        SCOPED_TRACE(c.what);
        peerkit::ChildProcess client(c.argv);
        std::istringstream line(client.ReadLine());
        int pid = 0, clientPort = 0, handing = 0, receiving = 0;
        line >> pid >> clientPort >> handing >> receiving;
        ASSERT_GT(pid, 0);
        if (c.argv.back() == "poll" || c.argv.back() == "share-poll")
            WaitInPoll(pid);
        if (receiving > 0)
            WaitInCall(receiving, {SYS_recvfrom}, "a receive");
        if (c.argv.back() == "handed-exit")
            WaitEnded(handing);
        // The processes remembered: the one that handed the socket on
        // first, then the holder.
        std::vector<int> remembered{pid};
        if (handing > 0)
            remembered.insert(remembered.begin(), handing);
        int const accepted = listener.Accept();
        uint64_t const inode = QZSocketPeerProcess::FindPeerSocketInode(accepted);
        for (SearchRoad const& road : roads) {
            SCOPED_TRACE(road.what);
            QZSocketPeerProcess::HolderSearch search;
            std::vector<int> holders;
            std::vector<int> others;
            {
                RoadForTest const set(road, remembered);
                // Another user's first, while a list of the events' knows
                // no process's uids yet.
                others = QZSocketPeerProcess::ProcessesHoldingSocket(inode, 65534);
                holders =
                    QZSocketPeerProcess::ProcessesHoldingSocket(inode, ::geteuid(), {}, &search);
            }
            // The count at the connector ends the search only where the
            // client that connected is the one holder, its table its own.
            bool const walked =
                (road.remembers && !c.alone) || (road.connects && (!c.alone || handing > 0));
            EXPECT_EQ(walked ? QZSocketPeerProcess::HolderRoad::kTaskWalk : road.road, search.road);
            ASSERT_EQ(c.holders, holders.size());
            // Among them by pid order too, where the child's pid wrapped
            // round below its parent's.
            EXPECT_NE(holders.end(), std::find(holders.begin(), holders.end(), pid));
            EXPECT_TRUE(others.empty());
        }
    }
    if (!root)
        GTEST_SKIP() << "machine fact: processes of another user can be started only by root";
    // A user with no process: the walk compares no table, whatever another
    // user holds (the client remembered as root's caller is not counted
    // for that user), and the events' list reads none of the other's (at most
    // the status files of the few processes anywhere on the host whose exec
    // is so recent that the listener has not read their uids yet); the
    // scan reads the status of each of the other's.
    constexpr uid_t kQuiet = 64999;
    constexpr size_t kOthers = 1200;
    peerkit::ChildProcess others(
        {peerkit::Python(), "-c",
         "import os, sys\n"
         "os.setgroups([]); os.setresgid(65534, 65534, 65534); os.setresuid(65534, 65534, 65534)\n"
         "for i in range(" +
             std::to_string(kOthers) +
             "):\n"
             "    if os.fork() == 0:\n"
             "        sys.stdin.read()\n"
             "        os._exit(0)\n"
             "print('ready', flush=True)\n"
             "sys.stdin.read()\n"});
    ASSERT_EQ("ready", others.ReadLine());
    peerkit::ChildProcess client({peerkit::Python(), "-c", kHolder, port, "alone"});
    int const pid = std::atoi(client.ReadLine().c_str());
    uint64_t const inode = QZSocketPeerProcess::FindPeerSocketInode(listener.Accept());
    for (SearchRoad const& road : roads) {
        SCOPED_TRACE(road.what);
        QZSocketPeerProcess::HolderSearch search;
        {
            RoadForTest const set(road, {pid});
            // The listener's first reads after its start, as on a daemon
            // that has followed the events for a while.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The walk of the events' list makes it at its first search,
            // every process in it with uids not known, and learns them
            // there: the search after it meets no process of the other's.
            uint64_t const reads = QZProcessEvents::Daemon().StatusReads();
            if (road.road == QZSocketPeerProcess::HolderRoad::kListedWalk)
                QZSocketPeerProcess::ProcessesHoldingSocket(inode, kQuiet);
            EXPECT_TRUE(
                QZSocketPeerProcess::ProcessesHoldingSocket(inode, kQuiet, {}, &search).empty());
            // No status file is read for it.
            if (road.road == QZSocketPeerProcess::HolderRoad::kListedWalk) {
                EXPECT_EQ(reads, QZProcessEvents::Daemon().StatusReads());
            }
        }
        if (road.road == QZSocketPeerProcess::HolderRoad::kConnectorAlone) {
            // The connector counted, and no table of the other's compared.
            EXPECT_EQ(QZSocketPeerProcess::HolderRoad::kTaskWalk, search.road);
            EXPECT_GE(1u, search.examined);
        } else if (road.road == QZSocketPeerProcess::HolderRoad::kRememberedAlone ||
                   road.road == QZSocketPeerProcess::HolderRoad::kTaskWalk) {
            EXPECT_EQ(QZSocketPeerProcess::HolderRoad::kTaskWalk, search.road);
            EXPECT_EQ(0u, search.examined);
        } else if (road.road == QZSocketPeerProcess::HolderRoad::kProcessEvents ||
                   road.road == QZSocketPeerProcess::HolderRoad::kListedWalk) {
            EXPECT_EQ(road.road, search.road);
            EXPECT_GT(kOthers / 4, search.examined);
        } else {
            EXPECT_EQ(road.road, search.road);
            EXPECT_LE(kOthers, search.examined);
        }
    }
}

// Where the poll waker cannot be learned (here the socket pair of the
// daemon's own poll is refused to the thread that loads the walks), the
// count knows no poll: a remembered client that holds its socket alone and
// waits in poll on it, the one holder wherever the waker is learned (the
// test above), is found by the walk of every process, and the trace gives
// "polls not known" as the reason, with why. The walks load at a process's
// first use, and each test runs in a process of its own.
TEST(QZSocketPeerProcess, WithoutThePollWakerTheCountTellsPollsNotKnownAndEveryProcessIsWalked) {
    if (std::string const why = walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses);
        !why.empty())
        GTEST_SKIP() << "machine fact: " << why;
    std::string unknown;
    std::thread([&] {
        ASSERT_TRUE(walkskit::RefuseSystemCall(SYS_socketpair, EPERM));
        unknown = QZCallerWalks::PollsUnknown();
    }).join();
    ASSERT_EQ("", QZCallerWalks::Unavailable());
    if (unknown.empty())
        GTEST_SKIP() << "the walks were loaded by an earlier test of this process";
    EXPECT_NE(std::string::npos, unknown.find("the poll waker could not be learned")) << unknown;
    LoopbackListener listener;
    peerkit::ChildProcess client(
        {peerkit::Python(), "-c", kHolder, std::to_string(listener.Port()), "poll"});
    int const pid = std::atoi(client.ReadLine().c_str());
    ASSERT_GT(pid, 0);
    WaitInPoll(pid);
    uint64_t const inode = QZSocketPeerProcess::FindPeerSocketInode(listener.Accept());
    peerkit::AuthLogCapture const log;
    QZSocketPeerProcess::HolderSearch search;
    std::vector<int> holders;
    {
        RoadForTest const set({"the count at the remembered processes",
                               QZSocketPeerProcess::HolderRoad::kRememberedAlone,
                               QZCallerWalks::Mode::kAsTheKernelAllows, false, true},
                              {pid});
        holders = QZSocketPeerProcess::ProcessesHoldingSocket(inode, ::geteuid(), {}, &search);
    }
    EXPECT_EQ(std::vector<int>{pid}, holders);
    EXPECT_EQ(QZSocketPeerProcess::HolderRoad::kTaskWalk, search.road);
    std::string const reason = "Process " + std::to_string(pid) + " holds socket inode " +
                               std::to_string(inode) + " on 1 slots, polls not known (" + unknown +
                               "): every process is walked";
    EXPECT_TRUE(log.Has(reason, QZAuthLog::LOG_CATEGORY_TRACE)) << reason;
}

// The calls of system call `name` the calling thread makes while it lives,
// as the kernel's tracepoint of its entry counts them (perf, this thread
// only); Why() is not empty where the kernel does not count them here.
class ThreadCalls {
public:
    explicit ThreadCalls(std::string const& name) {
        std::ifstream idFile("/sys/kernel/tracing/events/syscalls/sys_enter_" + name + "/id");
        long id = -1;
        if (!(idFile >> id) || id < 0) {
            m_why = "the kernel has no tracepoint of " + name + " here (tracefs)";
            return;
        }
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.config = static_cast<uint64_t>(id);
        m_fd = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (m_fd < 0)
            m_why = std::string("perf_event_open: ") + std::strerror(errno);
    }
    ~ThreadCalls() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ThreadCalls(ThreadCalls const&) = delete;
    ThreadCalls& operator=(ThreadCalls const&) = delete;
    std::string const& Why() const { return m_why; }
    uint64_t Count() const {
        uint64_t count = 0;
        return m_fd >= 0 && ::read(m_fd, &count, sizeof count) == sizeof count ? count : 0;
    }

private:
    int m_fd = -1;
    std::string m_why;
};

// Where the count of the socket's references at the process that connected
// it, or at a remembered one, ends the search, the process counted is the
// one pinned: the pidfd the count was made through becomes the pin, so no
// other process can have taken the pid between the count and the pin, and
// the identification opens one pidfd in all. Without a lock file, on both
// roads of the count (the client alone, so that the count ends the search).
TEST(QZSocketPeerProcess, TheProcessCountedAsTheOneHolderIsThePinnedOne) {
    LoopbackListener listener;
    std::string const port = std::to_string(listener.Port());
    std::vector<SearchRoad> roads = HolderRoadsHere(static_cast<uint16_t>(listener.Port()));
    roads.erase(
        std::remove_if(roads.begin(), roads.end(),
                       [](SearchRoad const& road) {
                           return road.road != QZSocketPeerProcess::HolderRoad::kConnectorAlone &&
                                  road.road != QZSocketPeerProcess::HolderRoad::kRememberedAlone;
                       }),
        roads.end());
    if (roads.empty())
        GTEST_SKIP() << "machine fact: the kernel's walks do not load here ("
                     << walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses) << ")";
    if (std::string const why = ThreadCalls("pidfd_open").Why(); !why.empty())
        GTEST_SKIP() << "machine fact: " << why;
    for (SearchRoad const& road : roads) {
        SCOPED_TRACE(road.what);
        peerkit::ChildProcess client({peerkit::Python(), "-c", kHolder, port, "alone"});
        int const pid = HolderPid(client);
        ASSERT_GT(pid, 0);
        int const accepted = listener.Accept();
        RoadForTest const set(road, {pid});
        // The search ends at the count on this road.
        QZSocketPeerProcess::HolderSearch search;
        EXPECT_EQ(std::vector<int>{pid}, QZSocketPeerProcess::ProcessesHoldingSocket(
                                             QZSocketPeerProcess::FindPeerSocketInode(accepted),
                                             ::geteuid(), {}, &search));
        EXPECT_EQ(road.road, search.road);
        ThreadCalls const opens("pidfd_open");
        QZSocketPeerProcess::Peer const peer =
            QZSocketPeerProcess::IdentifyPeerProcess(accepted, MuscleString());
        EXPECT_EQ(1u, opens.Count());
        EXPECT_EQ(pid, peer.Pid());
        EXPECT_TRUE(peer.pin.HasPidfd());
        EXPECT_NO_THROW(QZSocketPeerProcess::ConfirmPeerProcess(peer));
    }
}

// Waits a while for a thread of process `pid` to be in system call `call`.
void WaitInThreadCall(int pid, long call) {
    std::string const tasks = "/proc/" + std::to_string(pid) + "/task";
    for (int i = 0; i < 400; ++i) {
        for (auto const& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream file(task.path() / "syscall");
            long number = -1;
            if (file >> number && number == call)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no thread of process " << pid << " is in system call " << call;
}

// The holder a walk found is taken only where the kernel's count through
// its pin places every reference of the socket's open file in its table:
// the slots that hold it, its polls and the calls of its threads that wait
// on it in the socket's queue left out. A client whose socket is also in a
// message in flight to itself is refused on every road where the kernel
// counts (the count at the process that connected and at a remembered one
// send the search to the walk, whose holder is counted again); where the
// kernel gives no count (the events' list and the scan with the walks
// refused) it is taken as before. A client with a second thread blocked in
// a receive on its socket, and one with a thread that lists its
// descriptor folder in a loop (each listing takes a reference of each file
// for a moment), are identified on every road.
TEST(QZSocketPeerProcess, AHolderIsTakenOnlyWhereItsTableAccountsForEveryReferenceOfItsSocket) {
    LoopbackListener listener;
    std::string const port = std::to_string(listener.Port());
    std::vector<SearchRoad> const roads = HolderRoadsHere(static_cast<uint16_t>(listener.Port()));
    struct Case {
        char const* what;
        char const* mode;
        bool refused;  // where the kernel counts
    } const cases[] = {
        {"its socket also in a message in flight to itself", "inflight", true},
        {"a second thread blocked in a receive on it", "recv-thread", false},
        {"a thread that lists its descriptor folder in a loop", "reader", false},
    };
    for (Case const& c : cases) {
        for (SearchRoad const& road : roads) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << road.what);
            peerkit::ChildProcess client({peerkit::Python(), "-c", kHolder, port, c.mode});
            int const pid = HolderPid(client);
            ASSERT_GT(pid, 0);
            if (std::string(c.mode) == "recv-thread")
                WaitInThreadCall(pid, SYS_recvfrom);
            int const accepted = listener.Accept();
            RoadForTest const set(road, {pid});
            std::string refusal;
            try {
                EXPECT_EQ(pid, QZSocketPeerProcess::IdentifyPeerProcess(accepted, "").Pid());
            } catch (QZPeerProcessNotFound const& e) {
                refusal = e.GetMessage();
            }
            if (c.refused && road.mode == QZCallerWalks::Mode::kAsTheKernelAllows)
                EXPECT_NE(std::string::npos, refusal.find("a reference no descriptor table shows"))
                    << refusal;
            else
                EXPECT_EQ("", refusal);
            ::close(accepted);
        }
    }
}

// A reference of the socket that is gone by the count made again refuses
// nothing: the walk finds the client alone, and the first count at it also
// meets the copy of its socket this process takes then (as the daemon's own
// reads of a caller's descriptors take one for a moment), closed before the
// count is made again. A copy kept to the second count refuses. On each road
// where the kernel counts a walk's holder.
TEST(QZSocketPeerProcess, AReferenceGoneByTheSecondCountRefusesNothing) {
    LoopbackListener listener;
    std::string const port = std::to_string(listener.Port());
    std::vector<SearchRoad> roads = RoadsHere();
    roads.erase(std::remove_if(roads.begin(), roads.end(),
                               [](SearchRoad const& road) {
                                   return road.mode != QZCallerWalks::Mode::kAsTheKernelAllows;
                               }),
                roads.end());
    if (roads.empty())
        GTEST_SKIP() << "machine fact: the kernel's walks do not load here ("
                     << walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses) << ")";
    for (bool const kept : {false, true}) {
        for (SearchRoad const& road : roads) {
            SCOPED_TRACE(testing::Message() << road.what << (kept ? ", kept" : ", closed"));
            peerkit::ChildProcess client({peerkit::Python(), "-c", kHolder, port, "alone"});
            int const pid = HolderPid(client);
            ASSERT_GT(pid, 0);
            int const accepted = listener.Accept();
            RoadForTest const set(road);
            int copy = -1;
            int recounts = 0;
            QZSocketPeerProcess::SetWalkedForTest([&](std::vector<int>&) {
                int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
                std::string const fd =
                    std::filesystem::path("/proc/" + std::to_string(pid) + "/fd").string();
                for (auto const& entry : std::filesystem::directory_iterator(fd))
                    if (std::filesystem::read_symlink(entry.path()).string().rfind("socket:", 0) ==
                        0)
                        copy = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd,
                                                          std::stoi(entry.path().filename()), 0));
                ::close(pidfd);
            });
            QZSocketPeerProcess::SetRecountForTest([&] {
                ++recounts;
                if (!kept)
                    ::close(std::exchange(copy, -1));
            });
            std::string refusal;
            try {
                EXPECT_EQ(pid, QZSocketPeerProcess::IdentifyPeerProcess(accepted, "").Pid());
            } catch (QZPeerProcessNotFound const& e) {
                refusal = e.GetMessage();
            }
            QZSocketPeerProcess::SetWalkedForTest({});
            QZSocketPeerProcess::SetRecountForTest({});
            EXPECT_EQ(1, recounts);
            if (kept)
                EXPECT_NE(std::string::npos, refusal.find("a reference no descriptor table shows"))
                    << refusal;
            else
                EXPECT_EQ("", refusal);
            if (copy >= 0)
                ::close(copy);
            ::close(accepted);
        }
    }
}

// A client that connects to the port argv[1], prints its pid, and at a
// line of its standard input forks a child that keeps the socket until
// that input ends, closes its own and prints the child's pid.
constexpr char kHander[] =
    "import os, socket, sys\n"
    "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
    "print(os.getpid(), flush=True)\n"
    "sys.stdin.readline()\n"
    "child = os.fork()\n"
    "if child == 0:\n"
    "    sys.stdin.read()\n"
    "    os._exit(0)\n"
    "s.close()\n"
    "print(child, flush=True)\n"
    "sys.stdin.read()\n";

// A walk of the processes gives the holder's number, and the pin is made
// after it, in which time the number may come to name another process: the
// identification takes the process it pins only where its start is the one
// the walk read of the process it saw (the kernel's boot-time start after
// the kernel's walks, /proc/<pid>/stat's after the events' list and the
// scan). On every road of a walk, the client is identified as the walk saw
// it alone; then the walk's number is made to name (by the hook, as a
// reused pid would) the client's child, to which the client has handed the
// socket: the child holds it alone, and is not identified.
TEST(QZSocketPeerProcess, TheProcessAWalkFoundIsThePinnedOne) {
    LoopbackListener listener;
    std::string const port = std::to_string(listener.Port());
    for (SearchRoad const& road : RoadsHere()) {
        SCOPED_TRACE(road.what);
        peerkit::ChildProcess client({peerkit::Python(), "-c", kHander, port});
        int const pid = std::atoi(client.ReadLine().c_str());
        ASSERT_GT(pid, 0);
        int const accepted = listener.Accept();
        RoadForTest const set(road);
        EXPECT_EQ(pid, QZSocketPeerProcess::IdentifyPeerProcess(accepted, MuscleString()).Pid());
        // The client identified is not remembered: the search walks again.
        QZCandidateNumbers::ForgetForTest();
        int child = 0;
        QZSocketPeerProcess::SetWalkedForTest([&](std::vector<int>& holders) {
            EXPECT_EQ(std::vector<int>{pid}, holders);
            client.Write("fork\n");
            child = std::atoi(client.ReadLine().c_str());
            holders = {child};
        });
        std::string refusal;
        try {
            QZSocketPeerProcess::IdentifyPeerProcess(accepted, MuscleString());
        } catch (QZPeerProcessNotFound const& e) {
            refusal = e.GetMessage();
        }
        QZSocketPeerProcess::SetWalkedForTest({});
        EXPECT_GT(child, 0);
        EXPECT_NE(std::string::npos, refusal.find("is not tied to the process that walk saw"))
            << refusal;
        ::close(accepted);
    }
}

// A client that connects to the port argv[1], holds its socket across an
// exec (inheritable), prints its pid and then runs each line of its
// standard input as Python, printing "done" after each.
constexpr char kStepper[] =
    "import os, socket, sys, time\n"
    "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
    "s.set_inheritable(True)\n"
    "print(os.readlink('/proc/self'), flush=True)\n"
    "while True:\n"
    "    line = sys.stdin.readline()\n"
    "    if not line:\n"
    "        break\n"
    "    exec(line)\n"
    "    print('done', flush=True)\n";

// The holders the search finds for `uid`, and the road it took.
std::vector<int> HoldersFor(uint64_t inode, uid_t uid, QZSocketPeerProcess::HolderRoad* road) {
    QZSocketPeerProcess::HolderSearch search;
    std::vector<int> holders = QZSocketPeerProcess::ProcessesHoldingSocket(inode, uid, {}, &search);
    if (road != nullptr)
        *road = search.road;
    return holders;
}

// Whether process `pid` runs `comm` (its command name), waiting a while.
bool RunsCommand(int pid, std::string const& comm) {
    for (int i = 0; i < 400; ++i) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
        std::string line;
        if (std::getline(file, line) && line == comm)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A client of `listener` that runs kStepper, found once by the search for
// this process's uid on the road set (so the events' list knows its uids),
// and a moment given to the listener to read whatever came meanwhile.
class FoundStepper {
public:
    FoundStepper(LoopbackListener& listener, QZSocketPeerProcess::HolderRoad road)
        : m_client({peerkit::Python(), "-c", kStepper, std::to_string(listener.Port())}) {
        m_pid = std::atoi(m_client.ReadLine().c_str());
        EXPECT_GT(m_pid, 0);
        m_inode = QZSocketPeerProcess::FindPeerSocketInode(listener.Accept());
        QZSocketPeerProcess::HolderRoad taken{};
        EXPECT_EQ(std::vector<int>{m_pid}, HoldersFor(m_inode, ::geteuid(), &taken));
        EXPECT_EQ(road, taken);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Runs the lines of `step`, each to its "done".
    void Step(std::string const& step) {
        m_client.Write(step);
        for (long i = 0; i < std::count(step.begin(), step.end(), '\n'); ++i)
            EXPECT_EQ("done", m_client.ReadLine());
    }
    // Writes `line` with no wait for its "done".
    void Write(std::string const& line) { m_client.Write(line); }
    int Pid() const { return m_pid; }
    uint64_t Inode() const { return m_inode; }

private:
    peerkit::ChildProcess m_client;
    int m_pid = -1;
    uint64_t m_inode = 0;
};

// A process that changes its uids by setresuid after the search found it
// (after the events' list knew its uids) is found by the uids it has now,
// on every road: as the socket's user's only while both its real and
// effective uid are that user's, as the other user's once both are the
// other's, its child forked after the change too. Needs root to change uids.
TEST(QZSocketPeerProcess, AProcessThatChangesItsUidsAfterItWasFoundIsSoughtByItsUidsNow) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: the uids of a process can be changed only by root";
    struct Case {
        char const* what;
        std::string step;    // lines of Python
        size_t ofRoot;       // the holders found for root, the socket's user
        size_t ofOther;      // and for 65534
        bool parentOfOther;  // the client among those of 65534
    } const cases[] = {
        {"every uid another's", "os.setresuid(65534, 65534, 0)\n", 0, 1, true},
        {"the effective uid another's", "os.setresuid(0, 65534, 0)\n", 0, 0, false},
        {"the real uid another's", "os.setresuid(65534, 0, 0)\n", 0, 0, false},
        {"changed and changed back", "os.setresuid(65534, 65534, 0); os.setresuid(0, 0, 0)\n", 1, 0,
         false},
        {"a child forked after the change",
         "os.setresuid(65534, 65534, 0)\n"
         "if os.fork() == 0: sys.stdin.read(); os._exit(0)\n",
         0, 2, true},
        // The kernel's setresuid changes the calling thread's uids only (the
        // C library's changes every thread's): the process keeps its main
        // thread's, and a child that thread forks has the thread's.
        {"a child forked by a thread whose own uids changed",
         "import ctypes, threading; t = threading.Thread(target=lambda: "
         "(ctypes.CDLL(None).syscall(" +
             std::to_string(SYS_setresuid) +
             ", 65534, 65534, 0), os.fork() == 0 and (sys.stdin.read(), os._exit(0)))); "
             "t.start(); t.join()\n",
         1, 1, false},
    };
    LoopbackListener listener;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (SearchRoad const& road : RoadsHere()) {
            SCOPED_TRACE(road.what);
            RoadForTest const set(road);
            FoundStepper client(listener, road.road);
            client.Step(c.step);
            int const pid = client.Pid();
            uint64_t const inode = client.Inode();
            QZSocketPeerProcess::HolderRoad taken{};
            std::vector<int> const ofRoot = HoldersFor(inode, 0, &taken);
            EXPECT_EQ(road.road, taken);
            std::vector<int> const ofOther = HoldersFor(inode, 65534, &taken);
            EXPECT_EQ(road.road, taken);
            EXPECT_EQ(c.ofRoot, ofRoot.size());
            ASSERT_EQ(c.ofOther, ofOther.size());
            if (c.ofOther > 0) {
                EXPECT_EQ(c.parentOfOther,
                          std::find(ofOther.begin(), ofOther.end(), pid) != ofOther.end());
            }
        }
    }
}

// A stepper found on the events' road, which lasts as long as it does.
struct StepperOnTheEventsRoad {
    RoadForTest set{kEventsRoad};
    LoopbackListener listener;
    FoundStepper client{listener, kEventsRoad.road};
};

// On the events' road a process that ran a program since its uids were
// last known (a set-id program changes its effective uid) is not left out:
// with the listener held off, the search itself reads the uids of what the
// queued exec left unknown, and finds the process that now runs sleep.
TEST(QZSocketPeerProcess, TheEventsListLeavesOutNoProcessWhoseUidsAreNotKnown) {
    if (!EventsHere())
        GTEST_SKIP() << "machine fact: the process events connector cannot be followed here";
    StepperOnTheEventsRoad on;
    FoundStepper& client = on.client;
    int const pid = client.Pid();
    uint64_t const inode = client.Inode();
    QZSocketPeerProcess::HolderRoad taken{};
    std::unique_lock<std::mutex> const paused = QZProcessEvents::Daemon().PauseListenerForTest();
    client.Write("os.execv('/bin/sleep', ['sleep', '60'])\n");
    ASSERT_TRUE(RunsCommand(pid, "sleep"));
    EXPECT_EQ(std::vector<int>{pid}, HoldersFor(inode, ::geteuid(), &taken));
    EXPECT_EQ(QZSocketPeerProcess::HolderRoad::kProcessEvents, taken);
}

// Events lost while a process changed its uids (its uid event among them):
// the list is not taken until the listener has made it anew, by one pass
// over /proc; meanwhile the search scans /proc, with the verdicts of the
// uids the process has now, and afterwards the list has them too.
TEST(QZSocketPeerProcess, AfterLostEventsTheSearchScansUntilTheListIsMadeAnew) {
    if (::geteuid() != 0 || !EventsHere())
        GTEST_SKIP() << "machine fact: uids are changed and the process events connector "
                        "followed only by root";
    // About 600 events: a burst of forks fills it at once.
    QZProcessEvents::Daemon().SetReceiveBufferForTest(256 * 1024);
    struct SmallQueue {
        ~SmallQueue() {
            QZProcessEvents::Daemon().Stop();
            QZProcessEvents::Daemon().SetReceiveBufferForTest(0);
        }
    } const restore;
    StepperOnTheEventsRoad on;
    FoundStepper& client = on.client;
    int const pid = client.Pid();
    uint64_t const inode = client.Inode();
    QZSocketPeerProcess::HolderRoad taken{};
    uint64_t const losses = QZProcessEvents::Daemon().Losses();
    {
        std::unique_lock<std::mutex> const paused =
            QZProcessEvents::Daemon().PauseListenerForTest();
        client.Step("os.setresuid(65534, 65534, 0)\n");
        ASSERT_EQ(0, std::system("i=0; while [ $i -lt 1500 ]; do ( : ); i=$((i+1)); done"));
        EXPECT_EQ(std::vector<int>{pid}, HoldersFor(inode, 65534, &taken));
        EXPECT_EQ(QZSocketPeerProcess::HolderRoad::kProcScan, taken);
        EXPECT_LT(losses, QZProcessEvents::Daemon().Losses());
        EXPECT_TRUE(HoldersFor(inode, 0, &taken).empty());
        EXPECT_EQ(QZSocketPeerProcess::HolderRoad::kProcScan, taken);
    }
    // The listener makes the list anew at its next read.
    std::vector<int> ofOther;
    for (int i = 0; i < 500 && taken != QZSocketPeerProcess::HolderRoad::kProcessEvents; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ofOther = HoldersFor(inode, 65534, &taken);
    }
    EXPECT_EQ(QZSocketPeerProcess::HolderRoad::kProcessEvents, taken);
    EXPECT_EQ(std::vector<int>{pid}, ofOther);
    EXPECT_TRUE(HoldersFor(inode, 0, &taken).empty());
    EXPECT_EQ(QZSocketPeerProcess::HolderRoad::kProcessEvents, taken);
}

// The search of AScanPastTheRequestsDeadlineIsGivenUp, on the road set.
void SearchPastTheDeadlineIsGivenUp() {
    LoopbackListener listener;
    PeerClient client(listener.Port(), "");
    int const accepted = listener.Accept();
    using Clock = std::chrono::steady_clock;
    {
        QZSocketPeerProcess::AcceptedScope const scope(
            {accepted, -1, 0, ::geteuid(), Clock::now() + std::chrono::minutes(1)});
        EXPECT_EQ(client.Pid(), QZSocketPeerProcess::FindPeerProcess(accepted, ""));
    }
    QZSocketPeerProcess::AcceptedScope const scope(
        {accepted, -1, 0, ::geteuid(), Clock::now() - std::chrono::milliseconds(1)});
    try {
        QZSocketPeerProcess::FindPeerProcess(accepted, "");
        ADD_FAILURE() << "found past the deadline";
    } catch (QZPeerProcessSearchTimedOut const& e) {
        EXPECT_NE(std::string::npos, e.GetMessage().find("339E The calling process was not "
                                                         "found within the request's time-out"))
            << e.GetMessage();
        EXPECT_NE(std::string::npos,
                  e.GetMessage().find("processes of user [" + std::to_string(::geteuid()) + "]"))
            << e.GetMessage();
    }
}

// A search still going at the request's deadline is given up with its own
// numbered refusal; before the deadline the caller is found. So on every
// road the search may take.
TEST(QZSocketPeerProcess, AScanPastTheRequestsDeadlineIsGivenUp) {
    for (SearchRoad const& road : RoadsHere()) {
        SCOPED_TRACE(road.what);
        RoadForTest const set(road);
        SearchPastTheDeadlineIsGivenUp();
    }
}

}  // namespace
