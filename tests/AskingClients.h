// Applications that ask the daemon in a loop until told to stop, each on a
// thread of its own, for end-to-end tests of restarts under load: every
// answer is kept, and one that is not the one expected is a failed request.

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KeywardRoadFixture.h"

namespace keyward_road {

// One application: `ask` runs one request and gives its answer, which is
// right when it is `expected`.
struct Asker {
    std::function<std::string()> ask;
    std::string expected;
};

class AskingClients {
public:
    explicit AskingClients(std::vector<Asker> askers) : m_askers(std::move(askers)) {
        for (Asker const& asker : m_askers)
            m_threads.emplace_back([this, &asker] {
                while (!m_stop.load()) {
                    std::string const answer = asker.ask();
                    std::lock_guard<std::mutex> const hold(m_mutex);
                    ++m_asked;
                    if (answer != asker.expected)
                        m_failed.push_back(answer);
                }
            });
    }
    ~AskingClients() { Stop(); }
    AskingClients(AskingClients const&) = delete;
    AskingClients& operator=(AskingClients const&) = delete;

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
    // Waits until the clients have asked `more` times beyond now (a minute
    // at most).
    void AskMore(size_t more) {
        size_t const from = Asked();
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Asked() < from + more && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The failures for a test's message: how many of how many, the first.
    std::string Report() {
        std::vector<std::string> const failed = Failed();
        return std::to_string(failed.size()) + " of " + std::to_string(Asked()) +
               " requests failed" + (failed.empty() ? "" : "; the first: " + failed.front());
    }

private:
    std::vector<Asker> const m_askers;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    size_t m_asked = 0;
    std::vector<std::string> m_failed;
    std::vector<std::thread> m_threads;
};

// Restarts `road`'s daemon `restarts` times while `clients` ask, the port
// closed a moment each time (as while a service manager starts the next
// daemon), and waits for `more` questions after each start; "" or what
// failed.
inline std::string RestartedWhileAsking(Road& road, AskingClients& clients, int restarts,
                                        size_t more) {
    clients.AskMore(more);
    for (int restart = 0; restart < restarts; ++restart) {
        std::string error;
        if (int const status = road.Stop(); status != 0)
            return "restart " + std::to_string(restart) + ": the stop failed (status " +
                   std::to_string(status) + "): " + road.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!road.StartDaemon(&error))
            return "restart " + std::to_string(restart) + ": " + error;
        clients.AskMore(more);
    }
    return "";
}

}  // namespace keyward_road
