#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGWaitingJobsThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ThreadPoolTestKit.h"

namespace {

// A pool of one worker whose waiting-jobs thread passes every second.
class CQZGWaitingJobsThreadTest : public ::testing::Test {
protected:
    void Start(int disciplineType) {
        m_pool = std::make_unique<CQZGThreadPool>(disciplineType);
        if (disciplineType == 1)
            m_pool->GetWRRDiscipline()->AddBasket(Stringic("A"), 1);
        m_pool->Initialize(1, true, 1);
        ASSERT_NE(m_pool->m_pWaitingJobsThread, nullptr);
    }
    // Called at the end of every test, before its jobs go out of scope: a
    // job still parked is read by the waiting-jobs thread until it ends.
    void EndPool() {
        if (m_pool) {
            m_pool->Stop(true);
            m_pool->WaitForJobs(5000);
            m_pool->WaitForThreadsToEnd();
            m_pool.reset();
        }
    }
    void TearDown() override { EndPool(); }
    bool IsParked(CQZGJob* job) {
        CQZGSectionHold hold(*m_pool->m_pWaitingJobsLock);
        auto const& list = m_pool->m_lstWaitingJobs;
        return std::find(list.begin(), list.end(), job) != list.end();
    }
    static CQZGTimeStamp In(int64_t ms) {
        CQZGTimeStamp when;
        when.uSeconds2TimeStamp(CQZGTimeStamp(true).uSeconds() + ms * 1000);
        return when;
    }

