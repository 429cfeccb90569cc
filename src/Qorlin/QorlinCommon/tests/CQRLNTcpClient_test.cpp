// The TCP client against real loopback peers: a refused connection fails in
// Connect with the socket's own error, a full listener times out, texts of
// any length arrive whole, and the descriptor is released on every path.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOSocketTable.h"
#include "Qorlin/QorlinCommon/CQRLNProviderListener.h"
#include "Qorlin/QorlinCommon/CQRLNTcpClient.h"
#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

// A listening loopback socket at a free port, made under `owner` as the
// file-system uid (only root can choose another).
class Listener {
public:
    explicit Listener(int backlog = 16, uid_t owner = ::geteuid()) {
        uid_t const before = static_cast<uid_t>(::setfsuid(owner));
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setfsuid(before);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, backlog);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    void Close() {
        if (m_fd != -1)
            ::close(m_fd);
        m_fd = -1;
    }
    int Fd() const { return m_fd; }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(CQRLNTcpClientTest, DisconnectWithoutConnectionDoesNothing) {
    CQRLNTcpClient client(18923);
    client.Disconnect();
    client.Disconnect();
    EXPECT_EQ(client.GetSocket(), -1);
}

TEST(CQRLNTcpClientTest, ARefusedConnectionFailsInConnectWithTheSocketError) {
    int port = 0;
    {
        Listener gone;
        port = gone.Port();
    }
    int const before = QorlinOpenDescriptors();
    CQRLNTcpClient client(port);
    // Non-blocking, the refusal arrives after connect() returned: the socket
    // turns writable and only SO_ERROR tells that nothing is connected.
    EXPECT_EQ(QorlinRaisedText([&] { client.Connect(5); }),
              "QRLTC006E Failed to connect to provider (Reason=[failed to connect to socket, "
              "provider address 127.0.0.1 port " +
                  std::to_string(port) + "], Rc=[111] (Connection refused))");
    EXPECT_NE(client.GetSocket(), -1);
    client.Disconnect();
    EXPECT_EQ(client.GetSocket(), -1);
    EXPECT_EQ(QorlinOpenDescriptors(), before);
}

TEST(CQRLNTcpClientTest, AListenerThatTakesNoConnectionTimesOut) {
    Listener full(0);
    // Fill the accept queue; the kernel then drops further handshakes.
    std::vector<std::unique_ptr<CQRLNTcpClient>> queued;
    for (int i = 0; i < 4; ++i) {
        queued.push_back(std::make_unique<CQRLNTcpClient>(full.Port()));
        try {
            queued.back()->Connect(1);
        } catch (CQZGException const&) {
            break;
        }
    }
    CQRLNTcpClient client(full.Port());
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(QorlinRaisedText([&] { client.Connect(1); }),
              "QRLTC006E Failed to connect to provider (Reason=[select timed out, provider address "
              "127.0.0.1 port " +
                  std::to_string(full.Port()) + "], Rc=[-1])");
    // Not the kernel's own connect time-out of about two minutes (30 s: a
    // margin a loaded machine keeps).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(CQRLNTcpClientTest, TextsOfAnyLengthArriveWhole) {
    for (std::size_t length : {std::size_t{5}, std::size_t{600000}}) {
        SCOPED_TRACE(length);
        Listener listener;
        std::string received;
        int seenPort = 0;
        std::thread peer([&] {
            int const fd = ::accept(listener.Fd(), nullptr, nullptr);
            seenPort = CQZGOSOSocket::GetSocketPeerNumber(fd);
            Stringic text;
            CQZGOSOSocket::RecieveString(fd, text, 5, 0, 1u << 21);
            received = text.Cstr();
            CQZGOSOSocket::SendString(fd, Stringic("answer"), 5, 0);
            ::close(fd);
        });
        std::string const text(length, 'x');
        CQRLNTcpClient client(listener.Port());
        client.Connect(5);
        int const sourcePort = client.GetSourcePort();
        client.Send(text.c_str(), 5);
        Stringic answer("left over");
        client.Recieve(answer, 5);
        client.Disconnect();
        peer.join();
        EXPECT_EQ(received, text);
        EXPECT_STREQ(answer.Cstr(), "answer");
        EXPECT_EQ(sourcePort, seenPort);
    }
}

// Disconnect closes the descriptor it is handed with the socket, in one
// call where the two are neighbours, and never a descriptor of the process
// that lies between them (here one of /dev/null a number above the socket,
// with the handed one beyond it).
TEST(CQRLNTcpClientTest, DisconnectClosesTheHandedDescriptorWithTheSocketAndNoOther) {
    auto open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
    enum class Place { kAbove, kBelow, kBeyondAnother };
    for (Place const place : {Place::kAbove, Place::kBelow, Place::kBeyondAnother}) {
        SCOPED_TRACE(static_cast<int>(place));
        Listener listener;
        {
            // The checks' kept socket is made at the first connection.
            CQRLNTcpClient first(listener.Port());
            first.Connect(5);
        }
        int const null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(null, 0);
        // Every free number up to the highest open one (and one more, kept
        // free below the socket for the handed descriptor) is filled, so
        // that the socket's neighbours are free.
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd)
            if (open(fd))
                highest = fd;
        std::vector<int> fillers;
        int const last = place == Place::kBelow ? highest + 1 : highest;
        for (int fd = 0; fd <= last; ++fd)
            if (!open(fd))
                fillers.push_back(::fcntl(null, F_DUPFD_CLOEXEC, fd));
        CQRLNTcpClient client(listener.Port());
        client.Connect(5);
        int const socket = client.GetSocket();
        ASSERT_GE(socket, 0);
        int between = -1;
        int handed = -1;
        if (place == Place::kBelow) {
            ::close(highest + 1);
            handed = ::fcntl(null, F_DUPFD_CLOEXEC, highest + 1);
            ASSERT_EQ(handed, socket - 1);
        } else if (place == Place::kAbove) {
            handed = ::fcntl(null, F_DUPFD_CLOEXEC, socket + 1);
            ASSERT_EQ(handed, socket + 1);
        } else {
            between = ::fcntl(null, F_DUPFD_CLOEXEC, socket + 1);
            handed = ::fcntl(null, F_DUPFD_CLOEXEC, between + 1);
            ASSERT_EQ(between, socket + 1);
            ASSERT_EQ(handed, socket + 2);
        }
        client.Disconnect(handed);
        EXPECT_EQ(client.GetSocket(), -1);
        EXPECT_FALSE(open(socket));
        EXPECT_FALSE(open(handed));
        EXPECT_TRUE(open(null));
        if (between != -1) {
            EXPECT_TRUE(open(between));
            ::close(between);
        }
        for (int fd : fillers)
            if (fd != highest + 1 || place != Place::kBelow)
                ::close(fd);
        ::close(null);
    }
}

