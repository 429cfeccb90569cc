/*
 * Three kinds of queue answer a worker's request for its next job: a heap ordered by priority, a
 * plain double-ended queue, and a ring of weighted baskets. The first two search through the
 * shared NextRunnable, while the round robin picks a basket in GetNextBasket and then a job in
 * TakeJob. Its m_vBaskets fixes the turn order and m_mapBaskets finds live baskets by name.
 * m_pCurrentBasket, m_nServed and m_nCredit carry an unfinished turn from one GetNextJob call to
 * the next. A basket has to be added before jobs of its category are accepted.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

namespace {

char const* const kSourceFile =
    "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines";

// The address is cut to 32 bits to suit the %08x in the formats, so on a 64-bit build the log
// shows only the low half of the pointer.
void TraceQueue(char const* className, int line, char const* format, CQZGJob* job, size_t size) {
    // Asked first: every job passes here twice, and the record is mostly
    // switched off.
    if (!CQZGenGplLogger::Instance()->WouldLog(CQZGenGplLogger::LC_TRACE))
        return;
    CQZGLogMessageInfo info(nullptr, CQZGenGplLogger::LC_TRACE);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // `format` is one of this file's two literals below.
    info.InstantMessagePrintf(format, static_cast<unsigned>(reinterpret_cast<uintptr_t>(job)),
                              static_cast<int>(size));
#pragma GCC diagnostic pop
    info.SetUseProductPrefix(false);
    info.SetUseComponentPrefix(false);
    info.SetSourceInfo(className, kSourceFile, line);
    CQZGenGplLogger::Instance()->LogMessage(info);
}

// Both texts must take an unsigned and then an int, because TraceQueue passes exactly those two
// and the format warning is switched off at its call.
char const* const kPushed = "m_Jobs.push(JobItem); - 0x%08x size= %d";
char const* const kTaken = "m_Jobs.top(); - 0x%08x, size=%d";

void DiscardJob(CQZGJob* job) {
    if (job != nullptr && job->ShouldDeleteAfterRun())
        delete job;
}

// The job at the head of each queue kind, taken out of it.
CQZGJob* TakeHead(std::priority_queue<JobItem, std::deque<JobItem>>& jobs) {
    // The pointer is copied out first because pop destroys the entry and returns nothing. The
    // queue must not be empty here; callers test that.
    CQZGJob* job = jobs.top().m_pJob;
    jobs.pop();
    return job;
}

CQZGJob* TakeHead(std::deque<CQZGJob*>& jobs) {
    CQZGJob* job = jobs.front();
    jobs.pop_front();
    return job;
}

// Takes jobs out of `jobs` (each take traced under `className` and `line`)
// until one is not held; every held job met on the way goes back to the
// pool, which parks it. Null once the queue is empty (or at a null entry).
template <class Jobs>
CQZGJob* NextRunnable(CQZGThreadPool* pool, Jobs& jobs, char const* className, int line) {
    while (!jobs.empty()) {
        CQZGJob* job = TakeHead(jobs);
        // The size is read after the take, so this trace counts the jobs left behind, while the
        // push trace includes the job just added.
        TraceQueue(className, line, kTaken, job, jobs.size());
        if (job == nullptr || !job->IsHeld())
            return job;
        pool->HandBackHeldJob(job);
    }
    return nullptr;
}

[[noreturn]] void RaiseNoCleanup(char const* className, int line) {
    throw CQZGExceptionAssertion(
        MuscleString("Cleanup is not implemented in this discipline type. Please complete it."), -1,
        -1, MuscleString(className), MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile), line);
}

// Blank in the sense of the basket-name check: empty once leading and
// trailing spaces, tabs, carriage returns and line feeds are removed.
bool IsBlankName(MuscleString const& name) {
    // Looked at in place: every job of the round robin passes here.
    char const* const text = name.Cstr();
    // An empty name never enters the loop and so counts as blank; " a" stops at its second
    // character and does not.
    for (unsigned i = 0; i < name.Length(); ++i) {
        char const c = text[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

}  // namespace

// ---- priority queue ---------------------------------------------------------

bool JobItem::operator<(JobItem const& other) const {
    // The priority is read from the job at each comparison, so it must not change while the job is
    // queued, or the heap order breaks. Both jobs must be non-null.
    return static_cast<int64_t>(m_pJob->GetQueuePriority()) <
           static_cast<int64_t>(other.m_pJob->GetQueuePriority());
}

// The container holds bare pointers and would delete no job itself, so the jobs are discarded
// here.
CQZGTPPriorityQueue::~CQZGTPPriorityQueue() {
    Clear();
}

long CQZGTPPriorityQueue::AddJob(CQZGJob* job) {
    m_Jobs.push(JobItem{job});
    TraceQueue(typeid(CQZGTPPriorityQueue*).name(), __LINE__, kPushed, job, m_Jobs.size());
    return 0;
}

CQZGJob* CQZGTPPriorityQueue::GetNextJob() {
    return NextRunnable(m_pPool, m_Jobs, typeid(CQZGTPPriorityQueue*).name(), __LINE__);
}

// Jobs leave without a call to OnStop, unlike in the first-in-first-out queue, whose Clear goes
// through Cleanup.
void CQZGTPPriorityQueue::Clear() {
    while (!m_Jobs.empty())
        DiscardJob(TakeHead(m_Jobs));
}

void CQZGTPPriorityQueue::Cleanup() {
    RaiseNoCleanup(typeid(CQZGTPPriorityQueue*).name(), __LINE__);
}

// ---- first in, first out ----------------------------------------------------

CQZGTPQueue::~CQZGTPQueue() {
    Clear();
}

long CQZGTPQueue::AddJob(CQZGJob* job) {
    m_Jobs.push_back(job);
    TraceQueue(typeid(CQZGTPQueue*).name(), __LINE__, kPushed, job, m_Jobs.size());
    return 0;
}

CQZGJob* CQZGTPQueue::GetNextJob() {
    return NextRunnable(m_pPool, m_Jobs, typeid(CQZGTPQueue*).name(), __LINE__);
}

void CQZGTPQueue::Clear() {
    Cleanup();
}

void CQZGTPQueue::Cleanup() {
    while (!m_Jobs.empty()) {
        CQZGJob* job = TakeHead(m_Jobs);
        // OnStop has to come before DiscardJob, which may delete the job.
        job->OnStop();
        DiscardJob(job);
    }
}

// ---- weighted round robin ---------------------------------------------------

CQZGTPWRR::CQZGTPWRRBasket::~CQZGTPWRRBasket() {
    for (CQZGJob* job : m_Jobs)
        DiscardJob(job);
}

CQZGTPWRR::CQZGTPWRR(CQZGThreadPool* pool)
    : IQZGTPSchedulingDiscipline(pool), m_pLock(new CQZGCriticalSection) {}

CQZGTPWRR::~CQZGTPWRR() {
    // Clear takes the lock, so the lock can be deleted only after Clear has returned and released
    // it.
    Clear();
    delete m_pLock;
}

long CQZGTPWRR::FindBasket(Stringic const& name, CQZGTPWRRBasket*& basket) const {
    basket = nullptr;
    if (IsBlankName(name)) {
        PrepareErrorContext(typeid(CQZGTPWRR const*).name(), kSourceFile, __LINE__);
        return g_ThreadError.GetRef().SetError("QZSWR001E");
    }
    // A name that is not found is no error at this level: the result is 0 with a null basket, so
    // callers must test both.
    auto const found = m_mapBaskets.find(name);
    if (found != m_mapBaskets.end())
        basket = found->second;
    return 0;
}

long CQZGTPWRR::FindExistingBasket(Stringic const& name, char const* missingCode,
                                   char const* className, int line,
                                   CQZGTPWRRBasket*& basket) const {
    long const check = FindBasket(name, basket);
    if (check != 0)
        return check;
    // Past this check a result of 0 guarantees a non-null basket, which lets callers use it
    // without a test of their own. The class and line come from the caller so that the error
    // points there.
    if (basket == nullptr) {
        PrepareErrorContext(className, kSourceFile, line);
        return g_ThreadError.GetRef().SetError(missingCode, name.Cstr());
    }
    return 0;
}

void CQZGTPWRR::UpdateMinimum(uint32_t weight, CQZGTPWRRBasket* basket) {
    if (weight == 0)
        return;
    // A stored minimum of 0 means that none is known yet. On equal weights the earlier basket
    // stays recorded.
    if (m_nMinWeight == 0 || m_nMinWeight > weight) {
        m_nMinWeight = weight;
        m_pMinWeightBasket = basket;
    }
}

long CQZGTPWRR::AddBasket(Stringic const& name, uint32_t weight) {
    if (weight == 0) {
        PrepareErrorContext(typeid(CQZGTPWRR*).name(), kSourceFile, __LINE__);
        return g_ThreadError.GetRef().SetError("QZSWR008E");
    }
    CQZGSectionHold hold(*m_pLock);
    CQZGTPWRRBasket* existing = nullptr;
    long const check = FindBasket(name, existing);
    if (check != 0)
        return check;
    if (existing != nullptr) {
        PrepareErrorContext(typeid(CQZGTPWRR*).name(), kSourceFile, __LINE__);
        return g_ThreadError.GetRef().SetError("QZSWR002E", name.Cstr());
    }
    // Counted only once the checks have passed, so a refused basket uses up no serial. The first
    // serial is 1, and Clear does not reset the counter.
    ++m_nBasketCounter;
    CQZGTPWRRBasket* basket = new CQZGTPWRRBasket(name, m_nBasketCounter, weight);
    m_vBaskets.push_back(basket);
    m_mapBaskets[name] = basket;
    UpdateMinimum(weight, basket);
    return 0;
}

long CQZGTPWRR::RemoveBasket(Stringic const& name) {
    CQZGSectionHold hold(*m_pLock);
    CQZGTPWRRBasket* basket = nullptr;
    long const check =
        FindExistingBasket(name, "QZSWR003E", typeid(CQZGTPWRR*).name(), __LINE__, basket);
    if (check != 0)
        return check;
    if (!basket->m_Jobs.empty()) {
        PrepareErrorContext(typeid(CQZGTPWRR*).name(), kSourceFile, __LINE__);
        return g_ThreadError.GetRef().SetError("QZSWR007E", name.Cstr());
    }
    // The basket is only marked, not deleted, because m_vBaskets and perhaps m_pCurrentBasket
    // still point to it; GetNextBasket deletes it when the cursor arrives. With its map entry
    // gone, the name can be added again at once, as a new basket at the end of the rotation.
    basket->m_bRemoved = true;
    m_mapBaskets.erase(basket->m_strName);
    // Only the loss of the recorded minimum calls for a new scan. With weights 2, 3 and 5,
    // removing the 2 makes the minimum 3, and later credits are worked out from that. The mark set
    // above keeps the removed basket out of the scan.
    if (basket == m_pMinWeightBasket) {
        m_nMinWeight = 0;
        m_pMinWeightBasket = nullptr;
        if (!m_mapBaskets.empty()) {
            for (CQZGTPWRRBasket* other : m_vBaskets)
                if (!other->m_bRemoved)
                    UpdateMinimum(other->m_nWeight, other);
        }
    }
    return 0;
}

bool CQZGTPWRR::BasketExists(Stringic const& name) {
    CQZGSectionHold hold(*m_pLock);
    CQZGTPWRRBasket* basket = nullptr;
    // A blank name gives false too, but FindBasket still leaves QZSWR001E in the thread's errors.
    return FindBasket(name, basket) == 0 && basket != nullptr;
}

long CQZGTPWRR::GetBasketInfo(Stringic const& name, SQZGTPWRRBasketInfo& info) const {
    CQZGSectionHold hold(*m_pLock);
    CQZGTPWRRBasket* basket = nullptr;
    long const check =
        FindExistingBasket(name, "QZSWR003E", typeid(CQZGTPWRR const*).name(), __LINE__, basket);
    if (check != 0)
        return check;
    // Copied under the lock, so the record stays usable after the basket is removed. On failure it
    // is left untouched.
    info.m_strName = basket->m_strName;
    info.m_nSerial = basket->m_nSerial;
    info.m_nWeight = basket->m_nWeight;
    return 0;
}

long CQZGTPWRR::AddJob(CQZGJob* job) {
    CQZGSectionHold hold(*m_pLock);
    Stringic const& category = job->GetCategory();
    // Tested before the lookup so that a job without a category gets QZSWR004E instead of the
    // QZSWR001E that FindBasket would raise.
    if (IsBlankName(category)) {
        PrepareErrorContext(typeid(CQZGTPWRR*).name(), kSourceFile, __LINE__);
        return g_ThreadError.GetRef().SetError("QZSWR004E");
    }
    CQZGTPWRRBasket* basket = nullptr;
    long const check =
        FindExistingBasket(category, "QZSWR005E", typeid(CQZGTPWRR*).name(), __LINE__, basket);
    if (check != 0)
        return check;
    basket->m_Jobs.push_back(job);
    return 0;
}

CQZGTPWRR::CQZGTPWRRBasket* CQZGTPWRR::GetNextBasket() {
    CQZGTPWRRBasket* chosen = nullptr;
    uint32_t minWeight;
    {
        CQZGSectionHold hold(*m_pLock);
        size_t const count = m_vBaskets.size();
        // The count is fixed before the loop, so one call looks at each basket at most once and
        // ends with null if none has jobs. The cursor outlives the call, so the search resumes
        // after the basket reached last time.
        for (size_t i = 0; !m_vBaskets.empty() && chosen == nullptr && i < count; ++i) {
            ++m_nCursor;
            if (m_nCursor >= static_cast<int32_t>(m_vBaskets.size()))
                m_nCursor = 0;
            CQZGTPWRRBasket* basket = m_vBaskets[m_nCursor];
            if (basket->m_bRemoved) {
                m_vBaskets.erase(m_vBaskets.begin() + m_nCursor);
                if (basket == m_pCurrentBasket)
                    m_pCurrentBasket = nullptr;
                delete basket;
                // Erasing moves the next basket into this slot, so the cursor steps back to avoid
                // skipping it. With A, removed B and C and the cursor on B, it returns to 0 and
                // the next step lands on C.
                --m_nCursor;
            } else if (basket->m_nWeight != 0 && !basket->m_Jobs.empty()) {
                chosen = basket;
            }
        }
        minWeight = m_nMinWeight;
    }
    if (chosen != nullptr) {
        if (minWeight == 0) {
            chosen->m_nCredit = static_cast<int32_t>(chosen->m_nWeight);
        } else {
            // Adding 0.5 before the cut to an integer does the rounding: weight 5 over minimum 2
            // gives 2.5 + 0.5 = 3 takes, and 7 over 3 gives 2.83, so 2.
            int32_t credit = static_cast<int32_t>(
                static_cast<double>(chosen->m_nWeight) / static_cast<double>(minWeight) + 0.5);
            chosen->m_nCredit = credit == 0 ? 1 : credit;
        }
    }
    return chosen;
}

CQZGJob* CQZGTPWRR::TakeJob(CQZGTPWRRBasket* basket) {
    // The starting size limits the search to one pass, since held jobs go to the back and would
    // otherwise come round forever. From held H, then J and K, J is returned and K, H remain; if
    // all are held, the order ends as it began.
    size_t const queued = basket->m_Jobs.size();
    for (size_t i = 0; i < queued; ++i) {
        CQZGJob* job = basket->m_Jobs.front();
        basket->m_Jobs.pop_front();
        if (!job->IsHeld())
            return job;
        basket->m_Jobs.push_back(job);
    }
    return nullptr;
}

CQZGJob* CQZGTPWRR::GetNextJob() {
    // Held for the whole call (it is recursive; the basket choice takes it
    // again): AddJob appends to the same basket queues under this lock and
    // RemoveBasket reads them, so taking from a basket needs it too.
    CQZGSectionHold hold(*m_pLock);
    size_t const n = m_mapBaskets.size();
    CQZGJob* job = nullptr;
    CQZGTPWRRBasket* first = nullptr;
    size_t i = 0;
    while (job == nullptr && i < n) {
        // A new basket is chosen only when the turn is used up, so a basket with credit 3 may be
        // served over three separate calls.
        if (m_pCurrentBasket == nullptr || m_nServed >= m_nCredit) {
            ++i;
            CQZGTPWRRBasket* next = GetNextBasket();
            m_pCurrentBasket = next;
            // Meeting the first basket again means the rotation has come full circle without a
            // runnable job. m_nServed still equals the spent credit then, so the next call chooses
            // afresh.
            if (next == nullptr || next == first)
                break;
            if (first == nullptr)
                first = next;
            m_nServed = 0;
            m_nCredit = static_cast<uint32_t>(next->m_nCredit);
        }
        // Counted even if the basket yields nothing. A basket with credit 3 and one job spends its
        // other two takes on empty tries, and then the loop moves on.
        ++m_nServed;
        job = TakeJob(m_pCurrentBasket);
    }
    return job;
}

void CQZGTPWRR::Clear() {
    CQZGSectionHold hold(*m_pLock);
    // The vector is walked because it also holds removed baskets that the rotation has not
    // reached; the map no longer knows them. Each basket's destructor discards its jobs.
    for (CQZGTPWRRBasket* basket : m_vBaskets)
        delete basket;
    m_vBaskets.clear();
    m_mapBaskets.clear();
    // Ready for reuse: nothing may point at a destroyed basket.
    m_pCurrentBasket = nullptr;
    m_pMinWeightBasket = nullptr;
    m_nMinWeight = 0;
    // GetNextBasket steps forward before it looks, so -1 makes the first basket added its first
    // candidate.
    m_nCursor = -1;
    m_nCredit = 0;
    m_nServed = 0;
}

void CQZGTPWRR::Cleanup() {
    RaiseNoCleanup(typeid(CQZGTPWRR*).name(), __LINE__);
}
