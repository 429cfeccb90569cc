#pragma once
// CQZGThreadPool: runs jobs (CQZGJob) on a fixed set of worker threads
// (CQZGThread). Jobs wait in the scheduling discipline chosen when the pool
// is built (0 priority queue, 1 weighted round robin, 2 first in first out).
// Life: construct -> Initialize(size, ...) -> AddJob ... -> Stop(force) ->
// WaitForJobs(ms) -> WaitForThreadsToEnd() -> delete.
//
// Stop returns only when every worker has left: workers first run every job
// still queued; with force, running jobs are asked to stop through their
// ForceStopIfShould hook (which must signal, never wait). Stop has no
// time-out: a job that never returns keeps it waiting. Jobs added after Stop
// are refused with -1. A job still queued when no worker is left to run it
// (all of them were terminated) is reported as not run: logged, taken out
// of the submitted list, told through its OnStop hook and deleted when it
// asks for that.
// A job's exception ends only its run (CQZGThread). A worker lost all the
// same (a fault signal, a cancellation) is replaced by a new one unless the
// pool is stopping or Terminate ended it; while the pool has no live worker
// AddJob refuses with QZSTP003E.
// A pool started with a waiting-jobs thread also parks jobs that have a due
// time or are held until they may run (ResubmitJob parks a job again); a
// pool lends idle workers to sub-pools (CreateSubPool, CQZGSubPool).
// A pool given an idle source (SetIdleSource, IQZGIdleSource) lets its idle
// workers watch the source's descriptor in place of sleeping on its
// condition: a worker woken there runs the job the source gives it. AddJob
// then wakes a sleeping worker first and a watching one (through an
// exclusive bell) when none sleeps; Stop wakes every watcher. Such a pool
// lends no workers to sub-pools.
//
// AddJob results: 0 queued; 1 parked; -1 pool stopped; the (negative)
// number of QZSTP003E when the pool has no workers, or the discipline's
// message number when the discipline refuses the job (the job is then not
// submitted and not listed; it stays the caller's).
//
// Ownership: the pool owns its discipline, locks, counts, registered workers
// (deleted by WaitForThreadsToEnd) and the sub-pools still listed at its
// destruction; it never owns or deletes waiting, parked or submitted jobs
// (workers delete the jobs that ask for it after their run).
// Threads: every public operation may be called from any thread. Lock order:
// waiting-jobs lock, pool mutex, then the jobs lock or the sub-pools lock,
// then a sub-pool's lock; the round robin's own lock after all of them.
// Failure: error codes through the calling thread's error stack (QZSTP003E,
// QZSGE001E, QZSGE002E); broken rules (unknown discipline, a job submitted
// twice, Initialize after Stop, parking without a waiting-jobs thread)
// throw CQZGExceptionAssertion.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSpinBudget.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "VQOSLib/xobjectsunix.h"

class CQZGCriticalSection;
class CQZGInterLockedLong;
class CQZGJob;
class CQZGSubPool;
class CQZGThread;
class CQZGTPWRR;
class CQZGWaitingJobsThread;
class IQZGTPSchedulingDiscipline;
class IQZGIdleSource;

class CQZGThreadPool {
public:
    using OnExceptionCallback = void (*)(CQZGThread*);

    CQZGThreadPool();
    explicit CQZGThreadPool(int disciplineType);
    virtual ~CQZGThreadPool();
    CQZGThreadPool(CQZGThreadPool const&) = delete;
    CQZGThreadPool& operator=(CQZGThreadPool const&) = delete;

    virtual long AddJob(CQZGJob* job);
    // Appends a worker; -1 (nothing appended) once the pool is stopped.
    virtual long RegisterThread(CQZGThread* thread);
    // Starts `size` workers and, when asked, the waiting-jobs thread that
    // looks at the parked jobs every `intervalSecs` seconds. 0.
    virtual long Initialize(unsigned int size, bool waitingJobsThread = false,
                            int intervalSecs = 5);
    // Asked by an idle worker of `asking`: the pool it should serve next, or null.
    virtual CQZGThreadPool* GetNewSubPool(CQZGThreadPool* asking);
    // 0, or -1 when already stopped.
    virtual long Stop(bool force);
    // Kills every worker and the waiting-jobs thread; 0 or the last QZSGE002E.
    virtual long Terminate();

    // Waits for the workers (and the waiting-jobs thread) to end; 0 or QZSGE001E.
    long WaitForJobs(unsigned long timeoutMs);
    // Stops the pool when needed, waits until every worker has exited,
    // deletes them and clears the discipline.
    void WaitForThreadsToEnd();

    void SetOnExceptionCallback(OnExceptionCallback callback);
    // Logs and calls the on-exception callback with the thread whose job failed.
    void OnException(CQZGThread* thread);

