#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThread.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ErrorLogCapture.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ThreadPoolTestKit.h"
#include "VQOSLib/xsignalsunix.h"
#include "VQOSLib/xthreadsunix.h"

namespace {

long Number(char const* code) {
    return CQZGMessages::GetCode(MuscleString(code));
}

// Ends a pool the way every owner in the system does.
void End(CQZGThreadPool& pool) {
    pool.Stop(true);
    pool.WaitForJobs(5000);
    pool.WaitForThreadsToEnd();
}

size_t SubmittedCount(CQZGThreadPool& pool) {
    CQZGSectionHold hold(*pool.m_pWaitingJobsLock);
    return pool.m_lstSubmittedJobs.size();
}

// A job that the worker deletes after its run.
TestJob* Quick(std::string name, RunRecord* record, unsigned long priority = 0,
               char const* category = "") {
    TestJob* job = new TestJob(std::move(name), record, priority, category);
    job->SetDeleteAfterRun(true);
    return job;
}

// Queues `names` (with their priorities) behind a gate job on a pool of one
// worker, opens the gate and gives the order in which all of them ran.
std::string RunBehindGate(CQZGThreadPool& pool,
                          std::vector<std::pair<char const*, unsigned long>> const& jobs,
                          char const* category = "", char const* gateCategory = "") {
    RunRecord record;
    Latch started, gate;
    TestJob* first = Quick("G", &record, 0, gateCategory);
    first->m_pStarted = &started;
    first->m_pGate = &gate;
    EXPECT_EQ(pool.AddJob(first), 0);
    EXPECT_TRUE(started.Wait());
    for (auto const& [name, priority] : jobs)
        EXPECT_EQ(pool.AddJob(Quick(name, &record, priority, category)), 0);
    gate.Open();
    EXPECT_TRUE(record.WaitFor(jobs.size() + 1));
    return record.Joined();
}

TEST(CQZGThreadPoolTest, EachDisciplineOrdersItsQueue) {
    {
        CQZGThreadPool pool;  // priority queue
        pool.Initialize(1);
        EXPECT_EQ(RunBehindGate(pool, {{"A", 1}, {"B", 5}, {"C", 3}, {"D", 5}, {"E", 1}}),
                  "GBDCAE");
        End(pool);
    }
    {
        CQZGThreadPool pool(2);
        pool.Initialize(1);
        EXPECT_EQ(RunBehindGate(pool, {{"A", 1}, {"B", 9}, {"C", 5}}), "GABC");
        End(pool);
    }
    {
        CQZGThreadPool pool(1);
        CQZGTPWRR* wrr = pool.GetWRRDiscipline();
        ASSERT_NE(wrr, nullptr);
        ASSERT_EQ(wrr->AddBasket(Stringic("A"), 3), 0);
        ASSERT_EQ(wrr->AddBasket(Stringic("B"), 1), 0);
        ASSERT_EQ(wrr->AddBasket(Stringic("G"), 1), 0);
        pool.Initialize(1);
        RunRecord record;
        Latch started, gate;
        TestJob* first = Quick("G", &record, 0, "G");
        first->m_pStarted = &started;
        first->m_pGate = &gate;
        ASSERT_EQ(pool.AddJob(first), 0);
        ASSERT_TRUE(started.Wait());
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(pool.AddJob(Quick("a", &record, 0, "A")), 0);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(pool.AddJob(Quick("b", &record, 0, "b")), 0);
        gate.Open();
        ASSERT_TRUE(record.WaitFor(10));
        EXPECT_EQ(record.Joined(), "Gaaabaaabb");
        End(pool);
    }
    CQZGThreadPool priority;
    EXPECT_EQ(priority.GetWRRDiscipline(), nullptr);
    EXPECT_THROW(CQZGThreadPool(3), CQZGExceptionAssertion);
}

TEST(CQZGThreadPoolTest, RefusedJobIsNeitherQueuedNorListed) {
    CQZGThreadPool pool(1);
    pool.GetWRRDiscipline()->AddBasket(Stringic("AppRequests"), 1);
    pool.Initialize(2);
    RunRecord record;
    TestJob refused("refused", &record, 0, "Elsewhere");
    EXPECT_EQ(pool.AddJob(&refused), Number("QZSWR005E"));
    EXPECT_FALSE(refused.IsSubmitted());
    EXPECT_EQ(SubmittedCount(pool), 0u);
    EXPECT_TRUE(pool.GetJobsByName(Stringic("REFUSED"), nullptr).empty());
    TestJob blank("blank", &record, 0, "");
    EXPECT_EQ(pool.AddJob(&blank), Number("QZSWR004E"));
    EXPECT_FALSE(blank.IsSubmitted());

    // The caller still owns it and may queue it once a basket exists.
    ASSERT_EQ(pool.GetWRRDiscipline()->AddBasket(Stringic("elsewhere"), 1), 0);
    EXPECT_EQ(pool.AddJob(&refused), 0);
    ASSERT_TRUE(record.WaitFor(1));
    EXPECT_EQ(record.Joined(), "refused");
    End(pool);
}

// The submitted list keeps the order of submission for its readers; taking
// a job out (every listing of it) leaves the others where they were.
TEST(CQZGThreadPoolTest, SubmittedListKeepsOrderWhenJobsLeave) {
    CQZGThreadPool pool;
    RunRecord record;
    TestJob first("same", &record), middle("other", &record), last("same", &record);
    for (CQZGJob* job : {static_cast<CQZGJob*>(&first), static_cast<CQZGJob*>(&middle),
                         static_cast<CQZGJob*>(&last), static_cast<CQZGJob*>(&first)})
        pool.AddSubmittedJob(job);
    auto const names = [&pool]() { return pool.GetJobsByName(Stringic("SAME"), nullptr); };
    EXPECT_EQ(names(), (std::list<CQZGJob*>{&first, &last, &first}));

    pool.RemoveSubmittedJob(&first);
    EXPECT_EQ(SubmittedCount(pool), 2u);
    EXPECT_EQ(names(), (std::list<CQZGJob*>{&last}));
    pool.RemoveSubmittedJob(&first);  // no longer listed: nothing changes
    pool.AddSubmittedJob(&first);
    EXPECT_EQ(names(), (std::list<CQZGJob*>{&last, &first}));
    pool.RemoveSubmittedJob(&middle);
    pool.RemoveSubmittedJob(&last);
    pool.RemoveSubmittedJob(&first);
    EXPECT_EQ(SubmittedCount(pool), 0u);
}

// A job that sets its request context in PreExecute and writes a line of
// its own in Execute without setting it again.
class ContextJob : public CQZGJob {
public:
    ContextJob() : CQZGJob(0, 0) {}
    void PreExecute() override {
        CQZGLogsMgr::GetInstance()->PrepareWriter(
            MuscleString("Nimb"), MuscleString("ContextJob"), MuscleString("ContextJob"), 1,
            Stringic("alice"), Stringic("MainVault"), Stringic("Passwords"), MuscleString());
    }
    void Execute() override {
        CQZGLogsMgr::GetInstance()->Write(0x2, "%s", "job line");
        m_done.Open();
    }
    Latch m_done;
};

// The worker's own lines between the hooks do not wipe the job's context,
// whether the trace category is logged or not.
TEST(CQZGThreadPoolTest, JobContextSetInPreExecuteReachesItsExecuteLines) {
    for (unsigned long const mask : {0x2ul, ~0ul}) {
        ErrorLogCapture log(mask);
        CQZGThreadPool pool;
        pool.Initialize(1);
        ContextJob job;
        ASSERT_EQ(pool.AddJob(&job), 0);
        ASSERT_TRUE(job.m_done.Wait());
        End(pool);
        std::vector<std::string> jobLines;
        for (std::string const& line : log.Lines())
            if (line.rfind("job line", 0) == 0)
                jobLines.push_back(line);
        EXPECT_EQ(jobLines, (std::vector<std::string>{
                                "job line (Vault [MainVault] safe [Passwords] user [alice])"}))
            << "mask " << mask;
    }
}

TEST(CQZGThreadPoolTest, AddJobRulesAndPoolWithoutWorkers) {
    CQZGThreadPool pool;
    ASSERT_EQ(pool.Initialize(0), 0);
    RunRecord record;
    TestJob job("job", &record);
    EXPECT_EQ(pool.AddJob(&job), Number("QZSTP003E"));
    EXPECT_FALSE(job.IsSubmitted());

    ASSERT_EQ(pool.Initialize(1), 0);
    Latch started, gate;
    job.m_pStarted = &started;
    job.m_pGate = &gate;
    EXPECT_EQ(pool.AddJob(&job), 0);
    ASSERT_TRUE(started.Wait());
    try {
        pool.AddJob(&job);
        ADD_FAILURE() << "a job was queued twice";
    } catch (CQZGExceptionAssertion const& e) {
        EXPECT_STREQ(e.GetReason().Cstr(), "Job was already submitted. Please use 'ResubmitJob'.");
    }
    gate.Open();
    ASSERT_TRUE(record.WaitFor(1));

    // Parking needs a waiting-jobs thread.
    TestJob held("held", &record);
    held.Hold();
    EXPECT_THROW(pool.AddJob(&held), CQZGExceptionAssertion);
    EXPECT_THROW(pool.ResubmitJob(&job), CQZGExceptionAssertion);
    End(pool);
}

TEST(CQZGThreadPoolTest, RunsHooksInOrderAndDeletesOnlyWhenAsked) {
    struct HookJob : TestJob {
        HookJob(CQZGThreadPool* pool, bool* deleted)
            : TestJob("hooks", nullptr), m_pool(pool), m_deleted(deleted) {}
        ~HookJob() override {
            if (m_deleted != nullptr)
                *m_deleted = true;
        }
        void PreExecute() override {
            m_order += "pre";
            m_runningInPre = m_pool->GetRunningJobsCount();
        }
        void Execute() override {
            m_order += ",exec";
            m_runningInExec = m_pool->GetRunningJobsCount();
            g_ThreadError.GetRef().SetError("QZSGE001E");
        }
        void PostExecute() override {
            m_order += ",post";
            CQZGJob::PostExecute();
            m_done.Open();
        }
        CQZGThreadPool* m_pool;
        bool* m_deleted;
        std::string m_order;
        long m_runningInPre = -1, m_runningInExec = -1;
        Latch m_done;
    };

    CQZGThreadPool pool(2);
    pool.Initialize(1);
    pool.ResetCompletedJobsCount();
    bool deleted = false;
    HookJob kept(&pool, &deleted);
    ASSERT_EQ(pool.AddJob(&kept), 0);
    ASSERT_TRUE(kept.m_done.Wait());
    ASSERT_TRUE(WaitUntil([&] { return !kept.IsRunning(); }));
    EXPECT_EQ(kept.m_order, "pre,exec,post");
    EXPECT_EQ(kept.m_runningInPre, 0);
    EXPECT_EQ(kept.m_runningInExec, 1);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(kept.GetErrors()->GetLastErrorCode(), Number("QZSGE001E"));
    EXPECT_NE(kept.GetParentThread(), nullptr);
    EXPECT_EQ(SubmittedCount(pool), 0u);

    bool gone = false;
    HookJob* owned = new HookJob(&pool, &gone);
    owned->SetDeleteAfterRun(true);
    ASSERT_EQ(pool.AddJob(owned), 0);
    EXPECT_EQ(pool.WaitForCompletedJobs(2, nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return gone; }));
    EXPECT_EQ(pool.GetRunningJobsCount(), 0);
    End(pool);
}

