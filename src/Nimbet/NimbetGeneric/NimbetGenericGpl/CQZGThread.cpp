#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThread.h"

#include <cxxabi.h>
#include <pthread.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionHandler.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "VQOSLib/xthreadsunix.h"

XSignalHandlerFn pfnAppSignalHandler = nullptr;

// Per thread: the calling thread's CQZGThread (set by the thread procedure).
// A plain thread-local pointer: it allocates nothing, so a worker that is
// cancelled and ends after its pool has been torn down leaves nothing behind.
thread_local void* current_p = nullptr;

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThread";
char const* const kSectionName = "CQZGTHREAD";

unsigned Low32(void const* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

unsigned SelfId() {
    return static_cast<unsigned>(static_cast<uintptr_t>(pthread_self()));
}

void DeleteJob(CQZGJob* job) {
    if (job != nullptr)
        delete job;
}

// The pool mutex a worker holds, released on every way out of the loop
// (an exception from a discipline included).
class PoolMutexHold {
public:
    ~PoolMutexHold() { Unlock(); }
    void Lock(pthread_mutex_t* mutex) {
        pthread_mutex_lock(mutex);
        m_pMutex = mutex;
    }
    void Unlock() {
        if (m_pMutex != nullptr) {
            pthread_mutex_unlock(m_pMutex);
            m_pMutex = nullptr;
        }
    }
    bool Held() const { return m_pMutex != nullptr; }

private:
    pthread_mutex_t* m_pMutex = nullptr;
};

// Adapts the OS layer's fault callback to ExceptionCallBack.
void FaultCallback(void* thread, int detail) {
    CQZGThread::ExceptionCallBack(thread, reinterpret_cast<void*>(static_cast<intptr_t>(detail)));
}

// Kept out of __thread_proc so that nothing live in the frame that arms the
// return point changes between sigsetjmp and a fault.
void RunGuarded(CQZGThread* const self) {
    sigjmp_buf returnPoint;
    if (sigsetjmp(returnPoint, 1) == 0) {
        if (ux_EnterGuardedSection(kSectionName, returnPoint) == 0) {
            self->ThreadBody();
            ux_DestroyGuardedSection(kSectionName);
        } else {
            self->ThreadBody();
        }
        return;
    }
    // A fault signal in this thread brought control back here.
    ux_LeaveGuardedSection(kSectionName, ExceptionFilter, ExceptionLogwrite,
                           kXLeaveDump | kXLeaveCallThreadHandler, nullptr, FaultCallback, self);
}

}  // namespace

CQZGThread::CQZGThread(CQZGThreadPool* pool, bool detached)
    : m_pPool(pool),
      m_bDetached(detached),
      m_pszLogClass(typeid(CQZGThread*).name()),
      m_pszLogFile(kSourceFile) {}

CQZGThread::~CQZGThread() = default;

void CQZGThread::Start() {
    std::lock_guard<std::mutex> hold(m_StartLock);
    // Counted alive before the thread exists, so that a Stop right after
    // Initialize cannot see 0 workers and return while one is still starting.
    m_pStartPool = m_pPool;
    if (m_pStartPool != nullptr)
        m_pStartPool->ThreadStarted(m_bServesJobs);
    m_hThread = XCreateThread(nullptr, __thread_proc, this, false, nullptr);
    if (m_hThread == nullptr) {
        int const error = errno;
        Log(CQZGenGplLogger::LC_ABNORMAL, "Thread creation failed %d", error);
        if (m_pStartPool != nullptr) {
            m_pStartPool->NoteStartFailure(error);
            m_pStartPool->ThreadEnded(m_bServesJobs);
        }
        m_bExited = true;
        return;
    }
    Log(CQZGenGplLogger::LC_TRACE, "Thread handle %x created", Low32(m_hThread));
}

CQZGThread* CQZGThread::Create(CQZGThreadPool* pool, bool detached) {
    CQZGThread* thread = new CQZGThread(pool, detached);
    // A detached thread may delete itself as soon as it runs: register first.
    if (!detached && pool != nullptr)
        pool->RegisterThread(thread);
    thread->Start();
    return thread;
}

void CQZGThread::CloseAndDelete(CQZGThread* thread) {
    if (thread == nullptr)
        return;
    if (thread->m_hThread != nullptr)
        XCloseObject(thread->m_hThread);
    delete thread;
}

