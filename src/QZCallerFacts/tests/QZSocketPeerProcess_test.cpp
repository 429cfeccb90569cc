// The calling process of a loopback connection, as the kernel tells it:
// real client processes, real lock files, the lock file only a cross-check;
// the descriptors of a process that hold the socket, and the confirmation
// at the answer. The holder search's roads are in QZHolderSearch_test.cpp.

#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOUserLockFolder.h"
#include "QZCallerFacts/QZConnectorCode.h"
#include "QZCallerFacts/QZUserLockFolders.h"
#include "QZCallerFacts/tests/SocketPeerKit.h"

namespace {

using peerkit::LoopbackListener;
using peerkit::PeerClient;
using socketpeerkit::ConnectedClient;
using socketpeerkit::DevNullDescriptors;
using socketpeerkit::InodeOf;
using socketpeerkit::LockedClient;
using socketpeerkit::RefusalOf;

TEST(QZSocketPeerProcess, BothKernelTablesNameTheClientsEndOfTheConnection) {
    LoopbackListener listener;
    int const client = listener.Connect();
    int const accepted = listener.Accept();
    for (auto table : {QZSocketPeerProcess::Table::Netlink, QZSocketPeerProcess::Table::Procfs,
                       QZSocketPeerProcess::Table::Any}) {
        EXPECT_EQ(InodeOf(client), QZSocketPeerProcess::FindPeerSocketInode(accepted, table))
            << static_cast<int>(table);
    }
    // The client's own socket looked up from the other side is the daemon's end.
    EXPECT_EQ(InodeOf(accepted), QZSocketPeerProcess::FindPeerSocketInode(client));
    close(client);
}

// The daemon's kernel programs leave no map of theirs mapped into its memory:
// an area of the kernel's maps (an anonymous inode) is one the reader's walk
// of a caller's areas cannot tell, and a process that is both the daemon's
// and a caller (the bench's own client) was read by its maps text instead,
// some 40 system calls more a request. Run where they load.
TEST(QZSocketPeerProcess, TheKernelProgramsMapNoAreaIntoTheDaemon) {
    LoopbackListener listener;
    std::string const hints = QZConnectHints::Start(static_cast<uint16_t>(listener.Port()));
    std::string const execs = QZExecRecords::Start();
    if (!hints.empty() && !execs.empty())
        GTEST_SKIP() << "machine fact: the kernel loads neither program (" << hints << "; " << execs
                     << ")";
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        EXPECT_EQ(std::string::npos, line.find("anon_inode:bpf")) << line;
}

// The kernel's comparison of two descriptors refuses alike (EBADF) where
// either is not open. Where the first, the anchor the others are compared
// with, is the one missing (a connection moved from number to number while
// it is judged), the second is not told "not the same": it is left to its
// link. Taken for "not the same", a descriptor without close-on-exec that
// stays beside the moving one was left out of the holders, and the caller
// was served as if it held the socket close-on-exec alone.
TEST(QZSocketPeerProcess, AComparisonWithADescriptorNotOpenTellsOnlyWhereTheSecondIsMissing) {
    LoopbackListener listener;
    int const held = listener.Connect();
    int const missing = ::dup(held);
    ASSERT_EQ(0, ::close(missing));
    int const tid = static_cast<int>(::syscall(SYS_gettid));
    EXPECT_EQ(1, QZDescriptorFolders::SameOpenFile(tid, held, held));
    EXPECT_EQ(0, QZDescriptorFolders::SameOpenFile(tid, held, missing)) << "the second not open";
    EXPECT_EQ(-1, QZDescriptorFolders::SameOpenFile(tid, missing, held))
        << "the anchor not open: the second is open and must be looked at by its link";
    ::close(held);
}

// A look-up asks the kernel over a netlink socket of its own and closes it:
// look-ups one after another on several connections each name their own
// client end, and they leave no descriptor open, on the thread that made
// them or after it ended (a pool thread that asked once while the daemon was
// short of descriptors keeps nothing of it).
TEST(QZSocketPeerProcess, LookUpsOfAThreadLeaveNoKernelSocketOpen) {
    auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    LoopbackListener listener;
    int clients[3];
    int accepted[3];
    for (int i = 0; i < 3; ++i) {
        clients[i] = listener.Connect();
        accepted[i] = listener.Accept();
    }
    auto const before = openDescriptors();
    std::thread([&] {
        for (int round = 0; round < 20; ++round)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(InodeOf(clients[i]),
                          QZSocketPeerProcess::FindPeerSocketInode(
                              accepted[i], QZSocketPeerProcess::Table::Netlink))
                    << round << " " << i;
        EXPECT_EQ(before, openDescriptors());
    }).join();
    EXPECT_EQ(before, openDescriptors());
    for (int client : clients)
        close(client);
}

TEST(QZSocketPeerProcess, TheClientProcessIsFoundWithOrWithoutItsLockFile) {
    peerkit::TempFolder folder;
    LoopbackListener listener;
    {
        PeerClient locked(listener.Port(), folder.Path());
        int const accepted = listener.Accept();
        MuscleString const lock =
            (folder.Path() + "/ZEL" + std::to_string(locked.LocalPort())).c_str();
        EXPECT_EQ(locked.Pid(), QZSocketPeerProcess::FindPeerProcess(accepted, lock));
    }
    {
        // No lock file at all, or an empty name: the processes of the
        // socket's user are scanned.
        PeerClient unlocked(listener.Port(), "");
        int const accepted = listener.Accept();
        MuscleString const lock =
            (folder.Path() + "/ZEL" + std::to_string(unlocked.LocalPort())).c_str();
        EXPECT_EQ(unlocked.Pid(), QZSocketPeerProcess::FindPeerProcess(accepted, lock));
        EXPECT_EQ(unlocked.Pid(), QZSocketPeerProcess::FindPeerProcess(accepted, ""));
    }
}

TEST(QZSocketPeerProcess, ALockHolderThatIsNotTheConnectingProcessIsRefused) {
    peerkit::TempFolder folder;
    LoopbackListener listener;
    PeerClient client(listener.Port(), "");
    int const accepted = listener.Accept();
    std::string const lock = folder.Path() + "/ZEL" + std::to_string(client.LocalPort());
    peerkit::LockHolder other(lock);
    // Only the holder's descriptors are read (no scan of the processes).
    std::string const refusal = RefusalOf(accepted, lock.c_str());
    EXPECT_NE(std::string::npos,
              refusal.find("the lock file names process " + std::to_string(other.Pid()) +
                           ", which does not hold the connection's socket"))
        << refusal;
}

TEST(QZSocketPeerProcess, ALinkInThePlaceOfTheLockFileIsNotFollowed) {
    // A link to another process's locked file must not make that process
    // the caller: the link is not followed and the client is found anyway.
    peerkit::TempFolder folder;
    LoopbackListener listener;
    PeerClient client(listener.Port(), "");
    int const accepted = listener.Accept();
    peerkit::LockHolder other(folder.Path() + "/victim");
    std::string const lock = folder.Path() + "/ZEL" + std::to_string(client.LocalPort());
    ASSERT_EQ(0, symlink((folder.Path() + "/victim").c_str(), lock.c_str()));
    EXPECT_EQ(client.Pid(), QZSocketPeerProcess::FindPeerProcess(accepted, lock.c_str()));
}

TEST(QZSocketPeerProcess, ASocketHeldByTwoProcessesNamesNoCaller) {
    LoopbackListener listener;
    PeerClient shared(listener.Port(), "", true);
    int const accepted = listener.Accept();
    std::string const refusal = RefusalOf(accepted, "");
    EXPECT_NE(std::string::npos, refusal.find("is held by 2 processes")) << refusal;
    // A reason without a message number is not glued to the prefixes.
    EXPECT_EQ(0u, refusal.find("Failed to identify the calling process (")) << refusal;
}

TEST(QZSocketPeerProcess, OnlyConnectedTcpSocketsHaveAPeerProcess) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    EXPECT_THROW(QZSocketPeerProcess::FindPeerSocketInode(pair[0]), QZPeerProcessNotFound);
    close(pair[0]);
    close(pair[1]);
    // The client closed its end and is gone: its socket is no longer anyone's.
    LoopbackListener listener;
    int accepted = -1;
    {
        PeerClient gone(listener.Port(), "");
        accepted = listener.Accept();
    }
    EXPECT_THROW(QZSocketPeerProcess::FindPeerProcess(accepted, ""), QZPeerProcessNotFound);
}

