/*
 * Carries the client layer's process-wide services: it hands Vault definitions and server start
 * and stop to the local bridge and runs up to two thread pools of its own. One pool has a single
 * thread that cleans up the linger sets at a fixed interval, the other runs one job for each VLine
 * listener. InitClient starts them as the settings ask; TermClient, which the destructor also
 * calls, stops them and deletes the linger sets. The list of those sets is shared with the
 * clean-up thread, so it is used only under m_pListLock.
 */
#include "Nimbet/NimbetClient/CQZCInfra.h"

#include <cstdarg>
#include <string>

#include "Nimbet/NimbetClient/CQZCAsm.h"
#include "Nimbet/NimbetClient/CQZCSingleton.h"
#include "Nimbet/NimbetClient/CQZCTrace.h"
#include "Nimbet/NimbetClient/CQZCVLineClient.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGI18NExposure.h"

namespace {

constexpr char kProduct[] = "Nimb";
constexpr char kClass[] = "CQZCInfra";
constexpr char kSource[] = "Nimbet/NimbetClient/CQZCInfra";
constexpr int kPriorityQueue = 0;
constexpr int kWaitingJobsInterval = 5;
// In seconds and inclusive: StartLinger refuses 59 and accepts 60.
constexpr std::uint32_t kShortestLingerInterval = 60;

// The attribute lets the compiler check the arguments from the third on against the format string.
// It stands on a separate declaration because GCC does not accept it there on a definition.
void Trace(int line, char const* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    QZCTraceV(kClass, kSource, line, format, args);
    va_end(args);
}

void JobTrace(int line, char const* format, ...) __attribute__((format(printf, 2, 3)));
void JobTrace(int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    QZCTraceV("CQZCAsm", kSource, line, format, args);
    va_end(args);
}

// Records where the refusal happened, then puts the code on the calling thread's error stack and
// returns SetError's value, so a caller can refuse in a single return statement.
long Refuse(int line, char const* code) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareSource(kProduct, kClass, kSource, line);
    logs->SetLogCategory(1);
    return g_ThreadError.GetRef().SetError(code);
}

// Holds a critical section for a scope, also when an exception passes.
class CListGuard {
public:
    explicit CListGuard(CQZGCriticalSection& section) : m_Section(section) { m_Section.Lock(); }
    ~CListGuard() { m_Section.Release(); }
    // A copy would release the section a second time.
    CListGuard(CListGuard const&) = delete;
    CListGuard& operator=(CListGuard const&) = delete;

private:
    CQZGCriticalSection& m_Section;
};

}  // namespace

// One copy for the whole process; it keeps its present value when InitClient is given no
// callbacks.
SQZCNimbetCallbacks CQZCInfra::g_NimbetCallbacks;

CQZCInfra::CQZCInfra()
    : m_pBridge(std::make_unique<CQZCBridgeLocalInfra>()),
      m_pListLock(std::make_unique<CQZGCriticalSection>()) {
    CQZCSingleton::GetInstance()->IncInfraCount();
    SQZGSetAllI18NExposed(false);
}

// The order matters: threads and linger sets end while the bridge still exists, and the count
// drops last, so another infrastructure's InitClient is refused until this one is completely down.
CQZCInfra::~CQZCInfra() {
    TermClient();
    m_pBridge.reset();
    CQZCSingleton::GetInstance()->DecInfraCount();
}

void CQZCInfra::SetI18NExposed() {
    m_bI18NExposed = true;
    SQZGSetAllI18NExposed(true);
}

// Each Vault-definition operation: the input's check, then the bridge.
#define QZC_INFRA_FORWARD(Operation, Parms, Result)                   \
    std::int64_t CQZCInfra::Operation(Parms& parms, Result& result) { \
        int const check = parms.CheckValid();                         \
        if (check < 0)                                                \
            return check;                                             \
        return m_pBridge->Operation(parms, result);                   \
    }

// Expands to eight members, for example LoadVault. A negative check result goes back unchanged and
// the bridge is not called; zero or a positive value lets the call through.
QZC_VAULT_OPERATIONS(QZC_INFRA_FORWARD)
#undef QZC_INFRA_FORWARD