void CQZGThread::Log(unsigned long mask, char const* format, ...) {
    if (m_bDetached)
        return;
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    // Asked first: a line no log takes costs neither its source nor its text.
    if (!logs->WouldWrite(mask, 0))
        return;
    logs->PrepareSource("Nimb", m_pszLogClass, m_pszLogFile, 0);
    va_list args;
    va_start(args, format);
    logs->Write(mask, 0, format, args);
    va_end(args);
}

void CQZGThread::LogKeepingContext(unsigned long mask, char const* text) {
    if (m_bDetached)
        return;
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    if (!logs->WouldWrite(mask, 0))
        return;
    LogLineInfo& info = CQZGLogsMgr::GetLineInfo();
    LogLineInfo const kept = info;
    Log(mask, "%s", text);
    info = kept;
}

void CQZGThread::SetCurrentJob(CQZGJob* job) {
    std::lock_guard<std::mutex> hold(m_JobLock);
    m_pJob = job;
}

void CQZGThread::ForceStopCurrentJob() {
    std::lock_guard<std::mutex> hold(m_JobLock);
    if (m_pJob != nullptr)
        m_pJob->ForceStopIfShould();
}

void CQZGThread::AbandonCurrentJob() {
    CQZGJob* job;
    {
        std::lock_guard<std::mutex> hold(m_JobLock);
        job = m_pJob;
        m_pJob = nullptr;
    }
    if (job == nullptr)
        return;
    if (m_pPool != nullptr) {
        if (m_bJobStarted)
            m_pPool->JobFinished(job);
        m_pPool->RemoveSubmittedJob(job);
    }
    m_bJobStarted = false;
    job->m_bRunning = false;
}

void CQZGThread::ReportCurrentException() {
    std::string text;
    try {
        throw;
    } catch (CQZGExceptionAssertion const& e) {
        text = e.GetReason().Cstr();
    } catch (CQZGException const& e) {
        if (e.GetExceptionName().rfind("CQZGI18N", 0) == 0) {
            // An exception of the Unicode layer is logged by its own code;
            // the pool is not told.
            CQZGLogMessageInfo info(nullptr, CQZGenGplLogger::LC_I18N_ABNORMAL);
            info.MessagePrintf("QZS8N019S", SelfId(), Low32(m_hThread), e.GetCode(),
                               e.GetMessage().c_str());
            info.SetSourceInfo(typeid(CQZGThread*).name(), kSourceFile, __LINE__);
            CQZGenGplLogger::Instance()->LogMessage(info);
            return;
        }
        text = e.GetMessage();
    } catch (std::exception const& e) {
        text = e.what();
    } catch (...) {
        text = "unknown exception";
    }
    Log(CQZGenGplLogger::LC_ABNORMAL, "Thread [%x] [%x] raised an exception: %s", SelfId(),
        Low32(m_hThread), text.c_str());
    if (m_pPool != nullptr)
        m_pPool->OnException(this);
}

// The handlers for the cancellation's forced unwind below bind a reference
// to an object the run-time library does not expose, which the
// undefined-behaviour checker of debug builds reports as a null reference;
// it is the documented way to let a cancellation pass.
__attribute__((no_sanitize("undefined"))) bool CQZGThread::RunHooks(CQZGJob* job) {
    try {
        Log(CQZGenGplLogger::LC_TRACE, "before pre");
        job->PreExecute();
        LogKeepingContext(CQZGenGplLogger::LC_TRACE, "before exec");
        m_pPool->JobStarted(job);
        m_bJobStarted = true;
        job->Execute();
        LogKeepingContext(CQZGenGplLogger::LC_TRACE, "before post");
        job->PostExecute();
        return true;
    } catch (abi::__forced_unwind&) {
        throw;  // a cancellation ends the thread; its exit steps abandon the job
    } catch (...) {
        // The hooks after the failing one do not run; the run ends here and
        // the worker goes on with the next job.
        ReportCurrentException();
        return false;
    }
}