// The confirmation after the facts: the pinned process still holds the
// socket, on close-on-exec descriptors only. A socket that came through an
// exec (the client made it inheritable and ran another program), a second
// descriptor on it without close-on-exec, and a process that has ended are
// each refused with their reason.
// The descriptor list of a process with many descriptors (more than one
// read of the list holds): every descriptor on the socket is found wherever
// it sits (the lowest, among the others, the highest), in rising order, each
// with its own close-on-exec flag, whichever descriptor the others are
// compared with and where the kernel compares none; a process that no
// longer holds it on any is seen not to.
TEST(QZSocketPeerProcess, EveryDescriptorOnTheSocketIsFoundAmongMany) {
    LoopbackListener listener;
    int const client = listener.Connect();
    uint64_t const inode = InodeOf(client);
    std::vector<int> const others = DevNullDescriptors(600);
    int const highest = others.back() + 10;
    ASSERT_EQ(::dup3(client, highest, O_CLOEXEC), highest);
    int const middle = others[300];
    ::close(middle);
    ASSERT_EQ(::dup2(client, middle), middle);  // no close-on-exec
    using Held = QZSocketPeerProcess::HeldDescriptor;
    // The descriptor that is compared with the others: none given, each of
    // the three, one on another file, one not open; and the same where the
    // kernel does not compare them (every link is read).
    for (bool const compared : {true, false}) {
        std::thread([&] {
            if (!compared) {
                ASSERT_TRUE(walkskit::RefuseSystemCall(SYS_kcmp, ENOSYS));
            }
            for (int const known : {-1, client, middle, highest, others[5], highest + 1000}) {
                SCOPED_TRACE(testing::Message() << "compared " << compared << ", known " << known);
                std::vector<Held> const held =
                    QZSocketPeerProcess::SocketDescriptors(::getpid(), inode, known);
                ASSERT_EQ(3u, held.size());
                int const expected[3][2] = {{client, 1}, {middle, 0}, {highest, 1}};
                for (size_t i = 0; i < 3; ++i) {
                    EXPECT_EQ(expected[i][0], held[i].fd);
                    EXPECT_EQ(expected[i][1] != 0, held[i].closeOnExec) << held[i].fd;
                }
            }
        }).join();
    }
    EXPECT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), inode));
    ::close(highest);
    ::close(middle);
    EXPECT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), inode));  // the lowest
    ::close(client);
    EXPECT_FALSE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), inode));
    EXPECT_TRUE(QZSocketPeerProcess::SocketDescriptors(::getpid(), inode).empty());
    for (int fd : others)
        if (fd != middle)
            ::close(fd);
    // No such process: nothing held, no failure.
    EXPECT_FALSE(QZSocketPeerProcess::ProcessHoldsSocket(0x3fffffff, inode));
}

