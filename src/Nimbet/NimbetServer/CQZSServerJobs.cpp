/*
 * Runs the recurring work on the server's sessions: keep-alive, garbage collection, password
 * change and the switch back to a Vault's first address. Execute is the shared loop; it sleeps,
 * tests for a stop, clears the thread's error and calls the job's RunOnce. Keep-alive hands a list
 * of session keys to the session manager, the collector and password jobs leave the whole visit to
 * it, and the switch job walks the list itself. Before the agent manager is initialized there is
 * no session manager, and a run then does nothing and returns 0.
 */
#include "Nimbet/NimbetServer/CQZSServerJobs.h"

#include <cstdarg>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVC.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSServerJobs";
constexpr unsigned long kTrace = 8;
// A switch-job interval of 0 would make the job visit every session again
// at once, without pause; it counts as the default interval instead.
constexpr std::uint64_t kSwitchVaultDefault = 30;

CQZSSessionMgr* Sessions() {
    if (!CQZSVaultAgentMgr::IsInitialized())
        return nullptr;
    return CQZSVaultAgentMgr::GetInstance()->GetSessionMgr();
}

// Shared tail of StaticTrace and the member Trace. It consumes `args`, so a caller must not read
// the list again after it. The category test comes first, so a line that would not be written
// prepares no source.
void Write(char const* className, int line, unsigned long categories, char const* format,
           va_list args) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    if (!logs->WouldWrite(categories))
        return;
    logs->PrepareSource("Nimb", className, kSourceFile, line);
    logs->Write(categories, 0, format, args);
}

void StaticTrace(char const* className, int line, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
void StaticTrace(char const* className, int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    Write(className, line, kTrace, format, args);
    va_end(args);
}

// A visit of the sessions of one kind.
long Visit(CQZGJob* job, char const* className, ESessionsListType type,
           CQZSSessionMgr::JobStep step) {
    CQZSSessionMgr* sessions = Sessions();
    if (sessions == nullptr)
        return 0;
    // Only keys are held between listing and visiting, not session pointers, so a session can end
    // in between.
    std::vector<CQZSSessionKey> list;
    if (long const listed = sessions->GetSessionsList(type, list); listed != 0) {
        StaticTrace(className, __LINE__, "%s", "Failed get sessions list.");
        return listed;
    }
    return sessions->RunJobOnSessions(job, list, step);
}

constexpr CQZSPeriodicJob::Texts kKeepAliveTexts{
    "CQZSKeepAliveJob",
    "Keep Alive Job started loop",
    "Keep Alive Job before sleep",
    "Keep Alive Job after sleep",
    "Keep Alive Job breaking from loop",
    "Keep Alive Job stopped execution successfully.",
    "Keep Alive Job ended successfully.",
};
constexpr CQZSPeriodicJob::Texts kCollectorTexts{
    "CQZSSessionGarbageCollectorJob",
    nullptr,
    nullptr,
    nullptr,
    "GarbageCollection Job breaking from loop",
    "Garbage collection Job stopped execution successfully.",
    "Session Garbage Collector Job ended successfully.",
};
constexpr CQZSPeriodicJob::Texts kPasswordTexts{
    "CQZSPeriodicPasswordChangeJob",
    nullptr,
    nullptr,
    nullptr,
    "PeriodicPasswordChange Job breaking from loop",
    "Periodic Password Change Job stopped execution successfully.",
    "Session Periodic Password Change Job ended successfully.",
};
constexpr CQZSPeriodicJob::Texts kSwitchTexts{
    "CQZSDistributedVaultsSwitchVaultJob",  "Switch Vault Job started loop",
    "Switch Vault Job before sleep",        "Switch Vault Job after sleep",
    "Switch Vault Job breaking from loop",  "Switch Vault Job stopped execution successfully.",
    "Switch Vault Job ended successfully.",
};

// The configured interval, or the default with its warning when it is 0.
std::uint64_t OrDefault(std::uint64_t configured, std::uint64_t fallback, char const* warning) {
    // For example, a configured 0 with fallback 540 and QZSGN011W records the warning with 540 as
    // its argument and returns 540; a null warning makes the replacement silent.
    if (configured != 0)
        return configured;
    if (warning != nullptr) {
        CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZSServerJobs", kSourceFile, __LINE__);
        g_ThreadError.GetRef().SetError(warning, static_cast<int>(fallback));
    }
    return fallback;
}

}  // namespace

// ---- The run loop --------------------------------------------------------------------------

