/*
 * Covers a job's life from its constructors to its run on a thread pool, together with the system
 * error helper. A job owns its due time and its error record, and misuse of its interface raises
 * an assertion exception. The pool test ties these together: errors recorded on the worker thread
 * end up in the job, which can also see that its pool is stopping. The helper's tests show that it
 * reads errno for the calling thread and leaves it unchanged.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "VQOSLib/xtime.h"

namespace {

TEST(CQZGJobTest, ConstructorsSetTheirFields) {
    CQZGJob plain;
    EXPECT_EQ(plain.GetQueuePriority(), 0u);
    EXPECT_STREQ(plain.GetName().Cstr(), "");
    EXPECT_EQ(plain.GetDueTime(), nullptr);
    EXPECT_FALSE(plain.IsOnHold());
    EXPECT_FALSE(plain.IsSubmitted());
    EXPECT_FALSE(plain.ShouldDeleteAfterRun());
    EXPECT_EQ(plain.GetPriority(), 0);
    ASSERT_NE(plain.GetErrors(), nullptr);
    EXPECT_EQ(plain.GetErrors()->GetErrorsStackSize(), 0u);

    CQZGJob numbered(7, 99);
    EXPECT_EQ(numbered.GetQueuePriority(), 7u);
    EXPECT_EQ(numbered.GetQueueValue(), 99u);

    // With two strings the name comes first and the category second; the single string further
    // down is a category, and the name then stays empty.
    CQZGJob named(MuscleString("refresh"), MuscleString("Basket"));
    EXPECT_STREQ(named.GetName().Cstr(), "refresh");
    EXPECT_TRUE(named.GetCategory() == Stringic("BASKET"));
    named.SetCategory(MuscleString("other"));
    EXPECT_STREQ(named.GetCategory().Cstr(), "other");

    CQZGJob categorised(MuscleString("only"));
    EXPECT_STREQ(categorised.GetCategory().Cstr(), "only");
    EXPECT_STREQ(categorised.GetName().Cstr(), "");
}

TEST(CQZGJobTest, DueTimeIsAnOwnedCopy) {
    CQZGJob job;
    CQZGTimeStamp due(static_cast<time_t>(1000));
    job.SetDueTime(due);
    ASSERT_NE(job.GetDueTime(), nullptr);
    EXPECT_NE(job.GetDueTime(), &due);
    EXPECT_EQ(job.GetDueTime()->Seconds(), 1000);
    // The temporary is gone after this statement, so the next check holds only because the job
    // keeps its own copy, which replaces the earlier one.
    job.SetDueTime(CQZGTimeStamp(static_cast<time_t>(2000)));
    EXPECT_EQ(job.GetDueTime()->Seconds(), 2000);
    job.ClearDueTime();
    EXPECT_EQ(job.GetDueTime(), nullptr);
    job.SetDueTime(due);  // left for the destructor to free
    job.Hold();
    EXPECT_TRUE(job.IsOnHold());
    EXPECT_TRUE(job.IsHeld());
    job.Unhold();
    EXPECT_FALSE(job.IsOnHold());
}

// Each misuse of the interface, the flag that makes it one, and its reason.
struct MisuseCase {
    char const* name;
    // Puts the job into the state that makes the call a misuse. Plain function pointers suffice
    // because the lambdas in the table capture nothing.
    void (*arm)(CQZGJob&);
    void (*call)(CQZGJob&);
    char const* reason;
};

TEST(CQZGJobTest, MisuseRaisesTheAssertion) {
    MisuseCase const cases[] = {
        {"PostExecute of a submitted job without a worker thread",
         [](CQZGJob& job) { job.m_bSubmitted = true; }, [](CQZGJob& job) { job.PostExecute(); },
         "Assertion: CQZGJob::PostExecute with no parent thread"},
        {"force stop without an override of its own",
         [](CQZGJob& job) { job.m_bShouldForceStop = true; },
         [](CQZGJob& job) { job.ForceStopIfShould(); },
         "Assertion: When you set m_bShouldForceStop=true, you must implement "
         "ForceStopIfShould()."},
    };
    for (MisuseCase const& c : cases) {
        CQZGJob job;
        // The same call has to pass on a fresh job first, which proves that the armed flag alone
        // causes the assertion.
        EXPECT_NO_THROW(c.call(job)) << c.name;
        c.arm(job);
        try {
            c.call(job);
            ADD_FAILURE() << "no assertion: " << c.name;
        } catch (CQZGExceptionAssertion const& e) {
            EXPECT_STREQ(e.GetReason().Cstr(), c.reason);
            EXPECT_EQ(e.GetCode(), 0);
            // This is the mangled name of a pointer to the class: P for pointer, then 7 for the
            // length of CQZGJob.
            EXPECT_STREQ(e.GetClassName().Cstr(), "P7CQZGJob");
        }
    }
}

TEST(CQZGLastSysErrorTest, MissingFileGivesTheSystemText) {
    std::FILE* file = std::fopen("/nonexistent-folder-for-test/none", "r");
    ASSERT_EQ(file, nullptr);
    // Saved at once, since later library calls may change errno.
    int const expected = errno;
    EXPECT_EQ(CQZGLastSysError::GetErrorNumber(), ENOENT);
    MuscleString const text = CQZGLastSysError::GetErrorMessage();
    EXPECT_STREQ(text.Cstr(), std::strerror(expected));
    EXPECT_EQ(errno, expected);
}

TEST(CQZGLastSysErrorTest, ThreadsSeeTheirOwnNumber) {
    std::vector<std::thread> threads;
    // Each thread writes just its own element and the main thread reads after the joins, so no
    // lock is needed.
    std::vector<long> seen(4, 0);
    int const numbers[] = {ENOENT, EACCES, EINVAL, EPERM};
    // The index is captured by value because the loop variable changes while the threads run.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 100; ++n) {
                errno = numbers[i];
                MuscleString const text = CQZGLastSysError::GetErrorMessage();
                // Returning early leaves the thread's slot at 0 if the first round fails; no
                // number in the table is 0, so the final check then reports it.
                if (std::string(text.Cstr()) != std::strerror(numbers[i]))
                    return;
                seen[i] = CQZGLastSysError::GetErrorNumber();
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seen[i], numbers[i]);
}

// Records an error while it runs and, when asked, waits for its pool to stop.
class RecordingJob : public CQZGJob {
public:
    RecordingJob(bool waitForStop, std::atomic<bool>* destroyed)
        : m_bWaitForStop(waitForStop), m_pDestroyed(destroyed) {}
    // Signals through an outside flag because a deleted job can no longer be asked. The flag is
    // atomic as the deletion may happen on the worker thread, and it must outlive the job.
    ~RecordingJob() override {
        if (m_pDestroyed != nullptr)
            *m_pDestroyed = true;
    }
    void Execute() override {
        // Recorded in the error record of the thread that runs the job; the test later finds it
        // through the job's own GetErrors.
        g_ThreadError.GetRef().SetErrorWithoutLogging("QZSLG004E", "/job/file", 2);
        if (!m_bWaitForStop)
            return;
        // Bounded: the pool's Stop sets the flag at once.
        for (int i = 0; i < 2000 && !IsPoolStopping(); ++i)
            XSleep(1);
        // Stays false when the loop ran out of its 2000 rounds without a stop, so a missed stop
        // fails the test instead of hanging it.
        m_bSawStop = IsPoolStopping();
    }
    bool m_bSawStop = false;

private:
    bool m_bWaitForStop;
    std::atomic<bool>* m_pDestroyed;
};

TEST(CQZGJobTest, RunOnAPoolKeepsItsErrorsAndSeesTheStop) {
    XVQTimeInit();
    CQZGThreadPool pool(2);  // first in, first out
    // A single worker makes the order certain: the second job cannot start before the first has
    // returned.
    ASSERT_EQ(pool.Initialize(1), 0);
    // Lives on the stack and is destroyed before the pool, so the workers must have ended by then
    // and the pool must not delete it.
    RecordingJob kept(true, nullptr);
    std::atomic<bool> destroyed{false};
    // Has to come from new, since the pool deletes it after the run.
    RecordingJob* const dropped = new RecordingJob(false, &destroyed);
    dropped->SetDeleteAfterRun(true);
    EXPECT_FALSE(kept.IsPoolStopping());
    ASSERT_EQ(pool.AddJob(&kept), 0);
    ASSERT_EQ(pool.AddJob(dropped), 0);
    pool.Stop(false);
    // Waiting comes after Stop because the first job holds the worker until it sees the stop or
    // its wait runs out.
    pool.WaitForThreadsToEnd();
    EXPECT_TRUE(kept.m_bSawStop);
    // Exactly one: the other job records the same code, but that must not show up here.
    ASSERT_EQ(kept.GetErrors()->GetErrorsStackSize(), 1u);
    EXPECT_STREQ(kept.GetErrors()->GetLastErrorStrCode(), "QZSLG004E");
    EXPECT_TRUE(destroyed);
    // A finished job stays submitted: adding it again is refused.
    EXPECT_TRUE(kept.IsSubmitted());
}

}  // namespace
