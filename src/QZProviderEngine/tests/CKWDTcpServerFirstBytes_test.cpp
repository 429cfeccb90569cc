// The TCP server's pool threads that take connections themselves wait for a
// connection's first bytes in one receive, bounded by the time-out each
// accepted connection takes over from the listener.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"
#include "QZCallerFacts/QZCallerReader.h"
#include "QZCallerFacts/QZConnectHints.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDTcpServer.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"
#include "QZProviderEngine/tests/EngineTestPoolServer.h"
#include "QZProviderEngine/tests/EngineTestSocket.h"

#include <gtest/gtest.h>

namespace {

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
    PoolTakingServer running(settings, threads);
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

// A pool thread that takes a connection asks a reader for the code of the
// process the kernel's record names as its connector as soon as it has
// made the request's job. A client that has not sent its request whole
// holds no reader: no question is sent for it (a question held for it
// would keep its reader, and the thread that waits for the answer, outside
// its user's share until the rest came or the connection's time-out
// ended), and the reader stays idle.
TEST(CKWDTcpServer, AClientThatHasNotSentItsRequestWholeHoldsNoReader) {
    EngineLogCapture capture;
    CKWDTcpServer::Settings settings;
    PoolTakingServer running(settings, 1);
    ASSERT_TRUE(running.Watched(1));
    if (std::string const why =
            QZConnectHints::Start(static_cast<uint16_t>(running.Server().GetBoundPort()));
        !why.empty())
        GTEST_SKIP() << "machine fact: the kernel's record of connects cannot run here (" << why
                     << ")";
    ASSERT_EQ("", QZCallerReader::Start(std::string(KEYWARD_BINARY_DIR) + "/bin/" +
                                        QZCallerReader::kProgramName));
    struct Stop {
        ~Stop() { QZCallerReader::Stop(); }
    } const stop;
    size_t const idle = QZCallerReader::Idle();
    // Half requests until the pool thread has taken one (on a loaded host
    // the loop may accept them first).
    Connections half;
    for (size_t i = 0; running.Server().GetTakenByPoolCount() == 0 && i < 48; ++i) {
        half.fds.push_back(running.Connect());
        ASSERT_GE(half.fds.back(), 0);
        ASSERT_EQ(5, ::send(half.fds.back(), "<?xml", 5, MSG_NOSIGNAL));
        ASSERT_TRUE(running.Accepted(i + 1));
        ASSERT_TRUE(running.Watched(1));
    }
    ASSERT_EQ(1u, running.Server().GetTakenByPoolCount());
    for (int i = 0; i < 200 && QZCallerReader::Idle() < std::max<size_t>(idle, 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(std::max<size_t>(idle, 1), QZCallerReader::Idle());
    // The connections are still open, waiting for the rest of their requests.
    for (int fd : half.fds)
        EXPECT_FALSE(ClosedUnanswered(fd, 0));
}