TEST(CQZGThreadPoolTest, StopDrainsTheQueueAndForcesRunningJobs) {
    CQZGThreadPool pool(2);
    pool.Initialize(1);
    RunRecord record;
    Latch started, forced;
    TestJob looping("L", &record);
    looping.m_pStarted = &started;
    looping.m_pGate = &forced;  // runs until ForceStopIfShould opens it
    looping.m_pForced = &forced;
    ASSERT_EQ(pool.AddJob(&looping), 0);
    ASSERT_TRUE(started.Wait());
    for (char const* name : {"1", "2", "3", "4", "5"})
        ASSERT_EQ(pool.AddJob(Quick(name, &record)), 0);

    EXPECT_EQ(pool.Stop(true), 0);
    EXPECT_TRUE(forced.IsOpen());
    EXPECT_EQ(record.Joined(), "L12345");  // all queued jobs ran before Stop returned
    EXPECT_EQ(pool.GetAliveThreadsCount(), 0);

    TestJob late("late", &record);
    EXPECT_EQ(pool.AddJob(&late), -1);
    EXPECT_TRUE(late.IsSubmitted());
    EXPECT_EQ(SubmittedCount(pool), 0u);
    EXPECT_EQ(pool.Stop(true), -1);
    try {
        pool.Initialize(1);
        ADD_FAILURE() << "Initialize after Stop";
    } catch (CQZGExceptionAssertion const& e) {
        EXPECT_STREQ(e.GetReason().Cstr(),
                     "Assertion: Threadpool::Initialize called after Stop().");
    }
    EXPECT_EQ(pool.WaitForJobs(2000), 0);
    pool.WaitForThreadsToEnd();
    EXPECT_TRUE(pool.m_vThreads.empty());
    EXPECT_EQ(pool.m_lThreadsCount, 0);
}

