#pragma once
// CQZGThread: one operating-system thread of a CQZGThreadPool. It takes jobs
// from its pool one after the other and runs each through the job's hooks in
// a fixed order (PreExecute, Execute, PostExecute), copies the thread's error
// stack into the job, deletes the job when the job asks for it, and, when
// there is no work, watches for the next job for a moment and then sleeps on
// the pool's condition variable. It ends when its pool
// is stopped and no job is left. A worker may move to a sub-pool of its pool
// and back (CQZGSubPool).
//
// Failure: an exception of any type that leaves a job's hook ends only that
// job's run: the worker logs it, tells its pool (OnException, which hands
// it to the pool's on-exception callback; an exception of the Unicode layer
// is only logged), skips the job's later hooks, corrects the pool's counts
// and lists, keeps the errors recorded in the job, deletes the job when it
// asked for that, and goes on with the next job. A fault signal (SIGSEGV,
// SIGABRT) while a job runs, a cancellation, or an exception of the run loop
// itself ends the thread, never the process: the job is abandoned (counts
// and lists corrected, not deleted) and the pool starts a worker in its
// place (CQZGThreadPool::ReplaceLostWorker) unless it is stopping or
// terminating its workers.
//
// Ownership: the pool owns its registered workers and deletes them with
// CloseAndDelete after they have exited; a detached thread closes its own
// handle and deletes itself when its thread procedure ends.
// Threads: the current job is guarded by the thread's own lock, so that the
// pool's Stop may ask it to stop while the worker finishes or deletes it.

#include <atomic>
#include <mutex>

#include "VQOSLib/xobjectsunix.h"
#include "VQOSLib/xsignalsunix.h"

class CQZGJob;
class CQZGThreadPool;

// The program's signal handler, registered by every worker for itself
// (SIGSEGV, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE, SIGABRT). Set at
// start-up; null leaves the process-wide handling as it is.
extern XSignalHandlerFn pfnAppSignalHandler;

class CQZGThread {
public:
    CQZGThread(CQZGThreadPool* pool, bool detached);
    virtual void Run();
    virtual ~CQZGThread();
    CQZGThread(CQZGThread const&) = delete;
    CQZGThread& operator=(CQZGThread const&) = delete;

    // Creates the operating-system thread ("Thread creation failed %d" and
    // marked exited when that fails).
    void Start();
    // Constructs, starts and (unless detached) registers a worker.
    static CQZGThread* Create(CQZGThreadPool* pool, bool detached);
    // Closes the handle and deletes the object (after it has exited).
    static void CloseAndDelete(CQZGThread* thread);

    void RunJob(CQZGJob* job);
    void Log(unsigned long mask, char const* format, ...) __attribute__((format(printf, 3, 4)));
    // As Log for a line written between a job's hooks: the line carries the
    // worker's source and no request, but the calling thread's log context
    // (which the job may have set in PreExecute) is left as it was.
    void LogKeepingContext(unsigned long mask, char const* text);
    void ThreadBody();

    // The fault path's hook: the current job's OnThreadException(detail).
    static void* ExceptionCallBack(void* thread, void* detail);

    // Calls ForceStopIfShould of the current job, if any, under the thread's
    // job lock (the worker cannot finish or delete the job meanwhile), so the
    // hook must only signal the job (set a flag, close a socket), never wait
    // for it to end.
    void ForceStopCurrentJob();
    // Puts the pool's counts and lists right for a job that a fault or a
    // cancellation left (the job is not deleted), and clears the current job.
    void AbandonCurrentJob();
    // Whether the thread left other than by its pool's stop and should be
    // replaced: a job-serving worker that did not end normally, unless its
    // own run loop failed before it ever ran a job (a replacement would
    // fail the same way).
    bool IsLost() const { return !m_bEnded && m_bServesJobs && (m_bRanAJob || !m_bLoopFailed); }

    CQZGThreadPool* GetPool() const { return m_pPool; }
    XHANDLE GetHandle() const { return m_hThread; }
    bool HasEnded() const { return m_bEnded; }
    bool HasExited() const { return m_bExited; }

    CQZGThreadPool* m_pPool;  // current pool; not owned
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bExited{false};
    bool m_bDetached;
    XHANDLE m_hThread = nullptr;
    CQZGJob* m_pJob = nullptr;  // guarded by m_JobLock
    // False for a thread that runs no jobs (the waiting-jobs thread): it
    // does not count among its pool's live workers and is not replaced.
    bool m_bServesJobs = true;

protected:
    friend void* __thread_proc(void* thread);
    CQZGThreadPool* m_pStartPool = nullptr;  // the pool whose live count holds this thread
    // Source class and file of the thread's log lines.
    char const* m_pszLogClass;
    char const* m_pszLogFile;
    std::mutex m_JobLock;
    std::mutex m_StartLock;  // held by Start until the handle is stored
    // Logs the exception being handled and, unless it is one of the Unicode
    // layer (logged under its own code), tells the pool (OnException).
    void ReportCurrentException();

private:
    void SetCurrentJob(CQZGJob* job);
    // Runs the job's hooks; false when one of them threw (reported).
    bool RunHooks(CQZGJob* job);
    bool m_bJobStarted = false;  // the current job's Execute has begun
    bool m_bRanAJob = false;
    bool m_bLoopFailed = false;  // an exception left the run loop
};

// The thread procedure of every CQZGThread.
void* __thread_proc(void* thread);
// The fault filter: 0 lets SIGSEGV take the system's default action when
// the process asks for that; else tells the pool and returns 1.
int ExceptionFilter(int detail);
void ExceptionLogwrite(char const* text);