// A large table with holes: the socket's descriptors are found wherever
// they sit against the count of open descriptors (a run of them across the
// number that count reaches, one far above every other), each once and with
// its own close-on-exec flag, whichever of them the others are compared with.
TEST(QZSocketPeerProcess, EveryDescriptorOnTheSocketIsFoundAcrossTheHolesOfALargeTable) {
    struct Case {
        char const* what;
        int holes;  // of the others, the lowest closed
        int far;    // a descriptor this far above the others; 0: none
    } const cases[] = {
        {"a run across the count of open descriptors", 20, 0},
        {"one far above the others, many holes below", 300, 3000},
    };
    rlimit files{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &files));
    rlimit const kept = files;
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &files));
    using Held = QZSocketPeerProcess::HeldDescriptor;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.far > 0 && files.rlim_cur < 4000)
            GTEST_SKIP() << "a descriptor limit of " << files.rlim_cur;
        LoopbackListener listener;
        int const client = listener.Connect();
        uint64_t const inode = InodeOf(client);
        std::vector<int> const others = DevNullDescriptors(600);
        // 40 numbers on the socket right above the others, the first
        // without close-on-exec; the lowest others closed after.
        std::vector<Held> expected{{client, true}};
        for (int i = 1; i <= 40; ++i) {
            int const fd = others.back() + i;
            ASSERT_EQ(fd, i == 1 ? ::dup2(client, fd) : ::dup3(client, fd, O_CLOEXEC));
            expected.push_back({fd, i != 1});
        }
        if (c.far > 0) {
            int const fd = others.back() + c.far;
            ASSERT_EQ(fd, ::dup3(client, fd, O_CLOEXEC));
            expected.push_back({fd, true});
        }
        for (int i = 0; i < c.holes; ++i)
            ::close(others[static_cast<size_t>(i)]);
        for (Held const& known : {expected[0], expected[1], expected[20], expected.back()}) {
            SCOPED_TRACE(testing::Message() << "known " << known.fd);
            std::vector<Held> const held =
                QZSocketPeerProcess::SocketDescriptors(::getpid(), inode, known.fd);
            ASSERT_EQ(expected.size(), held.size());
            for (size_t i = 0; i < held.size(); ++i) {
                EXPECT_EQ(expected[i].fd, held[i].fd);
                EXPECT_EQ(expected[i].closeOnExec, held[i].closeOnExec) << held[i].fd;
            }
        }
        for (Held const& descriptor : expected)
            ::close(descriptor.fd);
        for (size_t i = static_cast<size_t>(c.holes); i < others.size(); ++i)
            ::close(others[i]);
    }
    ::setrlimit(RLIMIT_NOFILE, &kept);
}

// The descriptor a look-up found is read first the next time; a number
// that now holds another file (the socket moved, the number was taken again
// by another socket) is passed over and the list read.
TEST(QZSocketPeerProcess, ARememberedDescriptorOnlyOrdersTheReads) {
    LoopbackListener listener;
    int const client = listener.Connect();
    uint64_t const inode = InodeOf(client);
    int const other = listener.Connect();
    ASSERT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), inode));  // remembers `client`
    int const moved = ::fcntl(client, F_DUPFD_CLOEXEC, client + 20);
    ASSERT_GE(moved, 0);
    ASSERT_EQ(::dup3(other, client, O_CLOEXEC), client);  // another socket at the old number
    EXPECT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), inode));  // found at `moved`
    EXPECT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), inode));  // now remembered
    // The last descriptor on the socket now holds another one: held nowhere.
    ASSERT_EQ(::dup3(other, moved, O_CLOEXEC), moved);
    EXPECT_FALSE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), inode));
    EXPECT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), InodeOf(other)));
    ::close(moved);
    ::close(client);
    ::close(other);
}

