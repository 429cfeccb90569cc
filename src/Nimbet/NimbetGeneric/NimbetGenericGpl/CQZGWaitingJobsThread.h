#pragma once
// CQZGWaitingJobsThread: the thread of a pool that looks at the pool's
// parked jobs every `intervalSecs` seconds and hands every job that may run
// over to the pool's AddJob: one without a due time, one whose due time has
// passed (its due time is removed), or any when the pool's release flag is
// set. Held and running jobs stay parked. The thread ends within one 500 ms
// slice of the pool's stop; jobs still parked then stay parked.
//
// Made, started, waited for and deleted by its pool (CQZGThreadPool); it is
// not registered among the workers. Lock order: the pool's waiting-jobs lock
// (held for the whole pass), then what AddJob takes.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThread.h"

class CQZGWaitingJobsThread : public CQZGThread {
public:
    CQZGWaitingJobsThread(CQZGThreadPool* pool, int intervalSecs);
    void Run() override;
    ~CQZGWaitingJobsThread() override;

    int m_iIntervalSecs;

private:
    // One pass over the waiting list, under the waiting-jobs lock.
    void Pass();
};
