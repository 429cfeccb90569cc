// Many requests at once on a freshly started daemon, each read from the Vault
// (VaultAccessInterval 0): the request threads share one logged-on Vault
// session through their duplicates, each on connections of its own. Every
// request must get the right password; none may fail for a communication
// error that no outage caused, nor be told that an existing object is
// missing; and the daemon must not start avoiding the Vault afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "KeywardRoadFixture.h"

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

// Built without sanitizers only: the undefined-behaviour checker of a
// sanitized build makes a pipe to look at an object's type when its cache
// misses, and takes the failure for a wrong type, so a sanitized daemon out
// of descriptors is stopped by it. The sanitized build has the same refusal
// in process (CAuthenticator.ACallerReadWhileTheDaemonIsShortOfDescriptors...).
#if !defined(__SANITIZE_ADDRESS__)
// The descriptors process `pid` holds.
int OpenDescriptors(pid_t pid) {
    std::error_code ignored;
    auto const entries =
        std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
    return static_cast<int>(std::distance(begin(entries), end(entries)));
}

// A daemon whose open files limit leaves a few descriptors beside those it
// holds when idle, and more clients at once than that: no genuine caller is
// refused as if it had failed its authentication (087E) for the daemon's
// shortage (most of them used to be); those the daemon cannot serve are
// told of its own failure (001E), which it logs as its shortage, and each
// is answered within seconds, none left in the backlog towards its 30 s
// time-out (the accept loop used to wait a second whenever it found no
// descriptor free, taking a handful of clients a second: the last ones
// waited 15-30 s).
TEST(KeywardConcurrentRoad, ADaemonShortOfDescriptorsRefusesNoGenuineCaller) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("password: S3cr3t,alice", road.Library().out);
    int const idle = OpenDescriptors(road.Pid());
    ASSERT_GT(idle, 0);
    ASSERT_EQ(0, road.Stop()) << road.Output();
    road.LaunchDaemon({.limits = {{RLIMIT_NOFILE, static_cast<rlim_t>(idle + 4)}}});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    // The cache holds the password first: the clients then need no Vault.
    ASSERT_EQ("password: S3cr3t,alice", road.Library().out);
    constexpr int kCrowd = 200;
    // Far below the clients' 30 s, far above what a loaded host takes to
    // start a client and have it answered (under a second).
    constexpr auto kAnswered = std::chrono::seconds(10);
    std::vector<std::chrono::steady_clock::duration> took(kCrowd);
    std::vector<ShellRun> const runs = AllAtOnce(kCrowd, [&road, &took](int i) {
        auto const start = std::chrono::steady_clock::now();
        ShellRun run = road.Library();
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
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}
#endif  // !defined(__SANITIZE_ADDRESS__)

}  // namespace