// The socket numbers a full read of the list met are read first next time,
// whichever of them holds the connection now; a number that holds another
// file now, or a connection on a number never seen, is passed over and the
// list read; a connection held nowhere is not found among numbers that hold
// other sockets.
TEST(QZSocketPeerProcess, RememberedSocketNumbersOnlyOrderTheReads) {
    LoopbackListener listener;
    int const first = listener.Connect();
    int const second = listener.Connect();
    int const third = listener.Connect();
    // A full read (as the confirmation makes) keeps all three numbers.
    ASSERT_EQ(1u, QZSocketPeerProcess::SocketDescriptors(::getpid(), InodeOf(first)).size());
    struct Case {
        char const* what;
        int socket;
    } const cases[] = {{"the first", first}, {"the third", third}, {"the second", second}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), InodeOf(c.socket)));
    }
    // The second connection moves to a number no read has met, a file takes
    // its old number.
    uint64_t const secondInode = InodeOf(second);
    int const moved = ::fcntl(second, F_DUPFD_CLOEXEC, third + 40);
    ASSERT_GE(moved, 0);
    int const file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::dup3(file, second, O_CLOEXEC), second);
    EXPECT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), secondInode));
    // Held nowhere: the remembered numbers still hold the other sockets.
    ::close(moved);
    EXPECT_FALSE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), secondInode));
    EXPECT_TRUE(QZSocketPeerProcess::SocketDescriptors(::getpid(), secondInode).empty());
    EXPECT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), InodeOf(third)));
    for (int fd : {first, second, third, file})
        ::close(fd);
}

// The numbers other threads serve connections on only order the reads: a
// connection is found on such a number when the other thread's connection
// has ended while it still holds its scope, and the number has gone to the
// connection looked for.
TEST(QZSocketPeerProcess, AConnectionIsFoundOnANumberAnotherThreadStillServesOn) {
    LoopbackListener listener;
    int const first = listener.Connect();
    int const firstAccepted = listener.Accept();
    int second = listener.Connect();
    uint64_t const secondInode = InodeOf(second);
    // This thread last found the first connection: its number comes first
    // among the remembered ones.
    ASSERT_EQ(1u, QZSocketPeerProcess::SocketDescriptors(::getpid(), InodeOf(first)).size());
    std::atomic<bool> served{false};
    std::atomic<bool> done{false};
    std::thread other([&] {
        QZSocketPeerProcess::AcceptedScope const scope({firstAccepted, -1, 0, 0});
        QZSocketPeerProcess::IdentifyPeerProcess(firstAccepted, MuscleString());
        served = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!served)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The first connection's number now holds the second connection.
    ASSERT_EQ(::dup3(second, first, O_CLOEXEC), first);
    ::close(second);
    second = -1;
    EXPECT_TRUE(QZSocketPeerProcess::ProcessHoldsSocket(::getpid(), secondInode));
    std::vector<QZSocketPeerProcess::HeldDescriptor> const held =
        QZSocketPeerProcess::SocketDescriptors(::getpid(), secondInode);
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ(first, held.front().fd);
    done = true;
    other.join();
    for (int fd : {first, firstAccepted})
        ::close(fd);
}

// The number the client's connect(2) named, as the kernel's record of
// connects keeps it, is the first the holder search reads once the
// connector's code is asked for the connection served (a client of many
// threads takes numbers no memory of the search can rank); it only orders
// the reads: a socket that moved since is found on its number now. A
// connection opened by a send (no connect call) gives no number.
TEST(QZSocketPeerProcess, TheNumberTheConnectWasMadeOnIsReadFirst) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: the record of connects is loaded only by root";
    LoopbackListener listener;
    if (std::string const why = QZConnectHints::Start(static_cast<uint16_t>(listener.Port()));
        !why.empty()) {
        if (peerkit::UnderCI())
            ADD_FAILURE() << "the record of connects does not start: " << why;
        GTEST_SKIP() << "machine fact: no record of connects here (" << why << ")";
    }
    // Each prints the number its connect named (-1: none) and the number
    // the socket is on now.
    std::string const onNinety =
        "s = socket.socket()\n"
        "fd = fcntl.fcntl(s.fileno(), fcntl.F_DUPFD_CLOEXEC, 90)\n"
        "s.close()\n"
        "s = socket.socket(fileno=fd)\n";
    std::string const connect = "s.connect(('127.0.0.1', int(sys.argv[1])))\n";
    struct Case {
        char const* what;
        std::string script;
    } const cases[] = {
        {"a connect on number 90", onNinety + connect + "print(90, 90, flush=True)\n"},
        {"a connect of another thread",
         onNinety + "t = threading.Thread(target=lambda: s.connect(('127.0.0.1', "
                    "int(sys.argv[1]))))\n"
                    "t.start()\nt.join()\nprint(90, 90, flush=True)\n"},
        {"a connect that moved to another number",
         onNinety + connect +
             "moved = fcntl.fcntl(s.fileno(), fcntl.F_DUPFD_CLOEXEC, 120)\n"
             "s.detach()\nos.close(90)\nprint(90, moved, flush=True)\n"},
        {"a send that opens the connection",
         onNinety + "try:\n"
                    "    s.sendto(b'', socket.MSG_FASTOPEN, ('127.0.0.1', int(sys.argv[1])))\n"
                    "except OSError:\n"
                    "    print('unopened', flush=True)\n"
                    "    sys.exit()\n"
                    "print(-1, 90, flush=True)\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        peerkit::ChildProcess client(
            {peerkit::Python(), "-c",
             "import fcntl, os, socket, sys, threading\n" + c.script + "sys.stdin.read()\n",
             std::to_string(listener.Port())});
        std::string const told = client.ReadLine();
        // A host whose kernel opens no connection by a send (its fast open
        // for clients turned off) has no such case.
        if (told == "unopened")
            continue;
        std::istringstream line(told);
        int connectedOn = -2, nowOn = -2;
        line >> connectedOn >> nowOn;
        ASSERT_GE(nowOn, 0);
        int const accepted = listener.Accept();
        uint64_t const inode = QZSocketPeerProcess::FindPeerSocketInode(accepted);
        QZCandidateNumbers::ForgetForTest();
        QZSocketPeerProcess::AcceptedScope const serving(
            {accepted, -1, inode, 0, std::chrono::steady_clock::now() + std::chrono::seconds(30)});
        QZConnectorCode::Scope early;
        early.Ask();
        QZCandidateNumbers::Numbers const order =
            QZCandidateNumbers::Order(client.Pid(), inode, true);
        if (connectedOn >= 0) {
            ASSERT_LE(1u, order.count);
            EXPECT_EQ(connectedOn, order.fds[0]);
        } else {
            EXPECT_EQ(0u, order.count);
        }
        std::vector<QZSocketPeerProcess::HeldDescriptor> const held =
            QZSocketPeerProcess::SocketDescriptors(client.Pid(), inode);
        ASSERT_EQ(1u, held.size());
        EXPECT_EQ(nowOn, held.front().fd);
        ::close(accepted);
    }
}