CQZSPeriodicJob::CQZSPeriodicJob(Texts const& texts, std::uint64_t intervalSeconds)
    : m_Texts(texts), m_IntervalInSecs(intervalSeconds) {}

CQZSPeriodicJob::~CQZSPeriodicJob() {
    Trace(__LINE__, "%s", m_Texts.ended);
}

void CQZSPeriodicJob::Trace(int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    Write(m_Texts.className, line, kTrace, format, args);
    va_end(args);
}

// Adapter for the sleeper, which passes back the void pointer that Execute gave it; that pointer
// must be a CQZSPeriodicJob.
bool CQZSPeriodicJob::IsStoppedFunction(void* job) {
    return static_cast<CQZSPeriodicJob*>(job)->IsPoolStopping();
}

// The sleep comes before the work, so the first RunOnce happens one full interval after the start.
// A failed round does not end the loop; the next one follows after another interval.
void CQZSPeriodicJob::Execute() {
    if (m_Texts.loopStart != nullptr)
        Trace(__LINE__, "%s", m_Texts.loopStart);
    CQZGSleeper sleeper;
    while (!IsPoolStopping()) {
        if (m_Texts.beforeSleep != nullptr)
            Trace(__LINE__, "%s", m_Texts.beforeSleep);
        // The interval is read anew each round, so a SetInterval takes effect at the next sleep.
        // Seconds become milliseconds here: 540 gives 540000.
        sleeper.Sleep(static_cast<long>(GetInterval() * 1000), this,
                      &CQZSPeriodicJob::IsStoppedFunction);
        if (m_Texts.afterSleep != nullptr)
            Trace(__LINE__, "%s", m_Texts.afterSleep);
        // The sleep may have ended early because the pool is stopping; without this second test
        // one more visit would start during shutdown.
        if (IsPoolStopping()) {
            Trace(__LINE__, "%s", m_Texts.breaking);
            break;
        }
        // The error object belongs to the thread and outlives a round, so what the last round left
        // is removed first.
        g_ThreadError.GetRef().ClearError();
        RunOnce();
    }
    // Reached from both exits, the break above and the loop condition, so the closing line and the
    // release below happen either way.
    Trace(__LINE__, "%s", m_Texts.loopEnd);
    // The thread's copy of the transport's callback table goes with it.
    CQZSVQSVC::ReleaseThreadData();
}

// ---- Keep-alive ------------------------------------------------------------------------------

CQZSKeepAliveJob::CQZSKeepAliveJob(std::uint64_t intervalSeconds)
    : CQZSPeriodicJob(kKeepAliveTexts, intervalSeconds) {
    Trace(__LINE__, "Keep Alive Job was started successfully (Interval = %d seconds).",
          static_cast<int>(intervalSeconds));
}

std::uint64_t CQZSKeepAliveJob::GetIntervalOrDefault(std::uint64_t configured) {
    return OrDefault(configured, 540, "QZSGN011W");
}

long CQZSKeepAliveJob::JobRunKeepAlive() {
    return Visit(this, m_Texts.className, SessionsListKeepAlive, &JobRunSessionKeepAlive);
}

long CQZSKeepAliveJob::JobRunSessionKeepAlive(CQZSSessionInstance*& instance) {
    // Set before the transaction runs; the session counts flagged instances and reads the flag
    // when its last instance is removed.
    instance->SetLogonCalled(true);
    CQZSSessionTransactionsMgr manager(instance);
    SQZGSessionTransactionGenericParms parms;
    SQZGSessionTransactionGenericResult result;
    long const rc = static_cast<long>(manager.IAmAlive(parms, result));
    StaticTrace(
        "CQZSKeepAliveJob", __LINE__, "Keeping alive session [%lx] Rc=[%ld]",
        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(instance->GetSession())), rc);
    return rc;
}

// ---- Garbage collector -------------------------------------------------------------------------

CQZSSessionGarbageCollectorJob::CQZSSessionGarbageCollectorJob(std::uint64_t intervalSeconds)
    : CQZSPeriodicJob(kCollectorTexts, intervalSeconds) {
    Trace(__LINE__,
          "Session Garbage Collector Job was started successfully (max session idle life= %d "
          "seconds).",
          static_cast<int>(intervalSeconds));
}

std::uint64_t CQZSSessionGarbageCollectorJob::GetIntervalOrDefault(std::uint64_t configured) {
    return OrDefault(configured, 840, "QZSGN012W");
}