long CQZCInfra::InitServer(SQZGServerInfraGlobal const& settings, QZSAppSignalHandler breakHandler,
                           QZSVaultStatusChangeCallback const* statusCallback) {
    return m_pBridge->InitServer(settings, breakHandler, statusCallback);
}

void CQZCInfra::TermServer() {
    m_pBridge->TermServer();
}

void CQZCInfra::DisableGlobalRecovery(bool disabled) {
    m_pBridge->DisableGlobalRecovery(disabled);
}

long CQZCInfra::GenerateRandomPassword(CQZGI18NDestructibleString& password) {
    return m_pBridge->GenerateRandomPassword(password);
}

void CQZCInfra::TermServerLogs() {
    m_pBridge->TermServerLogs();
}

// ---- Client part ---------------------------------------------------------------------------

long CQZCInfra::InitClient(SQZGClientInfraGlobal const& settings,
                           SQZCNimbetCallbacks const* callbacks) {
    // The constructor has already counted this object, so 1 means it is alone. The test comes
    // first so that a refusal changes nothing.
    if (CQZCSingleton::GetInstance()->GetInfraCount() > 1)
        return Refuse(__LINE__, "QZSCS003E");
    m_ClientSettings = settings;
    // A linger refusal does not end the start: callbacks and listener pool are still set up, and
    // the refusal is returned at the end.
    long const lingerResult =
        StartLinger(m_ClientSettings.bEnableAsmSessionsLinger,
                    m_ClientSettings.uiLingerGarbageCollectorJobIntervalInSecs);
    if (callbacks != nullptr)
        g_NimbetCallbacks = *callbacks;
    // With a maximum of 0 no pool is made, and StartVLineListener then refuses every session.
    if (m_ClientSettings.uiVLineMaxListenerThreadsCount != 0)
        StartListenerPool(m_ClientSettings.uiVLineMaxListenerThreadsCount);
    return lingerResult;
}

// Also has to run when linger is switched off: it then starts no thread but still sets
// m_bLingerInitialized, without which CreateLingerAsm refuses. An interval that is too short
// leaves that flag unset.
long CQZCInfra::StartLinger(bool enabled, std::uint32_t intervalInSecs) {
    if (m_bLingerInitialized)
        return Refuse(__LINE__, "QZSAS015E");
    if (enabled) {
        m_bLingerEnabled = true;
        if (intervalInSecs < kShortestLingerInterval)
            return Refuse(__LINE__, "QZSAS017E");
        m_iLingerIntervalInSecs = static_cast<std::int32_t>(intervalInSecs);
        Trace(__LINE__,
              "CQZCInfra is starting threadpool for Asm Sessions Linger. "
              "(LingerGarbageCollectorJobIntervalInSecs=%d)",
              m_iLingerIntervalInSecs);
        m_pLingerPool = std::make_unique<CQZGThreadPool>(kPriorityQueue);
        // One thread is enough, because the clean-up job loops until the pool stops and is the
        // only job added.
        m_pLingerPool->Initialize(1, false, kWaitingJobsInterval);
        m_pLingerJob = std::make_unique<CQZCAsm::CQZCAsmSessionsLingerGarbageCollectorJob>(
            this, m_iLingerIntervalInSecs);
        // The pool gets a plain pointer and the job stays owned here, unlike the listener jobs,
        // which are deleted after their run. It must therefore outlive the pool's threads.
        m_pLingerPool->AddJob(m_pLingerJob.get());
    }
    m_bLingerInitialized = true;
    return 0;
}

void CQZCInfra::StartListenerPool(std::uint32_t maximum) {
    // A second start is no error: it is traced and ignored, and the first maximum stays in force.
    if (m_bListenerPoolStarted) {
        Trace(__LINE__, "CQZCInfra VLine listeners thread pool was started before.");
        return;
    }
    m_uiMaxListeners = maximum;
    Trace(__LINE__,
          "CQZCInfra is starting VLine listeners thread pool. (VLineMaxListenerThreadsCount=%u)",
          maximum);
    m_pListenerPool = std::make_unique<CQZGThreadPool>(kPriorityQueue);
    m_pListenerPool->Initialize(maximum, false, kWaitingJobsInterval);
    m_bListenerPoolStarted = true;
}

