// Restarts of the daemon, and an upgrade to another build of it, while
// applications keep asking. Between the old
// daemon's end and the new one's listener nothing listens on the port, and a
// client that gave up at its first refused connect failed a request that a
// moment's wait would have served; a connection the stopping daemon had not
// taken (in its listener's queue, or still sending) was reset unanswered;
// and a request the stopping daemon had taken was refused once its readers
// had stopped. The client library now waits for the port and asks again
// after such a reset, within its stated bound, and a stop ends its readers
// only after the requests it took.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;

constexpr int kClients = 8;
constexpr int kRestarts = 3;

// Applications (the C library's program) that ask in a loop until told to
// stop, each answer kept.
class AskingClients {
public:
    explicit AskingClients(Road& road) {
        for (int i = 0; i < kClients; ++i)
            m_threads.emplace_back([this, &road, i] {
                while (!m_stop.load()) {
                    ShellRun const run = road.Library();
                    std::lock_guard<std::mutex> const hold(m_mutex);
                    ++m_asked;
                    if (run.out != "password: S3cr3t,alice")
                        m_failed.push_back(run.out);
                }
            });
    }
    ~AskingClients() { Stop(); }
    void Stop() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    size_t Asked() {
        std::lock_guard<std::mutex> const hold(m_mutex);
        return m_asked;
    }
    std::vector<std::string> Failed() {
        std::lock_guard<std::mutex> const hold(m_mutex);
        return m_failed;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    size_t m_asked = 0;
    std::vector<std::string> m_failed;
    std::vector<std::thread> m_threads;
};

// Waits until the clients have asked `more` times beyond `from`.
void AskedBeyond(AskingClients& clients, size_t from, size_t more) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (clients.Asked() < from + more && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(KeywardRestartUnderLoad, ThreeRestartsRefuseNoRequest) {
    Road road(3600);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    AskingClients clients(road);
    AskedBeyond(clients, 0, kClients);
    for (int restart = 0; restart < kRestarts; ++restart) {
        ASSERT_EQ(0, road.Stop()) << "restart " << restart;
        // The port stays closed a moment, as while a service manager starts
        // the next daemon.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(road.StartDaemon(&error)) << "restart " << restart << ": " << error;
        AskedBeyond(clients, clients.Asked(), kClients);
    }
    clients.Stop();
    std::vector<std::string> const failed = clients.Failed();
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << clients.Asked()
                                << " requests failed; the first: " << failed.front();
}

// An upgrade under load: the daemon is replaced by another build of itself
// (a copy of its program and of the reader it starts from beside it, in a
// folder of their own), and then the first build comes back, while the
// applications keep asking. Each start runs the program it was given.
TEST(KeywardRestartUnderLoad, AnUpgradeToAnotherBuildAndBackRefusesNoRequest) {
    SystemTempFolder other;
    ASSERT_EQ(0, ::chmod(other.Path().c_str(), 0755));
    for (char const* program : {"keyward", "keyward-reader"}) {
        std::filesystem::copy_file(Bin(program), other.File(program));
        ASSERT_EQ(0, ::chmod(other.File(program).c_str(), 0755)) << program;
    }
    Road road(3600);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    AskingClients clients(road);
    AskedBeyond(clients, 0, kClients);
    for (std::string const& program : {other.File("keyward"), Bin("keyward")}) {
        ASSERT_EQ(0, road.Stop()) << program;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        road.LaunchDaemon({.program = program});
        ASSERT_TRUE(road.WaitForDaemon(&error)) << program << ": " << error;
        EXPECT_EQ(
            program,
            std::filesystem::read_symlink("/proc/" + std::to_string(road.Pid()) + "/exe").string());
        AskedBeyond(clients, clients.Asked(), kClients);
    }
    clients.Stop();
    std::vector<std::string> const failed = clients.Failed();
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << clients.Asked()
                                << " requests failed; the first: " << failed.front();
}

}  // namespace
