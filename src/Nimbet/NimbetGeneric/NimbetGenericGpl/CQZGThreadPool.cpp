#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <thread>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGInterLockedLong.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSubPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThread.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGWaitingJobsThread.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/IQZGIdleSource.h"
#include "VQOSLib/xsyncunix.h"
#include "VQOSLib/xthreadsunix.h"
#include "VQOSLib/xtime.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool";
// Stop broadcasts to the workers again after this long without all of them
// leaving, and looks at the count of live workers every slice meanwhile.
constexpr int kStopRecheckMs = 500;
// How long an idle worker watches for the next job before it sleeps. About
// twice what waking a sleeping thread takes; spent only when the queue has
// just run empty. Workers that watch at once: one watcher takes the next
// job as fast as many would; every further one only burns a core that the
// jobs running beside it (and the clients on the same host) could use. The
// second covers a job that comes while the first is taking the one before.
// After fruitless spins in a row, one idle worker in up to 2^6 watches (the
// budget, m_spin): jobs that come further apart than the spin lasts (a
// light load) then cost no core a spin each, and one spin that finds a job
// brings watching back.
constexpr int kIdleSpinUs = 50;

// The marks of idle sources' settings, unique across pools: a worker's
// watch set is made for one setting of one pool.
std::atomic<unsigned> g_idleSettings{0};

// A worker's watch set: the idle source's descriptor and the bell, each
// with an exclusive wake, and the alarm, which wakes every watcher. Made
// on the worker's first watch of a setting and kept for the next ones;
// closed when the thread ends.
struct IdleWatch {
    enum : uint32_t { kSource, kBell, kAlarm };
    int epoll = -1;
    unsigned setting = 0;
    // Here, not on the stack: a cancellation (Terminate) unwinds through
    // the wait.
    epoll_event events[3] = {};
    uint64_t unit = 0;

    ~IdleWatch() { Drop(); }
    void Drop() {
        if (epoll != -1)
            ::close(epoll);
        epoll = -1;
        setting = 0;
    }
    bool For(unsigned wanted, int source, int bell, int alarm) {
        if (epoll != -1 && setting == wanted)
            return true;
        Drop();
        int const fd = ::epoll_create1(EPOLL_CLOEXEC);
        if (fd < 0)
            return false;
        struct {
            int fd;
            uint32_t events;
            uint32_t which;
        } const parts[] = {{source, EPOLLIN | EPOLLEXCLUSIVE, kSource},
                           {bell, EPOLLIN | EPOLLEXCLUSIVE, kBell},
                           {alarm, EPOLLIN, kAlarm}};
        for (auto const& part : parts) {
            epoll_event event{};
            event.events = part.events;
            event.data.u32 = part.which;
            if (::epoll_ctl(fd, EPOLL_CTL_ADD, part.fd, &event) != 0) {
                ::close(fd);
                return false;
            }
        }
        epoll = fd;
        setting = wanted;
        return true;
    }
};
thread_local IdleWatch t_idleWatch;

void Ring(int eventFd) {
    uint64_t const one = 1;
    if (eventFd != -1)
        while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
}

char const* PoolClass() {
    return typeid(CQZGThreadPool*).name();
}

unsigned Low32(void const* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

[[noreturn]] void RaiseAssertion(char const* reason, int code, int codeEx, int line) {
    throw CQZGExceptionAssertion(MuscleString(reason), code, codeEx, MuscleString(PoolClass()),
                                 MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile), line);
}

// A message of the generic component logger: trace category, no prefixes.
void ComponentTrace(char const* className, int line, char const* text) {
    CQZGLogMessageInfo info(nullptr, CQZGenGplLogger::LC_TRACE);
    info.SetStr(text);
    info.SetUseProductPrefix(false);
    info.SetUseComponentPrefix(false);
    info.SetSourceInfo(className, kSourceFile, line);
    CQZGenGplLogger::Instance()->LogMessage(info);
}

class PthreadMutexHold {
public:
    explicit PthreadMutexHold(pthread_mutex_t* mutex) : m_pMutex(mutex) {
        pthread_mutex_lock(m_pMutex);
    }
    ~PthreadMutexHold() { pthread_mutex_unlock(m_pMutex); }
    PthreadMutexHold(PthreadMutexHold const&) = delete;
    PthreadMutexHold& operator=(PthreadMutexHold const&) = delete;

private:
    pthread_mutex_t* m_pMutex;
};

}  // namespace