TEST(CQZGThreadPoolTest, StopRightAfterInitializeWaitsForEveryWorker) {
    for (int round = 0; round < 5; ++round) {
        CQZGThreadPool pool;
        pool.Initialize(4);
        EXPECT_EQ(pool.Stop(false), 0);
        EXPECT_EQ(pool.GetAliveThreadsCount(), 0);
        pool.WaitForThreadsToEnd();
        EXPECT_TRUE(pool.m_vThreads.empty());
    }
}

TEST(CQZGThreadPoolTest, WaitForJobsTimesOutUntilStopped) {
    CQZGThreadPool pool;
    pool.Initialize(2);
    EXPECT_EQ(pool.WaitForJobs(50), Number("QZSGE001E"));
    pool.WaitForThreadsToEnd();  // stops the pool itself
    EXPECT_TRUE(pool.IsStopped());
    EXPECT_TRUE(pool.m_vThreads.empty());
    EXPECT_EQ(pool.m_lThreadsCount, 0);
}

TEST(CQZGThreadPoolTest, TerminateKillsIdleWorkersAndTheyStillCountAsEnded) {
    CQZGThreadPool pool;
    pool.Initialize(2);
    ASSERT_TRUE(WaitUntil([&] { return pool.GetAliveThreadsCount() == 2; }));
    EXPECT_EQ(pool.Terminate(), 0);
    ASSERT_TRUE(WaitUntil([&] { return pool.GetAliveThreadsCount() == 0; }));
    EXPECT_EQ(pool.m_vThreads.size(), 2u);  // nothing else changes
    EXPECT_FALSE(pool.IsStopped());
    pool.WaitForThreadsToEnd();
    EXPECT_TRUE(pool.m_vThreads.empty());
}

