// Many requests at once on a freshly started daemon, each read from the Vault
// (VaultAccessInterval 0): the request threads share one logged-on Vault
// session through their duplicates, each on connections of its own. Every
// request must get the right password; none may fail for a communication
// error that no outage caused, nor be told that an existing object is
// missing; and the daemon must not start avoiding the Vault afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/seccomp.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AttackFixture.h"
#include "DescriptorCalls.h"
#include "HeldCalls.h"
#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"
#include "ProcessSockets.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

constexpr int kClients = 16;

// Runs every client at once and gives their answers in client order.
template <typename Run>
std::vector<ShellRun> AllAtOnce(int count, Run run) {
    std::vector<ShellRun> runs(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&runs, &run, i] { runs[static_cast<size_t>(i)] = run(i); });
    for (std::thread& thread : threads)
        thread.join();
    return runs;
}

TEST(KeywardConcurrentRoad, SimultaneousFirstRequestsAreAllAnsweredFromTheVault) {
    Road road(0);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    // Half run the command-line client, half the C library.
    std::vector<ShellRun> const runs = AllAtOnce(
        kClients, [&road](int i) { return i % 2 == 0 ? road.Command() : road.Library(); });
    for (int i = 0; i < kClients; ++i) {
        std::string const expected = i % 2 == 0 ? "S3cr3t,alice" : "password: S3cr3t,alice";
        EXPECT_EQ(expected, runs[static_cast<size_t>(i)].out) << "client " << i;
    }
    // A request alone right after the burst still reaches the Vault.
    size_t const before = road.Services().size();
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_GT(road.Services().size(), before);
    std::string const console = road.Log("KWDConsole.log");
    EXPECT_THAT(console, Not(HasSubstr("289E"))) << "no outage avoidance was started";
    std::string const trace = road.Log("KWDTrace.log");
    for (char const* code : {"OWBCM027S", "KWDKW291E"})
        EXPECT_THAT(trace, Not(HasSubstr(code))) << code;
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// Distinct objects read at once: each client must get its own object's
// password, never another's and never a "not found".
TEST(KeywardConcurrentRoad, SimultaneousRequestsForDistinctObjectsGetTheirOwnPasswords) {
    RoadExtras extras;
    for (int i = 2; i <= kClients + 1; ++i)
        extras.seedObjects += "[Object.S1." + std::to_string(i) + "]\nFolder = Root\nName = o" +
                              std::to_string(i) + "\nKind = password\nContent = Pw" +
                              std::to_string(i) + "\nCategory.UserName = user" + std::to_string(i) +
                              "\n";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    // The client script names the object of its first argument.
    std::string text = SystemTempFolder::Read(road.Folder().File("client.sh"));
    size_t const at = text.find("Object=o1");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 9, "Object=$1");
    road.Folder().Write("client.sh", text);
    std::vector<ShellRun> const runs = AllAtOnce(kClients, [&road](int i) {
        return road.Command(road.Folder().File("client.sh") + " o" + std::to_string(i + 2));
    });
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ("Pw" + std::to_string(i + 2) + ",user" + std::to_string(i + 2),
                  runs[static_cast<size_t>(i)].out)
            << "client " << i;
    EXPECT_THAT(road.Log("KWDConsole.log"), Not(HasSubstr("289E")));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The descriptors process `pid` holds.
int OpenDescriptors(pid_t pid) {
    std::error_code ignored;
    auto const entries =
        std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
    return static_cast<int>(std::distance(begin(entries), end(entries)));
}

// The descriptors of `pid` on netlink sockets (the kernel's socket table
// asked, the process events followed).
int NetlinkSockets(pid_t pid) {
    auto const protocols = keyward_sockets::NetlinkProtocols(pid);
    int count = 0;
    std::error_code ignored;
    for (auto const& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored))
        count += static_cast<int>(protocols.count(keyward_sockets::SocketInode(
            std::filesystem::read_symlink(entry.path(), ignored).string())));
    return count;
}