// What the accept loop learnt of a connection serves the look-ups of the
// thread that holds the scope, for that socket only and only while the scope
// lives; without it the kernel is asked.
TEST(QZSocketPeerProcess, TheAcceptedConnectionsFactsServeOnlyItsSocketAndThread) {
    LoopbackListener listener;
    int const client = listener.Connect();
    int const accepted = listener.Accept();
    int const second = listener.Connect();
    int const secondAccepted = listener.Accept();
    int const port = peerkit::LocalPort(client);
    {
        QZSocketPeerProcess::AcceptedScope const scope({accepted, 4321, 777, 0});
        EXPECT_EQ(777u, QZSocketPeerProcess::FindPeerSocketInode(accepted));
        EXPECT_EQ(4321, QZSocketPeerProcess::PeerPort(accepted));
        // A table asked for by name is asked.
        EXPECT_EQ(InodeOf(client), QZSocketPeerProcess::FindPeerSocketInode(
                                       accepted, QZSocketPeerProcess::Table::Netlink));
        EXPECT_EQ(InodeOf(second), QZSocketPeerProcess::FindPeerSocketInode(secondAccepted));
        EXPECT_EQ(peerkit::LocalPort(second), QZSocketPeerProcess::PeerPort(secondAccepted));
        std::thread([&] {
            EXPECT_EQ(InodeOf(client), QZSocketPeerProcess::FindPeerSocketInode(accepted));
            EXPECT_EQ(port, QZSocketPeerProcess::PeerPort(accepted));
        }).join();
        {
            // Unknown facts are asked of the kernel.
            QZSocketPeerProcess::AcceptedScope const inner({accepted, -1, 0, 0});
            EXPECT_EQ(InodeOf(client), QZSocketPeerProcess::FindPeerSocketInode(accepted));
            EXPECT_EQ(port, QZSocketPeerProcess::PeerPort(accepted));
        }
        EXPECT_EQ(777u, QZSocketPeerProcess::FindPeerSocketInode(accepted));
    }
    EXPECT_EQ(InodeOf(client), QZSocketPeerProcess::FindPeerSocketInode(accepted));
    EXPECT_EQ(port, QZSocketPeerProcess::PeerPort(accepted));
    ::close(client);
    ::close(second);
}

// Python: four threads of the client each take a descriptor table of their
// own (unshare of the files) and wait; the script goes on once all have.
constexpr char kOwnTables[] =
    "import ctypes, threading\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "ready = threading.Barrier(5)\n"
    "def own():\n"
    "    if libc.unshare(0x400) != 0: os._exit(3)\n"
    "    ready.wait()\n"
    "    time.sleep(60)\n"
    "for i in range(4): threading.Thread(target=own, daemon=True).start()\n"
    "ready.wait()\n";

