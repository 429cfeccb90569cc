#pragma once
// A unit of work for the thread pools. A job class derives from CQZGJob and
// overrides Execute() (and, where needed, the steps around it).
//
// Ownership: the job owns its error stack (a copy of the worker thread's
// stack after the last run) and its due time; the worker thread is not owned.
// A job with delete-after-run set is deleted by the worker thread after its
// run; otherwise its creator deletes it, never while it is queued, waiting or
// running.
// Threads: run by one worker thread at a time; the pool sets the flags under
// its own locks. Misuse (PostExecute of a submitted job without a worker
// thread, a force-stop request without a ForceStopIfShould of its own) throws
// CQZGExceptionAssertion.
// The job interface of the thread layer also includes CQZGLastSysError.

#include <atomic>
#include <cstdint>
#include <list>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLastSysError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGError;
class CQZGThread;
class CQZGThreadPool;
class CQZGTimeStamp;

class CQZGJob {
public:
    CQZGJob();
    CQZGJob(unsigned long priority, unsigned long value);
    explicit CQZGJob(MuscleString const& category);
    CQZGJob(MuscleString const& name, MuscleString const& category);
    CQZGJob(CQZGJob const&) = delete;
    CQZGJob& operator=(CQZGJob const&) = delete;

    virtual void PreExecute() {}
    virtual void Execute() {}
    // Throws CQZGExceptionAssertion when submitted without a worker thread.
    virtual void PostExecute();
    virtual void OnStop() {}
    virtual ~CQZGJob();
    virtual bool ShouldDeleteAfterRun() { return m_bDeleteAfterRun; }
    // The stop flag of the pool of the job's worker thread (read without a
    // lock); false while the job has no worker thread.
    virtual bool IsPoolStopping();
    // Throws CQZGExceptionAssertion when m_bShouldForceStop is set: jobs that
    // set it must override this with their way of stopping.
    virtual void ForceStopIfShould();
    virtual int GetPriority() { return 0; }
    // The job's hook for a fault that hit its thread while it ran; 0.
    virtual void* OnThreadException(void* detail);

    Stringic const& GetName() const { return m_strName; }
    Stringic const& GetCategory() const { return m_strCategory; }
    void SetCategory(MuscleString const& category);
    void SetName(MuscleString const& name);

    uint64_t GetQueuePriority() const { return m_nPriority; }
    uint64_t GetQueueValue() const { return m_nValue; }

    void SetParentThread(CQZGThread* thread) { m_pParentThread = thread; }
    CQZGThread* GetParentThread() const { return m_pParentThread; }

    // Stores a copy; GetDueTime is null when none is set.
    void SetDueTime(CQZGTimeStamp const& due);
    CQZGTimeStamp* GetDueTime() const { return m_pDueTime; }
    void ClearDueTime();

    void Hold() { m_bOnHold = true; }
    void Unhold() { m_bOnHold = false; }
    bool IsOnHold() const { return m_bOnHold; }
    bool IsHeld() const { return m_bOnHold; }

    // Asks the pool of the job's worker thread to park the job again
    // (CQZGThreadPool::ResubmitJob, which clears the submitted flag). Does
    // nothing for a job that never had a worker thread.
    void Resubmit();

    // The job's copy of its last run's error stack (never null).
    CQZGError* GetErrors() const { return m_pErrors; }

    // Flags the pool and the worker thread set.
    bool IsRunning() const { return m_bRunning; }
    bool IsSubmitted() const { return m_bSubmitted; }
    void SetDeleteAfterRun(bool on) { m_bDeleteAfterRun = on; }

protected:
    CQZGError* m_pErrors;  // owned
    CQZGThread* m_pParentThread = nullptr;
    Stringic m_strName;

public:
    bool m_bShouldForceStop = false;

protected:
    uint64_t m_nPriority = 0;
    uint64_t m_nValue = 0;
    CQZGTimeStamp* m_pDueTime = nullptr;  // owned
    bool m_bOnHold = false;

public:
    // Set by the pool and its worker threads.
    // Written by the worker that runs the job and read by the pool's
    // waiting-jobs thread without a common lock: atomic.
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bSubmitted{false};
    bool m_bDeleteAfterRun = false;
    // Where the job stands in the submitted list of the pool that listed it
    // (CQZGThreadPool::AddSubmittedJob), so that taking it out costs no
    // search; null pool while it is not listed. Under that pool's lock.
    CQZGThreadPool* m_pSubmittedIn = nullptr;
    std::list<CQZGJob*>::iterator m_itSubmitted;

protected:
    Stringic m_strCategory;
};
