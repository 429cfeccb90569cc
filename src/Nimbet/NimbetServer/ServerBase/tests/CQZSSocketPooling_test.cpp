// The socket pool of a Vault, with real loopback connections: what is lent
// first, what comes back, the wait for a free slot, resizing, closing idle
// connections, a connection whose peer has gone, descriptor 0, and many
// threads borrowing at once.

#include "Nimbet/NimbetServer/ServerBase/CQZSSocketPooling.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ErrorLogCapture.h"
#include "Nimbet/NimbetServer/ServerBase/tests/LoopbackPeer.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr int kNone = CQZSSocketPooling::kNoSocket;

class CQZSSocketPoolingTest : public ::testing::Test {
protected:
    void SetUp() override { g_ThreadError.GetRef().ClearError(); }
    void TearDown() override {
        for (int fd : m_Peers)
            ::close(fd);
        g_ThreadError.GetRef().ClearError();
    }
    // A client connection; its peer is kept open until the test ends.
    int Connection() {
        auto [client, peer] = m_Loopback.Connect();
        m_Peers.push_back(peer);
        return client;
    }
    // Lends a slot and gives it back with the descriptor.
    static void Park(CQZSSocketPooling& pool, int expectedSlot, int descriptor) {
        int slot = -1, fd = 0;
        ASSERT_EQ(pool.GetSocket(slot, fd), 0);
        ASSERT_EQ(slot, expectedSlot);
        ASSERT_EQ(pool.ReleaseSocket(static_cast<std::uint32_t>(slot), descriptor), 0);
        EXPECT_EQ(descriptor, kNone);
    }
    static std::string LastCode() {
        char const* code = g_ThreadError.GetRef().GetLastErrorStrCode();
        return code != nullptr ? code : "";
    }

    LoopbackPeer m_Loopback;
    std::vector<int> m_Peers;
};

TEST_F(CQZSSocketPoolingTest, LendsOpenConnectionsBeforeEmptySlots) {
    CQZSSocketPooling pool(4);
    std::array<int, 4> slots{}, fds{};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(pool.GetSocket(slots[i], fds[i]), 0);
        EXPECT_EQ(slots[i], i);
        EXPECT_EQ(fds[i], kNone);
    }
    int const open = Connection();
    int back = open;
    ASSERT_EQ(pool.ReleaseSocket(3, back), 0);
    EXPECT_EQ(back, kNone);
    for (std::uint32_t i = 0; i < 3; ++i) {
        int none = kNone;
        ASSERT_EQ(pool.ReleaseSocket(i, none), 0);
    }
    int slot = -1, fd = kNone;
    ASSERT_EQ(pool.GetSocket(slot, fd), 0);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(fd, open);
    // The run reconnected: the new connection goes back into the slot.
    int const renewed = Connection();
    int returned = renewed;
    ASSERT_EQ(pool.ReleaseSocket(3, returned), 0);
    EXPECT_TRUE(LoopbackPeer::IsOpen(open));  // the pool never closes what it lent
    ::close(open);
    EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()), std::to_string(renewed));
}