    std::unique_ptr<CQZGThreadPool> m_pool;
    RunRecord m_record;
};

TEST_F(CQZGWaitingJobsThreadTest, DueJobRunsAfterItsTimeWithoutItsDueTime) {
    Start(2);
    TestJob due("due", &m_record);
    due.SetDueTime(In(200));
    EXPECT_EQ(m_pool->AddJob(&due), 1);
    EXPECT_FALSE(due.IsSubmitted());
    EXPECT_TRUE(IsParked(&due));
    CQZGTimeStamp const added(true);
    ASSERT_TRUE(m_record.WaitFor(1));
    EXPECT_GE(CQZGTimeStamp::MiliSecsDiff(CQZGTimeStamp(true), added), 200);
    EXPECT_EQ(due.GetDueTime(), nullptr);
    EXPECT_FALSE(IsParked(&due));
    EndPool();
}

TEST_F(CQZGWaitingJobsThreadTest, JobResubmitsItselfAndRunsAgain) {
    Start(0);
    TestJob again("run", &m_record);
    int runs = 0;
    again.m_body = [&runs](TestJob& self) {
        if (++runs == 1)
            self.GetParentThread()->GetPool()->ResubmitJob(&self);
    };
    ASSERT_EQ(m_pool->AddJob(&again), 0);
    ASSERT_TRUE(m_record.WaitFor(2));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(m_record.Joined(), "runrun");
    EndPool();
}

TEST_F(CQZGWaitingJobsThreadTest, HeldJobStaysParkedUntilReleased) {
    Start(2);
    TestJob held("held", &m_record);
    held.SetDueTime(In(-1000));
    held.Hold();
    TestJob marker("marker", &m_record);
    marker.SetDueTime(In(-1000));
    EXPECT_EQ(m_pool->AddJob(&held), 1);
    EXPECT_EQ(m_pool->AddJob(&marker), 1);
    ASSERT_TRUE(m_record.WaitFor(1));
    EXPECT_EQ(m_record.Joined(), "marker");  // the same pass left the held job alone
    EXPECT_TRUE(IsParked(&held));
    ASSERT_NE(held.GetDueTime(), nullptr);

    held.Unhold();
    ASSERT_TRUE(m_record.WaitFor(2));
    EXPECT_EQ(m_record.Joined(), "markerheld");
    EXPECT_FALSE(IsParked(&held));
    EndPool();
}

TEST_F(CQZGWaitingJobsThreadTest, RefusedHandOverStaysParked) {
    Start(1);  // round robin with the one basket "A"
    TestJob refused("refused", &m_record, 0, "Nowhere");
    refused.SetDueTime(In(-1000));
    TestJob marker("marker", &m_record, 0, "A");
    marker.SetDueTime(In(-1000));
    EXPECT_EQ(m_pool->AddJob(&refused), 1);
    EXPECT_EQ(m_pool->AddJob(&marker), 1);
    ASSERT_TRUE(m_record.WaitFor(1));
    EXPECT_TRUE(IsParked(&refused));
    EXPECT_FALSE(refused.IsSubmitted());
    EndPool();
}

// A parked job that someone queued directly is still in the waiting list
// when the next pass hands it over: the pool refuses it as submitted twice.
// That refusal ends neither the pass nor the thread: later jobs still leave
// the list.
TEST_F(CQZGWaitingJobsThreadTest, HandOverRefusedAsSubmittedTwiceKeepsTheThreadAlive) {
    Start(2);
    TestJob twice("twice", &m_record);
    twice.SetDueTime(In(60000));
    EXPECT_EQ(m_pool->AddJob(&twice), 1);
    twice.ClearDueTime();
    ASSERT_EQ(m_pool->AddJob(&twice), 0);  // queued while still parked
    ASSERT_TRUE(m_record.WaitFor(1));
    ASSERT_TRUE(WaitUntil([&] { return !IsParked(&twice); }, 3000));
    TestJob later("later", &m_record);
    later.SetDueTime(In(-1000));
    EXPECT_EQ(m_pool->AddJob(&later), 1);
    ASSERT_TRUE(m_record.WaitFor(2, 3000));
    EXPECT_EQ(m_record.Joined(), "twicelater");
    EndPool();
}

TEST_F(CQZGWaitingJobsThreadTest, HeldJobMetByTheQueueIsParkedNotLost) {
    Start(2);
    Latch started, gate;
    TestJob blocker("blocker", &m_record);
    blocker.m_pStarted = &started;
    blocker.m_pGate = &gate;
    ASSERT_EQ(m_pool->AddJob(&blocker), 0);
    ASSERT_TRUE(started.Wait());
    TestJob later("later", &m_record);
    ASSERT_EQ(m_pool->AddJob(&later), 0);
    later.Hold();  // held while it waits in the queue
    gate.Open();
    ASSERT_TRUE(m_record.WaitFor(1));
    ASSERT_TRUE(WaitUntil([&] { return IsParked(&later); }));
    EXPECT_FALSE(later.IsSubmitted());
    later.Unhold();
    ASSERT_TRUE(m_record.WaitFor(2));
    EXPECT_EQ(m_record.Joined(), "blockerlater");
    EndPool();
}

TEST_F(CQZGWaitingJobsThreadTest, StopEndsTheThreadAndParkedJobsStay) {
    Start(0);
    TestJob future("future", &m_record);
    future.SetDueTime(In(3600 * 1000));
    EXPECT_EQ(m_pool->AddJob(&future), 1);
    EXPECT_EQ(m_pool->GetJobsByName(Stringic("FUTURE"), nullptr), std::list<CQZGJob*>{&future});
    EXPECT_TRUE(m_pool->GetJobsByName(Stringic("future"), &future).empty());
    auto const before = std::chrono::steady_clock::now();
    EXPECT_EQ(m_pool->Stop(true), 0);
    EXPECT_EQ(m_pool->WaitForJobs(3000), 0);
    // Not the hour the parked job is due in (20 s: a margin a loaded machine keeps).
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    m_pool->WaitForThreadsToEnd();
    EXPECT_EQ(m_pool->m_pWaitingJobsThread, nullptr);
    EXPECT_TRUE(IsParked(&future));
    EXPECT_TRUE(m_record.Names().empty());
    EndPool();
}

}  // namespace
