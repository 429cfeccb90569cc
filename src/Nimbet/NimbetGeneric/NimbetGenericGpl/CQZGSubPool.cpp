#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSubPool.h"

#include <cstdio>
#include <cstdlib>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "VQOSLib/xtime.h"

CQZGSubPool::CQZGSubPool(CQZGThreadPool* parent) : CQZGThreadPool(), m_pParentPool(parent) {
    XCreateCriticalSection(&m_hLock);
}

CQZGSubPool::~CQZGSubPool() {
    XDeleteCriticalSection(&m_hLock);
}

long CQZGSubPool::InitSubPool(int size) {
    m_lThreadsCount = size;
    return 0;
}

bool CQZGSubPool::Borrow() {
    XEnterCriticalSection(&m_hLock);
    bool const room = m_lBorrowedThreads < m_lThreadsCount;
    if (room)
        ++m_lBorrowedThreads;
    XLeaveCriticalSection(&m_hLock);
    return room;
}

long CQZGSubPool::GetBorrowedThreads() {
    XEnterCriticalSection(&m_hLock);
    long const borrowed = m_lBorrowedThreads;
    XLeaveCriticalSection(&m_hLock);
    return borrowed;
}

long CQZGSubPool::GetLiveWorkersCount() {
    return GetBorrowedThreads();
}

void CQZGSubPool::LoseBorrowedWorker() {
    XEnterCriticalSection(&m_hLock);
    --m_lBorrowedThreads;
    XLeaveCriticalSection(&m_hLock);
    if (!m_bStop)
        m_pParentPool->LendAgain(this);
}

CQZGThreadPool* CQZGSubPool::GetNewSubPool(CQZGThreadPool* asking) {
    if (asking != this) {
        // Only a worker of this sub-pool may ask it: a programming error.
        fprintf(stderr, "CQZGSubPool::GetNewSubPool asked on behalf of another pool\n");
        abort();
    }
    if (!m_bStop)
        return CQZGThreadPool::GetNewSubPool(asking);
    // Read before the worker gives itself back: once the count is lowered,
    // StopPool may return and the creator delete this sub-pool.
    CQZGThreadPool* const parent = m_pParentPool;
    XEnterCriticalSection(&m_hLock);
    --m_lBorrowedThreads;
    XLeaveCriticalSection(&m_hLock);
    return parent;
}

long CQZGSubPool::StopPool() {
    {
        // Under the mutex: a borrowed worker checks the flag under it before
        // it sleeps, so none sleeps through this broadcast.
        pthread_mutex_lock(m_pMutex);
        m_bStop = true;
        pthread_cond_broadcast(m_pCondition);
        CQZGSleep::WakeSleepers();
        pthread_mutex_unlock(m_pMutex);
    }
    if (!m_pParentPool->m_bStop) {
        m_pParentPool->RemoveSubPool(this);
        while (GetBorrowedThreads() > 0)
            XSleep(10);
        // The last worker gave itself back while holding this sub-pool's
        // mutex; once the mutex is free it no longer touches the sub-pool,
        // which the creator may then delete.
        pthread_mutex_lock(m_pMutex);
        pthread_mutex_unlock(m_pMutex);
        DiscardQueuedJobs();
    }
    return 0;
}

long StopSubPool(CQZGSubPool* subPool) {
    return subPool->StopPool();
}