// The processes whose parent is `pid`: the daemon's readers, which it
// spawns and reaps itself (a reader killed and not yet reaped among them). Read
// from each process's stat file: the parent is the field after the state,
// which follows the last ')' (the command name may hold any byte).
std::set<pid_t> Children(pid_t pid) {
    std::set<pid_t> children;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::string const name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        size_t const end = stat.rfind(')');
        if (end == std::string::npos || end + 4 >= stat.size())
            continue;
        char* parsed = nullptr;
        long const parent = std::strtol(stat.c_str() + end + 4, &parsed, 10);
        if (parsed != stat.c_str() + end + 4 && parent == pid)
            children.insert(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// The link targets of the descriptors of `pid` (descriptor number: target).
std::map<int, std::string> DescriptorLinks(pid_t pid) {
    std::map<int, std::string> links;
    std::error_code ignored;
    for (auto const& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        std::error_code gone;
        std::string link = std::filesystem::read_symlink(entry.path(), gone).string();
        if (!gone)
            links.emplace(std::atoi(entry.path().filename().c_str()), std::move(link));
    }
    return links;
}

// The peer of each connected unix socket of this network namespace, by
// inode, as the kernel's socket table tells them (sock_diag, one dump);
// empty when the table cannot be read.
std::map<uint32_t, uint32_t> UnixPeers() {
    std::map<uint32_t, uint32_t> peers;
    int const fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return peers;
    timeval const wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Every unix socket in any state, each with its peer's inode.
    struct Ask {
        nlmsghdr header;
        unix_diag_req request;
    };
    Ask const ask{.header = {.nlmsg_len = sizeof(Ask),
                             .nlmsg_type = SOCK_DIAG_BY_FAMILY,
                             .nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP,
                             .nlmsg_seq = 0,
                             .nlmsg_pid = 0},
                  .request = {.sdiag_family = AF_UNIX,
                              .sdiag_protocol = 0,
                              .pad = 0,
                              .udiag_states = ~0u,
                              .udiag_ino = 0,
                              .udiag_show = UDIAG_SHOW_PEER,
                              .udiag_cookie = {0, 0}}};
    bool done = ::send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask);
    // A dump's message is never longer than this: the kernel fills each
    // datagram to a page or a few.
    std::vector<char> buffer(64 * 1024);
    while (!done) {
        ssize_t const got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        int left = static_cast<int>(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
                continue;
            auto* const socket = static_cast<unix_diag_msg*>(NLMSG_DATA(message));
            int attributes = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
            for (auto* attribute = reinterpret_cast<rtattr*>(socket + 1);
                 RTA_OK(attribute, attributes); attribute = RTA_NEXT(attribute, attributes)) {
                if (attribute->rta_type == UNIX_DIAG_PEER &&
                    RTA_PAYLOAD(attribute) >= sizeof(uint32_t))
                    std::memcpy(&peers[socket->udiag_ino], RTA_DATA(attribute), sizeof(uint32_t));
            }
        }
    }
    ::close(fd);
    return peers;
}

// The value of the field `name` ("Pid", "link_type" ...) in the fdinfo of
// descriptor `descriptor` of `pid`: the text after its tab; empty where
// there is no such field or descriptor.
std::string FdInfo(pid_t pid, int descriptor, std::string const& name) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(descriptor));
    std::string line;
    while (std::getline(info, line)) {
        if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 ||
            line[name.size()] != ':')
            continue;
        size_t const value = line.find_first_not_of(" \t", name.size() + 1);
        return value == std::string::npos ? "" : line.substr(value);
    }
    return "";
}

