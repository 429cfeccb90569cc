#include "QZProviderEngine/CKWDLogRecyclingJob.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGOS.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/IKWDEngineConfiguration.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "KWDLogRecyclingJob";
constexpr char kClass[] = "CKWDLogRecyclingJob";

void Trace(char const* text) {
    CKWDKeywardLogger::WriteFree(QZRegCompLoggerBase::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                 "%s", text);
}

bool PoolStopping(void* context) {
    return static_cast<CKWDLogRecyclingJob*>(context)->IsPoolStopping();
}

}  // namespace

CKWDLogRecyclingJob::CKWDLogRecyclingJob(IKWDEngineConfiguration* configuration,
                                         MuscleString const& oldLogsFolder, Wait wait)
    : m_pConfiguration(configuration), m_strOldLogsFolder(oldLogsFolder), m_wait(std::move(wait)) {
    Trace("Periodic work job was created");
}

CKWDLogRecyclingJob::~CKWDLogRecyclingJob() {
    Trace("Periodic work job was terminated");
}

void CKWDLogRecyclingJob::RecycleOnce() {
    if (m_pConfiguration->GetOldLogsRetention() <= 0)
        return;
    struct Kind {
        char const* pattern;
        bool audit;
    };
    static constexpr Kind kKinds[] = {
        {"*Audit.log*", true},
        {"*Trace.log*", false},
        {"*Console.log*", false},
        {"*Error.log*", false},
    };
    for (Kind const& kind : kKinds) {
        int const days = kind.audit ? m_pConfiguration->GetOldAuditLogsRetention()
                                    : m_pConfiguration->GetOldLogsRetention();
        // 0 would mean "older than now": every file. A value of 0 or less
        // keeps the files instead.
        if (days <= 0)
            continue;
        CQZGOS::DeleteFiles(m_strOldLogsFolder.Cstr(), kind.pattern, static_cast<unsigned>(days));
    }
}

bool CKWDLogRecyclingJob::DefaultWait() {
    CQZGSleeper().Sleep(kCycleMs, 500, this, &PoolStopping);
    return true;
}

void CKWDLogRecyclingJob::Execute() {
    while (!IsPoolStopping() && !CKWDKeyward::IsStopFlagSet()) {
        RecycleOnce();
        if (!(m_wait ? m_wait(*this) : DefaultWait()))
            break;
    }
    Trace("Periodic work job stopped execution");
}
