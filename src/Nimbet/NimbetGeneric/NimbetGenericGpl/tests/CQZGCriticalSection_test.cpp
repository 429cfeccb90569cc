/*
 * Checks that the critical section can be entered again by its holder and keeps other threads out,
 * and that the interlocked counter loses no updates. Lock and EnterSection are mixed on purpose,
 * as are Release and LeaveSection, since each pair acts on the same section. Every entry needs its
 * own release before another thread gets in.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGInterLockedLong.h"

namespace {

TEST(CQZGCriticalSectionLock, RecursiveLockBlocksOtherThreadUntilLastRelease) {
    CQZGCriticalSection section;
    ASSERT_EQ(section.Lock(), 0);
    ASSERT_EQ(section.EnterSection(), 0);  // re-entry by the holder does not deadlock

    // Atomic because this thread reads it while the other may be writing it, with no common lock
    // around the reads.
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        section.Lock();
        acquired = true;
        section.Release();
    });
    // While the section is held the other thread cannot get in; these checks can
    // only pass late, never fail early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());
    ASSERT_EQ(section.Release(), 0);
    // Gives the other thread time to get in if one release were wrongly enough to undo two
    // entries.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());  // still held once
    ASSERT_EQ(section.LeaveSection(), 0);
    // Returns only once the other thread has got the section, so a lock that was never freed would
    // hang here.
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(CQZGCriticalSectionLock, GuardsSharedCounterAcrossThreads) {
    CQZGCriticalSection section;
    // A plain long, so only the section protects it. A lost update would leave less than 8 * 1000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                section.Lock();
                section.Lock();
                ++counter;
                section.Release();
                section.Release();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);
}

TEST(CQZGInterLockedLongCount, OperatorsReturnNewValue) {
    CQZGInterLockedLong n;
    EXPECT_EQ(n.GetValue(), 0);
    n = 5;
    // Unlike the built-in postfix operator, this returns the value after the change: 5 becomes 6
    // and 6 is returned. The postfix decrement below does the same.
    EXPECT_EQ(n++, 6);
    EXPECT_EQ(++n, 7);
    EXPECT_EQ(n--, 6);
    EXPECT_EQ(--n, 5);
    EXPECT_EQ(n = -1, -1);
    EXPECT_EQ(static_cast<long>(n), -1L);
    EXPECT_EQ(n.GetValue(), int64_t{-1});
}

TEST(CQZGInterLockedLongCount, TenThreadsIncrementing) {
    CQZGInterLockedLong n;
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                n.Increment();
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(n.GetValue(), 10000);
}

}  // namespace