// The port read once at Open is the current socket's own, also after a
// second Open set the first socket aside, and the connection is made and
// checked from that socket's port; without a socket there is no port.
TEST(CQRLNTcpClientTest, TheSourcePortIsThatOfTheSocketOpenedLast) {
    auto portOf = [](int fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return static_cast<int>(ntohs(address.sin_port));
    };
    Listener listener;
    CQRLNTcpClient client(listener.Port());
    client.Open();
    int const first = client.GetSourcePort();
    EXPECT_EQ(portOf(client.GetSocket()), first);
    client.Open();
    EXPECT_NE(first, client.GetSourcePort());
    EXPECT_EQ(portOf(client.GetSocket()), client.GetSourcePort());
    client.Connect(5);
    int const accepted = ::accept(listener.Fd(), nullptr, nullptr);
    EXPECT_EQ(CQZGOSOSocket::GetSocketPeerNumber(accepted), client.GetSourcePort());
    ::close(accepted);
    client.Disconnect();
    EXPECT_THROW(client.GetSourcePort(), CQZGException);
}

// The exit status of a child that runs `body` in a network namespace of its
// own whose ephemeral range holds the 10 ports 40000-40009, with a listener
// at port 30000 below the range (`body` is given its descriptor); 100 when
// they cannot be had, -1 when the child did not exit.
int InTenPortRange(std::function<int(int listener)> const& body) {
    pid_t const child = ::fork();
    if (child == 0) {
        int listener = -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(30000);
        if (!QorlinEnterPortRange(40000, 40009) ||
            (listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0) {
            std::fprintf(stderr, "a network namespace of 10 ports: %s\n", std::strerror(errno));
            std::fflush(stderr);
            ::_exit(100);
        }
        int const status = body(listener);
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// In a network namespace of its own whose ephemeral range holds 10 ports,
// 40 connections one after another, each closed by the client first (so that
// each leaves its port in TIME_WAIT, as a request does), are all made: a
// port in TIME_WAIT of an earlier one is taken again, as the kernel's own
// connect takes one. A listener below the range answers them.
TEST(CQRLNTcpClientTest, PortsThatEarlierConnectionsLeftInTimeWaitAreTakenAgain) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a network namespace of its own: runs as root";
    constexpr int kConnections = 40;
    EXPECT_EQ(InTenPortRange([](int listener) {
                  int made = 0;
                  for (int i = 0; i < kConnections; ++i) {
                      CQRLNTcpClient client(30000);
                      try {
                          client.Connect(5, [] {});
                      } catch (CQZGException const& e) {
                          std::fprintf(stderr, "connection %d: %s\n", i, e.GetMessage().c_str());
                          break;
                      }
                      int const accepted = ::accept(listener, nullptr, nullptr);
                      client.Disconnect();
                      // The daemon's side closes after the client: the
                      // client's port stays in TIME_WAIT.
                      char byte;
                      (void)!::recv(accepted, &byte, 1, 0);
                      ::close(accepted);
                      ++made;
                  }
                  return made;
              }),
              kConnections);
}

// In a network namespace of its own whose ephemeral range holds 10 ports,
// each port left in TIME_WAIT by a connection of another program (an
// ordinary client: its connect chose the port, without address reuse; to
// another listener, and closed first): no port of the range can be bound,
// by a draw or by the kernel's choice, yet a connect can still take one, as
// its connection to the daemon differs from theirs. The connection is made
// from the port that the connect took, and `hold` runs once that port is
// known, before Connect returns: what belongs to the port is in place
// before anything is sent.
TEST(CQRLNTcpClientTest, ARangeFullOfOtherProgramsTimeWaitStillConnects) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a network namespace of its own: runs as root";
    EXPECT_EQ(
        InTenPortRange([](int listener) {
            int const filled = QorlinFillRangeWithTimeWait(30001, 10);
            CQRLNTcpClient client(30000);
            int heldFor = -1;
            try {
                client.Open();
                client.Connect(5, [&] { heldFor = client.GetSourcePort(); });
            } catch (CQZGException const& e) {
                std::fprintf(stderr, "after %d ports filled: %s\n", filled, e.GetMessage().c_str());
                return 101;
            }
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            int const accepted = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &size);
            int const port = client.GetSourcePort();
            std::fprintf(stderr, "%d ports filled; port %d, held for %d, accepted from %d\n",
                         filled, port, heldFor, ntohs(peer.sin_port));
            bool const inRange = port >= 40000 && port <= 40009;
            bool const same = accepted >= 0 && ntohs(peer.sin_port) == port;
            return filled == 10 && inRange && same && heldFor == port ? 0 : 102;
        }),
        0);
}

