#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ThreadPoolTestKit.h"

namespace {

struct Probe {
    std::atomic<int> asked{0};
    std::atomic<bool> stop{false};
    int answerTrueFrom = 1 << 30;  // the question number from which it answers true
};

bool Ask(void* context) {
    Probe* probe = static_cast<Probe*>(context);
    return ++probe->asked >= probe->answerTrueFrom || probe->stop.load();
}

long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - since)
                                 .count());
}

// An idle sleeper is asked once, before it sleeps, and then not again
// until its time ends: no wake-up in between.
TEST(CQZGSleepTest, AsksOnceAndWaitsItsWholeTime) {
    struct Case {
        long total;
        int trueFrom;
        int expectedAsked;
        long minimumMs;  // what must at least have been waited
    } const cases[] = {
        {1200, 1 << 30, 1, 1200},  // longer than the slices of old: one question
        {1200, 1, 1, 0},           // stops at once
        {40, 1 << 30, 1, 40},      //
        {0, 1 << 30, 0, 0},        // nothing to wait: not asked
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " true from " << c.trueFrom);
        Probe probe;
        probe.answerTrueFrom = c.trueFrom;
        auto const start = std::chrono::steady_clock::now();
        CQZGSleep().Sleep(c.total, &probe, Ask);
        EXPECT_EQ(probe.asked.load(), c.expectedAsked);
        EXPECT_GE(ElapsedMs(start), c.minimumMs);
    }
}

// WakeSleepers ends a long sleep at once where the predicate now says stop,
// and only makes the sleeper ask again where it does not.
TEST(CQZGSleepTest, AWakeEndsALongSleepOnlyWhenThePredicateSaysStop) {
    constexpr long kLongMs = 20000;
    Probe probe;
    auto const start = std::chrono::steady_clock::now();
    std::thread sleeper([&] { CQZGSleep().Sleep(kLongMs, &probe, Ask); });
    while (probe.asked.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A wake with nothing set: asked again, and sleeping on.
    CQZGSleep::WakeSleepers();
    while (probe.asked.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.asked.load(), 2);
    probe.stop = true;
    CQZGSleep::WakeSleepers();
    sleeper.join();
    EXPECT_EQ(probe.asked.load(), 3);
    EXPECT_LT(ElapsedMs(start), kLongMs / 2);
}

// A flag set between the sleeper's question and its wait still ends the
// wait: the wake count it read before asking has moved.
TEST(CQZGSleepTest, AStopSetJustBeforeTheWaitIsNotMissed) {
    for (int round = 0; round < 200; ++round) {
        Probe probe;
        std::thread sleeper([&] { CQZGSleep().Sleep(20000, &probe, Ask); });
        // Right after its question: the sleeper is about to wait, or waits.
        while (probe.asked.load() == 0)
            std::this_thread::yield();
        probe.stop = true;
        CQZGSleep::WakeSleepers();
        auto const start = std::chrono::steady_clock::now();
        sleeper.join();
        ASSERT_LT(ElapsedMs(start), 10000) << "round " << round;
    }
}

// A pool's stop ends at once the long sleeps of its jobs (on IsPoolStopping)
// and of its waiting-jobs thread (on the pool's flag): the stop wakes them.
TEST(CQZGSleepTest, APoolStopEndsItsSleepersAtOnce) {
    constexpr int kLongSecs = 30;
    CQZGThreadPool pool;
    ASSERT_EQ(pool.Initialize(1, true, kLongSecs), 0);
    Latch started;
    TestJob* job = new TestJob("sleeper", nullptr);
    job->SetDeleteAfterRun(true);
    job->m_pStarted = &started;
    job->m_body = [](TestJob& self) {
        CQZGSleep().Sleep(kLongSecs * 1000L, &self,
                          [](void* j) { return static_cast<TestJob*>(j)->IsPoolStopping(); });
    };
    ASSERT_EQ(pool.AddJob(job), 0);
    ASSERT_TRUE(started.Wait());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto const start = std::chrono::steady_clock::now();
    pool.Stop(false);
    pool.WaitForJobs(kLongSecs * 2000UL);
    pool.WaitForThreadsToEnd();
    EXPECT_LT(ElapsedMs(start), kLongSecs * 1000L / 3);
}

TEST(CQZGSleepTest, PlainSleepWaits) {
    auto const start = std::chrono::steady_clock::now();
    CQZGSleep::Sleep(20UL);
    EXPECT_GE(ElapsedMs(start), 20);
}

}  // namespace
