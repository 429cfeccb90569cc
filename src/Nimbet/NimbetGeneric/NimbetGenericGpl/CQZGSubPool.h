#pragma once
// CQZGSubPool: a thread pool without threads of its own. It borrows a fixed
// number of idle workers from its parent pool (CQZGThreadPool::CreateSubPool
// waits until they have all joined) and gives them back when it is stopped
// (StopSubPool / StopPool). Jobs added to it run only on the borrowed
// workers; jobs still queued when it is stopped are not run: they are
// reported as not run (CQZGThreadPool::DiscardQueuedJobs) once the borrowed
// workers are back, or by the stopping parent.
//
// Ownership: made by the parent's CreateSubPool; deleted by its creator, or
// by the parent's destructor while it is still listed there. Lock order: the
// parent's mutex, the parent's sub-pools lock, this sub-pool's mutex, then
// its borrowed-count lock. Borrowed workers sleep on this sub-pool's mutex
// and condition variable.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "VQOSLib/xsyncunix.h"

class CQZGSubPool : public CQZGThreadPool {
public:
    explicit CQZGSubPool(CQZGThreadPool* parent);
    ~CQZGSubPool() override;

    // While not stopped: null (a sub-pool has no sub-pools). Once stopped:
    // one borrowed worker fewer, and the parent, to which the worker returns.
    CQZGThreadPool* GetNewSubPool(CQZGThreadPool* asking) override;

    // Sets the size; 0.
    virtual long InitSubPool(int size);
    // Stops the sub-pool, wakes its workers and, unless the parent is
    // stopping, leaves the parent's list and waits until every borrowed
    // worker is back. 0.
    virtual long StopPool();

    // Called by the parent, under its sub-pools lock, when it lends a worker:
    // true (and one more borrowed) while the sub-pool has room.
    bool Borrow();
    long GetBorrowedThreads();
    // A sub-pool's live workers are the ones it has borrowed.
    long GetLiveWorkersCount() override;
    // A borrowed worker was lost (a fault, a cancellation) while it served
    // this sub-pool: its slot is free again and the parent lends another.
    void LoseBorrowedWorker() override;

    long m_lBorrowedThreads = 0;
    CQZGThreadPool* m_pParentPool;  // not owned
    XCRITICAL_SECTION m_hLock;      // guards m_lBorrowedThreads
};

long StopSubPool(CQZGSubPool* subPool);