// The link targets of the descriptors the daemon `pid` holds of its own: all
// of them but those of its live readers and the kernel walks' links it
// keeps, which a crowd may add to by design.
//
// A reader costs the daemon its end of the reader's socket pair and, where it
// could be opened, the reader's pidfd (one killed and not yet reaped keeps only
// the pidfd): one unix socket whose peer a reader holds and one pidfd whose
// fdinfo names a reader are counted out for each reader, no more (a copy of
// either is the daemon's own). The daemon keeps, for each walk program, one
// iterator link over the last caller walked (QZKernelWalk::ReadKept), made
// at the first such walk, which may come with a crowd: the iterator links
// over a task other than the daemon are counted out up to one a program
// (its links over itself are made once). Each pool thread used to keep its
// own: some dozens after a crowd, which left the daemon short for good.
std::multiset<std::string> OwnDescriptors(pid_t pid) {
    std::set<pid_t> pidfds = Children(pid);
    std::set<uint32_t> sockets;
    for (pid_t const reader : pidfds)
        for (auto const& [number, link] : DescriptorLinks(reader))
            if (uint32_t const inode = keyward_sockets::SocketInode(link); inode != 0)
                sockets.insert(inode);
    std::map<uint32_t, uint32_t> const peers = UnixPeers();
    std::map<std::string, size_t> kept;  // by program id
    std::multiset<std::string> own;
    for (auto const& [number, link] : DescriptorLinks(pid)) {
        auto const peer = peers.find(keyward_sockets::SocketInode(link));
        if (peer != peers.end() && sockets.erase(peer->second) > 0)
            continue;
        if (link == "anon_inode:[pidfd]" &&
            pidfds.erase(static_cast<pid_t>(std::atoi(FdInfo(pid, number, "Pid").c_str()))) > 0)
            continue;
        if (link == "anon_inode:bpf_link" && FdInfo(pid, number, "link_type") == "iter" &&
            FdInfo(pid, number, "target_name") == "task" &&
            FdInfo(pid, number, "pid") != std::to_string(pid) &&
            ++kept[FdInfo(pid, number, "prog_id")] <= 1)
            continue;
        own.insert(link);
    }
    return own;
}

// Whether the daemon `pid` holds no more descriptors of its own
// (OwnDescriptors) than `idle`, what it held so idle before a crowd: looked
// at again for up to 5 s, as the last clients' connections may still be
// closing and readers ending. The numbers are compared, not the targets: a
// socket the daemon opened anew in place of one it closed has another
// inode. Fails naming the link target of each descriptor beyond those of
// `idle`.
::testing::AssertionResult HoldsNoMoreThan(pid_t pid, std::multiset<std::string> const& idle) {
    auto const bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::multiset<std::string> held;
    while (true) {
        held = OwnDescriptors(pid);
        if (held.size() <= idle.size())
            return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= bound)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::multiset<std::string> extra;
    std::set_difference(held.begin(), held.end(), idle.begin(), idle.end(),
                        std::inserter(extra, extra.end()));
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << held.size() << " descriptors of its own after the crowd, " << idle.size()
            << " idle before it; beyond those:";
    for (auto link = extra.begin(); link != extra.end(); link = extra.upper_bound(*link)) {
        failure << " " << *link;
        if (size_t const copies = extra.count(*link); copies > 1)
            failure << " (" << copies << " of them)";
    }
    return failure;
}

// The first answer of requests one after another, right after a crowd at a
// daemon a few descriptors above what it holds idle, that is not the
// daemon's own shortage (001E). The readers the crowd started beyond the
// one the daemon keeps may be idle with their descriptors, and a request
// that meets the shortage is told so; the daemon then ends them at once
// (they used to keep their descriptors for their idle life, 30 s, while
// every request was refused). A refusal of any other kind is the answer at
// once; 001E until the bound, the last 001E.
std::string AnswerOnceTheCrowdHasGone(Road const& road) {
    auto const bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string out;
    do {
        out = road.Library().out;
        if (out.find("KWDAP001E") == std::string::npos)
            return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < bound);
    return out;
}