TEST_F(CQZSSocketPoolingTest, AConnectionWhosePeerHasGoneIsNotLentAgain) {
    CQZSSocketPooling pool(2);
    auto [gone, peer] = m_Loopback.Connect();
    int const alive = Connection();
    int s0 = -1, d0 = kNone, s1 = -1, d1 = kNone;
    pool.GetSocket(s0, d0);
    pool.GetSocket(s1, d1);
    int g = gone, a = alive;
    pool.ReleaseSocket(0, g);
    pool.ReleaseSocket(1, a);
    ::close(peer);
    int slot = -1, fd = kNone;
    ASSERT_EQ(pool.GetSocket(slot, fd), 0);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(fd, alive);
    EXPECT_FALSE(LoopbackPeer::IsOpen(gone));
    int second = -1, fd2 = 0;
    ASSERT_EQ(pool.GetSocket(second, fd2), 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(fd2, kNone);
    pool.ReleaseSocket(1, fd);
    pool.ReleaseSocket(0, fd2);
}

TEST_F(CQZSSocketPoolingTest, DescriptorZeroIsAConnectionLikeAnyOther) {
    // A daemon that closed its standard input gets descriptor 0 for a
    // connection: it is lent as an open one and closed as one.
    int const savedInput = ::dup(0);
    ASSERT_GE(savedInput, 0);
    int const client = Connection();
    ASSERT_EQ(::dup2(client, 0), 0);
    ::close(client);
    {
        CQZSSocketPooling pool(2);
        Park(pool, 0, kNone);
        int slot = -1, fd = kNone;
        ASSERT_EQ(pool.GetSocket(slot, fd), 0);
        int other = -1, otherFd = kNone;
        ASSERT_EQ(pool.GetSocket(other, otherFd), 0);
        ASSERT_EQ(other, 1);
        int zero = 0;
        ASSERT_EQ(pool.ReleaseSocket(1, zero), 0);
        pool.ReleaseSocket(static_cast<std::uint32_t>(slot), fd);
        int lent = -1, lentFd = kNone;
        ASSERT_EQ(pool.GetSocket(lent, lentFd), 0);
        EXPECT_EQ(lent, 1);
        EXPECT_EQ(lentFd, 0);
        pool.ReleaseSocket(1, lentFd);
        EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()), "0");
        pool.CloseAllUnusedSockets();
        EXPECT_FALSE(LoopbackPeer::IsOpen(0));
    }
    ASSERT_EQ(::dup2(savedInput, 0), 0);
    ::close(savedInput);
}

TEST_F(CQZSSocketPoolingTest, WaitsAboutASecondForAFreeSlot) {
    CQZSSocketPooling pool(1);
    int slot = -1, fd = kNone;
    ASSERT_EQ(pool.GetSocket(slot, fd), 0);
    int waiting = 5, untouched = 77;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_LT(pool.GetSocket(waiting, untouched), 0);
    auto const waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(LastCode(), "QZSGN002E");
    EXPECT_EQ(waiting, -1);
    EXPECT_EQ(untouched, 77);
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 20s) << "a wait without end";  // a margin a loaded machine keeps
    // A slot given back during the wait goes to the waiting call.
    auto waiter = std::async(std::launch::async, [&pool] {
        int s = -1, d = kNone;
        long const result = pool.GetSocket(s, d);
        if (result == 0)
            pool.ReleaseSocket(static_cast<std::uint32_t>(s), d);
        return result;
    });
    std::this_thread::sleep_for(200ms);
    pool.ReleaseSocket(0, fd);
    EXPECT_EQ(waiter.get(), 0);
}

TEST_F(CQZSSocketPoolingTest, GivingBackWhatIsNotLentChangesNothing) {
    CQZSSocketPooling pool(2);
    int const open = Connection();
    Park(pool, 0, open);
    struct Case {
        std::uint32_t slot;
        char const* reason;
    };
    std::vector<Case> const cases = {
        {2, "Assertion: SocketID out of the pool."},
        {static_cast<std::uint32_t>(-1), "Assertion: SocketID out of the pool."},
        {0, "Assertion: Socket in use is marked as free."}};
    for (Case const& c : cases) {
        int descriptor = 99;
        try {
            pool.ReleaseSocket(c.slot, descriptor);
            ADD_FAILURE() << "slot " << c.slot << " was taken back";
        } catch (CQZGExceptionAssertion const& e) {
            EXPECT_STREQ(e.GetReason().Cstr(), c.reason);
        }
        EXPECT_EQ(descriptor, 99);
    }
    EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()), std::to_string(open));
}

