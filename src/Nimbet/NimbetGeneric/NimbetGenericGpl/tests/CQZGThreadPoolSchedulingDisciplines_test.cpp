/*
 * Tests the three scheduling disciplines of the thread pool without starting a worker: the
 * priority queue, the first-in-first-out queue and the weighted round robin. Jobs get one-letter
 * names, go in through AddJob and come out through GetNextJob, and the names joined in the order
 * of leaving are compared with a string. The fixture's pool is the owner each discipline is built
 * with, and its list of handed-back jobs shows what became of held ones. Each discipline is a
 * local of its test, so it goes before the fixture's jobs do.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"

namespace {

// A job with a name, a priority, a category and a flag set when it is
// deleted or told to stop.
class NamedJob : public CQZGJob {
public:
    NamedJob(char const* name, unsigned long priority = 0, char const* category = "",
             bool* deleted = nullptr, int* stopped = nullptr)
        : CQZGJob(priority, 0), m_pDeleted(deleted), m_pStopped(stopped) {
        SetName(MuscleString(name));
        SetCategory(MuscleString(category));
    }
    // Writes through the pointer given at construction, so the flag must outlive the job.
    ~NamedJob() override {
        if (m_pDeleted != nullptr)
            *m_pDeleted = true;
    }
    void OnStop() override {
        if (m_pStopped != nullptr)
            ++*m_pStopped;
    }

private:
    // Neither pointer is owned, and null switches that record off.
    bool* m_pDeleted;
    int* m_pStopped;
};

// The disciplines return the numeric code of a refusal, so the tests turn the message code into
// that number before they compare.
long Number(char const* code) {
    return CQZGMessages::GetCode(MuscleString(code));
}

// Takes jobs until the discipline gives null and joins their names. It neither runs nor deletes
// them. Null need not mean empty: a round robin that holds nothing but held jobs ends the loop
// too.
std::string Drain(IQZGTPSchedulingDiscipline& discipline) {
    std::string order;
    while (CQZGJob* job = discipline.GetNextJob())
        order += job->GetName().Cstr();
    return order;
}

class CQZGThreadPoolSchedulingDisciplinesTest : public ::testing::Test {
protected:
    // The fixture keeps ownership and the test gets a plain pointer, which stays good while the
    // vector grows because only the owning pointers move. Such a job must not be set to delete
    // itself after its run, or it would be deleted twice.
    NamedJob* Make(char const* name, unsigned long priority = 0, char const* category = "") {
        m_jobs.push_back(std::make_unique<NamedJob>(name, priority, category));
        return m_jobs.back().get();
    }
    CQZGThreadPool m_pool;  // the owner the disciplines hand held jobs back to
    std::vector<std::unique_ptr<NamedJob>> m_jobs;
};

// Equal priorities do not leave in order of arrival: A, B, C, D, all of priority 0, come out as A,
// C, B, D. With 1, 5, 3, 5, 1 the two fives B and D go first, then C, then A and E. The strings
// fix this exact order, so another way of moving heap entries would show here.
TEST_F(CQZGThreadPoolSchedulingDisciplinesTest, PriorityQueueTakesTheGreatestFirstInHeapOrder) {
    struct Case {
        std::vector<unsigned long> priorities;  // jobs A, B, C, ... in this order
        char const* expected;
    } const cases[] = {
        {{0, 0, 0, 0}, "ACBD"},
        {{0, 0, 0, 0, 0}, "ACEBD"},
        {{1, 5, 3, 5, 1}, "BDCAE"},
        {{}, ""},
    };
    for (Case const& c : cases) {
        CQZGTPPriorityQueue queue(&m_pool);
        char name[2] = {'A', 0};
        for (unsigned long priority : c.priorities) {
            EXPECT_EQ(queue.AddJob(Make(name, priority)), 0);
            ++name[0];
        }
        EXPECT_EQ(Drain(queue), c.expected);
    }
}

TEST_F(CQZGThreadPoolSchedulingDisciplinesTest, FifoKeepsArrivalOrderWhateverThePriority) {
    CQZGTPQueue queue(&m_pool);
    queue.AddJob(Make("A", 1));
    queue.AddJob(Make("B", 9));
    queue.AddJob(Make("C", 5));
    EXPECT_EQ(Drain(queue), "ABC");
}

TEST_F(CQZGThreadPoolSchedulingDisciplinesTest, HeldJobsAreHandedBackNeverReturned) {
    // The round robin is not in this loop because it keeps held jobs in their baskets, as a later
    // test checks.
    for (int type : {0, 2}) {
        std::unique_ptr<IQZGTPSchedulingDiscipline> discipline;
        if (type == 0)
            discipline = std::make_unique<CQZGTPPriorityQueue>(&m_pool);
        else
            discipline = std::make_unique<CQZGTPQueue>(&m_pool);
        // The held job is in front in both disciplines, by its priority 9 in one and by its
        // arrival in the other, so it must be passed over before X can come out.
        NamedJob* held = Make("H", 9);
        held->Hold();
        discipline->AddJob(held);
        discipline->AddJob(Make("X", 1));
        EXPECT_EQ(Drain(*discipline), "X");
        ASSERT_EQ(m_pool.m_lstHandedBackJobs.size(), 1u);
        EXPECT_EQ(m_pool.m_lstHandedBackJobs.front(), held);
        // The pool outlives each pass of the loop, so what is left here would be counted by the
        // next size check.
        m_pool.m_lstHandedBackJobs.clear();

        // A queue that runs empty during the hand-back gives null.
        NamedJob* alone = Make("L");
        alone->Hold();
        discipline->AddJob(alone);
        EXPECT_EQ(discipline->GetNextJob(), nullptr);
        m_pool.m_lstHandedBackJobs.clear();
    }
}

TEST_F(CQZGThreadPoolSchedulingDisciplinesTest, ClearDeletesOnlyTheJobsThatAskForIt) {
    bool deletedKept = false, deletedGone = false;
    int stopped = 0;
    // These jobs are made with new and not by Make, because the discipline itself deletes the one
    // that asks for it.
    NamedJob* kept = new NamedJob("K", 0, "", &deletedKept, &stopped);
    NamedJob* gone = new NamedJob("G", 0, "", &deletedGone, &stopped);
    gone->SetDeleteAfterRun(true);
    {
        CQZGTPQueue fifo(&m_pool);
        fifo.AddJob(kept);
        fifo.AddJob(gone);
        fifo.Clear();
        EXPECT_EQ(stopped, 2);  // the first-in-first-out queue calls OnStop
        EXPECT_TRUE(deletedGone);
        EXPECT_FALSE(deletedKept);
        EXPECT_EQ(fifo.GetNextJob(), nullptr);
    }
    // The first job has set the flag already, so it is reset to show the deletion of the second
    // one.
    deletedGone = false;
    gone = new NamedJob("G", 0, "", &deletedGone, &stopped);
    gone->SetDeleteAfterRun(true);
    {
        CQZGTPPriorityQueue queue(&m_pool);
        queue.AddJob(kept);
        queue.AddJob(gone);
    }  // the destructor clears
    EXPECT_TRUE(deletedGone);
    EXPECT_FALSE(deletedKept);
    EXPECT_EQ(stopped, 2);  // the priority queue does not
    // Two disciplines have let go of this job without deleting it, so it is still the test's to
    // delete.
    delete kept;

    CQZGTPPriorityQueue queue(&m_pool);
    CQZGTPWRR wrr(&m_pool);
    // Both disciplines are empty here, so the exception does not depend on queued jobs.
    EXPECT_THROW(queue.Cleanup(), CQZGExceptionAssertion);
    EXPECT_THROW(wrr.Cleanup(), CQZGExceptionAssertion);
}

TEST_F(CQZGThreadPoolSchedulingDisciplinesTest, RoundRobinGrantsWeightOverMinimumTakes) {
    CQZGTPWRR wrr(&m_pool);
    ASSERT_EQ(wrr.AddBasket(Stringic("A"), 3), 0);
    ASSERT_EQ(wrr.AddBasket(Stringic("B"), 1), 0);
    for (char const* name : {"a", "a", "a", "a", "a", "a", "a"})
        ASSERT_EQ(wrr.AddJob(Make(name, 0, "A")), 0);
    for (char const* name : {"b", "b", "b"})
        ASSERT_EQ(wrr.AddJob(Make(name, 0, "b")), 0);  // category case does not matter
    // The smallest weight is 1, so A may give three jobs in a row and B one. Two full rounds give
    // aaab twice; in the third, A has one job left and the turn passes to B early, which gives ab.
    EXPECT_EQ(Drain(wrr), "aaabaaabab");
    EXPECT_EQ(wrr.GetNextJob(), nullptr);
}

TEST_F(CQZGThreadPoolSchedulingDisciplinesTest, CreditsRoundHalfUp) {
    struct Case {
        uint32_t low, high;
        char const* expected;  // takes while both hold plenty of jobs
    } const cases[] = {
        {2, 3, "lhhlhh"},  // 1 and 2 (1.5 rounds up)
        {4, 5, "lhlhlh"},  // 1 and 1 (1.25)
        {4, 6, "lhhlhh"},  // 1 and 2
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.expected);
        CQZGTPWRR wrr(&m_pool);
        wrr.AddBasket(Stringic("low"), c.low);
        wrr.AddBasket(Stringic("high"), c.high);
        // Four jobs each are just enough: with credits 1 and 2, six takes use two of the low
        // basket and all four of the high one.
        for (int i = 0; i < 4; ++i) {
            wrr.AddJob(Make("l", 0, "low"));
            wrr.AddJob(Make("h", 0, "high"));
        }
        std::string order;
        for (int i = 0; i < 6; ++i)
            order += wrr.GetNextJob()->GetName().Cstr();
        EXPECT_EQ(order, c.expected);
    }
}

TEST_F(CQZGThreadPoolSchedulingDisciplinesTest, BasketAdministrationAndRefusals) {
    CQZGTPWRR wrr(&m_pool);
    EXPECT_EQ(wrr.GetNextJob(), nullptr);  // no baskets
    EXPECT_EQ(wrr.AddBasket(Stringic("zero"), 0), Number("QZSWR008E"));
    EXPECT_EQ(wrr.AddBasket(Stringic("   "), 1), Number("QZSWR001E"));
    EXPECT_EQ(wrr.AddBasket(Stringic(""), 1), Number("QZSWR001E"));
    EXPECT_FALSE(wrr.BasketExists(Stringic("   ")));
    ASSERT_EQ(wrr.AddBasket(Stringic("AppRequests"), 1), 0);
    // The refused call also leaves the first basket as it was: the checks below still find its
    // spelling and its weight 1.
    EXPECT_EQ(wrr.AddBasket(Stringic("APPREQUESTS"), 2), Number("QZSWR002E"));
    EXPECT_TRUE(wrr.BasketExists(Stringic("apprequests")));

    SQZGTPWRRBasketInfo info;
    ASSERT_EQ(wrr.GetBasketInfo(Stringic("AppRequests"), info), 0);
    EXPECT_STREQ(info.m_strName.Cstr(), "AppRequests");
    EXPECT_EQ(info.m_nSerial, 1u);  // the refused weight-0 basket took no number
    EXPECT_EQ(info.m_nWeight, 1u);
    EXPECT_EQ(wrr.GetBasketInfo(Stringic("none"), info), Number("QZSWR003E"));
    ASSERT_EQ(wrr.AddBasket(Stringic("Second"), 4), 0);
    ASSERT_EQ(wrr.GetBasketInfo(Stringic("second"), info), 0);
    // The refused duplicate used up no number either.
    EXPECT_EQ(info.m_nSerial, 2u);

    EXPECT_EQ(wrr.AddJob(Make("x", 0, "")), Number("QZSWR004E"));
    // A category of blanks counts as missing, which has another code than a category without a
    // basket.
    EXPECT_EQ(wrr.AddJob(Make("x", 0, "  ")), Number("QZSWR004E"));
    EXPECT_EQ(wrr.AddJob(Make("x", 0, "Other")), Number("QZSWR005E"));
    // The refusal also leaves a message in the calling thread's error object, with the category in
    // brackets.
    EXPECT_NE(std::string(g_ThreadError.GetRef().GetLastErrorMessage().Cstr()).find("[Other]"),
              std::string::npos);

    ASSERT_EQ(wrr.AddJob(Make("q", 0, "AppRequests")), 0);
    // A basket that still holds a job cannot be removed; once the job is taken out, the same call
    // succeeds.
    EXPECT_EQ(wrr.RemoveBasket(Stringic("AppRequests")), Number("QZSWR007E"));
    EXPECT_EQ(wrr.RemoveBasket(Stringic("none")), Number("QZSWR003E"));
    EXPECT_EQ(Drain(wrr), "q");
    EXPECT_EQ(wrr.RemoveBasket(Stringic("AppRequests")), 0);
    EXPECT_FALSE(wrr.BasketExists(Stringic("AppRequests")));
    EXPECT_EQ(wrr.AddJob(Make("x", 0, "AppRequests")), Number("QZSWR005E"));
}

TEST_F(CQZGThreadPoolSchedulingDisciplinesTest, RemovingTheMinimumBasketRescalesCredits) {
    CQZGTPWRR wrr(&m_pool);
    wrr.AddBasket(Stringic("one"), 1);
    wrr.AddBasket(Stringic("four"), 4);
    wrr.AddBasket(Stringic("eight"), 8);
    // The smallest weight rises from 1 to 4, so the credits must be worked out anew for the
    // baskets that stay. With the old credits 4 and 8 the six takes below would give 444488.
    ASSERT_EQ(wrr.RemoveBasket(Stringic("one")), 0);
    for (int i = 0; i < 6; ++i) {
        wrr.AddJob(Make("4", 0, "four"));
        wrr.AddJob(Make("8", 0, "eight"));
    }
    // Credits 1 and 2 now (were 4 and 8).
    std::string order;
    for (int i = 0; i < 6; ++i)
        order += wrr.GetNextJob()->GetName().Cstr();
    EXPECT_EQ(order, "488488");
}

TEST_F(CQZGThreadPoolSchedulingDisciplinesTest, RoundRobinPassesOverHeldJobsKeepingTheirOrder) {
    CQZGTPWRR wrr(&m_pool);
    wrr.AddBasket(Stringic("H"), 1);
    wrr.AddBasket(Stringic("N"), 1);
    NamedJob* h1 = Make("1", 0, "H");
    NamedJob* h2 = Make("2", 0, "H");
    h1->Hold();
    h2->Hold();
    wrr.AddJob(h1);
    wrr.AddJob(h2);
    wrr.AddJob(Make("n", 0, "N"));
    wrr.AddJob(Make("m", 0, "N"));
    EXPECT_EQ(Drain(wrr), "nm");
    // Unlike the two queues, the round robin hands nothing to the pool, so the held jobs can still
    // come out, in their old order, once they are released.
    EXPECT_TRUE(m_pool.m_lstHandedBackJobs.empty());
    h1->Unhold();
    h2->Unhold();
    EXPECT_EQ(Drain(wrr), "12");

    bool deleted = false;
    NamedJob* gone = new NamedJob("g", 0, "N", &deleted);
    gone->SetDeleteAfterRun(true);
    wrr.AddJob(gone);
    // Clear removes the baskets along with their jobs, so they must be added again before the
    // discipline can take more work.
    wrr.Clear();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(wrr.BasketExists(Stringic("N")));
}

}  // namespace