TEST(QZSocketPeerProcess, TheIdentifiedProcessIsConfirmedByItsCloseOnExecSocket) {
    struct Case {
        char const* what;
        std::string script;   // after s is connected and its port printed
        std::string refusal;  // empty: confirmed
    } const cases[] = {
        {"its own close-on-exec socket", "sys.stdin.read()", ""},
        {"a socket inherited through an exec",
         "os.set_inheritable(s.fileno(), True)\nos.execv('/bin/sleep', ['sleep', '30'])",
         "which is not close-on-exec"},
        {"a second descriptor without close-on-exec", "os.dup2(s.fileno(), 50)\nsys.stdin.read()",
         "which is not close-on-exec"},
        {"a process that has ended", "os._exit(0)", "has ended since it was identified"},
        // Each of the other threads takes a table of its own before the copy
        // is made: their folders no longer show the process's table.
        {"a second descriptor without close-on-exec, beside threads with tables of their own",
         std::string(kOwnTables) + "os.dup2(s.fileno(), 50)\nsys.stdin.read()",
         "which is not close-on-exec"},
        {"a socket that only threads with tables of their own still hold",
         std::string(kOwnTables) + "os.close(s.fileno())\nsys.stdin.read()",
         "no longer holds the connection's socket"},
        // Told by the walk's end (the walked process's credentials), else
        // by its ns/user link: another namespace than the daemon's, where
        // it holds every capability.
        {"a process gone into a user namespace of its own",
         "import ctypes\nif ctypes.CDLL(None).unshare(0x10000000) != 0: os._exit(3)\n"
         "sys.stdin.read()",
         "is in a user namespace other than the daemon's"},
    };
    LoopbackListener listener;
    // By the kernel's walk of the table, and where there is none (refused,
    // or cut short) by the look from /proc: the same verdicts.
    for (QZCallerWalks::Mode const mode :
         {QZCallerWalks::Mode::kAsTheKernelAllows, QZCallerWalks::Mode::kRefused,
          QZCallerWalks::Mode::kCutShort}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", walk mode " << static_cast<int>(mode));
            // A count of the holder cut short refuses the identification
            // itself: the client is identified with whole walks, and only
            // confirmed with walks cut short.
            bool const cut = mode == QZCallerWalks::Mode::kCutShort;
            QZCallerWalks::SetModeForTest(cut ? QZCallerWalks::Mode::kAsTheKernelAllows : mode);
            std::string const script = ConnectedClient(
                "print(s.getsockname()[1], flush=True)\nsys.stdin.readline()\n" + c.script + "\n");
            peerkit::ChildProcess client(
                {peerkit::Python(), "-c", script, std::to_string(listener.Port())});
            client.ReadLine();
            int const accepted = listener.Accept();
            QZSocketPeerProcess::Peer const peer =
                QZSocketPeerProcess::IdentifyPeerProcess(accepted, "");
            EXPECT_EQ(client.Pid(), peer.Pid());
            QZCallerWalks::SetModeForTest(mode);
            size_t const walks = QZCallerWalks::WholeWalksForTest();
            // The client goes on once it is known.
            client.Write("go\n");
            std::string outcome = "confirmed";
            for (int tries = 0; tries < 200; ++tries) {
                try {
                    QZSocketPeerProcess::ConfirmPeerProcess(peer);
                    outcome = "confirmed";
                } catch (QZPeerProcessUnconfirmed const& e) {
                    outcome = e.GetMessage();
                }
                // The step takes effect once the client has run it.
                if (c.refusal.empty() || outcome.find(c.refusal) != std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (c.refusal.empty())
                EXPECT_EQ("confirmed", outcome);
            else
                EXPECT_NE(std::string::npos, outcome.find(c.refusal)) << outcome;
            // The kernel's walk was taken where it could be, and nowhere else.
            if (mode != QZCallerWalks::Mode::kAsTheKernelAllows) {
                EXPECT_EQ(walks, QZCallerWalks::WholeWalksForTest());
            } else if (c.refusal.empty() && QZCallerWalks::Unavailable().empty()) {
                EXPECT_LT(walks, QZCallerWalks::WholeWalksForTest());
            }
            QZCallerWalks::SetModeForTest(QZCallerWalks::Mode::kAsTheKernelAllows);
        }
    }
}