TEST(CQZGThreadPoolTest, DetachedThreadIsNotRegisteredAndDeletesItself) {
    CQZGThreadPool pool;
    pool.Initialize(1);
    CQZGThread::Create(&pool, true);
    EXPECT_EQ(pool.m_vThreads.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return pool.GetAliveThreadsCount() == 2; }));
    RunRecord record;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(pool.AddJob(Quick("j", &record)), 0);
    EXPECT_TRUE(record.WaitFor(4));
    EXPECT_EQ(pool.Stop(false), 0);  // waits for the detached thread too
    EXPECT_EQ(pool.GetAliveThreadsCount(), 0);
    pool.WaitForThreadsToEnd();  // the leak checker sees whether it deleted itself
}

// A thread that ends tells the pool under the pool's lock, and Stop takes
// that lock before it returns: once Stop has returned the owner may delete
// the pool at once, and no ending thread (a detached one, which nothing
// else waits for) touches it afterwards. Many short-lived pools, each
// deleted as soon as it stopped, give a late touch many chances to hit
// freed memory, which the address checker of the test build reports.
TEST(CQZGThreadPoolTest, PoolDeletedRightAfterStopIsNotTouchedByAnEndingThread) {
    for (int round = 0; round < 200; ++round) {
        auto pool = std::make_unique<CQZGThreadPool>();
        pool->Initialize(1);
        CQZGThread::Create(pool.get(), true);
        ASSERT_TRUE(WaitUntil([&] { return pool->GetAliveThreadsCount() == 2; }));
        ASSERT_EQ(pool->Stop(false), 0);
        bool const released = pool->m_AliveLock.try_lock();
        if (released)
            pool->m_AliveLock.unlock();
        pool->WaitForThreadsToEnd();
        ASSERT_TRUE(released) << "an ending thread still held the pool's lock in round " << round;
    }
}

// Stop(true) runs while a worker deletes its finished job: the job must not
// be asked to stop (it is being destroyed).
TEST(CQZGThreadPoolTest, ForceStopNeverReachesAJobBeingDeleted) {
    static std::atomic<bool> s_deletingForced{false};
    struct DeletingJob : CQZGJob {
        Latch* m_pInDestructor;
        Latch* m_pRelease;
        std::atomic<bool> m_bDestroying{false};
        ~DeletingJob() override {
            m_bDestroying = true;
            m_pInDestructor->Open();
            m_pRelease->Wait();
        }
        void ForceStopIfShould() override {
            if (m_bDestroying)
                s_deletingForced = true;
        }
    };

    CQZGThreadPool pool(2);
    pool.Initialize(2);
    Latch blockerStarted, blockerForced, inDestructor, release;
    TestJob blocker("B", nullptr);
    blocker.m_pStarted = &blockerStarted;
    blocker.m_pGate = &blockerForced;
    blocker.m_pForced = &blockerForced;
    ASSERT_EQ(pool.AddJob(&blocker), 0);
    ASSERT_TRUE(blockerStarted.Wait());

    DeletingJob* deleting = new DeletingJob;
    deleting->m_pInDestructor = &inDestructor;
    deleting->m_pRelease = &release;
    deleting->SetDeleteAfterRun(true);
    ASSERT_EQ(pool.AddJob(deleting), 0);
    ASSERT_TRUE(inDestructor.Wait());

    std::thread stopper([&] { pool.Stop(true); });
    EXPECT_TRUE(blockerForced.Wait());
    release.Open();
    stopper.join();
    EXPECT_FALSE(s_deletingForced.load());
    pool.WaitForThreadsToEnd();
}