    // The round robin (type 1) for its basket administration, else null.
    CQZGTPWRR* GetWRRDiscipline();
    CQZGJob* GetNextJob();
    void Cleanup();

    // Both under the waiting-jobs lock, in constant time: the submitted list
    // keeps its order and each listing's position is kept beside it.
    // RemoveSubmittedJob takes out every listing of the job.
    void AddSubmittedJob(CQZGJob* job);
    void RemoveSubmittedJob(CQZGJob* job);
    void JobStarted(CQZGJob* job);
    void JobFinished(CQZGJob* job);
    long GetRunningJobsCount();
    // A thread's procedure started or ended; `servesJobs` false for a thread
    // that runs no jobs (the waiting-jobs thread), which is not a worker.
    void ThreadStarted(bool servesJobs = true);
    void ThreadEnded(bool servesJobs = true);
    long GetAliveThreadsCount();
    // The errno of the last thread of this pool that the system refused to
    // create (EAGAIN: a process or thread limit; EMFILE: the open files
    // limit, each thread keeps a descriptor), 0 when none was refused. A
    // refused worker is not counted live, so after Initialize the live
    // workers are those that started.
    void NoteStartFailure(int error) { m_nStartFailure.store(error); }
    int GetStartFailure() const { return m_nStartFailure.load(); }
    // Workers that are alive and can take jobs (a sub-pool: the workers it
    // has borrowed).
    virtual long GetLiveWorkersCount();
    // Called by a worker that leaves without having been stopped (a fault, a
    // cancellation): a new worker takes its place in the list unless the
    // pool is stopping, ending or terminating its workers. The lost one is
    // kept aside until WaitForThreadsToEnd deletes it.
    void ReplaceLostWorker(CQZGThread* lost);
    // Called by a worker that leaves while it serves this pool but belongs
    // to another (a sub-pool's borrowed worker); nothing for a pool.
    virtual void LoseBorrowedWorker() {}
    // Called by a worker with m_pMutex held when it found no job: waits on
    // m_pCondition until AddJob, Stop or a sub-pool wakes it.
    void Sleep();
    // Called instead of Sleep, in the same way: without an idle source (or
    // while it is not watchable) it sleeps; else the worker watches the
    // source until its descriptor, AddJob's bell or the stop wakes it. The
    // job the source gave this worker, already listed as submitted, to be
    // run on it; else null (the worker then looks for work again).
    CQZGJob* SleepOrWatch();
    // Sets the source idle workers watch (null: none). Setting one wakes
    // the sleeping workers, so that they watch it; clearing it wakes the
    // watchers and returns once no worker watches it or is inside its Take
    // (or no worker is alive). Without the descriptors the watch needs
    // (eventfd refused) no source is set and workers sleep as before.
    void SetIdleSource(IQZGIdleSource* source);
    // Workers watching the idle source now (a hint: it changes at once).
    long GetIdleWatchers() const { return m_nWatching.load(); }
    // Called by a worker without the mutex when it found no job, before it
    // sleeps: watches for a queued job or the stop for a short while (jobs
    // often follow each other closely, and a job taken this way needs no
    // wake-up). True when it saw one; the worker then looks again. At most
    // two workers watch at once; the others return false at once.
    bool SpinForWork();
    // Takes every job still queued and reports it as not run; their count.
    long DiscardQueuedJobs();
    void ResetCompletedJobsCount();
    // 0 once the completed-jobs count equals `count` (checked every 100 ms);
    // -1 without a count, or once the pool is stopped or `thread` has ended.
    long WaitForCompletedJobs(long count, XHANDLE thread);
    // Parked and submitted jobs of that name (without regard to case), but `except`.
    std::list<CQZGJob*> GetJobsByName(Stringic const& name, CQZGJob const* except);

    // Parks an already submitted job again (CQZGJob::Resubmit).
    void ResubmitJob(CQZGJob* job);
    // Called by a discipline, under the jobs lock, for a held job it met: the
    // job leaves the queue and is parked by the waiting-jobs thread's next pass.
    void HandBackHeldJob(CQZGJob* job);

    // Sub-pools: a sub-pool of `size` idle workers lent by this pool, or null
    // (pool stopped, or not enough workers left to lend).
    CQZGSubPool* CreateSubPool(int size);
    void RemoveSubPool(CQZGSubPool* subPool);
    // A listed sub-pool lost a borrowed worker: it is the next to be lent
    // to when none is, and idle workers are woken to look.
    void LendAgain(CQZGSubPool* subPool);

    bool IsStopped() const { return m_bStop; }
    bool IsEnding() const { return m_bEnding; }

