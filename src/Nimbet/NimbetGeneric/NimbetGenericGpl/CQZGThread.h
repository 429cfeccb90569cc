#pragma once
// CQZGThread: one operating-system thread of a CQZGThreadPool. It takes jobs
// from its pool one after the other and runs each through the job's hooks in
// a fixed order (PreExecute, Execute, PostExecute), copies the thread's error
// stack into the job, deletes the job when the job asks for it, and sleeps on
// the pool's condition variable when there is no work. It ends when its pool
// is stopped and no job is left. A worker may move to a sub-pool of its pool
// and back (CQZGSubPool).
//
// Failure: an exception of any type that leaves a job, and a fault signal
// (SIGSEGV, SIGABRT) while a job runs, end only this thread, never the
// process: the thread logs it, tells its pool (OnException, which hands it
// to the pool's on-exception callback; an I18N exception is only logged),
// corrects the pool's counts and lists, and leaves. The job is abandoned
// (not deleted). A worker that left this way is not replaced.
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
    // Clears the current job as the thread ends (used by the thread procedure).
    void SetCurrentJobOnExit();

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

protected:
    friend void* __thread_proc(void* thread);
    CQZGThreadPool* m_pStartPool = nullptr;  // the pool whose live count holds this thread
    // Source class and file of the thread's log lines.
    char const* m_pszLogClass;
    char const* m_pszLogFile;
    std::mutex m_JobLock;
    std::mutex m_StartLock;  // held by Start until the handle is stored

private:
    void SetCurrentJob(CQZGJob* job);
    // Puts the pool's counts and lists right for a job left by an exception.
    void AbandonJob(CQZGJob* job, bool started);
};

// The thread procedure of every CQZGThread.
void* __thread_proc(void* thread);
// The fault filter: 0 lets SIGSEGV take the system's default action when
// the process asks for that; else tells the pool and returns 1.
int ExceptionFilter(int detail);
void ExceptionLogwrite(char const* text);