// The on-exception callback's record.
std::atomic<int> g_callbacks{0};
std::mutex g_callbackLock;
std::vector<CQZGThread*> g_callbackThreads;
void OnPoolException(CQZGThread* thread) {
    std::lock_guard<std::mutex> hold(g_callbackLock);
    g_callbackThreads.push_back(thread);
    ++g_callbacks;
}

// A test job whose destruction and OnStop are seen from outside.
struct WatchedJob : TestJob {
    WatchedJob(std::string name, RunRecord* record, std::atomic<int>* destroyed,
               std::atomic<int>* stopped = nullptr)
        : TestJob(std::move(name), record), m_pDestroyed(destroyed), m_pStopped(stopped) {}
    ~WatchedJob() override {
        if (m_pDestroyed != nullptr)
            ++*m_pDestroyed;
    }
    void OnStop() override {
        if (m_pStopped != nullptr)
            ++*m_pStopped;
    }
    std::atomic<int>* m_pDestroyed;
    std::atomic<int>* m_pStopped;
};

// A job's exception ends only that job's run: two workers run four throwing
// jobs (two of them deleted after their run) and then every later job.
TEST(CQZGThreadPoolTest, JobExceptionsOfAnyKindEndOnlyTheirRun) {
    ErrorLogCapture log(1);
    g_callbacks = 0;
    {
        std::lock_guard<std::mutex> hold(g_callbackLock);
        g_callbackThreads.clear();
    }
    CQZGThreadPool pool;
    pool.SetOnExceptionCallback(OnPoolException);
    pool.Initialize(2);
    std::vector<std::function<void()>> throwers = {
        [] { throw std::runtime_error("runtime"); },
        [] { throw 42; },
        [] {
            throw CQZGExceptionAssertion(true, MuscleString("broken rule"), -1, -1,
                                         MuscleString("T"), CQZGUnixFSFileName("f"), 1);
        },
        [] { throw CQZGException("CQZGParmsException", "T", "bad file", 3, 0, "f", 1); },
    };
    std::atomic<int> destroyed{0};
    std::vector<std::unique_ptr<WatchedJob>> kept;  // the last two stay the test's
    std::vector<CQZGThread*> ranOn;
    for (size_t i = 0; i < throwers.size(); ++i) {
        WatchedJob* job = new WatchedJob("thrower", nullptr, &destroyed);
        job->m_body = [thrower = throwers[i]](TestJob&) {
            g_ThreadError.GetRef().SetError("QZSGE001E");
            thrower();
        };
        if (i < 2)
            job->SetDeleteAfterRun(true);
        else
            kept.emplace_back(job);
        ASSERT_EQ(pool.AddJob(job), 0);
    }
    RunRecord record;
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(pool.AddJob(Quick("j", &record)), 0);
    ASSERT_TRUE(WaitUntil([] { return g_callbacks.load() == 4; }));
    EXPECT_EQ(pool.GetAliveThreadsCount(), 2);
    EXPECT_EQ(pool.Stop(false), 0);
    EXPECT_EQ(record.Names().size(), 6u);  // all ran before Stop returned
    EXPECT_EQ(destroyed.load(), 2);        // deleted as they asked, the others kept
    for (auto const& job : kept) {
        EXPECT_FALSE(job->IsRunning());
        EXPECT_EQ(job->GetErrors()->GetLastErrorCode(), Number("QZSGE001E"));
        std::lock_guard<std::mutex> hold(g_callbackLock);
        EXPECT_NE(
            std::find(g_callbackThreads.begin(), g_callbackThreads.end(), job->GetParentThread()),
            g_callbackThreads.end());
    }
    EXPECT_EQ(pool.GetRunningJobsCount(), 0);
    EXPECT_EQ(SubmittedCount(pool), 0u);
    int reported = 0;
    for (std::string const& line : log.Lines())
        for (char const* reason : {"broken rule", "runtime", "unknown exception", "bad file"})
            if (line.find("raised an exception: " + std::string(reason)) != std::string::npos)
                ++reported;
    EXPECT_EQ(reported, 4);
    pool.WaitForThreadsToEnd();
}