// Prepares `road` and starts its daemon with `calls` following its calls.
::testing::AssertionResult StartUnder(Road& road, DescriptorCalls& calls) {
    std::string error;
    if (!road.Prepare(&error))
        return ::testing::AssertionFailure() << error;
    road.LaunchDaemon(
        {.beforeExec = &DescriptorCalls::InstallInChild, .beforeExecArgument = &calls});
    if (!calls.Follow())
        return ::testing::AssertionFailure() << "no seccomp listener: " << road.Output();
    if (!road.WaitForDaemon(&error))
        return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

// Starts `road`'s daemon under `calls`, calls `started` (may be null), has
// its cache hold the password (the clients then need no Vault), lets `ways`
// (clients at once) meet a shortage at refused calls (DescriptorCalls),
// and then lowers the daemon's open files limit to eight descriptors above
// what it holds idle, the real limit from there on (but for the pipes that
// DescriptorCalls makes): room for one request at a time on either road
// (its connection, the caller's pidfd, the process table's folder and one
// of its files, a reader started anew with its socket and pidfd, the accept
// loop's spare descriptor taken again), far from what a crowd takes. At
// four, a request after the crowd now and then met the limit and was told
// of the daemon's shortage, rightly. Gives the descriptors the daemon held of its own
// (OwnDescriptors) after its first request, before `ways`: no crowd, its
// requests served or refused for the shortage, may leave it more.
std::multiset<std::string> ShortOfDescriptors(Road& road, DescriptorCalls& calls,
                                              std::function<void()> const& ways,
                                              std::function<void()> const& started = nullptr) {
    if (::testing::AssertionResult const started = StartUnder(road, calls); !started) {
        ADD_FAILURE() << started.message();
        return {};
    }
    if (started)
        started();
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
    std::multiset<std::string> const before = OwnDescriptors(road.Pid());
    calls.Refuse(true);
    ways();
    calls.Refuse(false);
    EXPECT_GT(calls.Refused(), 0u);
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out) << road.Output();
    int const idle = OpenDescriptors(road.Pid());
    EXPECT_GT(idle, 0);
    EXPECT_TRUE(calls.Limit(road.Pid(), idle + 8));
    return before;
}