long CQZSSessionGarbageCollectorJob::JobRunGarbageCollector() {
    CQZSSessionMgr* sessions = Sessions();
    return sessions != nullptr ? sessions->SessionsGarbageCollection(this) : 0;
}

// ---- Password change
// ------------------------------------------------------------------------------

CQZSPeriodicPasswordChangeJob::CQZSPeriodicPasswordChangeJob(std::uint64_t intervalSeconds)
    : CQZSPeriodicJob(kPasswordTexts, intervalSeconds) {
    Trace(__LINE__,
          "Session Periodic Password Change Job was started successfully (max session idle "
          "life= %d seconds).",
          static_cast<int>(intervalSeconds));
}

std::uint64_t CQZSPeriodicPasswordChangeJob::GetIntervalOrDefault(std::uint64_t configured) {
    return OrDefault(configured, 86400, nullptr);
}

long CQZSPeriodicPasswordChangeJob::JobRunPasswordChange() {
    CQZSSessionMgr* sessions = Sessions();
    return sessions != nullptr ? sessions->SessionsPasswordChange(this) : 0;
}

// ---- Switch back to the preferred address
// ----------------------------------------------------------

CQZSDistributedVaultsSwitchVaultJob::CQZSDistributedVaultsSwitchVaultJob(
    std::uint64_t intervalSeconds)
    : CQZSPeriodicJob(kSwitchTexts, intervalSeconds != 0 ? intervalSeconds : kSwitchVaultDefault) {
    // The base constructor has already been given 30 in place of 0, so the line reads the interval
    // back and does not print the parameter.
    Trace(__LINE__, "Switch Vault Job was started successfully (Interval = %d seconds).",
          static_cast<int>(GetInterval()));
}

void CQZSDistributedVaultsSwitchVaultJob::SetInterval(std::uint64_t seconds) {
    if (seconds != 0)
        m_IntervalInSecs.store(seconds);
    Trace(__LINE__, "Switch Vault Job interval was changed (Interval = %d seconds).",
          static_cast<int>(GetInterval()));
}

long CQZSDistributedVaultsSwitchVaultJob::JobRunSwitchVault() {
    CQZSSessionMgr* sessions = Sessions();
    if (sessions == nullptr)
        return 0;
    std::vector<CQZSSessionKey> list;
    if (long const listed = sessions->GetAllSessionsList(list); listed != 0) {
        Trace(__LINE__, "%s", "Failed get sessions list.");
        return listed;
    }
    // The step is this job's own (its interval is per job), so the run goes
    // through a temporary instance per session here.
    long result = 0;
    // Sessions are taken one at a time, and the value returned is that of the last one visited;
    // earlier results are overwritten.
    for (CQZSSessionKey const& key : list) {
        // Tested between sessions, so a stop does not wait for the rest of a long list.
        if (IsPoolStopping())
            break;
        g_ThreadError.GetRef().ClearError();
        CQZSSessionInstance* instance = nullptr;
        SQZGSessionFactoryResult scratch;
        // A key that yields no instance, for example because its session has ended since the list
        // was made, is skipped and the visit goes on.
        if (sessions->CreateSessionInstanceByKey(key, SQZGSessionInstanceCharacters(), instance,
                                                 scratch) != 0 ||
            instance == nullptr)
            continue;
        result = JobRunSessionSwitchVault(instance);
        // The step takes the pointer by reference and could clear it, so it is tested again before
        // the instance is ended.
        if (instance != nullptr)
            sessions->EndSessionInstance(instance);
    }
    return result;
}

long CQZSDistributedVaultsSwitchVaultJob::JobRunSessionSwitchVault(CQZSSessionInstance*& instance) {
    CQZSSessionTransactionsMgr manager(instance);
    // The first session whose Vault is found sets the interval for the whole job; later sessions'
    // Vaults are not asked. If the Vault is unknown, the flag stays true and the next session
    // tries again.
    if (m_bFirstTimeSettingInterval && CQZSVaultAgentMgr::IsInitialized()) {
        CQZSVault* vault = CQZSVaultAgentMgr::GetInstance()->GetVaultMgr()->FindVault(
            instance->GetSession()->GetVaultNameText());
        if (vault != nullptr) {
            // A failback interval of 120 replaces the 30; one of 0 leaves 30 in force, and the
            // flag falls in both cases.
            SetInterval(vault->GetFailbackInterval());
            m_bFirstTimeSettingInterval = false;
        }
    }
    return manager.FailbackToFirstVaultAddress();
}