long CQZCInfra::TermClient() {
    EndLinger();
    EndListenerPool();
    return 0;
}

void CQZCInfra::EndLinger() {
    if (!m_bLingerInitialized)
        return;
    if (m_pLingerPool != nullptr) {
        // The clean-up thread uses both the job and the sets, so it must have ended before either
        // is deleted. Stopping also cuts its sleep short, so this does not wait for a whole
        // interval.
        m_pLingerPool->Stop(false);
        m_pLingerPool->WaitForJobs(0);
        m_pLingerPool->WaitForThreadsToEnd();
        m_pLingerJob.reset();
        m_pLingerPool.reset();
    }
    // Locked only after the waits above. A clean-up pass takes the same lock, so holding it while
    // waiting for that pass could block both threads for good.
    CListGuard list(*m_pListLock);
    for (CQZCAsm*& set : m_LingerAsms) {
        // Set before the delete, since the set's destructor is the last code that could read it.
        set->m_bDeletedByInfra = true;
        delete set;
        set = nullptr;
    }
    m_LingerAsms.clear();
}

void CQZCInfra::EndListenerPool() {
    if (!m_bListenerPoolStarted || m_pListenerPool == nullptr)
        return;
    Trace(__LINE__, "CQZCInfra is stopping VLine listeners thread pool.");
    m_pListenerPool->Stop(true);
    Trace(__LINE__, "CQZCInfra is waiting for VLine thread pool jobs to finish...");
    // Jobs first, then threads, and only then the pool object, because a running listener still
    // depends on the pool.
    m_pListenerPool->WaitForJobs(0);
    Trace(__LINE__, "VLine thread pool jobs were finished.");
    m_pListenerPool->WaitForThreadsToEnd();
    m_pListenerPool.reset();
}

long CQZCInfra::CreateLingerAsm(CQZCAsm*& out, MuscleString const& applicationType,
                                SQZGSessionCharacters const& sessionCharacters,
                                SQZGSessionInstanceCharacters const& instanceCharacters,
                                bool logonFlag, ICallbacksHandler* handler, int idleLifeInSecs) {
    // Cleared first, so the caller holds a null pointer after any refusal.
    out = nullptr;
    if (!m_bLingerInitialized)
        return Refuse(__LINE__, "QZSAS016E");
    // A negative idle life would end a released master at the next pass
    // as surely as 0: both are refused.
    if (idleLifeInSecs <= 0)
        return Refuse(__LINE__, "QZSAS018E");
    CListGuard list(*m_pListLock);
    // Without linger the set is built by the constructor that takes no idle life, so
    // idleLifeInSecs is checked above but has no further effect.
    auto set = m_bLingerEnabled ? std::make_unique<CQZCAsm>(applicationType, sessionCharacters,
                                                            instanceCharacters, idleLifeInSecs,
                                                            logonFlag, handler)
                                : std::make_unique<CQZCAsm>(applicationType, sessionCharacters,
                                                            instanceCharacters, logonFlag, handler);
    // Entered in the list before the release: if push_back throws, the unique_ptr still frees the
    // set. Afterwards the list and the caller hold the same pointer, and EndLinger deletes
    // whatever is still listed.
    m_LingerAsms.push_back(set.get());
    out = set.release();
    return 0;
}

long CQZCInfra::RunAsmLingerGarbageCollection() {
    Trace(__LINE__, "Asm Sessions Linger Garbage Collector Job execution started.");
    long result = 0;
    {
        // Held for the whole pass, so CreateLingerAsm waits until all sets are done and no set is
        // deleted by EndLinger meanwhile.
        CListGuard list(*m_pListLock);
        for (CQZCAsm* set : m_LingerAsms) {
            if (!set->IsLinger())
                continue;
            long const rc = set->SessionsLingerGarbageCollector();
            // Keeps the first failure but goes on with the other sets: results of 0, -5 and -7
            // return -5.
            if (rc < 0 && result == 0)
                result = rc;
        }
    }
    Trace(__LINE__, "Asm Sessions Linger Garbage Collector Job execution finished.");
    return result;
}

