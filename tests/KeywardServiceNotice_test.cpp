// A SERVICE start under a service manager that asks to be told
// (NOTIFY_SOCKET, a datagram socket of the test's own, by path and by
// abstract name): the process it started is the daemon, "READY=1" comes
// once the port listens, with the status line; the watchdog's pings come
// while the request path answers, and go on while the Vault is away; the
// status line follows the Vault's loss; "STOPPING=1" comes at the stop.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KeywardRoadFixture.h"
#include "NotifySocket.h"

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using namespace keyward_road;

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
        ::setenv("NOTIFY_SOCKET", manager.Name().c_str(), 1);
        // A ping every second.
        ::setenv("WATCHDOG_USEC", "2000000", 1);
        road.LaunchDaemon(
            {.args = std::vector<std::string>{"-mode", "SERVICE", "-conffolder", road.Conf()},
             .ownRun = true});
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        pid_t const started = road.Pid();

        std::vector<std::string> const start = manager.Take(60, "READY=1");
        ASSERT_EQ(NotifySocket::Holding(start, "READY=1"), 1u)
            << NotifySocket::Joined(start) << road.Log("KWDConsole.log");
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
        EXPECT_GE(NotifySocket::Holding(serving, "WATCHDOG=1"), 2u)
            << NotifySocket::Joined(serving);

        // The Vault away: the cache serves, the pings go on, the status
        // line says so once.
        ASSERT_TRUE(road.Vault().Pause());
        Shell(Bin("wardkeep") + " RefreshCache ZEL -port " + std::to_string(road.Port()));
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        std::vector<std::string> const away = manager.Take(4);
        EXPECT_GE(NotifySocket::Holding(away, "WATCHDOG=1"), 3u) << NotifySocket::Joined(away);
        EXPECT_GE(
            NotifySocket::Holding(away, "STATUS=1 passwords cached; Vault unreachable since "), 1u)
            << NotifySocket::Joined(away);
        // At its changes only (the Vault's loss, the failed refresh), not
        // at every look.
        EXPECT_LE(NotifySocket::Holding(away, "STATUS="), 2u) << NotifySocket::Joined(away);
        road.Vault().Resume();

        ASSERT_EQ(0, ::kill(started, SIGTERM));
        std::vector<std::string> const stop = manager.Take(60, "STOPPING=1");
        EXPECT_EQ(NotifySocket::Holding(stop, "STOPPING=1"), 1u) << NotifySocket::Joined(stop);
        EXPECT_EQ(road.Wait(60), 0);
        EXPECT_THAT(road.Log("KWDConsole.log"),
                    HasSubstr("036I Keyward has been normally terminated"));
    }
}

}  // namespace
