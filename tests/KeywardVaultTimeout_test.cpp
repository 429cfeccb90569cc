// The Vault's time-out with real keyward and testvault processes: requests
// that wait for a Vault that has stopped answering (SIGSTOP: its
// connections stay open, nothing comes back) each end after about one
// time-out of their own, not one behind another.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;

constexpr int kTimeoutSeconds = 3;

TEST(KeywardVaultTimeout, RequestsInFlightWhenTheVaultHangsEachEndWithinOneTimeout) {
    Road road(0);  // every request asks the Vault
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const vaultFile = road.Conf() + "/Vault.ini";
    road.Folder().Write("conf/Vault.ini", SystemTempFolder::Read(vaultFile) +
                                              "Timeout=" + std::to_string(kTimeoutSeconds) + "\n");
    ASSERT_TRUE(road.StartDaemon(&error)) << error;

    pid_t const vault = road.Vault().Pid();
    ASSERT_GT(vault, 0);
    ASSERT_EQ(0, ::kill(vault, SIGSTOP));
    Resumer resume{vault};
    std::vector<double> seconds(4);
    std::vector<ShellRun> runs(seconds.size());
    std::vector<std::thread> clients;
    for (size_t i = 0; i < seconds.size(); ++i)
        clients.emplace_back([&, i] {
            auto const start = std::chrono::steady_clock::now();
            runs[i] = road.Command();
            seconds[i] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    for (std::thread& client : clients)
        client.join();
    ::kill(vault, SIGCONT);

    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_NE(0, runs[i].status) << "request " << i << " was answered: " << runs[i].out;
    auto const [first, last] = std::minmax_element(seconds.begin(), seconds.end());
    std::string const times = testing::PrintToString(seconds);
    // One behind another they would end a time-out apart, the last after
    // four or more; side by side they end together, each after about one.
    EXPECT_LT(*last, 2 * kTimeoutSeconds + 4) << times;
    EXPECT_LT(*last - *first, 2 * kTimeoutSeconds) << times;
    // The daemon now keeps away from the Vault: the next request fails at once.
    EXPECT_THAT(road.Log("KWDConsole.log"), testing::HasSubstr("289E"));
    ShellRun const later = road.Command();
    EXPECT_NE(0, later.status);
    EXPECT_THAT(later.out, testing::HasSubstr("291E"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