long CQZCInfra::StartVLineListener(CQZCSession* session) {
    if (session == nullptr)
        return -1;
    // The slot is taken first so that two starts at once cannot both pass
    // the maximum; a refused start gives it back.
    std::int32_t const count = ++*m_iListenersStarted;
    // With a maximum of 2 and two listeners running, a third start counts 3, is refused and puts
    // the counter back to 2. The pool is null when none was started or when it has ended.
    if (m_pListenerPool == nullptr || count > static_cast<std::int32_t>(m_uiMaxListeners) ||
        !session->IsLoggedOn()) {
        --*m_iListenersStarted;
        Trace(__LINE__, "A VLine listener was refused (listeners %d of %u, logged on %d).",
              count - 1, m_uiMaxListeners, session->IsLoggedOn() ? 1 : 0);
        return -1;
    }
    std::string user;
    // GetAscii can give null, which must not be assigned to a std::string; the log line then shows
    // an empty name.
    if (char const* ascii = session->GetUserIdentifier().GetAscii(); ascii != nullptr)
        user = ascii;
    CQZGenGplLogger::Instance()->Log(CQZGenGplLogger::LC_TRACE, true, "P9CQZCInfra", kSource,
                                     __LINE__, "User [%s] starts a listener job.\n", user.c_str());
    // The job's end callback captures this shared pointer and not the infrastructure, so the
    // counter stays valid for as long as any job holds it.
    std::shared_ptr<std::atomic<std::int32_t>> counter = m_iListenersStarted;
    auto job = std::make_unique<CQZCWaitForNotificationJob>(
        session, CQZCWaitForNotificationJob::Backoff(), [counter] { --*counter; });
    job->SetDeleteAfterRun(true);
    if (m_pListenerPool->AddJob(job.get()) < 0)
        return -1;  // the job's end gives the slot back
    // The pool deletes an accepted job after its run, so ownership is given up here. The job may
    // already be gone by now; release only drops the pointer and does not touch the object.
    job.release();
    return 0;
}

// ---- The linger clean-up job ----------------------------------------------------------------
// The job belongs to the linger sets this infrastructure makes and runs their
// clean-up here; its trace lines name it as the master-session sets' job.

CQZCAsm::CQZCAsmSessionsLingerGarbageCollectorJob::CQZCAsmSessionsLingerGarbageCollectorJob(
    CQZCInfra* infra, int intervalInSecs)
    : m_pInfra(infra), m_iIntervalInSecs(intervalInSecs) {
    JobTrace(__LINE__,
             "Asm Sessions Linger Garbage Collector Job was started successfully (Interval = %d "
             "seconds).",
             m_iIntervalInSecs);
}

CQZCAsm::CQZCAsmSessionsLingerGarbageCollectorJob::~CQZCAsmSessionsLingerGarbageCollectorJob() {
    JobTrace(__LINE__, "Asm Sessions Linger Garbage Collector Job ended successfully.");
}

// Static, because Sleep takes a plain function pointer with an untyped context. The cast is right
// only if the context is a pointer to exactly this class, as Execute passes it.
bool CQZCAsm::CQZCAsmSessionsLingerGarbageCollectorJob::IsStoppedFunction(void* job) {
    return static_cast<CQZCAsmSessionsLingerGarbageCollectorJob*>(job)->IsPoolStopping();
}

void CQZCAsm::CQZCAsmSessionsLingerGarbageCollectorJob::Execute() {
    while (!IsPoolStopping()) {
        // Sleeping comes first, so the first pass runs one interval after the start. An interval
        // of 60 gives 60000; the cast widens the value before the multiplication.
        CQZGSleeper().Sleep(static_cast<long>(m_iIntervalInSecs) * 1000, this, &IsStoppedFunction);
        // Asked again because the sleep may have ended through a stop, and no pass should begin
        // then.
        if (IsPoolStopping()) {
            JobTrace(__LINE__, "Asm Sessions Linger Garbage Collector Job breaking from loop");
            break;
        }
        // The result is dropped on purpose of the loop: a failed pass does not end the job, and
        // the next interval tries again.
        m_pInfra->RunAsmLingerGarbageCollection();
    }
    JobTrace(__LINE__, "Asm Sessions Linger Garbage Collector Job stopped execution successfully.");
}
