#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSubPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThread.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ThreadPoolTestKit.h"

namespace {

size_t ListedSubPools(CQZGThreadPool& pool) {
    CQZGSectionHold hold(*pool.m_pSubPoolsLock);
    return pool.m_lstSubPools.size();
}

// A job that records on which pool its worker served it.
struct WhereJob : TestJob {
    explicit WhereJob(RunRecord* record) : TestJob("job", record) { SetDeleteAfterRun(true); }
    void Execute() override {
        m_pPoolSeen->store(GetParentThread()->GetPool());
        TestJob::Execute();
    }
    std::atomic<CQZGThreadPool*>* m_pPoolSeen = nullptr;
};

class CQZGSubPoolTest : public ::testing::Test {
protected:
    void SetUp() override { m_parent.Initialize(4); }
    void TearDown() override {
        m_parent.Stop(true);
        m_parent.WaitForThreadsToEnd();
    }
    CQZGThreadPool m_parent;
};

TEST_F(CQZGSubPoolTest, SizesAreBoundedByTheParent) {
    EXPECT_EQ(m_parent.CreateSubPool(5), nullptr);
    std::unique_ptr<CQZGSubPool> three(m_parent.CreateSubPool(3));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->GetBorrowedThreads(), 3);
    EXPECT_EQ(three->m_pParentPool, &m_parent);
    EXPECT_EQ(m_parent.CreateSubPool(2), nullptr);  // 3 + 2 > 4
    std::unique_ptr<CQZGSubPool> one(m_parent.CreateSubPool(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(ListedSubPools(m_parent), 2u);
    EXPECT_EQ(StopSubPool(three.get()), 0);
    EXPECT_EQ(StopSubPool(one.get()), 0);
    EXPECT_EQ(ListedSubPools(m_parent), 0u);
}

TEST_F(CQZGSubPoolTest, JobsRunOnBorrowedWorkersAndWorkersComeBack) {
    std::unique_ptr<CQZGSubPool> sub(m_parent.CreateSubPool(3));
    ASSERT_NE(sub, nullptr);
    RunRecord record;
    std::atomic<CQZGThreadPool*> seen[6];
    for (int i = 0; i < 6; ++i) {
        WhereJob* job = new WhereJob(&record);
        job->m_pPoolSeen = &seen[i];
        ASSERT_EQ(sub->AddJob(job), 0);
    }
    ASSERT_TRUE(record.WaitFor(6));
    for (auto& pool : seen)
        EXPECT_EQ(pool.load(), sub.get());

    // The parent's one free worker serves the parent meanwhile.
    std::atomic<CQZGThreadPool*> parentSeen{nullptr};
    WhereJob* job = new WhereJob(&record);
    job->m_pPoolSeen = &parentSeen;
    ASSERT_EQ(m_parent.AddJob(job), 0);
    ASSERT_TRUE(record.WaitFor(7));
    EXPECT_EQ(parentSeen.load(), &m_parent);

    EXPECT_EQ(StopSubPool(sub.get()), 0);
    EXPECT_EQ(sub->GetBorrowedThreads(), 0);
    EXPECT_EQ(ListedSubPools(m_parent), 0u);

    // All four workers serve the parent again: four jobs run at once.
    std::atomic<int> inside{0};
    std::atomic<int> together{0};
    for (int i = 0; i < 4; ++i) {
        TestJob* both = new TestJob("all", &record);
        both->SetDeleteAfterRun(true);
        both->m_body = [&](TestJob&) {
            ++inside;
            if (WaitUntil([&] { return inside.load() == 4; }))
                ++together;
        };
        ASSERT_EQ(m_parent.AddJob(both), 0);
    }
    ASSERT_TRUE(record.WaitFor(11));
    EXPECT_EQ(together.load(), 4);
}

TEST_F(CQZGSubPoolTest, ParentStopStopsSubPoolsAndEndsBorrowedWorkers) {
    CQZGSubPool* sub = m_parent.CreateSubPool(2);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(m_parent.Stop(true), 0);
    EXPECT_TRUE(sub->IsStopped());
    EXPECT_EQ(m_parent.GetAliveThreadsCount(), 0);
    EXPECT_EQ(sub->GetBorrowedThreads(), 0);
    RunRecord record;
    TestJob refused("late", &record);
    EXPECT_EQ(sub->AddJob(&refused), -1);
    m_parent.WaitForThreadsToEnd();
    EXPECT_EQ(ListedSubPools(m_parent), 0u);  // emptied, not deleted: the creator deletes it
    delete sub;
}

std::atomic<int> g_subPoolCallbacks{0};
void CountException(CQZGThread*) {
    ++g_subPoolCallbacks;
}

// A job that throws on a borrowed worker ends only its run: the parent's
// on-exception callback hears of it, the worker serves the sub-pool on and
// goes back to the parent when the sub-pool stops.
TEST_F(CQZGSubPoolTest, ThrowingJobOnABorrowedWorkerEndsOnlyItsRun) {
    g_subPoolCallbacks = 0;
    m_parent.SetOnExceptionCallback(CountException);
    std::unique_ptr<CQZGSubPool> sub(m_parent.CreateSubPool(1));
    ASSERT_NE(sub, nullptr);
    RunRecord record;
    TestJob* thrower = new TestJob("thrower", nullptr);
    thrower->SetDeleteAfterRun(true);
    thrower->m_body = [](TestJob&) { throw std::runtime_error("in a sub-pool"); };
    ASSERT_EQ(sub->AddJob(thrower), 0);
    std::atomic<CQZGThreadPool*> seen{nullptr};
    WhereJob* after = new WhereJob(&record);
    after->m_pPoolSeen = &seen;
    ASSERT_EQ(sub->AddJob(after), 0);
    ASSERT_TRUE(record.WaitFor(1));
    EXPECT_EQ(seen.load(), sub.get());
    EXPECT_EQ(g_subPoolCallbacks.load(), 1);

    // Bounded: a worker lost inside the sub-pool would keep it waiting.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        StopSubPool(sub.get());
        stopped = true;
    });
    bool const back = WaitUntil([&] { return stopped.load(); });
    if (!back)
        stopper.detach();
    else
        stopper.join();
    ASSERT_TRUE(back);
    EXPECT_EQ(sub->GetBorrowedThreads(), 0);
    EXPECT_EQ(m_parent.GetAliveThreadsCount(), 4);
}

}  // namespace
