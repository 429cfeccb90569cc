// A SERVICE start under a service manager that asks to be told
// (NOTIFY_SOCKET, a datagram socket of the test's own, by path and by
// abstract name): the process it started is the daemon, "READY=1" comes
// once the port listens, with the status line; the watchdog's pings come
// while the request path answers, and go on while the Vault is away, and
// stop while the request path runs no job (its one pool thread held); the
// status line follows the Vault's loss; "STOPPING=1" comes at the stop.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AttackFixture.h"
#include "KeywardRoadFixture.h"
#include "OSObjects/tests/OSOChildProcess.h"

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using namespace keyward_road;
using Clock = std::chrono::steady_clock;

// The service manager's end: a datagram socket bound to `name` (a path, or
// "@..." for an abstract name).
class NotifySocket {
public:
    explicit NotifySocket(std::string name) : m_name(std::move(name)) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_name.data(), m_name.size());
        if (m_name[0] == '@')
            address.sun_path[0] = '\0';
        socklen_t const size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                      m_name.size() + (m_name[0] == '@' ? 0 : 1));
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
        timeval wait{0, 200000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~NotifySocket() { ::close(m_fd); }
    bool Bound() const { return m_bound; }
    std::string const& Name() const { return m_name; }
    // Every datagram that comes within `seconds`, or up to the first that
    // holds `until`.
    std::vector<std::string> Take(int seconds, std::string const& until = "") {
        std::vector<std::string> got;
        auto const end = Clock::now() + std::chrono::seconds(seconds);
        char buffer[4096];
        while (Clock::now() < end) {
            ssize_t const n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                continue;
            got.emplace_back(buffer, static_cast<size_t>(n));
            if (!until.empty() && got.back().find(until) != std::string::npos)
                break;
        }
        return got;
    }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_bound = false;
};

size_t Holding(std::vector<std::string> const& datagrams, std::string const& text) {
    size_t n = 0;
    for (std::string const& datagram : datagrams)
        n += datagram.find(text) != std::string::npos;
    return n;
}

std::string Joined(std::vector<std::string> const& datagrams) {
    std::string all;
    for (std::string const& datagram : datagrams)
        all += "[" + datagram + "]";
    return all;
}

// A SERVICE start of `road`'s daemon (with a /run of its own) under the
// service manager `manager`, whose watchdog asks for a ping every second
// (each after a pool job that ran within half a second).
void LaunchUnder(NotifySocket const& manager, Road& road) {
    ::setenv("NOTIFY_SOCKET", manager.Name().c_str(), 1);
    ::setenv("WATCHDOG_USEC", "2000000", 1);
    road.LaunchDaemon(
        {.args = std::vector<std::string>{"-mode", "SERVICE", "-conffolder", road.Conf()},
         .tmpfs = "/run",
         .tmpfsKb = 64});
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
}

TEST(KeywardServiceNotice, TheServiceManagerHearsReadinessStatusPingsAndTheStop) {
    if (::geteuid() != 0 || !MountNamespacePossible())
        GTEST_SKIP() << "machine fact: a SERVICE start with a /run of its own needs root and a "
                        "mount namespace";
    struct Case {
        char const* what;
        bool abstract;
    } const cases[] = {{"a socket by path", false}, {"an abstract socket", true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RoadExtras extras;
        extras.cacheRefreshInterval = "3600";
        Road road(-1, "", extras);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        NotifySocket manager(c.abstract ? "@keyward-notify-" + std::to_string(road.Port())
                                        : road.Folder().File("notify.sock"));
        ASSERT_TRUE(manager.Bound()) << std::strerror(errno);
        LaunchUnder(manager, road);
        pid_t const started = road.Pid();

        std::vector<std::string> const start = manager.Take(60, "READY=1");
        ASSERT_EQ(Holding(start, "READY=1"), 1u) << Joined(start) << road.Log("KWDConsole.log");
        std::string const ready = start.back();
        // The process the manager started is the daemon: it did not fork.
        EXPECT_THAT(ready, HasSubstr("MAINPID=" + std::to_string(started) + "\n"));
        EXPECT_EQ(road.Wait(1), -1) << "the started process ended";
        EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr("035I Keyward [Prov1]"));
        // The background refresh's first cycle runs beside the start's end.
        EXPECT_THAT(ready, MatchesRegex("READY=1\nMAINPID=[0-9]+\nSTATUS=[0-9]+ passwords cached; "
                                        "Vault reachable; (last refresh [-0-9T:]+Z succeeded|no "
                                        "refresh yet)"))
            << ready;
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        std::vector<std::string> const serving = manager.Take(3);
        EXPECT_GE(Holding(serving, "WATCHDOG=1"), 2u) << Joined(serving);

        // The Vault away: the cache serves, the pings go on, the status
        // line says so once.
        ASSERT_TRUE(road.Vault().Pause());
        Shell(Bin("wardkeep") + " RefreshCache ZEL -port " + std::to_string(road.Port()));
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        std::vector<std::string> const away = manager.Take(4);
        EXPECT_GE(Holding(away, "WATCHDOG=1"), 3u) << Joined(away);
        EXPECT_GE(Holding(away, "STATUS=1 passwords cached; Vault unreachable since "), 1u)
            << Joined(away);
        // At its changes only (the Vault's loss, the failed refresh), not
        // at every look.
        EXPECT_LE(Holding(away, "STATUS="), 2u) << Joined(away);
        road.Vault().Resume();

        ASSERT_EQ(0, ::kill(started, SIGTERM));
        std::vector<std::string> const stop = manager.Take(60, "STOPPING=1");
        EXPECT_EQ(Holding(stop, "STOPPING=1"), 1u) << Joined(stop);
        EXPECT_EQ(road.Wait(60), 0);
        EXPECT_THAT(road.Log("KWDConsole.log"),
                    HasSubstr("036I Keyward has been normally terminated"));
    }
}

