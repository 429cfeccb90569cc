// The TCP server's pool threads that take connections themselves wait for a
// connection's first bytes in one receive, bounded by the time-out each
// accepted connection takes over from the listener.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDTcpServer.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"
#include "QZProviderEngine/tests/EngineTestSocket.h"

#include <gtest/gtest.h>

namespace {

// A server whose idle pool threads watch the listener, its loop on a thread
// of its own.
class WatchedServer {
public:
    WatchedServer(CKWDTcpServer::Settings const& settings, unsigned threads)
        : m_pool(1), m_server(settings, &m_pool) {
        EXPECT_GE(m_pool.GetWRRDiscipline()->AddBasket(
                      CKWDKeyward::APPS_THREAD_POOL_APP_REQUESTS_BASKET, 1),
                  0);
        EXPECT_GE(m_pool.Initialize(threads, false, 5), 0);
        m_server.Init();
        m_loop = std::thread([this] { m_server.Execute(); });
    }
    ~WatchedServer() {
        m_server.Stop();
        m_loop.join();
        m_pool.Stop(false);
        m_pool.WaitForThreadsToEnd();
    }
    WatchedServer(WatchedServer const&) = delete;
    WatchedServer& operator=(WatchedServer const&) = delete;

    bool Watched(long threads) {
        for (int i = 0; i < 500; ++i) {
            if (m_pool.GetIdleWatchers() == threads)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The server has accepted `count` connections (within 5 s).
    bool Accepted(size_t count) {
        for (int i = 0; i < 500; ++i) {
            if (m_server.GetAcceptedCount() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int Connect() { return EngineTestConnect(m_server.GetBoundPort()); }
    CKWDTcpServer& Server() { return m_server; }

private:
    CQZGThreadPool m_pool;
    CKWDTcpServer m_server;
    std::thread m_loop;
};

// Test connections, closed on every way out of a test (a thread that a
// fault left waiting on one of them is then let go).
struct Connections {
    std::vector<int> fds;
    ~Connections() {
        for (int fd : fds)
            ::close(fd);
    }
};

// The server closed the connection within `ms` without sending a byte.
bool ClosedUnanswered(int fd, int ms) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, ms) <= 0)
        return false;
    char byte;
    ssize_t const n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace

// Connections that send nothing hold no pool thread beyond their first
// receive's time-out: more of them than the pool has threads are each taken
// and handed to the loop, where they stay open, and a whole request behind
// them still reaches a thread and is served (here refused as unreadable,
// the connection closed without an answer).
TEST(CKWDTcpServer, ConnectionsThatSendNothingHoldNoPoolThread) {
    EngineLogCapture capture;
    CKWDTcpServer::Settings settings;
    unsigned const threads = 2;
    WatchedServer running(settings, threads);
    ASSERT_TRUE(running.Watched(threads));

    // More silent connections than the pool has threads, and more until a
    // pool thread has taken one (on a loaded host the loop may accept them
    // first). Each has been taken and handed over once it was accepted and
    // the threads are back at the listener.
    Connections silent;
    for (size_t i = 0; i < 2 * threads || (running.Server().GetTakenByPoolCount() == 0 && i < 48);
         ++i) {
        silent.fds.push_back(running.Connect());
        ASSERT_GE(silent.fds.back(), 0);
        ASSERT_TRUE(running.Accepted(i + 1));
        ASSERT_TRUE(running.Watched(threads));
    }
    EXPECT_GE(running.Server().GetTakenByPoolCount(), 1u);

    Connections asking{{running.Connect()}};
    ASSERT_GE(asking.fds[0], 0);
    ASSERT_EQ(2, ::send(asking.fds[0], "x", 2, MSG_NOSIGNAL));
    EXPECT_TRUE(ClosedUnanswered(asking.fds[0], 5000));
    EXPECT_EQ(1u, capture.With("311I Start handling request").size());

    for (int fd : silent.fds)
        EXPECT_FALSE(ClosedUnanswered(fd, 0));
    EXPECT_EQ(silent.fds.size() + 1, running.Server().GetAcceptedCount());
}