// Without the kernel's walk, the tracer and the seccomp mode come from the
// process's status file, read by pid: it is read before the look that tells
// the pid still names the pinned process, so that what it tells is that
// process's. A client that ends (and whose pid is free for another process)
// right after that look is still told as it was.
TEST(QZSocketPeerProcess, WithoutTheWalkTheStatusIsReadBeforeTheLastLookAtThePin) {
    LoopbackListener listener;
    std::string const script = ConnectedClient(
        "print(s.getsockname()[1], flush=True)\nsys.stdin.readline()\nsys.stdin.read()\n");
    peerkit::ChildProcess client(
        {peerkit::Python(), "-c", script, std::to_string(listener.Port())});
    client.ReadLine();
    int const accepted = listener.Accept();
    QZSocketPeerProcess::Peer const peer = QZSocketPeerProcess::IdentifyPeerProcess(accepted, "");
    ASSERT_EQ(client.Pid(), peer.Pid());
    client.Write("go\n");
    std::pair<int, int> const before = CQZGOSOProcess::GetTracerPidAndSeccompMode(client.Pid());
    QZCallerWalks::SetModeForTest(QZCallerWalks::Mode::kRefused);
    QZSocketPeerProcess::SetConfirmedForTest([&] { client.End(); });
    struct Reset {
        ~Reset() {
            QZSocketPeerProcess::SetConfirmedForTest(nullptr);
            QZCallerWalks::SetModeForTest(QZCallerWalks::Mode::kAsTheKernelAllows);
        }
    } const reset;
    int tracer = -2;
    int seccompMode = -2;
    try {
        QZSocketPeerProcess::ConfirmPeerProcess(peer, &tracer, &seccompMode);
    } catch (CQZGException const& e) {
        ADD_FAILURE() << "read after the last look: " << e.GetMessage();
    }
    EXPECT_EQ(before.first, tracer);
    EXPECT_EQ(before.second, seccompMode);
}

// The number another pool thread last saw or found a connection on is
// read first and only orders the reads. Once another connection has taken
// that number, the client is found on the number its connection moved to,
// and a lock holder that no longer holds the connection (it went to a
// child) is refused.
TEST(QZSocketPeerProcess, ANumberAnotherThreadSawTheConnectionOnOnlyOrdersTheReads) {
    struct Case {
        char const* what;
        char const* step;     // moves `s`, prints the number it is on in the client, or -1
        char const* refusal;  // empty: found
    } const cases[] = {
        {"the connection moved to another number",
         "moved = fcntl.fcntl(s.fileno(), fcntl.F_DUPFD_CLOEXEC, 60)\n"
         "os.dup2(other.fileno(), s.fileno(), inheritable=False)\n"
         "print(moved, flush=True)\n",
         ""},
        {"the connection went to a child",
         "if os.fork() == 0:\n"
         "    sys.stdin.read()\n"
         "    os._exit(0)\n"
         "os.dup2(other.fileno(), s.fileno(), inheritable=False)\n"
         "print(-1, flush=True)\n",
         "which does not hold the connection's socket"},
    };
    LoopbackListener listener;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        peerkit::TempFolder folder;
        std::string const script =
            LockedClient(std::string("other = socket.create_connection(('127.0.0.1', "
                                     "int(sys.argv[1])))\n"
                                     "sys.stdin.readline()\n") +
                         c.step + "sys.stdin.read()\n");
        peerkit::ChildProcess client(
            {peerkit::Python(), "-c", script, std::to_string(listener.Port()), folder.Path()});
        std::string const port = client.ReadLine();
        int const accepted = listener.Accept();
        listener.Accept();  // `other`'s, kept open with the listener
        MuscleString const lock = (folder.Path() + "/ZEL" + port).c_str();
        // Another thread identifies and confirms the caller: it finds the
        // connection on its first number.
        std::thread([&] {
            QZSocketPeerProcess::Peer const peer =
                QZSocketPeerProcess::IdentifyPeerProcess(accepted, lock);
            QZSocketPeerProcess::ConfirmPeerProcess(peer);
        }).join();
        client.Write("step\n");
        int const moved = std::stoi(client.ReadLine());
        if (*c.refusal != '\0') {
            std::string const refusal = RefusalOf(accepted, lock);
            EXPECT_NE(std::string::npos, refusal.find(c.refusal)) << refusal;
        } else {
            QZSocketPeerProcess::Peer const peer =
                QZSocketPeerProcess::IdentifyPeerProcess(accepted, lock);
            EXPECT_EQ(client.Pid(), peer.Pid());
            EXPECT_NO_THROW(QZSocketPeerProcess::ConfirmPeerProcess(peer));
            std::vector<QZSocketPeerProcess::HeldDescriptor> const held =
                QZSocketPeerProcess::SocketDescriptors(client.Pid(), peer.inode);
            ASSERT_EQ(1u, held.size());
            EXPECT_EQ(moved, held.front().fd);
        }
    }
}