// The daemon's one pool thread held by a root request (its image, a sparse
// tebibyte, is hashed for a hash requirement, and root's requests are never
// held back by a share): the request path no longer answers, and the pings
// stop. Once the caller has ended, its hash is given up, the thread is
// free, and the pings come again.
TEST(KeywardServiceNotice, ThePingsStopWhileThePoolRunsNoJobAndComeBackOnceItDoes) {
    if (::geteuid() != 0 || !MountNamespacePossible())
        GTEST_SKIP() << "machine fact: a SERVICE start with a /run of its own needs root and a "
                        "mount namespace";
    RoadExtras extras;
    extras.cacheRefreshInterval = "3600";
    extras.mainKeys = "MaxConcurrentRequests=1\n";
    extras.apps = {{"AppHashBig", keyward_attack::Metadata(
                                      "hashauth", {"0000000000000000000000000000000000000000"})}};
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const big = road.Folder().File("big");
    std::filesystem::copy_file(CClient(), big);
    std::filesystem::copy_file(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so",
                               road.Folder().File("libqorlin.so"));
    ASSERT_EQ(0, ::truncate(big.c_str(), off_t{1} << 40));
    NotifySocket manager(road.Folder().File("notify.sock"));
    ASSERT_TRUE(manager.Bound()) << std::strerror(errno);
    LaunchUnder(manager, road);
    std::vector<std::string> const start = manager.Take(60, "READY=1");
    ASSERT_EQ(Holding(start, "READY=1"), 1u) << Joined(start) << road.Log("KWDConsole.log");
    std::vector<std::string> const free = manager.Take(3);
    EXPECT_GE(Holding(free, "WATCHDOG=1"), 2u) << Joined(free);

    std::vector<std::string> const argv{big, std::to_string(road.Port()),
                                        "AppDescs.AppID=AppHashBig",
                                        "Query=Safe=S1;Folder=Root;Object=o1"};
    std::vector<char const*> args;
    for (std::string const& arg : argv)
        args.push_back(arg.c_str());
    args.push_back(nullptr);
    std::vector<char const*> const environment = osotest::EnvironmentWith(
        {"LD_LIBRARY_PATH=" + road.Folder().Path(), "ASAN_OPTIONS=detect_leaks=0"});
    int const quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t const caller = ::fork();
    if (caller == 0) {
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execve(args[0], const_cast<char* const*>(args.data()),
                 const_cast<char* const*>(environment.data()));
        ::_exit(127);
    }
    ::close(quiet);
    std::string const hashed = "264I Calculating hash value for file [" + big + "]";
    for (int i = 0; i < 300 && road.Log("KWDTrace.log").find(hashed) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(std::string::npos, road.Log("KWDTrace.log").find(hashed));
    std::vector<std::string> const held = manager.Take(4);
    EXPECT_EQ(Holding(held, "WATCHDOG=1"), 0u) << Joined(held);

    ::kill(caller, SIGKILL);
    ::waitpid(caller, nullptr, 0);
    std::vector<std::string> const again = manager.Take(4);
    EXPECT_GE(Holding(again, "WATCHDOG=1"), 2u) << Joined(again);
    EXPECT_EQ(0, road.Stop());
}

}  // namespace
