/*
 * Runs a loop on one thread that alternates a wait with a refresh cycle, after a password renewal
 * tried once before the first wait. A cycle loads parameters, distributes them, runs the
 * configuration's operation and then renews the password if it is due. Other threads steer the
 * loop through two atomics, the interval and the stop flag. The time of the last successful
 * renewal decides when the next is due, and UpdateProviderPassword alone sets it.
 */
#include "QZProviderEngine/CKWDParametersRefreshJob.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "QZCache/QZCacheClock.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/IKWDEngineConfiguration.h"
#include "QZProviderEngine/IKWDVaultSessionSupplier.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "KWDParametersRefreshJob";
constexpr char kClass[] = "CKWDParametersRefreshJob";
using L = QZRegCompLoggerBase;

// A macro rather than a function, so that __LINE__ gives the line of the logging call.
#define KWD_REFRESH_LOG(mask, ...) \
    CKWDKeywardLogger::Write(mask, kClass, kUnit, __LINE__, __VA_ARGS__)
#define KWD_REFRESH_FREE(mask, ...) \
    CKWDKeywardLogger::WriteFree(mask, kClass, kUnit, __LINE__, __VA_ARGS__)

// The sleeper's callback: context is the `this` that Execute passes to Sleep, so the cast must
// name that same class.
bool StopRequested(void* context) {
    auto* job = static_cast<CKWDParametersRefreshJob*>(context);
    return job->ShouldStop() || job->IsPoolStopping();
}

}  // namespace

CKWDParametersRefreshJob::CKWDParametersRefreshJob(IKWDEngineConfiguration* configuration,
                                                   IKWDVaultSessionSupplier* supplier, int interval,
                                                   Wait wait, Clock clock)
    : m_pConfiguration(configuration),
      m_pSupplier(supplier),
      m_wait(std::move(wait)),
      m_clock(std::move(clock)) {
    // Going through the setter applies its check here too: a negative start value is logged and
    // leaves the interval at 0.
    SetRefreshInterval(interval);
}

CKWDParametersRefreshJob::~CKWDParametersRefreshJob() = default;

void CKWDParametersRefreshJob::SetRefreshInterval(int seconds) {
    if (seconds < 0) {
        KWD_REFRESH_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS, KWD_MSG_001E,
                        CKWDKeyward::GetEngineName().c_str(),
                        "Job refresh interval should be greater or equal to zero", 17);
        return;
    }
    m_nRefreshInterval = seconds;
}

void CKWDParametersRefreshJob::Stop() {
    KWD_REFRESH_FREE(L::LOG_CATEGORY_TRACE, "%s", "Parameters refresh was stopped");
    // Set before the wake, so that a sleeper that wakes and asks StopRequested already finds the
    // flag.
    m_bStop = true;
    CQZGSleep::WakeSleepers();
}

bool CKWDParametersRefreshJob::ShouldStop() const {
    return m_bStop || CKWDKeyward::IsStopFlagSet();
}

int64_t CKWDParametersRefreshJob::Now() const {
    // The division drops the fraction: 1,999,999 microseconds count as 1 second.
    return m_clock ? m_clock() : QZCacheMonotonicMicros() / 1'000'000;
}

void CKWDParametersRefreshJob::Execute() {
    KWD_REFRESH_FREE(L::LOG_CATEGORY_TRACE, "%s", "Starting parameters refresh thread");
    auto logFailure = [](CQZGException const& e) {
        KWD_REFRESH_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                        "103W Refresh parameters job has failed (Error: %s)",
                        e.GetMessage().c_str());
    };
    // The first renewal too: its failure must not end the job (and with it
    // the daemon).
    try {
        UpdateProviderPassword();
    } catch (CQZGException const& e) {
        logFailure(e);
    }
    while (!ShouldStop()) {
        int const interval = m_nRefreshInterval.load();
        if (m_wait) {
            if (!m_wait(interval))
                return;
        } else {
            // Widened before the multiplication: as an int, the product would overflow above
            // 2,147,483 seconds.
            CQZGSleeper().Sleep(static_cast<long>(interval) * 1000, this, &StopRequested);
        }
        // A stop can end the sleep early; without this second check a whole cycle would still run.
        if (ShouldStop())
            return;
        try {
            KWD_REFRESH_FREE(L::LOG_CATEGORY_TRACE, "%s", "Refreshing providers parameters");
            // The order matters: an exception from any of these three calls skips the rest of the
            // cycle, a due renewal included, until the next one.
            m_pConfiguration->LoadParameters(false);
            m_pConfiguration->DistributeParameters(false);
            m_pConfiguration->RunOperation();
            // A renewal at second 1000 makes the next due from 87400 (1000 + 24 * 3600), at the
            // first cycle to reach it. With no success yet, each cycle that gets here tries.
            if (!m_lastRenewal || *m_lastRenewal + kPasswordRenewalHours * 3600LL <= Now())
                UpdateProviderPassword();
        } catch (CQZGException const& e) {
            logFailure(e);
        }
    }
}

void CKWDParametersRefreshJob::UpdateProviderPassword() {
    if (m_pSupplier == nullptr)
        return;
    SKWDPasswordRenewal renewal;
    // Only this exception is handled here; others pass to the caller, and Execute logs those
    // derived from CQZGException.
    try {
        renewal = m_pSupplier->RenewProviderPassword();
    } catch (CKWDKeywardErrorConnectionToVaultException const&) {
        KWD_REFRESH_LOG(L::LOG_CATEGORY_REFRESH, "%s", "118W Failed to get provider session");
        return;
    }
    // The renewal time stays as it was, so the next cycle tries again.
    if (renewal.m_eResult == SKWDPasswordRenewal::kNoSession)
        return;
    if (renewal.m_eResult == SKWDPasswordRenewal::kFailed) {
        // A file that cannot be written (or whose folder is full) needs an
        // administrator: the line goes to the console and error logs too,
        // not only to the trace.
        unsigned int const mask =
            renewal.m_bFileNotWritable
                ? L::LOG_CATEGORY_REFRESH | L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS
                : L::LOG_CATEGORY_REFRESH;
        KWD_REFRESH_FREE(mask,
                         "Failed to update provider user password in credential file (Error: %s)",
                         renewal.m_strError.c_str());
    } else {
        KWD_REFRESH_FREE(L::LOG_CATEGORY_REFRESH, "%s",
                         "Updated provider user password in credential file");
        // Set on success alone: after a failure the renewal stays due and is retried after one
        // interval, not after a day.
        m_lastRenewal = Now();
    }
    CKWDKeyward::GetInstance()->SetInstalledProvidersCount(
        m_pSupplier->GetInstalledProvidersCount(true));
    // Independent of the result: a successful renewal can report this too, and its time stands.
    if (!renewal.m_strReleaseError.empty())
        KWD_REFRESH_LOG(L::LOG_CATEGORY_REFRESH | L::LOG_CATEGORY_ERRORS,
                        "099E Failed to delete %s session (Error: %s)",
                        CKWDKeyward::GetEngineName().c_str(), renewal.m_strReleaseError.c_str());
}