TEST(CQZGThreadPoolTest, UnicodeLayerExceptionIsOnlyLogged) {
    g_callbacks = 0;
    CQZGThreadPool pool;
    pool.SetOnExceptionCallback(OnPoolException);
    pool.Initialize(1);
    TestJob job("i18n", nullptr);
    job.m_body = [](TestJob&) {
        throw CQZGException("CQZGI18NAssertionException", "T", "no collator", 28, 0, "f", 1);
    };
    ASSERT_EQ(pool.AddJob(&job), 0);
    RunRecord record;
    ASSERT_EQ(pool.AddJob(Quick("after", &record)), 0);
    ASSERT_TRUE(record.WaitFor(1));
    EXPECT_FALSE(job.IsRunning());
    EXPECT_EQ(pool.GetAliveThreadsCount(), 1);
    EXPECT_EQ(g_callbacks.load(), 0);
    End(pool);
}

// Signal handling of the OS layer for one test, the previous actions back
// at the end.
class FaultHandling {
public:
    FaultHandling() {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], nullptr, &m_saved[i]);
        EXPECT_EQ(ux_InitExceptionHandling(nullptr, nullptr), 0);
    }
    ~FaultHandling() {
        ux_DestroyExceptionHandling();
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &m_saved[i], nullptr);
    }

private:
    static constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    struct sigaction m_saved[std::size(kSignals)];
};

// Queues `job` to hold its worker until the worker is cancelled (pause is a
// cancellation point) and waits until it runs.
void HoldAWorkerUntilCancelled(CQZGThreadPool& pool, TestJob& job) {
    Latch started;
    job.m_pStarted = &started;
    job.m_body = [](TestJob&) {
        for (;;)
            pause();
    };
    ASSERT_EQ(pool.AddJob(&job), 0);
    ASSERT_TRUE(started.Wait());
    job.m_pStarted = nullptr;
}

// A worker ended by a fault signal in its job, or cancelled while it runs
// one, is replaced: the pool keeps its size and runs the next jobs, and the
// lost job leaves the counts and the submitted list.
TEST(CQZGThreadPoolTest, WorkerLostToAFaultOrACancelIsReplaced) {
    FaultHandling faults;
    g_callbacks = 0;
    CQZGThreadPool pool;
    pool.SetOnExceptionCallback(OnPoolException);
    pool.Initialize(1);
    RunRecord record;

    TestJob faulting("fault", nullptr);
    faulting.m_body = [](TestJob&) { raise(SIGABRT); };
    ASSERT_EQ(pool.AddJob(&faulting), 0);
    ASSERT_EQ(pool.AddJob(Quick("a", &record)), 0);
    ASSERT_TRUE(record.WaitFor(1));
    EXPECT_EQ(g_callbacks.load(), 1);

    TestJob cancelled("cancelled", nullptr);
    HoldAWorkerUntilCancelled(pool, cancelled);
    ASSERT_TRUE(XTerminateThread(cancelled.GetParentThread()->GetHandle(), -1));
    ASSERT_EQ(pool.AddJob(Quick("b", &record)), 0);
    ASSERT_TRUE(record.WaitFor(2));

    // The lost worker still counts until its thread procedure has ended.
    EXPECT_TRUE(WaitUntil([&] { return pool.GetAliveThreadsCount() == 1; }));
    for (TestJob const* job : {&faulting, &cancelled})
        EXPECT_FALSE(job->IsRunning()) << job->m_name;
    // Once "b" has finished its run too.
    EXPECT_TRUE(WaitUntil([&] { return SubmittedCount(pool) == 0; }));
    EXPECT_EQ(pool.GetRunningJobsCount(), 0);
    EXPECT_EQ(pool.Terminate(), 0);  // only live workers are listed
    End(pool);
}

// Without a live worker a pool refuses jobs, and the jobs it had accepted
// are reported as not run (OnStop, deleted when they asked) by Stop.
TEST(CQZGThreadPoolTest, PoolWithoutLiveWorkersRefusesJobsAndReportsTheQueued) {
    CQZGThreadPool pool(2);
    pool.Initialize(1);
    TestJob blocker("blocker", nullptr);
    HoldAWorkerUntilCancelled(pool, blocker);
    std::atomic<int> destroyed{0}, stopped{0};
    RunRecord record;
    for (int i = 0; i < 3; ++i) {
        WatchedJob* job = new WatchedJob("queued", &record, &destroyed, &stopped);
        job->SetDeleteAfterRun(true);
        ASSERT_EQ(pool.AddJob(job), 0);
    }
    EXPECT_EQ(pool.Terminate(), 0);
    ASSERT_TRUE(WaitUntil([&] { return pool.GetAliveThreadsCount() == 0; }));

    TestJob late("late", &record);
    EXPECT_EQ(pool.AddJob(&late), Number("QZSTP003E"));
    EXPECT_FALSE(late.IsSubmitted());
    EXPECT_EQ(pool.Stop(false), 0);
    EXPECT_EQ(stopped.load(), 3);
    EXPECT_EQ(destroyed.load(), 3);
    EXPECT_TRUE(record.Names().empty());
    EXPECT_EQ(SubmittedCount(pool), 0u);
    EXPECT_FALSE(blocker.IsRunning());
    pool.WaitForThreadsToEnd();
}

