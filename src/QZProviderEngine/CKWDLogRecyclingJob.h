#pragma once
// The long-running job that deletes the daemon's old log files: once a cycle
// (an hour by default) it removes from the old-logs folder the audit files
// older than OldAuditLogsRetention days and the trace, console and error
// files older than OldLogsRetention days, then, while the audit files
// together hold more than OldAuditLogsRetentionOnSizeMB megabytes, the
// oldest of them, and while the trace, console and error files together
// hold more than OldLogsRetentionOnSizeMB, the oldest of those (by
// modification time, whatever their kind), so that a log that fills
// quickly cannot fill the disk within its days, and an audit file goes
// only to make room for audit files. The values are read afresh in every
// cycle, from the engine's values (QZEngineConfSupplier). OldLogsRetention 0 or less deletes
// nothing by age; OldAuditLogsRetention 0 or less keeps every audit file by age (a "keep" setting
// must never erase the audit trail); a size of 0 sets no bound. The daemon runs the job when
// OldLogsRetention or one of the sizes is above 0 at its start.
//
// The wait between two cycles is injectable so that the cycle can be driven
// without waiting an hour: it returns false when the job should end. The
// default waits an hour in 500 ms slices and wakes early when the pool stops.
// Runs on one provider-pool thread; touches only the old-logs folder.

#include <functional>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CKWDLogRecyclingJob : public CQZGJob {
public:
    static constexpr long kCycleMs = 3600000;
    using Wait = std::function<bool(CKWDLogRecyclingJob&)>;

    // `oldLogsFolder` is the folder of the recycled logs (the logs folder's
    // "old" subfolder).
    explicit CKWDLogRecyclingJob(MuscleString const& oldLogsFolder, Wait wait = Wait());
    ~CKWDLogRecyclingJob() override;

    void Execute() override;
    // One cycle's deletions.
    void RecycleOnce();

private:
    bool DefaultWait();
    void RemoveByAge();
    void RemoveBeyondSize();
    // The oldest old files of the audit kind (`audit`) or of the others
    // while they hold more than `megabytes` together.
    void RemoveBeyondSize(bool audit, int megabytes);

    MuscleString m_strOldLogsFolder;
    Wait m_wait;
};