// The client sends only to a listener of root's or of ZEL_PROVIDER_UID's:
// another user's listener on the port fails Connect with a text naming the
// port and the owner, before a byte has gone out; a value that is no user id
// is refused as such.
TEST(CQRLNTcpClientTest, OnlyAListenerOfRootOrOfTheProviderUserIsSentTo) {
    constexpr uid_t kSquatter = 12345;
    if (::geteuid() != 0) {
        if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true")
            FAIL() << "another user's listener needs root";
        GTEST_SKIP() << "another user's listener needs root";
    }
    struct Case {
        char const* variable;  // ZEL_PROVIDER_UID, nullptr: not set
        uid_t owner;
        char const* refusal;  // after "QRLTC", "" when the connection is made
    } const cases[] = {
        {nullptr, kSquatter, "024E"},
        {"12346", kSquatter, "024E"},
        {"12345", kSquatter, ""},
        {"12345", 0, ""},
        {nullptr, 0, ""},
        {"12345x", kSquatter, "511E"},
        {"-1", 0, "511E"},
        {"", 0, "511E"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " " +
                     std::to_string(c.owner));
        if (c.variable != nullptr)
            ::setenv(CQRLNProviderListener::kVariable, c.variable, 1);
        else
            ::unsetenv(CQRLNProviderListener::kVariable);
        Listener listener(16, c.owner);
        ssize_t received = -1;
        std::thread peer([&] {
            uid_t const before = static_cast<uid_t>(::setfsuid(c.owner));
            int const fd = ::accept(listener.Fd(), nullptr, nullptr);
            ::setfsuid(before);
            char byte;
            received = ::recv(fd, &byte, 1, 0);
            ::close(fd);
        });
        CQRLNTcpClient client(listener.Port());
        std::string const port = std::to_string(listener.Port());
        if (*c.refusal == '\0') {
            client.Connect(5);
            client.Send("x", 5);
        } else if (std::string(c.refusal) == "024E") {
            EXPECT_EQ(QorlinRaisedText([&] { client.Connect(5); }),
                      "QRLTC024E Refused to send to the listener on port [" + port +
                          "]: its socket is owned by [uid 12345], neither root nor the user that "
                          "ZEL_PROVIDER_UID names");
        } else {
            EXPECT_EQ(QorlinRaisedText([&] { client.Connect(5); }),
                      std::string("QRLTC511E Environment variable [ZEL_PROVIDER_UID] value [") +
                          c.variable + "] is not a user id");
        }
        client.Disconnect();
        peer.join();
        EXPECT_EQ(received, *c.refusal == '\0' ? 1 : 0);
    }
    ::unsetenv(CQRLNProviderListener::kVariable);
}