// Two requests of one user from the same port number: the first's
// connection has ended but its process still holds the name at one place
// of the user's own folder (the name's sub-folder, or the folder itself),
// so the second's client, finding that name taken, locked it at a later
// place (the folder itself, or the shared folder). The second is its
// file's holder, where that one holds the connection; where neither named
// process holds it, it is refused, naming the first place's holder.
TEST(QZSocketPeerProcess, ANameHeldByAnotherRequestLeavesTheLaterPlacesHolder) {
    enum class At { kSpread, kFolder, kShared };
    struct Case {
        char const* what;
        At other;    // where the other request's process holds the name
        At client;   // where the client holds it
        bool third;  // a third process holds the shared folder's name
    } const cases[] = {
        {"the client holds the shared folder's name", At::kSpread, At::kShared, false},
        {"the client holds its own folder's name", At::kSpread, At::kFolder, false},
        {"the client holds the shared folder's, past the folder's", At::kFolder, At::kShared,
         false},
        {"a third process holds the shared folder's name", At::kSpread, At::kFolder, true},
    };
    LoopbackListener listener;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        peerkit::TempFolder folder;
        ASSERT_TRUE(QZUserLockFolders::Prepare(folder.Path()).ready);
        struct Reset {
            ~Reset() { QZUserLockFolders::Reset(); }
        } const reset;
        QZUserLockFolders::Ensure(::geteuid());
        std::string const own = CQZGOSOUserLockFolder::UserFolder(folder.Path(), ::geteuid());
        // The client locks "<its folder>/ZEL<port>"; with a third process
        // it locks an unused folder's, and its own folder's name is free.
        std::string const clientFolder = c.third                   ? folder.Path() + "/unused"
                                         : c.client == At::kFolder ? own
                                                                   : folder.Path();
        if (c.third) {
            ASSERT_EQ(0, ::mkdir(clientFolder.c_str(), 0700));
        }
        peerkit::ChildProcess client({peerkit::Python(), "-c", LockedClient("sys.stdin.read()\n"),
                                      std::to_string(listener.Port()), clientFolder});
        std::string const port = client.ReadLine();
        int const accepted = listener.Accept();
        std::string const name = folder.Path() + "/ZEL" + port;
        std::string const spread = CQZGOSOUserLockFolder::SpreadPlace(name, ::geteuid());
        ASSERT_EQ(0, ::mkdir(std::filesystem::path(spread).parent_path().c_str(), 0700));
        // Another process of the same user holds the name at the first
        // place (and, in the last case, a third the shared folder's).
        std::string const holdScript =
            "import fcntl, sys\n"
            "f = open(sys.argv[1], 'w')\n"
            "fcntl.lockf(f, fcntl.LOCK_EX)\n"
            "print('held', flush=True)\n"
            "sys.stdin.read()\n";
        peerkit::ChildProcess other({peerkit::Python(), "-c", holdScript,
                                     c.other == At::kSpread
                                         ? spread
                                         : CQZGOSOUserLockFolder::SecondPlace(name, ::geteuid())});
        ASSERT_EQ("held", other.ReadLine());
        std::optional<peerkit::ChildProcess> third;
        if (c.third) {
            third.emplace(std::vector<std::string>{peerkit::Python(), "-c", holdScript, name});
            ASSERT_EQ("held", third->ReadLine());
        }
        MuscleString const lock = name.c_str();
        std::string const refusal = RefusalOf(accepted, lock);
        if (!c.third) {
            ASSERT_EQ("accepted", refusal);
            QZSocketPeerProcess::Peer const peer =
                QZSocketPeerProcess::IdentifyPeerProcess(accepted, lock);
            EXPECT_EQ(client.Pid(), peer.Pid());
            EXPECT_NO_THROW(QZSocketPeerProcess::ConfirmPeerProcess(peer));
        } else {
            EXPECT_NE(std::string::npos,
                      refusal.find("the lock file names process " + std::to_string(other.Pid()) +
                                   ", which does not hold the connection's socket"))
                << refusal;
        }
    }
}

// The descriptors are read through another thread of the client than its
// main one when it has one. A client whose one other thread ends and is
// started anew all the time is still found and confirmed at every look-up:
// a thread that ended before or during the reads sends them back to the
// process's own folder.
TEST(QZSocketPeerProcess, AClientWhoseThreadsComeAndGoIsFoundAndConfirmedEveryTime) {
    peerkit::TempFolder folder;
    LoopbackListener listener;
    std::string const script = LockedClient(
        "while True:\n"
        "    t = threading.Thread(target=time.sleep, args=(0.0005,))\n"
        "    t.start()\n"
        "    t.join()\n");
    peerkit::ChildProcess client(
        {peerkit::Python(), "-c", script, std::to_string(listener.Port()), folder.Path()});
    std::string const port = client.ReadLine();
    int const accepted = listener.Accept();
    MuscleString const lock = (folder.Path() + "/ZEL" + port).c_str();
    int refused = 0;
    std::string first;
    for (int i = 0; i < 300; ++i) {
        try {
            QZSocketPeerProcess::Peer const peer =
                QZSocketPeerProcess::IdentifyPeerProcess(accepted, lock);
            EXPECT_EQ(client.Pid(), peer.Pid());
            QZSocketPeerProcess::ConfirmPeerProcess(peer);
        } catch (CQZGException const& e) {
            if (refused++ == 0)
                first = e.GetMessage();
        }
    }
    EXPECT_EQ(0, refused) << first;
}

}  // namespace
