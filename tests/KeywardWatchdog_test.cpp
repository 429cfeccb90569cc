// The watchdog's pings (WATCHDOG=1 to the service manager's NOTIFY_SOCKET,
// every half of WATCHDOG_USEC) say that the request path answers, and only
// that: they go on while the Vault is gone (when the cache must serve), and
// stop while every request worker of the daemon is held, from outside, in a
// system call each request makes to know its caller (a seccomp filter of
// the daemon's own that hands every pidfd_open to this test, which holds it
// for as long as the path is to stay wedged). Let go, the workers answer
// again and so do the pings. A worker that waits on a hung Vault waits
// within the Vault's time-out, and answers by then: the pings go on while
// every worker waits there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HeldCalls.h"
#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"
#include "NotifySocket.h"

namespace {

using namespace keyward_road;

// Well above the applications pool's threads: every one of them takes a
// request and is held in it.
constexpr int kWedgingRequests = 64;

// The Vault's time-out in the hung-Vault case: long enough for several pings.
constexpr int kVaultTimeoutSeconds = 4;

TEST(KeywardWatchdog, PingsGoOnWithoutTheVaultAndStopWhileNoRequestIsAnswered) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: only root's requests may take every thread of the pool";
    Road road(3600);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    NotifySocket manager(road.Folder().File("notify.sock"));
    ASSERT_TRUE(manager.Bound());
    std::atomic<bool> wedged{false};
    std::atomic<int> held{0};
    keyward_held::HeldCalls calls({SYS_pidfd_open}, [&](keyward_held::HeldCalls const&,
                                                        seccomp_notif const&, seccomp_notif_resp&) {
        // One call waits here; every later one waits in the kernel behind it.
        if (wedged.load())
            ++held;
        while (wedged.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ::setenv("NOTIFY_SOCKET", manager.Name().c_str(), 1);
    // A ping every second.
    ::setenv("WATCHDOG_USEC", "2000000", 1);
    road.LaunchDaemon(
        {.beforeExec = &keyward_held::HeldCalls::InstallInChild, .beforeExecArgument = &calls});
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ASSERT_TRUE(calls.Follow()) << road.Output();
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    ASSERT_EQ("password: S3cr3t,alice", road.Library().out);
    std::vector<std::string> const serving = manager.Take(3);
    EXPECT_GE(NotifySocket::Holding(serving, "WATCHDOG=1"), 2u) << NotifySocket::Joined(serving);

    // The Vault gone: the cache serves, and the pings go on.
    road.Vault().Stop();
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
    std::vector<std::string> const away = manager.Take(4);
    EXPECT_GE(NotifySocket::Holding(away, "WATCHDOG=1"), 3u) << NotifySocket::Joined(away);

    // Every worker held in a request: no ping while they stay held.
    SystemCryptoLibrary crypto;
    std::string const request =
        keyward_raw::Message(keyward_raw::PasswordRequest("Safe=S1;Folder=Root;Object=o1"));
    wedged = true;
    std::vector<int> connections;
    for (int i = 0; i < kWedgingRequests; ++i) {
        int const fd = keyward_raw::Connect(road.Port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        connections.push_back(fd);
    }
    // A ping already on its way may still come.
    manager.Take(3);
    std::vector<std::string> const wedgedPings = manager.Take(4);
    EXPECT_GT(held.load(), 0) << "no request came to the held call";
    EXPECT_EQ(NotifySocket::Holding(wedgedPings, "WATCHDOG=1"), 0u)
        << NotifySocket::Joined(wedgedPings);

    // Let go: the requests end and the pings come again.
    wedged = false;
    for (int fd : connections)
        ::close(fd);
    std::vector<std::string> const again = manager.Take(4);
    EXPECT_GE(NotifySocket::Holding(again, "WATCHDOG=1"), 2u) << NotifySocket::Joined(again);
    EXPECT_EQ(0, road.Stop()) << road.Output();
    calls.Stop();
}

TEST(KeywardWatchdog, PingsGoOnWhileEveryWorkerWaitsOnAHungVault) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: only root's requests may take every thread of the pool";
    Road road(3600);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const vaultFile = road.Conf() + "/Vault.ini";
    road.Folder().Write("conf/Vault.ini", SystemTempFolder::Read(vaultFile) + "Timeout=" +
                                              std::to_string(kVaultTimeoutSeconds) + "\n");
    NotifySocket manager(road.Folder().File("notify.sock"));
    ASSERT_TRUE(manager.Bound());
    ::setenv("NOTIFY_SOCKET", manager.Name().c_str(), 1);
    // A ping every second.
    ::setenv("WATCHDOG_USEC", "2000000", 1);
    road.LaunchDaemon();
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    std::vector<std::string> const serving = manager.Take(3);
    EXPECT_GE(NotifySocket::Holding(serving, "WATCHDOG=1"), 2u) << NotifySocket::Joined(serving);

    // The Vault hangs with its connections open; every request asks it for
    // a password the cache does not hold.
    pid_t const vault = road.Vault().Pid();
    ASSERT_GT(vault, 0);
    ASSERT_EQ(0, ::kill(vault, SIGSTOP));
    Resumer resume{vault};
    std::vector<ShellRun> runs(kWedgingRequests);
    std::vector<std::thread> clients;
    for (int i = 0; i < kWedgingRequests; ++i)
        clients.emplace_back([&, i] {
            runs[i] = Shell(CClient() + " " + std::to_string(road.Port()) +
                            " AppDescs.AppID=App1 \"Query=Safe=S1;Folder=Root;Object=absent" +
                            std::to_string(i) + "\"");
        });
    // Within the time-out: every worker waits on the Vault meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::string> const hung = manager.Take(kVaultTimeoutSeconds - 1);
    for (std::thread& client : clients)
        client.join();
    ::kill(vault, SIGCONT);
    EXPECT_GE(NotifySocket::Holding(hung, "WATCHDOG=1"), 2u) << NotifySocket::Joined(hung);
    // Every worker took a request that waited on the Vault for the whole
    // time-out; the rest queued behind them, refused once it was known away.
    std::string const trace = road.Log("KWDTrace.log");
    std::string const pool = "Applications thread pool is initialized (threads num is [";
    size_t const at = trace.find(pool);
    ASSERT_NE(at, std::string::npos) << trace;
    int const threads = std::atoi(trace.c_str() + at + pool.size());
    int waited = 0;
    for (int i = 0; i < kWedgingRequests; ++i) {
        bool const timedOut = runs[i].out.find("OWBCM012S") != std::string::npos;
        waited += timedOut;
        EXPECT_TRUE(timedOut || runs[i].out.find("291E") != std::string::npos)
            << "request " << i << ": " << runs[i].out;
    }
    EXPECT_GT(threads, 0);
    EXPECT_EQ(waited, threads);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
