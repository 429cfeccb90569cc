#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGWaitingJobsThread.h"

#include <cxxabi.h>
#include <pthread.h>

#include <cstdint>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

namespace {

unsigned Low32(void const* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

bool PoolStopped(void* pool) {
    return static_cast<CQZGThreadPool*>(pool)->m_bStop;
}

}  // namespace

CQZGWaitingJobsThread::CQZGWaitingJobsThread(CQZGThreadPool* pool, int intervalSecs)
    : CQZGThread(pool, false), m_iIntervalSecs(intervalSecs) {
    m_pszLogClass = typeid(CQZGWaitingJobsThread*).name();
    m_pszLogFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool";
    m_bServesJobs = false;
}

CQZGWaitingJobsThread::~CQZGWaitingJobsThread() = default;

void CQZGWaitingJobsThread::Run() {
    Log(CQZGenGplLogger::LC_TRACE, "Thread [%x] [%x]: Starting Waiting jobs handler.",
        static_cast<unsigned>(static_cast<uintptr_t>(pthread_self())), Low32(m_hThread));
    while (!m_pPool->m_bStop) {
        CQZGSleep().Sleep(static_cast<long>(m_iIntervalSecs) * 1000, m_pPool, PoolStopped);
        Pass();
    }
    Log(CQZGenGplLogger::LC_TRACE, "Waiting jobs thread ended successfully.");
    g_ThreadError.GetRef().ClearError();
}

// The handler for a cancellation's forced unwind binds a reference the
// undefined-behaviour checker of debug builds reports as null (see CQZGThread).
__attribute__((no_sanitize("undefined"))) void CQZGWaitingJobsThread::Pass() {
    CQZGThreadPool* pool = m_pPool;
    CQZGSectionHold hold(*pool->m_pWaitingJobsLock);
    // Held jobs that a discipline met at the head of its queue: parked now.
    std::list<CQZGJob*> handedBack;
    {
        CQZGSectionHold jobs(*pool->m_pJobsLock);
        handedBack.swap(pool->m_lstHandedBackJobs);
    }
    for (CQZGJob* job : handedBack) {
        job->m_bSubmitted = false;
        pool->RemoveSubmittedJob(job);
        pool->m_lstWaitingJobs.push_back(job);
    }
    std::list<CQZGJob*>& waiting = pool->m_lstWaitingJobs;
    for (auto it = waiting.begin(); it != waiting.end();) {
        CQZGJob* job = *it;
        if (job->IsHeld() || job->m_bRunning) {
            ++it;
            continue;
        }
        if (job->GetDueTime() == nullptr) {
            Log(CQZGenGplLogger::LC_TRACE, "Job [%x] will now be sent to running queue",
                Low32(job));
        } else if (*job->GetDueTime() < CQZGTimeStamp(true)) {
            Log(CQZGenGplLogger::LC_TRACE, "Job [%x] will now be sent to running queue",
                Low32(job));
            job->ClearDueTime();
        } else if (pool->m_bReleaseWaitingJobs) {
            Log(CQZGenGplLogger::LC_TRACE,
                "Job [%x] will now be sent to running queue (pool was stopped)", Low32(job));
            job->ClearDueTime();
        } else {
            ++it;
            continue;
        }
        // The job leaves the list only once the pool took it: a job the pool
        // refuses (stopped, no workers, the discipline's refusal) stays
        // parked and is never lost from every list.
        long result;
        try {
            result = pool->AddJob(job);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // One job's hand-over ends neither the pass nor the thread. A job
            // refused as submitted twice was queued directly meanwhile: it
            // is the pool's already and leaves the list; any other stays.
            ReportCurrentException();
            if (job->IsSubmitted())
                it = waiting.erase(it);
            else
                ++it;
            continue;
        }
        if (result == 0 || result == 1) {
            it = waiting.erase(it);
        } else {
            job->m_bSubmitted = false;
            ++it;
        }
    }
}