// The daemon refused a descriptor as it opens its own credential file (at
// its open files limit at that moment) while a request needs the Vault: the
// client is told of the daemon's own failure, 001E "ran short of
// descriptors" (it used to be a Vault connection failure, 100E with the
// lock's QZSTM058E), and the Vault is not taken for out of reach: once the
// file opens again, the next request is read from the Vault and answered.
TEST(KeywardConcurrentRoad, AShortageAtItsOwnCredentialFileIsTheDaemonsFailure) {
    DescriptorCalls calls;
    Road road(0);
    ASSERT_TRUE(StartUnder(road, calls));
    calls.RefuseOpensOf("/prov1.cred");
    ShellRun const refused = road.Library();
    calls.RefuseOpensOf("");
    ASSERT_GT(calls.Refused(), 0u) << refused.out;
    EXPECT_THAT(refused.out, HasSubstr("001E")) << refused.out;
    EXPECT_THAT(refused.out, HasSubstr("ran short of descriptors")) << refused.out;
    EXPECT_THAT(refused.out, Not(HasSubstr("100E"))) << refused.out;
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out) << road.Output();
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// Clients at a daemon that cannot open another socket to ask the kernel's
// socket table (refused as at its limit, and so the table's procfs files)
// while a look-up on the one it keeps waits for its answer (held a
// second): each is served, its user told by the kept socket once the
// thread that used it has given it back. A thread that accepted a
// connection while another one used the kept socket used to close it
// unanswered for want of one of its own, and the client was told that the
// daemon closed the connection before it could be told (QRLTC025E); at a
// daemon short of descriptors, a crowd met that now and then.
TEST(KeywardConcurrentRoad, AConnectionWhoseUserOnlyTheKeptSocketTableCanTellIsServed) {
    DescriptorCalls calls(true);
    Road road(-1);
    ASSERT_TRUE(StartUnder(road, calls));
    ASSERT_EQ("password: S3cr3t,alice", road.Library().out);
    calls.RefuseSocketsOf(AF_NETLINK, NETLINK_SOCK_DIAG);
    calls.RefuseOpensOf("/net/tcp");
    calls.HoldNextTableAnswer(std::chrono::seconds(1));
    std::vector<ShellRun> const runs = AllAtOnce(20, [&road](int) { return road.Library(); });
    calls.RefuseSocketsOf(0, 0);
    calls.RefuseOpensOf("");
    // The look-ups met: one was held, another asked for a socket.
    EXPECT_TRUE(calls.TableAnswerHeld());
    EXPECT_GT(calls.Refused(), 0u);
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ("password: S3cr3t,alice", runs[i].out) << "client " << i;
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A daemon whose open files limit leaves a few descriptors beside those it
// holds when idle, and more clients at once than that: no genuine caller is
// refused as if it had failed its authentication (087E) for the daemon's
// shortage (most of them used to be); those the daemon cannot serve are
// told of its own failure (001E), which it logs as its shortage, and each
// is answered within seconds, none left in the backlog towards its 30 s
// time-out (the accept loop used to wait a second whenever it found no
// descriptor free, taking a handful of clients a second: the last ones
// waited 15-30 s). The limit is lowered on the running daemon (prlimit),
// after a first crowd with refused calls (DescriptorCalls). Once the
// clients are gone, the daemon holds no more descriptors of its own than
// before the first crowd: a few descriptors left behind by requests, served
// or refused, go unseen by the requests that follow, which wait for the
// shortage to pass (AnswerOnceTheCrowdHasGone).
TEST(KeywardConcurrentRoad, ADaemonShortOfDescriptorsRefusesNoGenuineCaller) {
    DescriptorCalls calls;
    Road road(-1);
    constexpr int kCrowd = 200;
    auto const crowd = [&road](int) { return road.Library(); };
    std::multiset<std::string> const idle =
        ShortOfDescriptors(road, calls, [&] { AllAtOnce(kCrowd, crowd); });
    if (HasFailure())
        return;
    // Far below the clients' 30 s, far above what a loaded host takes to
    // start a client and have it answered (under a second).
    constexpr auto kAnswered = std::chrono::seconds(10);
    std::vector<std::chrono::steady_clock::duration> took(kCrowd);
    std::vector<ShellRun> const runs = AllAtOnce(kCrowd, [&crowd, &took](int i) {
        auto const start = std::chrono::steady_clock::now();
        ShellRun run = crowd(i);
        took[static_cast<size_t>(i)] = std::chrono::steady_clock::now() - start;
        return run;
    });
    bool daemonFailed = false;
    for (int i = 0; i < kCrowd; ++i) {
        std::string const& out = runs[static_cast<size_t>(i)].out;
        EXPECT_THAT(out, Not(HasSubstr("087E"))) << "client " << i;
        bool const failed = out.find("KWDAP001E") != std::string::npos;
        // Answered: none waits out its time-out in the backlog.
        EXPECT_TRUE(failed || out == "password: S3cr3t,alice") << "client " << i << ": " << out;
        EXPECT_LT(took[static_cast<size_t>(i)], kAnswered)
            << "client " << i << " took "
            << std::chrono::duration<double>(took[static_cast<size_t>(i)]).count() << " s";
        daemonFailed = daemonFailed || failed;
    }
    // The shortage is logged as the daemon's own.
    if (daemonFailed) {
        EXPECT_THAT(road.Log("KWDTrace.log"), HasSubstr("ran short of descriptors"));
    }
    // Neither the requests served nor those refused for the shortage leave
    // a descriptor behind.
    EXPECT_TRUE(HoldsNoMoreThan(road.Pid(), idle));
    EXPECT_EQ("password: S3cr3t,alice", AnswerOnceTheCrowdHasGone(road));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// One uid's requests refused for the daemon's shortage while it read them
// write their console lines within that uid's bound, as its other
// refusals: the 001E line that names the shortage for the first five of
// the minute, the rest only counted (each used to write its line).
TEST(KeywardConcurrentRoad, OneUidsShortageRefusalsWriteTheirConsoleLinesWithinItsBound) {
    DescriptorCalls calls;
    Road road(-1);
    ASSERT_TRUE(StartUnder(road, calls));
    ASSERT_EQ("password: S3cr3t,alice", road.Library().out);
    calls.Refuse(true);
    std::vector<ShellRun> const runs = AllAtOnce(100, [&road](int) { return road.Library(); });
    calls.Refuse(false);
    size_t shortages = 0;
    for (ShellRun const& run : runs)
        shortages += run.out.find("short of descriptors") != std::string::npos;
    ASSERT_GT(shortages, 5u) << "the shortage was not met";
    EXPECT_EQ(0, road.Stop()) << road.Output();
    std::string const console = road.Log("KWDConsole.log");
    EXPECT_LE(Count(console, "001E The daemon ran short of descriptors ("), 5u) << shortages;
    EXPECT_LE(Count(console, "002E Provider Prov1"), 5u);
    EXPECT_EQ(1u, Count(console, "007W ")) << console;
}

// The same shortage on the road without a lock holder (the clients make
// their lock files where the daemon does not look, so each request scans the
// processes of its user), two crowds of clients at once against a daemon a
// few descriptors above what it holds idle: each is served or told of the
// daemon's own failure (001E), none refused as the caller's (087E). Once
// the clients are gone, the daemon holds no more descriptors of its own than
// before the first crowd, and no more netlink sockets than it did idle, also
// after clients that left right after their request (while the
// calls were refused: a pool thread that asked the kernel's socket table for
// such a client used to keep the socket it opened for good), serves one
// request after another under the same limit, and stops on SIGTERM within a
// bound.
TEST(KeywardConcurrentRoad, AfterAShortageOnTheRoadWithoutALockHolderTheDaemonServesAndStops) {
    DescriptorCalls calls;
    Road road(-1);
    // The daemon looks for lock files in the road's folder, the clients make
    // theirs in another.
    SystemTempFolder elsewhere;
    std::optional<keyward_attack::ScopedVariable> locks;
    constexpr int kCrowd = 150;
    auto const crowd = [&road](int) { return road.Library(); };
    // Clients that close their socket right after their request: the
    // socket has no inode once closed, so the accept loop learns none and
    // the pool thread asks the kernel's table itself.
    SystemCryptoLibrary crypto;
    std::string const request =
        keyward_raw::Message(keyward_raw::PasswordRequest("Safe=S1;Folder=Root;Object=o1"));
    auto const leave = [&] {
        for (int i = 0; i < 40; ++i) {
            int const fd = keyward_raw::Connect(road.Port());
            (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    };
    int netlinkIdle = 0;
    std::multiset<std::string> const idle = ShortOfDescriptors(
        road, calls,
        [&] {
            netlinkIdle = NetlinkSockets(road.Pid());
            leave();
            AllAtOnce(kCrowd, crowd);
        },
        [&] { locks.emplace("ZEL_TEMP_FOLDER", elsewhere.Path()); });
    if (HasFailure())
        return;
    for (int round = 0; round < 2; ++round) {
        std::vector<ShellRun> const runs = AllAtOnce(kCrowd, crowd);
        for (int i = 0; i < kCrowd; ++i) {
            std::string const& out = runs[static_cast<size_t>(i)].out;
            EXPECT_TRUE(out == "password: S3cr3t,alice" ||
                        out.find("KWDAP001E") != std::string::npos)
                << "round " << round << ", client " << i << ": " << out;
        }
    }
    EXPECT_LE(NetlinkSockets(road.Pid()), netlinkIdle);
    EXPECT_TRUE(HoldsNoMoreThan(road.Pid(), idle));
    EXPECT_EQ("password: S3cr3t,alice", AnswerOnceTheCrowdHasGone(road));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ("password: S3cr3t,alice", road.Library().out) << "after the crowds, " << i;
    road.Signal(SIGTERM);
    int const status = road.Wait(30);
    EXPECT_EQ(0, status) << "the stop did not end within 30 s: " << road.Output();
    if (status == -1)
        road.Kill();
}

}  // namespace
