// Restarts of the daemon while applications keep asking. Between the old
// daemon's end and the new one's listener nothing listens on the port, and a
// client that gave up at its first refused connect failed a request that a
// moment's wait would have served; a connection the stopping daemon had not
// taken (in its listener's queue, or still sending) was reset unanswered;
// and a request the stopping daemon had taken was refused once its readers
// had stopped. The client library now waits for the port and asks again
// after such a reset, within its stated bound, and a stop ends its readers
// only after the requests it took.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AskingClients.h"
#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;

constexpr int kClients = 8;
constexpr int kRestarts = 3;

TEST(KeywardRestartUnderLoad, ThreeRestartsRefuseNoRequest) {
    Road road(3600);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    AskingClients clients(std::vector<Asker>(
        kClients, {[&road] { return road.Library().out; }, "password: S3cr3t,alice"}));
    ASSERT_EQ("", RestartedWhileAsking(road, clients, kRestarts, kClients));
    clients.Stop();
    EXPECT_TRUE(clients.Failed().empty()) << clients.Report();
}

}  // namespace
