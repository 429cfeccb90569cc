#include "Cryptolib/ReplayWindow.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Step {
    int64_t number;
    int64_t previous;
    uint32_t expected;
};

void RunSteps(ReplayWindow& window, const std::vector<Step>& steps) {
    for (const Step& s : steps)
        EXPECT_EQ(window.Accept(s.number, s.previous), s.expected)
            << "pair (" << s.number << ", " << s.previous << ")";
}

TEST(ReplayWindowTest, AcceptsAChainAndRefusesReplayReorderAndGaps) {
    ReplayWindow window;
    RunSteps(window, {
                         {0, -1, 0},
                         {0, -1, 26},  // replayed
                         {1, 0, 0},
                         {3, 2, 27},  // predecessor 2 not yet received
                         {2, 1, 0},
                         {3, 2, 0},
                         {5, 5, 25},  // not above its predecessor
                         {5, 7, 25},
                         {3, 2, 26},
                     });
}

TEST(ReplayWindowTest, TwoSendersSharingOneCounterMayBothStartFromMinusOne) {
    ReplayWindow window;
    RunSteps(window, {{0, -1, 0}, {1, -1, 0}});
}

TEST(ReplayWindowTest, SlidingMarksSkippedNumbersMissingAndAcceptsThemOnceLate) {
    ReplayWindow window;
    RunSteps(window, {
                         {0, -1, 0},
                         {2000, 0, 0},  // base moves to 977; 1..976 are missing
                         {500, 0, 0},   // late arrival of a missing number
                         {500, 0, 25},  // now below the base and no longer missing
                         {976, 0, 0},
                         {977, 976, 0},   // first number of the window, predecessor received late
                         {978, 975, 27},  // 975 is still missing: not received
                     });
}

TEST(ReplayWindowTest, MissingNumberWithMissingPredecessorIsABrokenChain) {
    ReplayWindow window;
    RunSteps(window, {{0, -1, 0}, {2000, 0, 0}, {10, 9, 27}, {10, 0, 0}});
}

TEST(ReplayWindowTest, APredecessorThatWentMissingIsNotReceivedEvenIfItsBitIsSet) {
    ReplayWindow window;
    // 2000 moves the base to 977 with 1..976 missing; 1024 + 5 = 1029 shares
    // the bit of 5, which is missing. Once 1029 is recorded, a message whose
    // predecessor is 5 must still be refused.
    RunSteps(window, {{0, -1, 0}, {2000, 0, 0}, {1029, 0, 0}, {1500, 5, 27}});
}

TEST(ReplayWindowTest, NumbersTooFarAheadAreRefused) {
    ReplayWindow window;
    RunSteps(window, {{0, -1, 0}, {2048, 0, 28}, {2047, 0, 0}});
}

TEST(ReplayWindowTest, RefusalForAFullMissingSetLeavesTheWindowUnchanged) {
    ReplayWindow window;
    // 0 received, then 2047 pushes 1..1023 out as missing (1023 numbers) and
    // moves the base to 1024. 2049 would push 1024 and 1025 out as well, one
    // more than the missing set can hold, and is refused before anything moves.
    RunSteps(window, {{0, -1, 0}, {2047, 0, 0}, {2049, 2047, 28}});
    // The window did not slide: 1024 is still inside it and can be received,
    // once; after that 2049 needs only one missing number and fits.
    RunSteps(window, {{1024, 0, 0}, {1024, 0, 26}, {2049, 2047, 0}});
}

TEST(ReplayWindowTest, SequenceNumbersStartAtZeroAndCountsAreShared) {
    ReplayWindow window;
    EXPECT_EQ(window.NextSequence(), 0);
    EXPECT_EQ(window.NextSequence(), 1);
    EXPECT_EQ(window.AddRef(), 2);
    EXPECT_EQ(window.Release(), 1);
    EXPECT_EQ(window.Release(), 0);
}

TEST(ReplayWindowTest, ConcurrentSendersGetDistinctNumbers) {
    ReplayWindow window;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<int64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                seen[t].push_back(window.NextSequence());
        });
    for (auto& th : threads)
        th.join();
    std::vector<bool> hit(kThreads * kEach, false);
    for (auto& v : seen)
        for (int64_t n : v) {
            ASSERT_GE(n, 0);
            ASSERT_LT(n, kThreads * kEach);
            EXPECT_FALSE(hit[n]);
            hit[n] = true;
        }
}

}  // namespace