__attribute__((no_sanitize("undefined"))) void CQZGThread::RunJob(CQZGJob* job) {
    Log(CQZGenGplLogger::LC_TRACE, "in runjob");
    job->m_bRunning = true;
    m_bRanAJob = true;
    m_bJobStarted = false;
    SetCurrentJob(job);
    CQZGError& errors = g_ThreadError.GetRef();
    errors.ClearError();
    job->SetParentThread(this);
    // Every job starts from the worker's own log context, whatever the job
    // before it left there (the worker's trace lines are mostly not written,
    // so they cannot be relied on to set it).
    CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", m_pszLogClass, m_pszLogFile, 0);
    RunHooks(job);
    *job->GetErrors() = errors;
    if (m_bJobStarted)
        m_pPool->JobFinished(job);
    m_bJobStarted = false;
    SetCurrentJob(nullptr);
    m_pPool->RemoveSubmittedJob(job);
    bool deleteIt = false;
    try {
        deleteIt = job->ShouldDeleteAfterRun();
    } catch (abi::__forced_unwind&) {
        job->m_bRunning = false;
        throw;
    } catch (...) {
        ReportCurrentException();
    }
    job->m_bRunning = false;
    if (deleteIt)
        DeleteJob(job);
    Log(CQZGenGplLogger::LC_TRACE, "After post");
}

void CQZGThread::Run() {
    PoolMutexHold mutex;
    // Whether the worker has already watched for work since its last job:
    // it does so once before it sleeps.
    bool spun = false;
    for (;;) {
        CQZGThreadPool* pool = m_pPool;
        if (pool == nullptr)
            throw CQZGExceptionAssertion(MuscleString("Assertion: No parent pool for thread."), 0,
                                         0, MuscleString(typeid(CQZGThread*).name()),
                                         MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile),
                                         __LINE__);
        if (pool->m_pCondition == nullptr || pool->m_pMutex == nullptr)
            throw CQZGExceptionAssertion(MuscleString("Assertion: No pool object for thread."), 0,
                                         0, MuscleString(typeid(CQZGThread*).name()),
                                         MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile),
                                         __LINE__);
        CQZGJob* job = nullptr;
        if (!pool->m_bStop) {
            mutex.Lock(pool->m_pMutex);
            job = pool->GetNextJob();
            if (job == nullptr) {
                // A sub-pool that waits for a worker is served before this
                // one sleeps: a worker that starts (or comes back) after the
                // last broadcast would otherwise never hear of it.
                CQZGThreadPool* next = pool->GetNewSubPool(pool);
                if (next != nullptr) {
                    mutex.Unlock();
                    m_pPool = next;
                    continue;
                }
                // Checked again under the mutex: Stop sets the flag under it,
                // so a worker never sleeps through the stop broadcast.
                if (!pool->m_bStop) {
                    if (!spun) {
                        // The next job often comes at once: watch for it
                        // (without the mutex), then look again; the next
                        // time the queue is found empty, sleep.
                        mutex.Unlock();
                        spun = true;
                        pool->SpinForWork();
                        continue;
                    }
                    Log(CQZGenGplLogger::LC_TRACE, "Before pthread_cond_wait");
                    job = pool->SleepOrWatch();
                    Log(CQZGenGplLogger::LC_TRACE, "After pthread_cond_wait");
                }
            } else {
                Log(CQZGenGplLogger::LC_TRACE, "Not calling pthread_cond_wait, job exists");
            }
        }
        if (job != nullptr) {
            Log(CQZGenGplLogger::LC_TRACE, "Already got new job");
        } else {
            CQZGThreadPool* next = pool->GetNewSubPool(pool);
            if (next != nullptr) {
                mutex.Unlock();
                m_pPool = next;
                Log(CQZGenGplLogger::LC_TRACE, "not supposed to be here");
                continue;
            }
            Log(CQZGenGplLogger::LC_TRACE, "before getting new job");
            job = pool->GetNextJob();
            Log(CQZGenGplLogger::LC_TRACE, "got new job");
        }
        if (pool->m_bStop && job == nullptr) {
            mutex.Unlock();
            Log(CQZGenGplLogger::LC_TRACE, "breaking...");
            m_bEnded = true;
            return;
        }
        mutex.Unlock();
        if (job != nullptr)
            spun = false;
        while (job != nullptr) {
            Log(CQZGenGplLogger::LC_TRACE, "before runjob");
            RunJob(job);
            Log(CQZGenGplLogger::LC_TRACE, "after runjob");
            mutex.Lock(pool->m_pMutex);
            job = pool->GetNextJob();
            mutex.Unlock();
            if (pool->m_bStop && job == nullptr)
                Log(CQZGenGplLogger::LC_TRACE, "breaking...");
        }
    }
}

