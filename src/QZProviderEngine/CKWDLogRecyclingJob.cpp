#include "QZProviderEngine/CKWDLogRecyclingJob.h"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGOS.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "KWDLogRecyclingJob";
constexpr char kClass[] = "CKWDLogRecyclingJob";

QZEngineConfSupplier const& Values() {
    return *QZEngineConfSupplier::GetInstance();
}

void Trace(char const* text) {
    CKWDKeywardLogger::WriteFree(QZRegCompLoggerBase::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                 "%s", text);
}

// The old files of the daemon's logs, by kind.
struct Kind {
    char const* pattern;
    bool audit;
};
constexpr Kind kKinds[] = {
    {"*Audit.log*", true},
    {"*Trace.log*", false},
    {"*Console.log*", false},
    {"*Error.log*", false},
};

bool PoolStopping(void* context) {
    return static_cast<CKWDLogRecyclingJob*>(context)->IsPoolStopping();
}

}  // namespace

CKWDLogRecyclingJob::CKWDLogRecyclingJob(MuscleString const& oldLogsFolder, Wait wait)
    : m_strOldLogsFolder(oldLogsFolder), m_wait(std::move(wait)) {
    Trace("Periodic work job was created");
}

CKWDLogRecyclingJob::~CKWDLogRecyclingJob() {
    Trace("Periodic work job was terminated");
}

void CKWDLogRecyclingJob::RecycleOnce() {
    if (Values().Number("OldLogsRetention") > 0)
        RemoveByAge();
    RemoveBeyondSize();
}

void CKWDLogRecyclingJob::RemoveByAge() {
    for (Kind const& kind : kKinds) {
        int64_t const days = Values().Number(kind.audit ? QZEngineKey("OldAuditLogsRetention")
                                                        : QZEngineKey("OldLogsRetention"));
        // 0 would mean "older than now": every file. A value of 0 or less
        // keeps the files instead.
        if (days <= 0)
            continue;
        CQZGOS::DeleteFiles(m_strOldLogsFolder.Cstr(), kind.pattern, static_cast<unsigned>(days));
    }
}

void CKWDLogRecyclingJob::RemoveBeyondSize() {
    // The audit files go only by their own bound: a busy trace or console
    // never takes the audit trail with it.
    RemoveBeyondSize(true, static_cast<int>(Values().Number("OldAuditLogsRetentionOnSizeMB")));
    RemoveBeyondSize(false, static_cast<int>(Values().Number("OldLogsRetentionOnSizeMB")));
}

void CKWDLogRecyclingJob::RemoveBeyondSize(bool audit, int megabytes) {
    if (megabytes <= 0)
        return;
    struct Old {
        std::filesystem::file_time_type modified;
        std::string path;
        uintmax_t size;
    };
    std::vector<Old> old;
    uintmax_t total = 0;
    std::error_code error;
    for (auto const& entry :
         std::filesystem::directory_iterator(m_strOldLogsFolder.Cstr(), error)) {
        std::string const name = entry.path().filename().string();
        bool const ours = std::any_of(std::begin(kKinds), std::end(kKinds), [&](Kind const& kind) {
            return kind.audit == audit && ::fnmatch(kind.pattern, name.c_str(), 0) == 0;
        });
        // Only the logs' own files; a link is never followed.
        if (!ours || !std::filesystem::is_regular_file(entry.symlink_status(error)) || error)
            continue;
        uintmax_t const size = entry.file_size(error);
        if (error)
            continue;
        auto const modified = entry.last_write_time(error);
        if (error)
            continue;
        old.push_back({modified, entry.path().string(), size});
        total += size;
    }
    std::sort(old.begin(), old.end(), [](Old const& a, Old const& b) {
        return std::tie(a.modified, a.path) < std::tie(b.modified, b.path);
    });
    uintmax_t const limit = static_cast<uintmax_t>(megabytes) << 20;
    for (Old const& file : old) {
        if (total <= limit)
            break;
        if (::unlink(file.path.c_str()) == 0)
            total -= file.size;
    }
}

bool CKWDLogRecyclingJob::DefaultWait() {
    CQZGSleeper().Sleep(kCycleMs, this, &PoolStopping);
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