TEST(CQZGThreadPoolTest, UnknownDisciplineTypeIsRefusedByTheConstructor) {
    try {
        CQZGThreadPool pool(3);
        ADD_FAILURE() << "a pool of discipline type 3 was made";
    } catch (CQZGExceptionAssertion const& e) {
        EXPECT_STREQ(
            e.GetReason().Cstr(),
            "Trying to create new thread pool with unfamiliar scheduling discipline type.");
    }
}

// The pool's and the discipline's trace records per job are written when a
// log takes the generic logger's trace category (they are skipped, not
// formatted, when none does).
TEST(CQZGThreadPoolTest, JobTraceRecordsReachALogThatTakesThem) {
    std::map<unsigned, unsigned> map{{CQZGenGplLogger::LC_TRACE, 0x100}};
    CQZGenGplLogger::Instance()->InitLogger(&CQZGLogsMgr::NimbetDefaultLogWrite, map, "", "");
    ErrorLogCapture log(0x100);
    CQZGThreadPool pool(2);
    pool.Initialize(1);
    RunRecord record;
    ASSERT_EQ(pool.AddJob(Quick("traced", &record)), 0);
    ASSERT_TRUE(record.WaitFor(1));
    End(pool);
    CQZGenGplLogger::Instance()->ResetLogger();
    int added = 0, pushed = 0, taken = 0;
    for (std::string const& line : log.Lines()) {
        added += line.find("m_pSchedulingDiscipline->AddJob(pJob) - 0x") != std::string::npos;
        pushed += line.find("m_Jobs.push(JobItem); - 0x") != std::string::npos;
        taken += line.find("m_Jobs.top(); - 0x") != std::string::npos;
    }
    EXPECT_EQ(added, 1);
    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(taken, 1);
}