// A root listener's end that is gone or not yet made when the client looks
// is no listener's: a listener that defers its accept until data comes (the
// kernel holds its end half made, and names no owner for it), and one that
// closed or reset the connection at once. Each fails the check with 025E
// saying which, before a byte has gone out; the look at the client's own end
// leaves nothing unread for a later receive.
TEST(CQRLNTcpClientTest, AListenersEndThatIsGoneOrNotMadeIsSaidAndSentNothing) {
    enum class Listening { Defers, Closes, Resets };
    struct Case {
        Listening listening;
        char const* why;
    } const cases[] = {
        {Listening::Defers,
         "it has not taken the connection: the kernel holds the listener's end half made, with "
         "no socket and no owner yet (its queue of connections was full, or it defers its "
         "accept)"},
        {Listening::Closes, "it closed the connection before its owner could be told"},
        {Listening::Resets, "it reset the connection before its owner could be told"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.listening));
        Listener listener;
        std::string const port = std::to_string(listener.Port());
        std::string const expected =
            "QRLTC025E Sent nothing to the listener on port [" + port + "]: " + c.why;
        if (c.listening == Listening::Defers) {
            // Deferred past the client's whole wait: its end stays half made
            // however often the client looks again.
            int const seconds = 60;
            ASSERT_EQ(::setsockopt(listener.Fd(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds,
                                   sizeof seconds),
                      0);
            CQRLNTcpClient client(listener.Port());
            EXPECT_EQ(QorlinRaisedText([&] { client.Connect(1); }), expected);
            client.Disconnect();
            // The client's close is the first segment the listener's end
            // takes: nothing came before it.
            int const accepted = ::accept(listener.Fd(), nullptr, nullptr);
            char byte;
            EXPECT_EQ(::recv(accepted, &byte, 1, 0), 0);
            ::close(accepted);
            continue;
        }
        int const client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(listener.Port()));
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length), 0);
        int const accepted = ::accept(listener.Fd(), nullptr, nullptr);
        if (c.listening == Listening::Resets) {
            linger const abort{1, 0};
            ::setsockopt(accepted, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(accepted);
        pollfd ended{client, POLLIN, 0};
        ASSERT_EQ(::poll(&ended, 1, 5000), 1);
        // Until the kernel's table no longer holds the listener's end as a
        // socket (a closed one waits for the client's acknowledgement).
        CQZGOSOSocketTable::Endpoint own, peer;
        CQZGOSOSocketTable::KnownEnds(reinterpret_cast<sockaddr const*>(&local), sizeof local,
                                      reinterpret_cast<sockaddr const*>(&address), sizeof address,
                                      own, peer);
        for (int wait = 0; wait < 500; ++wait) {
            try {
                CQZGOSOSocketTable().Find(peer, own);
            } catch (CQZGException const&) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(QorlinRaisedText([&] {
                      CQRLNProviderListener::Check(
                          client, reinterpret_cast<sockaddr const*>(&local), sizeof local,
                          reinterpret_cast<sockaddr const*>(&address), sizeof address);
                  }),
                  expected);
        ::close(client);
    }
}

// A listener that completes the handshake later (its queue was full; here,
// one that defers its accept for a second and then takes the connection as
// the kernel repeats its part of the handshake) is waited for within the
// time-out and judged by its owner once its end is a socket: the request is
// served, where it used to fail with 025E.
TEST(CQRLNTcpClientTest, AListenerThatCompletesTheHandshakeLaterIsWaitedForAndJudged) {
    Listener listener;
    int const seconds = 1;
    ASSERT_EQ(::setsockopt(listener.Fd(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds),
              0);
    CQRLNTcpClient client(listener.Port());
    try {
        client.Connect(30);
    } catch (CQZGException const& e) {
        ADD_FAILURE() << e.GetMessage();
    }
    int const accepted = ::accept(listener.Fd(), nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    client.Disconnect();
}

}  // namespace

namespace {

// The inodes of the netlink sockets this process holds, as /proc/net/netlink
// lists them and its descriptors name them.
std::vector<unsigned long> OwnNetlinkSockets() {
    std::vector<unsigned long> netlink;
    if (FILE* table = std::fopen("/proc/net/netlink", "re")) {
        char line[512];
        while (std::fgets(line, sizeof line, table) != nullptr) {
            unsigned long inode = 0;
            // sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode
            if (std::sscanf(line, "%*s %*s %*s %*s %*s %*s %*s %*s %*s %lu", &inode) == 1)
                netlink.push_back(inode);
        }
        std::fclose(table);
    }
    std::vector<unsigned long> held;
    for (int fd = 0; fd < 1024; ++fd) {
        char path[64], target[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        ssize_t const got = ::readlink(path, target, sizeof target - 1);
        unsigned long inode = 0;
        if (got > 0 && (target[got] = '\0', std::sscanf(target, "socket:[%lu]", &inode) == 1) &&
            std::find(netlink.begin(), netlink.end(), inode) != netlink.end())
            held.push_back(inode);
    }
    return held;
}

}  // namespace

// The listener check of one thread, held in its round trip to the kernel's
// table (its query's send waits), holds no other thread's: the checks of an
// application's threads each ask through a socket of their own. The other
// check is given 20 s, far more than it takes; the held one is let go then
// in any case.
TEST(CQRLNTcpClientTest, ACheckHeldInItsQueryHoldsNoOtherThreadsCheck) {
    Listener listener;
    std::atomic<int> failed{0};
    auto const check = [&] {
        try {
            CQRLNTcpClient client(listener.Port());
            client.Connect(5);
            client.Disconnect();
        } catch (...) {
            ++failed;
        }
    };
    // The first send is the query.
    QorlinHeldRace const race = QorlinOtherEndsWhileHeld({SYS_sendto}, check, check);
    ASSERT_TRUE(race.filtered) << "no seccomp filter";
    EXPECT_TRUE(race.called) << "the check sent no query";
    EXPECT_TRUE(race.otherEndedWhileHeld) << "the other thread's check waited for the held one";
    EXPECT_EQ(failed, 0) << "a check raised";
}

// The listener checks of a process ask through netlink sockets kept from
// one check to the next: checks made one after another make none beyond
// those kept (one, unless checks ran at once before). A forked child asks
// through one of its own, and no longer holds any of the parent's (answers
// on a socket that both asked through could go to either).
TEST(CQRLNTcpClientTest, ChecksOneAfterAnotherMakeNoNewSocketAndAForkedChildMakesItsOwn) {
    Listener listener;
    for (int i = 0; i < 2; ++i) {
        CQRLNTcpClient client(listener.Port());
        client.Connect(5);
        client.Disconnect();
    }
    std::vector<unsigned long> const parents = OwnNetlinkSockets();
    ASSERT_FALSE(parents.empty());
    {
        CQRLNTcpClient client(listener.Port());
        client.Connect(5);
        client.Disconnect();
    }
    EXPECT_EQ(OwnNetlinkSockets(), parents);
    pid_t const child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int status = 0;
        try {
            CQRLNTcpClient client(listener.Port());
            client.Connect(5);
            client.Disconnect();
            std::vector<unsigned long> const own = OwnNetlinkSockets();
            status = own.size() != 1                                                      ? 2
                     : std::find(parents.begin(), parents.end(), own[0]) != parents.end() ? 3
                                                                                          : 0;
        } catch (...) {
            status = 4;
        }
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not one netlink socket, 3: the parent's, 4: raised";
    EXPECT_EQ(OwnNetlinkSockets(), parents);
}
