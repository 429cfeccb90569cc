/*
 * Repeats a cache refresh cycle until the job or the daemon is told to stop, then releases the
 * application sessions. Execute verifies the cache once, then runs a cycle, rereads the interval,
 * publishes the time of the next refresh and waits, round after round. The clock and the wait can
 * be handed in through the constructor; without them CQZGTimeStamp and CQZGSleeper serve.
 */
#include "Keyward/KWDBackgroundRefreshJob.h"

#include <algorithm>

#include "Keyward/KWDRefreshCacheManager.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/KWDDaemonFigures.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "KWDBackgroundRefreshJob";
constexpr char kClass[] = "P24CKWDBackgroundRefreshJob";
constexpr unsigned kTrace = QZRegCompLoggerBase::LOG_CATEGORY_TRACE;
constexpr unsigned kErrors = QZRegCompLoggerBase::LOG_CATEGORY_ERRORS;

#define JOB_LOG(mask, ...) CKWDKeywardLogger::WriteFree(mask, kClass, kUnit, __LINE__, __VA_ARGS__)

}  // namespace

CKWDBackgroundRefreshJob::CKWDBackgroundRefreshJob(int interval, Wait wait, Clock clock)
    : m_wait(std::move(wait)), m_clock(std::move(clock)) {
    // At least 1, because Execute takes a remainder by it.
    m_nInterval = interval > 0 ? interval : 1;
}

CKWDBackgroundRefreshJob::~CKWDBackgroundRefreshJob() = default;

void CKWDBackgroundRefreshJob::SetInterval(int seconds) {
    if (seconds > 0)
        m_nInterval = seconds;
}

void CKWDBackgroundRefreshJob::Stop() {
    JOB_LOG(kTrace, "%s", "Background refresh was stopped");
    // Set before the wake-up, so a sleeper that then asks IsDaemonStopping gets true.
    m_bStop = true;
    CQZGSleep::WakeSleepers();
}

bool CKWDBackgroundRefreshJob::IsDaemonStopping(void* job) {
    return static_cast<CKWDBackgroundRefreshJob*>(job)->ShouldStop();
}

bool CKWDBackgroundRefreshJob::ShouldStop() const {
    return m_bStop || CKWDKeyward::IsStopFlagSet();
}

int64_t CKWDBackgroundRefreshJob::Now() const {
    return m_clock ? m_clock() : static_cast<int64_t>(CQZGTimeStamp(true).Seconds());
}

void CKWDBackgroundRefreshJob::VerifyCache() {
    CKWDRefreshCacheManager::GetInstance()->VerifyCacheIsSet();
}

bool CKWDBackgroundRefreshJob::RunCycle(CQZGTimeStamp& fullPass) {
    return CKWDRefreshCacheManager::GetInstance()->RefreshCache(fullPass);
}

int CKWDBackgroundRefreshJob::ConfiguredInterval() {
    return static_cast<int>(QZEngineConfSupplier::GetInstance()->Number("CacheRefreshInterval"));
}

void CKWDBackgroundRefreshJob::ReleaseSessions() {
    CKWDRefreshCacheManager* manager = CKWDRefreshCacheManager::GetInstance();
    manager->LockForWrite();
    manager->ReleaseApplicationSessions();
    manager->ReleaseLock();
}

void CKWDBackgroundRefreshJob::Execute() {
    JOB_LOG(kTrace, "%s", "Starting provider background refresh thread");
    VerifyCache();
    // The epoch: the first cycle runs the change-password pass.
    CQZGTimeStamp fullPass;
    while (!ShouldStop()) {
        int64_t const start = Now();
        JOB_LOG(kTrace, "%s", "Starting cache refresh cycle");
        try {
            RunCycle(fullPass);
        } catch (CQZGException const& failure) {
            // One failed cycle is no reason to stop the daemon.
            JOB_LOG(kTrace | kErrors, "Cache refresh cycle failed (Error: %s)",
                    failure.GetMessage().c_str());
        }
        // Done after a failed cycle too; a setting of zero or less keeps the interval in use.
        SetInterval(ConfiguredInterval());
        int64_t const interval = m_nInterval.load();
        // A clock that went back counts as no time spent.
        int64_t const elapsed = std::max<int64_t>(Now() - start, 0);
        // Waits for the next multiple of the interval counted from the cycle's start: with 60, a
        // cycle of 130 seconds gives 60 - 10 = 50. The result runs from 1 to the interval, never
        // 0, so a cycle of exactly 60 seconds still waits 60.
        int const wait = static_cast<int>(interval - elapsed % interval);
        JOB_LOG(kTrace, "Next cache refresh in %d seconds", wait);
        KWDDaemonFigures::Daemon().NoteNextRefresh(KWDDaemonFigures::NowUs() + wait * 1000000LL);
        if (m_wait) {
            if (!m_wait(wait))
                break;
        } else {
            // Takes milliseconds, where m_wait takes seconds.
            CQZGSleeper().Sleep(static_cast<long>(wait) * 1000, this, &IsDaemonStopping);
        }
    }
    // Reached by a stop and by an m_wait that returns false, once the last cycle has ended.
    ReleaseSessions();
}
