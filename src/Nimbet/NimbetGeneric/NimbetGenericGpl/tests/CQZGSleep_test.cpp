#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

struct Probe {
    int asked = 0;
    int answerTrueFrom = 1 << 30;  // the question number from which it answers true
};

bool Ask(void* context) {
    Probe* probe = static_cast<Probe*>(context);
    ++probe->asked;
    return probe->asked >= probe->answerTrueFrom;
}

long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - since)
                                 .count());
}

TEST(CQZGSleepTest, AsksBeforeEverySliceAndOnceForTheRemainder) {
    struct Case {
        long total;
        long slice;
        int trueFrom;
        int expectedAsked;
        long minimumMs;  // what must at least have been waited
    } const cases[] = {
        {125, 50, 1 << 30, 3, 125},  // two slices and the remainder
        {125, 50, 1, 2, 0},          // stops at once; asked again for the remainder
        {100, 50, 2, 2, 50},         // one slice, then stops; no remainder
        {40, 50, 1 << 30, 1, 40},    // no slice, only the remainder
        {40, 50, 1, 1, 0},          {0, 50, 1 << 30, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.total << "/" << c.slice << " true from " << c.trueFrom);
        Probe probe;
        probe.answerTrueFrom = c.trueFrom;
        auto const start = std::chrono::steady_clock::now();
        CQZGSleep().Sleep(c.total, c.slice, &probe, Ask);
        EXPECT_EQ(probe.asked, c.expectedAsked);
        EXPECT_GE(ElapsedMs(start), c.minimumMs);
    }
}

TEST(CQZGSleepTest, PlainSleepWaits) {
    auto const start = std::chrono::steady_clock::now();
    CQZGSleep::Sleep(20UL);
    EXPECT_GE(ElapsedMs(start), 20);
}

}  // namespace