// "%x" of the low 32 bits of a handle, as the pool's log lines print it.
std::string HandleText(XHANDLE handle) {
    char text[16];
    snprintf(text, sizeof text, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

size_t LineIndex(std::vector<std::string> const& lines, std::string const& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            return i;
    return lines.size();
}

TEST(CQZGThreadPoolTest, WaitForJobsNamesEveryWorkerItWaitsFor) {
    ErrorLogCapture log(8);
    CQZGThreadPool pool;
    pool.Initialize(2);
    EXPECT_EQ(pool.WaitForJobs(20), Number("QZSGE001E"));
    std::vector<std::string> const lines = log.Lines();
    size_t const head = LineIndex(lines, "Thread Pool is waiting for 2 jobs to end...");
    size_t const first =
        LineIndex(lines, "Thread #1 handle = " + HandleText(pool.m_vThreads[0]->GetHandle()));
    size_t const second =
        LineIndex(lines, "Thread #2 handle = " + HandleText(pool.m_vThreads[1]->GetHandle()));
    ASSERT_LT(head, lines.size());
    ASSERT_LT(first, lines.size());
    ASSERT_LT(second, lines.size());
    EXPECT_LT(head, first);
    EXPECT_LT(first, second);
    End(pool);
}

// The callback sees the log lines that announce it already written.
std::vector<std::string> g_linesAtCallback;
ErrorLogCapture* g_callbackLog = nullptr;
void RecordLinesAtCallback(CQZGThread* thread) {
    std::lock_guard<std::mutex> hold(g_callbackLock);
    g_linesAtCallback = g_callbackLog->Lines();
    g_callbackThreads.push_back(thread);
    ++g_callbacks;
}

TEST(CQZGThreadPoolTest, OnExceptionLogsTwiceThenCallsTheCallbackWithTheThread) {
    ErrorLogCapture log(8 | 1);
    g_callbackLog = &log;
    g_callbacks = 0;
    {
        std::lock_guard<std::mutex> hold(g_callbackLock);
        g_callbackThreads.clear();
    }
    CQZGThreadPool pool;
    pool.SetOnExceptionCallback(RecordLinesAtCallback);
    pool.Initialize(1);
    TestJob job("thrower", nullptr);
    job.m_body = [](TestJob&) {
        throw CQZGExceptionAssertion(true, MuscleString("broken rule"), -1, -1, MuscleString("T"),
                                     CQZGUnixFSFileName("f"), 1);
    };
    ASSERT_EQ(pool.AddJob(&job), 0);
    ASSERT_TRUE(WaitUntil([] { return g_callbacks.load() == 1; }));
    std::lock_guard<std::mutex> hold(g_callbackLock);
    ASSERT_EQ(g_callbackThreads.size(), 1u);
    EXPECT_EQ(g_callbackThreads[0], job.GetParentThread());
    std::string const handle = HandleText(job.GetParentThread()->GetHandle());
    std::vector<std::string> const& lines = g_linesAtCallback;
    size_t const raised = LineIndex(lines, "] raised an exception: broken rule");
    size_t const called =
        LineIndex(lines, "OnException was called. Thread handle [" + handle + "]");
    size_t const callback = LineIndex(
        lines, "OnException callback function was called. Thread handle [" + handle + "]");
    ASSERT_LT(raised, lines.size());
    ASSERT_LT(called, lines.size());
    ASSERT_LT(callback, lines.size());
    EXPECT_LT(raised, called);
    EXPECT_LT(called, callback);
    g_callbackLog = nullptr;
    End(pool);
}

TEST(CQZGThreadPoolTest, PoolWithoutWaitingJobsThreadRefusesToPark) {
    CQZGThreadPool pool;
    pool.Initialize(1);
    TestJob due("due", nullptr);
    due.SetDueTime(CQZGTimeStamp(true));
    TestJob submitted("submitted", nullptr);
    for (TestJob* job : {&due, &submitted}) {
        try {
            if (job == &due)
                pool.AddJob(job);
            else
                pool.ResubmitJob(job);
            ADD_FAILURE() << "parked " << job->m_name;
        } catch (CQZGExceptionAssertion const& e) {
            EXPECT_STREQ(e.GetReason().Cstr(), "This thread pool does not enable jobs to pend");
        }
    }
    {
        CQZGSectionHold hold(*pool.m_pWaitingJobsLock);
        EXPECT_TRUE(pool.m_lstWaitingJobs.empty());
    }
    End(pool);
}

}  // namespace

// Eight workers fall idle together after every burst: no more than two of
// them watch for the next job at once (the others sleep at once), and every
// job of every burst still runs, also those that come while the workers
// are between watching and sleeping.
TEST(CQZGThreadPoolTest, IdleWorkersWatchAtMostTwoAtATimeAndNoJobIsMissed) {
    constexpr int kWorkers = 8;
    constexpr int kBursts = 200;
    CQZGThreadPool pool(2);
    pool.Initialize(kWorkers);
    std::atomic<bool> done{false};
    std::atomic<long> most{0};
    std::thread watcher([&] {
        while (!done.load()) {
            long const now = pool.m_spin.Spinning();
            if (now > most.load())
                most.store(now);
        }
    });
    RunRecord record;
    size_t total = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kWorkers; ++i)
            ASSERT_EQ(pool.AddJob(Quick("j", &record)), 0);
        total += kWorkers;
        ASSERT_TRUE(record.WaitFor(total));
        // Sometimes long enough for every worker to fall asleep.
        if (burst % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done.store(true);
    watcher.join();
    EXPECT_LE(most.load(), 2);
    EXPECT_GE(most.load(), 1);
    End(pool);
}

// Jobs that come further apart than a spin lasts: the idle workers' spins
// find nothing, so most of them are skipped, and the workers go to sleep at
// once. Every job still runs (a sleeping worker is woken for it), and a
// burst after the quiet run is taken whole.
TEST(CQZGThreadPoolTest, SkippedSpinsOnALightLoadMissNoJob) {
    constexpr int kWorkers = 4;
    CQZGThreadPool pool(2);
    pool.Initialize(kWorkers);
    RunRecord record;
    size_t total = 0;
    unsigned most = 0;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(pool.AddJob(Quick("q", &record)), 0);
        ASSERT_TRUE(record.WaitFor(++total)) << "job " << i << " of the quiet run";
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        most = std::max(most, pool.m_spin.Fruitless());
    }
    EXPECT_GE(most, 2u) << "the spins found jobs 300 us apart";
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(pool.AddJob(Quick("b", &record)), 0);
    total += 100;
    EXPECT_TRUE(record.WaitFor(total));
    End(pool);
}