__attribute__((no_sanitize("undefined"))) void CQZGThread::ThreadBody() {
    SetCurrentJob(nullptr);
    // Jobs' exceptions end only their run (RunJob). What still leaves the
    // run loop (an exception of the loop itself) ends this thread only:
    // nothing may reach the end of the thread procedure, where the runtime
    // would end the process.
    try {
        Run();
    } catch (abi::__forced_unwind&) {
        throw;  // cancellation by Terminate must unwind the thread
    } catch (...) {
        m_bLoopFailed = true;
        try {
            ReportCurrentException();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // Reporting failed too; the thread ends all the same.
        }
    }
    Log(CQZGenGplLogger::LC_TRACE, "Thread %x %x is exiting", SelfId(), Low32(m_hThread));
}

void* CQZGThread::ExceptionCallBack(void* thread, void* detail) {
    if (thread == nullptr)
        return nullptr;
    CQZGThread* self = static_cast<CQZGThread*>(thread);
    if (self->m_pJob == nullptr)
        return nullptr;
    return self->m_pJob->OnThreadException(detail);
}

namespace {

// The last steps of the thread procedure, also taken when Terminate cancels
// the thread (the cancellation unwinds through here): the pool's live count
// and the exited flag must never be left behind, or Stop and
// WaitForThreadsToEnd would wait for a thread that is gone.
class ThreadExitSteps {
public:
    ThreadExitSteps(CQZGThread* self, CQZGThreadPool* startPool)
        : m_pSelf(self), m_pStartPool(startPool) {}
    ~ThreadExitSteps() {
        // Nothing here may be a cancellation point for a request still
        // pending: the thread is already leaving.
        int ignored;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &ignored);
        // A job abandoned by a fault or a cancellation must not stay current
        // nor counted.
        m_pSelf->AbandonCurrentJob();
        bool const detached = m_pSelf->m_bDetached;
        if (m_pStartPool != nullptr) {
            CQZGThreadPool* const serving = m_pSelf->m_pPool;
            if (serving != nullptr && serving != m_pStartPool)
                serving->LoseBorrowedWorker();  // lent to a sub-pool: its slot is free again
            if (!detached && m_pSelf->IsLost())
                m_pStartPool->ReplaceLostWorker(m_pSelf);
            // The thread's error stack goes before the pool learns of its end:
            // whoever waits for that end may end the process at once.
            g_ThreadError.Release();
            m_pStartPool->ThreadEnded(m_pSelf->m_bServesJobs);
        }
        current_p = nullptr;
        if (detached)
            CQZGThread::CloseAndDelete(m_pSelf);  // nobody else holds its handle
        else
            m_pSelf->m_bExited = true;  // the pool may delete the object from now on
    }
    ThreadExitSteps(ThreadExitSteps const&) = delete;
    ThreadExitSteps& operator=(ThreadExitSteps const&) = delete;

private:
    CQZGThread* m_pSelf;
    CQZGThreadPool* m_pStartPool;
};

}  // namespace

void* __thread_proc(void* argument) {
    CQZGThread* self = static_cast<CQZGThread*>(argument);
    {
        // Wait until Start has stored the handle.
        std::lock_guard<std::mutex> started(self->m_StartLock);
    }
    if (pfnAppSignalHandler != nullptr)
        XSetSignalsHandling(1, pfnAppSignalHandler);
    current_p = self;
    CQZGThreadPool* const startPool = self->m_pStartPool;
    ThreadExitSteps exitSteps(self, startPool);
    if (startPool == nullptr || !startPool->m_bEnding)
        RunGuarded(self);
    return nullptr;
}

int ExceptionFilter(int detail) {
    (void)detail;
    CQZGExceptionHandler* handler = CQZGExceptionHandler::GetInstance();
    if (handler != nullptr && handler->m_bLetSystemHandle) {
        signal(SIGSEGV, SIG_DFL);
        return 0;
    }
    CQZGThread* self = static_cast<CQZGThread*>(current_p);
    if (self != nullptr && self->m_pPool != nullptr)
        self->m_pPool->OnException(self);
    return 1;
}

void ExceptionLogwrite(char const* text) {
    CQZGLogsMgr::GetInstance()->Write(64, "STACKINFO: %s", text);
}
