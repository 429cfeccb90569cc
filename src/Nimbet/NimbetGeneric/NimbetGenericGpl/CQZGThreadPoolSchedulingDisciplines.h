#pragma once
// The scheduling disciplines of a thread pool: the queue in which jobs wait
// for a worker. The pool picks one by number when it is built: 0 the
// priority queue, 1 the weighted round robin over named baskets, 2 the
// first-in-first-out queue.
//
// Ownership: a waiting job is not owned by its discipline, except that a
// discipline that discards jobs (Clear, Cleanup, destruction) deletes those
// whose ShouldDeleteAfterRun() is true and forgets the others.
// Held jobs: the priority and first-in-first-out queues never return a held
// job; they hand it back to the owning pool (CQZGThreadPool::HandBackHeldJob),
// which parks it. The round robin keeps a held job in its basket, moved to
// the back.
//
// Threads: the priority and first-in-first-out queues take no lock; the pool
// calls AddJob under its mutex and GetNextJob / Cleanup under its jobs lock,
// and Clear when no worker is left. The round robin also guards its baskets
// with its own recursive lock, taken after all of the pool's locks.
//
// Failure: the round robin reports refused operations through the calling
// thread's error stack (QZSWR001E to QZSWR008E) and returns the message's
// negative number; a refused job stays with the caller. Cleanup of the
// priority queue and of the round robin throws CQZGExceptionAssertion.

#include <cstdint>
#include <deque>
#include <map>
#include <queue>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGCriticalSection;
class CQZGJob;
class CQZGThreadPool;

class IQZGTPSchedulingDiscipline {
public:
    explicit IQZGTPSchedulingDiscipline(CQZGThreadPool* pool) : m_pPool(pool) {}
    virtual ~IQZGTPSchedulingDiscipline() = default;
    IQZGTPSchedulingDiscipline(IQZGTPSchedulingDiscipline const&) = delete;
    IQZGTPSchedulingDiscipline& operator=(IQZGTPSchedulingDiscipline const&) = delete;

    // 0 when the job was queued, else a negative message number.
    virtual long AddJob(CQZGJob* job) = 0;
    // The job to run next, or null.
    virtual CQZGJob* GetNextJob() = 0;
    // Discards every queued job.
    virtual void Clear() = 0;
    // Discards every queued job after calling its OnStop.
    virtual void Cleanup() = 0;

protected:
    CQZGThreadPool* m_pPool;  // not owned
};

// An element of the priority queue: the greater priority comes out first.
struct JobItem {
    CQZGJob* m_pJob;
    bool operator<(JobItem const& other) const;
};

class CQZGTPPriorityQueue : public IQZGTPSchedulingDiscipline {
public:
    explicit CQZGTPPriorityQueue(CQZGThreadPool* pool) : IQZGTPSchedulingDiscipline(pool) {}
    ~CQZGTPPriorityQueue() override;
    long AddJob(CQZGJob* job) override;
    CQZGJob* GetNextJob() override;
    void Clear() override;
    // Not offered: throws CQZGExceptionAssertion.
    void Cleanup() override;

private:
    // A heap in a double-ended array (the standard library's heap algorithm),
    // so equal priorities come out in heap order, not in arrival order.
    std::priority_queue<JobItem, std::deque<JobItem>> m_Jobs;
};

class CQZGTPQueue : public IQZGTPSchedulingDiscipline {
public:
    explicit CQZGTPQueue(CQZGThreadPool* pool) : IQZGTPSchedulingDiscipline(pool) {}
    ~CQZGTPQueue() override;
    long AddJob(CQZGJob* job) override;
    CQZGJob* GetNextJob() override;
    // Calls Cleanup.
    void Clear() override;
    void Cleanup() override;

private:
    std::deque<CQZGJob*> m_Jobs;
};

// What the round robin tells about one basket.
struct SQZGTPWRRBasketInfo {
    Stringic m_strName;
    uint64_t m_nSerial = 0;
    uint32_t m_nWeight = 0;
};

// Weighted round robin: a job goes to the basket whose name equals its
// category (without regard to case). Each time the rotation chooses a basket
// it grants it weight / minimum weight takes (rounded half up, at least 1);
// with baskets A of weight 3 and B of weight 1 the takes run A, A, A, B, ...
// Baskets may be added and removed at any time; a removed basket receives no
// more jobs and leaves the rotation when the rotation next reaches it.
class CQZGTPWRR : public IQZGTPSchedulingDiscipline {
public:
    class CQZGTPWRRBasket {
    public:
        CQZGTPWRRBasket(Stringic const& name, uint64_t serial, uint32_t weight)
            : m_strName(name), m_nSerial(serial), m_nWeight(weight) {}
        // Deletes the queued jobs that ask for it.
        virtual ~CQZGTPWRRBasket();
        CQZGTPWRRBasket(CQZGTPWRRBasket const&) = delete;
        CQZGTPWRRBasket& operator=(CQZGTPWRRBasket const&) = delete;

        Stringic m_strName;
        uint64_t m_nSerial;
        uint32_t m_nWeight;
        int32_t m_nCredit = 0;
        bool m_bRemoved = false;
        std::deque<CQZGJob*> m_Jobs;
    };

    explicit CQZGTPWRR(CQZGThreadPool* pool);
    ~CQZGTPWRR() override;

    long AddJob(CQZGJob* job) override;
    CQZGJob* GetNextJob() override;
    void Clear() override;
    // Not offered: throws CQZGExceptionAssertion.
    void Cleanup() override;

    // 0, or the number of QZSWR008E (weight 0), QZSWR001E (blank name) or
    // QZSWR002E (a basket of that name exists).
    long AddBasket(Stringic const& name, uint32_t weight);
    // 0, or QZSWR001E, QZSWR003E (no such basket), QZSWR007E (holds jobs).
    long RemoveBasket(Stringic const& name);
    bool BasketExists(Stringic const& name);
    // 0 with the record filled, or QZSWR001E / QZSWR003E.
    long GetBasketInfo(Stringic const& name, SQZGTPWRRBasketInfo& info) const;

private:
    // Under the lock: 0 with basket set (null when none), or QZSWR001E.
    long FindBasket(Stringic const& name, CQZGTPWRRBasket*& basket) const;
    // FindBasket, where no basket of that name is a failure too: `missingCode`
    // with the name, raised from `className` at `line`.
    long FindExistingBasket(Stringic const& name, char const* missingCode, char const* className,
                            int line, CQZGTPWRRBasket*& basket) const;
    void UpdateMinimum(uint32_t weight, CQZGTPWRRBasket* basket);
    CQZGTPWRRBasket* GetNextBasket();
    static CQZGJob* TakeJob(CQZGTPWRRBasket* basket);

    CQZGCriticalSection* m_pLock;                       // owned, recursive
    std::vector<CQZGTPWRRBasket*> m_vBaskets;           // owned, rotation order
    std::map<Stringic, CQZGTPWRRBasket*> m_mapBaskets;  // not owning
    uint64_t m_nBasketCounter = 0;
    int32_t m_nCursor = -1;
    uint32_t m_nMinWeight = 0;
    CQZGTPWRRBasket* m_pMinWeightBasket = nullptr;
    CQZGTPWRRBasket* m_pCurrentBasket = nullptr;
    uint32_t m_nCredit = 0;
    uint32_t m_nServed = 0;
};