    // Fields used by the workers, the waiting-jobs thread and the sub-pools.
    int m_iDisciplineType;
    IQZGTPSchedulingDiscipline* m_pSchedulingDiscipline;  // owned
    CQZGCriticalSection* m_pJobsLock;                     // owned
    std::atomic<bool> m_bStop{false};
    long m_lThreadsCount = 0;
    CQZGInterLockedLong* m_pRunningJobs;    // owned
    std::vector<CQZGThread*> m_vThreads;    // owned
    std::list<CQZGSubPool*> m_lstSubPools;  // owned
    std::list<CQZGSubPool*>::iterator m_itNextSubPool;
    CQZGCriticalSection* m_pSubPoolsLock;     // owned
    CQZGCriticalSection* m_pWaitingJobsLock;  // owned, recursive
    std::list<CQZGJob*> m_lstWaitingJobs;     // not owned
    std::list<CQZGJob*> m_lstSubmittedJobs;   // not owned; changed only by Add/RemoveSubmittedJob
    // A job's first listing in m_lstSubmittedJobs is kept in the job itself
    // (CQZGJob::m_itSubmitted); any further listing of the same job here.
    std::unordered_multimap<CQZGJob*, std::list<CQZGJob*>::iterator> m_mapSubmittedPositions;
    std::list<CQZGJob*> m_lstHandedBackJobs;  // not owned; under the jobs lock
    CQZGWaitingJobsThread* m_pWaitingJobsThread = nullptr;
    bool m_bReleaseWaitingJobs = false;
    std::atomic<bool> m_bEnding{false};
    OnExceptionCallback m_pfnOnExceptionCallback = nullptr;
    CQZGInterLockedLong* m_pCompletedJobs = nullptr;  // owned
    pthread_cond_t* m_pCondition;                     // owned
    pthread_mutex_t* m_pMutex;                        // owned
    CQZGInterLockedLong* m_pAliveThreads;             // owned
    // Under m_pMutex: workers asleep on m_pCondition, and signals sent to
    // them that no worker has woken for yet. AddJob signals only when a
    // sleeping worker has not been signalled already.
    int m_nSleeping = 0;
    int m_nWakesPending = 0;
    // Jobs in the discipline: raised by AddJob under m_pMutex, lowered by
    // GetNextJob (and for held jobs handed back). Read without a lock by
    // spinning workers only as a hint.
    // (On a cache line of their own: they change with every job and are
    // polled by spinning workers; the fields around them are read by all.)
    alignas(64) std::atomic<long> m_nQueued{0};
    // The workers in SpinForWork (at most two at once, fewer spins after
    // fruitless ones): each looks under the mutex again when it stops, so
    // AddJob wakes a sleeping worker only for the jobs the spinning ones
    // (m_spin.Spinning()) will not take.
    CQZGSpinBudget m_spin{2, 6};
    // The idle source, set and cleared under m_pMutex (read without it only
    // by CreateSubPool, which refuses while one is set), the mark of its
    // setting (a worker's watch set is made again for a new one), and the
    // watch's two events: the bell (a semaphore: one AddJob wake, taken by
    // the one watcher it woke) and the alarm (Stop and the clearing of the
    // source, seen by every watcher; left readable).
    std::atomic<IQZGIdleSource*> m_pIdleSource{nullptr};
    unsigned m_nIdleSetting = 0;
    int m_nBellFd = -1;
    int m_nAlarmFd = -1;
    // Under m_pMutex: workers watching (also read without it as a hint),
    // bells rung that no watcher has taken yet, and workers inside Take.
    std::atomic<long> m_nWatching{0};
    int m_nBellsPending = 0;
    int m_nTaking = 0;
    alignas(64) std::atomic<long> m_nLiveWorkers{0};
    std::atomic<bool> m_bTerminating{false};
    std::atomic<int> m_nStartFailure{0};
    // Guards m_vThreads and m_vLostThreads (workers replace themselves).
    std::mutex m_ThreadsLock;
    std::vector<CQZGThread*> m_vLostThreads;  // owned; exited or exiting
    // ThreadEnded counts down under it; Stop waits on it for the count to
    // reach 0 and takes it once more before it returns.
    std::mutex m_AliveLock;
    std::condition_variable m_AliveChanged;

protected:
    // The registered workers as they are now.
    std::vector<CQZGThread*> Workers();
    void ReportJobNotRun(CQZGJob* job);
    // SleepOrWatch's watch, entered with m_pMutex held and left with it.
    [[gnu::noinline]] CQZGJob* Watch(IQZGIdleSource* source);
    void Park(CQZGJob* job);
    void Trace(char const* format, ...) __attribute__((format(printf, 2, 3)));
};