CQZGThreadPool::CQZGThreadPool() : CQZGThreadPool(0) {}

CQZGThreadPool::CQZGThreadPool(int disciplineType) : m_iDisciplineType(disciplineType) {
    switch (disciplineType) {
        case 0:
            m_pSchedulingDiscipline = new CQZGTPPriorityQueue(this);
            break;
        case 1:
            m_pSchedulingDiscipline = new CQZGTPWRR(this);
            break;
        case 2:
            m_pSchedulingDiscipline = new CQZGTPQueue(this);
            break;
        default:
            RaiseAssertion(
                "Trying to create new thread pool with unfamiliar scheduling discipline type.", -1,
                -1, __LINE__);
    }
    m_pJobsLock = new CQZGCriticalSection;
    m_pSubPoolsLock = new CQZGCriticalSection;
    m_pWaitingJobsLock = new CQZGCriticalSection;
    m_pRunningJobs = new CQZGInterLockedLong;
    m_pAliveThreads = new CQZGInterLockedLong;
    m_itNextSubPool = m_lstSubPools.end();
    // Made ready here, not in Initialize, so that Stop and the workers never
    // meet an uninitialised mutex or condition.
    m_pCondition = new pthread_cond_t;
    pthread_cond_init(m_pCondition, nullptr);
    // Held for a few instructions at a time by AddJob and the workers: a
    // thread that finds it taken spins briefly before it sleeps.
    m_pMutex = new pthread_mutex_t;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(m_pMutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CQZGThreadPool::~CQZGThreadPool() {
    Trace("Thread Pool DTOR");
    Trace("DTOR: sizeof CQZGThreadPool is %d", static_cast<int>(sizeof(CQZGThreadPool)));
    pthread_cond_destroy(m_pCondition);
    delete m_pCondition;
    for (int fd : {m_nBellFd, m_nAlarmFd})
        if (fd != -1)
            ::close(fd);
    pthread_mutex_destroy(m_pMutex);
    delete m_pMutex;
    for (CQZGSubPool* subPool : m_lstSubPools)
        delete subPool;
    m_lstSubPools.clear();
    delete m_pJobsLock;
    delete m_pSubPoolsLock;
    delete m_pWaitingJobsLock;
    delete m_pAliveThreads;
    delete m_pRunningJobs;
    delete m_pCompletedJobs;
    delete m_pSchedulingDiscipline;
    Trace("Thread Pool DTOR done");
}

void CQZGThreadPool::Trace(char const* format, ...) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareSource("Nimb", PoolClass(), kSourceFile, 0);
    va_list args;
    va_start(args, format);
    logs->Write(CQZGenGplLogger::LC_TRACE, 0, format, args);
    va_end(args);
}

long CQZGThreadPool::AddJob(CQZGJob* job) {
    // Refused while nothing could run it: never started, or every worker
    // lost (a stopped pool answers -1 below, as before).
    if (m_lThreadsCount == 0 || (!m_bStop && GetLiveWorkersCount() == 0)) {
        PrepareErrorContext(PoolClass(), kSourceFile, __LINE__);
        return g_ThreadError.GetRef().SetError("QZSTP003E");
    }
    if (job->m_bSubmitted)
        RaiseAssertion("Job was already submitted. Please use 'ResubmitJob'.", -1, -1, __LINE__);
    job->m_bSubmitted = true;
    if (job->GetDueTime() != nullptr || job->IsHeld()) {
        Park(job);
        return 1;
    }
    if (m_bStop)
        return -1;
    // Listed before any worker can take it, so a worker's removal finds it.
    AddSubmittedJob(job);
    long queued;
    bool wake = false;
    bool ring = false;
    {
        PthreadMutexHold hold(m_pMutex);
        // Checked under the mutex: once Stop has set the flag no job reaches
        // the discipline, which the workers then drain without the mutex.
        if (m_bStop) {
            queued = -1;
        } else {
            if (CQZGenGplLogger::Instance()->WouldLog(CQZGenGplLogger::LC_TRACE)) {
                char text[64];
                snprintf(text, sizeof text, "m_pSchedulingDiscipline->AddJob(pJob) - 0x%08x",
                         Low32(job));
                ComponentTrace(PoolClass(), __LINE__, text);
            }
            queued = m_pSchedulingDiscipline->AddJob(job);
            // A sleeping worker is woken only for a job that no spinning
            // worker will take, and only when no earlier signal is already
            // waking it: a signal nobody needs costs a system call and wakes
            // a worker for nothing.
            // A watcher of the idle source is rung only when no sleeping
            // worker is left to signal, one bell for each job.
            if (queued == 0) {
                long const waiting = m_nQueued.fetch_add(1) + 1;
                if (waiting > m_spin.Spinning()) {
                    if (m_nSleeping > m_nWakesPending) {
                        ++m_nWakesPending;
                        wake = true;
                    } else if (m_nWatching.load() > m_nBellsPending) {
                        ++m_nBellsPending;
                        ring = true;
                    }
                }
            }
        }
    }
    if (queued == -1) {
        RemoveSubmittedJob(job);
        return -1;
    }
    if (queued != 0) {
        // The discipline refused the job (its message is on the error
        // stack): it is not queued, so it must not look submitted or listed;
        // it stays the caller's.
        RemoveSubmittedJob(job);
        job->m_bSubmitted = false;
        return queued;
    }
    if (wake)
        pthread_cond_signal(m_pCondition);
    if (ring)
        Ring(m_nBellFd);
    return 0;
}

bool CQZGThreadPool::SpinForWork() {
    // Skipping a spin only sends the worker to sleep sooner: AddJob wakes a
    // sleeping worker for every job no spinning worker takes. A spinning
    // worker is counted before its first look (AddJob, which reads the
    // count under the mutex, then leaves the job to it, and it looks under
    // the mutex again once it stops counting itself); one that finds
    // enough others watching is never counted and goes back to look once
    // more before it sleeps.
    return m_spin.Spin(std::chrono::microseconds(kIdleSpinUs), [this] {
        return m_nQueued.load(std::memory_order_relaxed) > 0 || m_bStop.load();
    });
}

void CQZGThreadPool::Sleep() {
    ++m_nSleeping;
    pthread_cond_wait(m_pCondition, m_pMutex);
    --m_nSleeping;
    // Woken by a signal of AddJob, a broadcast or spuriously: in every case
    // one signal fewer is on its way (at worst AddJob then signals a worker
    // more than needed, never less).
    if (m_nWakesPending > 0)
        --m_nWakesPending;
}

CQZGJob* CQZGThreadPool::SleepOrWatch() {
    IQZGIdleSource* const source = m_pIdleSource.load();
    if (source == nullptr || m_bStop || !source->Watchable() ||
        !t_idleWatch.For(m_nIdleSetting, source->Descriptor(), m_nBellFd, m_nAlarmFd)) {
        Sleep();
        return nullptr;
    }
    return Watch(source);
}

CQZGJob* CQZGThreadPool::Watch(IQZGIdleSource* source) {
    if (m_nWatching.fetch_add(1) == 0)
        source->WatchersChanged(true);
    pthread_mutex_unlock(m_pMutex);
    IdleWatch& watch = t_idleWatch;
    int const ready = ::epoll_wait(watch.epoll, watch.events, 3, -1);
    bool arrived = false;
    bool rung = false;
    for (int i = 0; i < ready; ++i) {
        if (watch.events[i].data.u32 == IdleWatch::kSource)
            arrived = true;
        else if (watch.events[i].data.u32 == IdleWatch::kBell)
            // Another watcher woken by the same bell may have taken it.
            rung = ::read(m_nBellFd, &watch.unit, sizeof watch.unit) == sizeof watch.unit;
    }
    pthread_mutex_lock(m_pMutex);
    bool const last = m_nWatching.fetch_sub(1) == 1;
    if (rung && m_nBellsPending > 0)
        --m_nBellsPending;
    if (m_pIdleSource.load() != source) {
        return nullptr;
    }
    if (!arrived || m_bStop) {
        if (last)
            source->WatchersChanged(false);
        return nullptr;
    }
    // Counted as taking, the source stays set until Take has returned.
    ++m_nTaking;
    pthread_mutex_unlock(m_pMutex);
    if (last)
        source->WatchersChanged(false);
    CQZGJob* const job = source->Take();
    if (job != nullptr) {
        job->m_bSubmitted = true;
        AddSubmittedJob(job);
    }
    pthread_mutex_lock(m_pMutex);
    --m_nTaking;
    return job;
}

void CQZGThreadPool::SetIdleSource(IQZGIdleSource* source) {
    if (source != nullptr) {
        for (int* fd : {&m_nBellFd, &m_nAlarmFd})
            if (*fd == -1)
                *fd = ::eventfd(
                    0, EFD_CLOEXEC | EFD_NONBLOCK | (fd == &m_nBellFd ? EFD_SEMAPHORE : 0));
        if (m_nBellFd == -1 || m_nAlarmFd == -1)
            return;
        PthreadMutexHold hold(m_pMutex);
        m_pIdleSource = source;
        m_nIdleSetting = ++g_idleSettings;
        // Sleeping workers come to watch it.
        pthread_cond_broadcast(m_pCondition);
        return;
    }
    {
        PthreadMutexHold hold(m_pMutex);
        if (m_pIdleSource.load() == nullptr)
            return;
        m_pIdleSource = nullptr;
    }
    Ring(m_nAlarmFd);
    for (;;) {
        {
            PthreadMutexHold hold(m_pMutex);
            if ((m_nWatching.load() == 0 && m_nTaking == 0) || GetAliveThreadsCount() == 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // No worker watches now, nor starts to without a source: the alarm is
    // cleared for a later source, unless the stop keeps it rung.
    PthreadMutexHold hold(m_pMutex);
    if (!m_bStop) {
        uint64_t count = 0;
        while (::read(m_nAlarmFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
}

void CQZGThreadPool::Park(CQZGJob* job) {
    if (m_pWaitingJobsThread == nullptr)
        RaiseAssertion("This thread pool does not enable jobs to pend", -1, -1, __LINE__);
    job->m_bSubmitted = false;
    CQZGSectionHold hold(*m_pWaitingJobsLock);
    m_lstWaitingJobs.push_back(job);
}

void CQZGThreadPool::ResubmitJob(CQZGJob* job) {
    Park(job);  // releases the waiting-jobs lock before the submitted list is touched
    RemoveSubmittedJob(job);
}

void CQZGThreadPool::HandBackHeldJob(CQZGJob* job) {
    // Called under the jobs lock, possibly with the pool mutex held: taking
    // the waiting-jobs lock here would break the lock order, so the job
    // waits in this list until the waiting-jobs thread parks it.
    m_lstHandedBackJobs.push_back(job);
    m_nQueued.fetch_sub(1, std::memory_order_relaxed);
}

long CQZGThreadPool::RegisterThread(CQZGThread* thread) {
    if (m_bStop)
        return -1;
    std::lock_guard<std::mutex> hold(m_ThreadsLock);
    m_vThreads.push_back(thread);
    return 0;
}

std::vector<CQZGThread*> CQZGThreadPool::Workers() {
    std::lock_guard<std::mutex> hold(m_ThreadsLock);
    return m_vThreads;
}

void CQZGThreadPool::ReplaceLostWorker(CQZGThread* lost) {
    CQZGThread* fresh = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_ThreadsLock);
        // Checked under the lock that Terminate and WaitForThreadsToEnd take
        // to read the list; Stop waits for this thread, which is still
        // counted alive, so a worker made here is waited for too.
        if (m_bStop || m_bEnding || m_bTerminating)
            return;
        auto const at = std::find(m_vThreads.begin(), m_vThreads.end(), lost);
        if (at == m_vThreads.end())
            return;
        fresh = new CQZGThread(this, false);
        *at = fresh;
        m_vLostThreads.push_back(lost);
        fresh->Start();
    }
    Trace("Thread Pool replaced the lost thread [%x] by thread [%x]", Low32(lost->GetHandle()),
          Low32(fresh->GetHandle()));
}

long CQZGThreadPool::Initialize(unsigned int size, bool waitingJobsThread, int intervalSecs) {
    if (m_bStop)
        RaiseAssertion("Assertion: Threadpool::Initialize called after Stop().", 0, 0, __LINE__);
    Trace("Thread Pool is starting (pool size = %d) ...", static_cast<int>(size));
    ComponentTrace("STATIC", __LINE__, "Thread Pool is starting.");
    if (size == 0)
        return 0;
    if (waitingJobsThread) {
        m_pWaitingJobsThread = new CQZGWaitingJobsThread(this, intervalSecs);
        m_pWaitingJobsThread->Start();
    }
    for (unsigned int i = 0; i < size; ++i) {
        CQZGThread::Create(this, false);
        ++m_lThreadsCount;
    }
    Trace("Thread Pool was started successfully.");
    return 0;
}

CQZGThreadPool* CQZGThreadPool::GetNewSubPool(CQZGThreadPool* asking) {
    if (m_bStop)
        return nullptr;
    CQZGSectionHold hold(*m_pSubPoolsLock);
    if (asking != this || m_itNextSubPool == m_lstSubPools.end())
        return nullptr;
    CQZGSubPool* subPool = *m_itNextSubPool;
    if (!subPool->Borrow())
        return nullptr;
    if (subPool->GetBorrowedThreads() >= subPool->m_lThreadsCount)
        ++m_itNextSubPool;
    return subPool;
}

long CQZGThreadPool::Stop(bool force) {
    if (m_bStop)
        return -1;
    Trace("Thread Pool is stopping ...");
    {
        PthreadMutexHold hold(m_pMutex);
        if (m_bStop)
            return -1;  // a concurrent Stop came first
        m_bStop = true;
        // Its jobs' sleepers ask IsPoolStopping again now.
        CQZGSleep::WakeSleepers();
        CQZGSectionHold subPools(*m_pSubPoolsLock);
        for (CQZGSubPool* subPool : m_lstSubPools)
            StopSubPool(subPool);
    }
    if (m_lThreadsCount > 0) {
        if (force) {
            for (CQZGThread* thread : Workers()) {
                try {
                    thread->ForceStopCurrentJob();
                } catch (CQZGExceptionAssertion const&) {
                    // The job cannot be forced (the assertion logged itself);
                    // the others still are, and Stop goes on.
                }
            }
        }
        for (;;) {
            long alive = static_cast<long>(m_pAliveThreads->GetValue());
            Trace("Before pthread_cond_broadcast: lThreadsCount=%d", static_cast<int>(alive));
            if (alive == 0)
                break;
            pthread_cond_broadcast(m_pCondition);
            Ring(m_nAlarmFd);
            alive = static_cast<long>(m_pAliveThreads->GetValue());
            Trace("After pthread_cond_broadcast: lThreadsCount=%d", static_cast<int>(alive));
            if (alive == 0)
                break;
            // Every thread that ends tells; the broadcast is repeated after
            // 500 ms without all of them gone.
            std::unique_lock<std::mutex> wait(m_AliveLock);
            m_AliveChanged.wait_for(wait, std::chrono::milliseconds(kStopRecheckMs),
                                    [this] { return m_pAliveThreads->GetValue() == 0; });
        }
        // The last thread to end counted down under this lock and may still
        // hold it; once it is taken here, no ending thread touches the pool.
        { std::lock_guard<std::mutex> settled(m_AliveLock); }
        // No worker is left: what is still queued (workers were terminated,
        // or a sub-pool's queue) will never run.
        long notRun = DiscardQueuedJobs();
        CQZGSectionHold subPools(*m_pSubPoolsLock);
        for (CQZGSubPool* subPool : m_lstSubPools)
            notRun += subPool->DiscardQueuedJobs();
        if (notRun > 0)
            Trace("Thread Pool stopped with %d jobs that were not run", static_cast<int>(notRun));
    }
    Trace("Thread Pool sent stop signal successfully.");
    return 0;
}

long CQZGThreadPool::DiscardQueuedJobs() {
    long count = 0;
    while (CQZGJob* job = GetNextJob()) {
        ReportJobNotRun(job);
        ++count;
    }
    return count;
}

void CQZGThreadPool::ReportJobNotRun(CQZGJob* job) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareSource("Nimb", PoolClass(), kSourceFile, __LINE__);
    logs->Write(CQZGenGplLogger::LC_ABNORMAL, "Job [%x] was not run: no worker of its pool is left",
                Low32(job));
    RemoveSubmittedJob(job);
    try {
        job->OnStop();
    } catch (...) {
        logs->Write(CQZGenGplLogger::LC_ABNORMAL, "Job [%x] failed in OnStop", Low32(job));
    }
    if (job->ShouldDeleteAfterRun())
        delete job;
}

long CQZGThreadPool::Terminate() {
    long result = 0;
    // Workers ended here are not replaced.
    m_bTerminating = true;
    std::vector<CQZGThread*> const workers = Workers();
    Trace("Thread Pool is terminating all its threads [%d threads]...",
          static_cast<int>(workers.size()));
    int number = 0;
    for (CQZGThread* thread : workers) {
        ++number;
        XHANDLE handle = thread->GetHandle();
        Trace("Terminating Thread #%d handle = %x", number, Low32(handle));
        if (XTerminateThread(handle, -1)) {
            Trace("Thread #%d handle = %x terminated successfully", number, Low32(handle));
        } else {
            int const error = errno;
            Trace("Thread #%d handle = %x terminated unsuccessfully", number, Low32(handle));
            PrepareErrorContext(PoolClass(), kSourceFile, __LINE__);
            result = g_ThreadError.GetRef().SetError("QZSGE002E", Low32(handle), error);
        }
    }
    if (m_pWaitingJobsThread != nullptr) {
        XHANDLE handle = m_pWaitingJobsThread->GetHandle();
        if (XTerminateThread(handle, -1)) {
            Trace("Waiting jobs Thread [handle = %x] terminated successfully", Low32(handle));
        } else {
            int const error = errno;
            Trace("Waiting jobs Thread [handle = %x] terminated unsuccessfully", Low32(handle));
            PrepareErrorContext(PoolClass(), kSourceFile, __LINE__);
            result = g_ThreadError.GetRef().SetError("QZSGE002E", Low32(handle), error);
        }
    }
    Trace("Thread Pool threads are terminated.");
    return result;
}

long CQZGThreadPool::WaitForJobs(unsigned long timeoutMs) {
    long result = 0;
    std::vector<CQZGThread*> const workers = Workers();
    size_t const n = workers.size();
    Trace("Thread Pool is waiting for %d jobs to end...", static_cast<int>(n));
    std::vector<XHANDLE> handles;
    int number = 0;
    for (CQZGThread* thread : workers) {
        handles.push_back(thread->GetHandle());
        Trace("Thread #%d handle = %x", ++number, Low32(thread->GetHandle()));
    }
    int64_t const timeout = static_cast<int64_t>(timeoutMs);
    XWAITRESULT const waited = XWaitForMultipleObjects(n, handles.data(), true, timeout);
    if (n == 0 || waited > n - 1) {
        PrepareErrorContext(PoolClass(), kSourceFile, __LINE__);
        result = g_ThreadError.GetRef().SetError("QZSGE001E");
    }
    if (m_pWaitingJobsThread != nullptr) {
        XHANDLE handle = m_pWaitingJobsThread->GetHandle();
        if (XWaitForMultipleObjects(1, &handle, true, timeout) != 0) {
            PrepareErrorContext(PoolClass(), kSourceFile, __LINE__);
            result = g_ThreadError.GetRef().SetError("QZSGE001E");
        }
    }
    Trace("Thread Pool jobs were ended.");
    return result;
}

void CQZGThreadPool::WaitForThreadsToEnd() {
    Trace("Thread Pool is ending...");
    m_bEnding = true;
    if (!m_bStop)
        Stop(true);
    // Every worker has exited before anything it uses is touched; the mutex
    // and the condition live until the destructor. No worker replaces
    // itself any more (the pool is ending).
    std::vector<CQZGThread*> workers, lost;
    {
        std::lock_guard<std::mutex> hold(m_ThreadsLock);
        workers.swap(m_vThreads);
        lost.swap(m_vLostThreads);
    }
    for (CQZGThread* thread : workers) {
        while (!thread->HasExited())
            XSleep(50);
        CQZGThread::CloseAndDelete(thread);
        --m_lThreadsCount;
    }
    for (CQZGThread* thread : lost) {
        while (!thread->HasExited())
            XSleep(50);
        CQZGThread::CloseAndDelete(thread);
    }
    if (m_pWaitingJobsThread != nullptr) {
        while (!m_pWaitingJobsThread->HasExited())
            XSleep(50);
        CQZGThread::CloseAndDelete(m_pWaitingJobsThread);
        m_pWaitingJobsThread = nullptr;
    }
    {
        CQZGSectionHold hold(*m_pSubPoolsLock);
        m_lstSubPools.clear();
        m_itNextSubPool = m_lstSubPools.end();
    }
    m_pSchedulingDiscipline->Clear();
    Trace("Thread Pool ended successfully.");
}

void CQZGThreadPool::SetOnExceptionCallback(OnExceptionCallback callback) {
    m_pfnOnExceptionCallback = callback;
    Trace("OnExceptionCallback was set");
}

void CQZGThreadPool::OnException(CQZGThread* thread) {
    XHANDLE const handle = thread != nullptr ? thread->GetHandle() : nullptr;
    Trace("OnException was called. Thread handle [%x]", Low32(handle));
    if (m_pfnOnExceptionCallback != nullptr) {
        Trace("OnException callback function was called. Thread handle [%x]", Low32(handle));
        m_pfnOnExceptionCallback(thread);
    }
}

CQZGTPWRR* CQZGThreadPool::GetWRRDiscipline() {
    return m_iDisciplineType == 1 ? static_cast<CQZGTPWRR*>(m_pSchedulingDiscipline) : nullptr;
}

CQZGJob* CQZGThreadPool::GetNextJob() {
    CQZGSectionHold hold(*m_pJobsLock);
    CQZGJob* const job = m_pSchedulingDiscipline->GetNextJob();
    if (job != nullptr)
        m_nQueued.fetch_sub(1, std::memory_order_relaxed);
    return job;
}

void CQZGThreadPool::Cleanup() {
    CQZGSectionHold hold(*m_pJobsLock);
    m_pSchedulingDiscipline->Cleanup();
}

void CQZGThreadPool::AddSubmittedJob(CQZGJob* job) {
    CQZGSectionHold hold(*m_pWaitingJobsLock);
    m_lstSubmittedJobs.push_back(job);
    auto const listed = std::prev(m_lstSubmittedJobs.end());
    if (job->m_pSubmittedIn == nullptr) {
        job->m_pSubmittedIn = this;
        job->m_itSubmitted = listed;
    } else {
        m_mapSubmittedPositions.emplace(job, listed);
    }
}

void CQZGThreadPool::RemoveSubmittedJob(CQZGJob* job) {
    CQZGSectionHold hold(*m_pWaitingJobsLock);
    if (job->m_pSubmittedIn == this) {
        m_lstSubmittedJobs.erase(job->m_itSubmitted);
        job->m_pSubmittedIn = nullptr;
    }
    if (m_mapSubmittedPositions.empty())
        return;
    auto const [first, last] = m_mapSubmittedPositions.equal_range(job);
    for (auto it = first; it != last; ++it)
        m_lstSubmittedJobs.erase(it->second);
    m_mapSubmittedPositions.erase(first, last);
}

void CQZGThreadPool::JobStarted(CQZGJob*) {
    ++*m_pRunningJobs;
}

void CQZGThreadPool::JobFinished(CQZGJob*) {
    if (m_pCompletedJobs != nullptr)
        ++*m_pCompletedJobs;
    --*m_pRunningJobs;
}

long CQZGThreadPool::GetRunningJobsCount() {
    return static_cast<long>(m_pRunningJobs->GetValue());
}

void CQZGThreadPool::ThreadStarted(bool servesJobs) {
    ++*m_pAliveThreads;
    if (servesJobs)
        ++m_nLiveWorkers;
}

void CQZGThreadPool::ThreadEnded(bool servesJobs) {
    // Counted down and told under the lock, and nothing of the pool is
    // touched once it is released: Stop takes the lock after it has seen
    // the count reach 0, so when Stop returns no ending thread is still
    // inside the pool, which its owner may then delete (a detached thread is
    // waited for by nothing else).
    std::lock_guard<std::mutex> hold(m_AliveLock);
    if (servesJobs)
        --m_nLiveWorkers;
    --*m_pAliveThreads;
    m_AliveChanged.notify_all();
}

long CQZGThreadPool::GetLiveWorkersCount() {
    return m_nLiveWorkers.load();
}

long CQZGThreadPool::GetAliveThreadsCount() {
    return static_cast<long>(m_pAliveThreads->GetValue());
}

void CQZGThreadPool::ResetCompletedJobsCount() {
    if (m_pCompletedJobs == nullptr)
        m_pCompletedJobs = new CQZGInterLockedLong;
    *m_pCompletedJobs = 0;
}

long CQZGThreadPool::WaitForCompletedJobs(long count, XHANDLE thread) {
    if (m_pCompletedJobs == nullptr)
        return -1;
    for (;;) {
        if (m_pCompletedJobs->GetValue() == count)
            return 0;
        XSleep(100);
        if (m_bStop)
            return -1;
        if (thread != nullptr && XWaitForSingleObject(thread, 0) == 0)
            return -1;
    }
}

std::list<CQZGJob*> CQZGThreadPool::GetJobsByName(Stringic const& name, CQZGJob const* except) {
    std::list<CQZGJob*> found;
    CQZGSectionHold hold(*m_pWaitingJobsLock);
    for (std::list<CQZGJob*> const* list : {&m_lstWaitingJobs, &m_lstSubmittedJobs})
        for (CQZGJob* job : *list)
            if (job != except && job->GetName() == name)
                found.push_back(job);
    return found;
}

CQZGSubPool* CQZGThreadPool::CreateSubPool(int size) {
    // Workers that watch an idle source would never hear of the sub-pool.
    if (m_bStop || size <= 0 || m_pIdleSource.load() != nullptr)
        return nullptr;
    CQZGSubPool* subPool;
    {
        CQZGSectionHold hold(*m_pSubPoolsLock);
        // Checked again under the lock: Stop sets the flag before it stops
        // the listed sub-pools under this lock, so a sub-pool listed after
        // that would never be stopped.
        if (m_bStop)
            return nullptr;
        long total = size;
        for (CQZGSubPool* other : m_lstSubPools)
            total += other->m_lThreadsCount;
        if (size > m_lThreadsCount || total > m_lThreadsCount)
            return nullptr;
        subPool = new CQZGSubPool(this);
        subPool->InitSubPool(size);
        // Its workers' job exceptions reach the same callback as the parent's.
        subPool->m_pfnOnExceptionCallback = m_pfnOnExceptionCallback;
        m_lstSubPools.push_back(subPool);
        if (m_itNextSubPool == m_lstSubPools.end())
            m_itNextSubPool = std::prev(m_lstSubPools.end());
    }
    // Idle workers look for work when woken. The broadcast is repeated
    // under the mutex while the sub-pool fills: a worker that fell idle after
    // the first one sleeps without asking for a sub-pool.
    while (subPool->GetBorrowedThreads() < size) {
        Trace("Before pthread_cond_broadcast");
        {
            PthreadMutexHold hold(m_pMutex);
            pthread_cond_broadcast(m_pCondition);
        }
        Trace("After pthread_cond_broadcast");
        if (subPool->GetBorrowedThreads() >= size)
            break;
        XSleep(10);
        if (m_bStop)
            break;  // the stopping parent has stopped the sub-pool; it stays the caller's
    }
    return subPool;
}

void CQZGThreadPool::RemoveSubPool(CQZGSubPool* subPool) {
    CQZGSectionHold hold(*m_pSubPoolsLock);
    if (m_itNextSubPool != m_lstSubPools.end() && *m_itNextSubPool == subPool)
        ++m_itNextSubPool;
    m_lstSubPools.remove(subPool);
}

void CQZGThreadPool::LendAgain(CQZGSubPool* subPool) {
    {
        CQZGSectionHold hold(*m_pSubPoolsLock);
        auto const at = std::find(m_lstSubPools.begin(), m_lstSubPools.end(), subPool);
        if (at == m_lstSubPools.end())
            return;
        if (m_itNextSubPool == m_lstSubPools.end())
            m_itNextSubPool = at;
    }
    PthreadMutexHold hold(m_pMutex);
    pthread_cond_broadcast(m_pCondition);
}