TEST_F(CQZSSocketPoolingTest, ResizingKeepsTheFirstSlotsAndClosesTheRemovedOnes) {
    ErrorLogCapture log(8);
    CQZSSocketPooling pool(3);
    int const first = Connection(), third = Connection();
    Park(pool, 0, first);
    int s1 = -1, d1 = kNone, s2 = -1, d2 = kNone;
    pool.GetSocket(s1, d1);  // slot 0 (open)
    pool.GetSocket(s2, d2);  // slot 1
    int s3 = -1, d3 = kNone;
    pool.GetSocket(s3, d3);  // slot 2
    ASSERT_EQ(s3, 2);
    int t = third;
    pool.ReleaseSocket(2, t);
    pool.ReleaseSocket(1, d2);
    // Shrinking waits until slot 0 is given back.
    auto const start = std::chrono::steady_clock::now();
    auto returner = std::async(std::launch::async, [&pool, &d1] {
        std::this_thread::sleep_for(300ms);
        pool.ReleaseSocket(0, d1);
    });
    ASSERT_EQ(pool.SetPoolSize(1), 0);
    returner.get();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(pool.GetPoolSize(), 1u);
    EXPECT_FALSE(LoopbackPeer::IsOpen(third));
    EXPECT_TRUE(LoopbackPeer::IsOpen(first));
    EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()), std::to_string(first));
    ASSERT_EQ(pool.SetPoolSize(3), 0);
    int slot = -1, fd = kNone;
    pool.GetSocket(slot, fd);
    EXPECT_EQ(fd, first);
    int empty = -1, emptyFd = 5;
    pool.GetSocket(empty, emptyFd);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(emptyFd, kNone);
    pool.ReleaseSocket(0, fd);
    pool.ReleaseSocket(1, emptyFd);
    std::vector<std::string> const lines = log.Lines();
    ASSERT_EQ(pool.SetPoolSize(3), 0);
    std::vector<std::string> after = log.Lines();
    after.erase(after.begin(), after.begin() + static_cast<long>(lines.size()));
    EXPECT_THAT(after, ElementsAre("SetPoolSize is called. SocketsInPool=3."));
    ASSERT_EQ(pool.SetPoolSize(0), 0);
    EXPECT_EQ(pool.GetPoolSize(), 0u);
    EXPECT_FALSE(LoopbackPeer::IsOpen(first));
}

TEST_F(CQZSSocketPoolingTest, ClosingIdleConnectionsLeavesLentOnesAlone) {
    int const idle = Connection(), lent = Connection();
    {
        CQZSSocketPooling pool(2);
        Park(pool, 0, idle);
        int s0 = -1, d0 = kNone, s1 = -1, d1 = kNone;
        pool.GetSocket(s0, d0);
        pool.GetSocket(s1, d1);
        int l = lent;
        pool.ReleaseSocket(1, l);
        pool.GetSocket(s1, d1);  // slot 1 lent with `lent`
        ASSERT_EQ(d1, lent);
        pool.ReleaseSocket(0, d0);
        pool.CloseAllUnusedSockets();
        EXPECT_FALSE(LoopbackPeer::IsOpen(idle));
        EXPECT_TRUE(LoopbackPeer::IsOpen(lent));
        EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()), std::to_string(lent));
        pool.CloseAllUnusedSockets();
        EXPECT_TRUE(LoopbackPeer::IsOpen(lent));
        pool.ReleaseSocket(1, d1);
        EXPECT_TRUE(LoopbackPeer::IsOpen(lent));
    }
    // The pool's end closes the connections it holds idle.
    EXPECT_FALSE(LoopbackPeer::IsOpen(lent));
}

TEST_F(CQZSSocketPoolingTest, ASlotIsNeverLentTwiceAtOnce) {
    CQZSSocketPooling pool(4);
    std::array<std::atomic<int>, 4> holders{};
    std::atomic<int> doubleLent{0}, lentCount{0}, badFailures{0};
    std::vector<std::future<void>> borrowers;
    for (int t = 0; t < 8; ++t)
        borrowers.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < 200; ++i) {
                int slot = -1, fd = kNone;
                if (pool.GetSocket(slot, fd) != 0) {
                    // Waiting is polling without a queue, so a busy machine can
                    // keep a borrower out for its whole second: then it fails
                    // with nothing lent and nothing changed.
                    if (slot != -1 || fd != kNone)
                        ++badFailures;
                    continue;
                }
                ++lentCount;
                if (holders[static_cast<std::size_t>(slot)].fetch_add(1) != 0)
                    ++doubleLent;
                std::this_thread::yield();
                holders[static_cast<std::size_t>(slot)].fetch_sub(1);
                pool.ReleaseSocket(static_cast<std::uint32_t>(slot), fd);
            }
        }));
    for (std::future<void>& b : borrowers)
        b.get();
    EXPECT_EQ(doubleLent.load(), 0);
    EXPECT_EQ(badFailures.load(), 0);
    EXPECT_GT(lentCount.load(), 0);
}

}  // namespace
