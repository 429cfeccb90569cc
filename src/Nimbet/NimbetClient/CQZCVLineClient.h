#pragma once
// CQZCWaitForNotificationJob: the notification listener of one logged-on
// user. It works on a duplicate of the user's session (a new instance of
// the same server session, made when the job is made, with the instance
// options 77) and, until its pool stops or the user logs off, lets the
// program approve the last notification (the infrastructure's approve
// callback may change the wait's input), waits in WaitForNotification for
// the next one and hands it to the notification callback. Each wait
// approves the stamp of the notification received last (0 before the
// first).
//
// A failed wait other than QZSTM006E (the user logged off) is retried with
// the same stamp after a pause that starts at 1 second and doubles up to 60
// seconds, ended early by a pool stop; a wait that succeeds starts the
// pauses again at 1 second. The pause is the job's Backoff, which a test
// may replace (it returns true when the job should stop).
//
// The job ends its duplicate on every way out of its loop (and in its
// destructor when it never ran), and tells the infrastructure's listener
// count that it ended (the `ended` hook, when given). ForceStopIfShould,
// called by the thread that stops the pool, ends a wait in progress.
//
// Trace lines (generic component logger, LC_TRACE) name the duplicate's
// user; no secret is written.

#include <cstdint>
#include <functional>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

class CQZCSession;

class CQZCWaitForNotificationJob : public CQZGJob {
public:
    // Waits `delayMs` before the next try; true when the job should stop.
    using Backoff = std::function<bool(CQZCWaitForNotificationJob& job, long delayMs)>;
    static constexpr long kFirstBackoffMs = 1000;
    static constexpr long kLastBackoffMs = 60000;

    explicit CQZCWaitForNotificationJob(CQZCSession* session, Backoff backoff = Backoff(),
                                        std::function<void()> ended = std::function<void()>());
    ~CQZCWaitForNotificationJob() override;

    void Execute() override;
    void PostExecute() override;
    void ForceStopIfShould() override;

    // The duplicate (null when it could not be made or has ended).
    CQZCSession* GetSession() const { return m_pSession; }

private:
    void Trace(int line, char const* format, ...) const __attribute__((format(printf, 3, 4)));
    void EndDuplicate();
    // The pool's stop-aware pause.
    static bool SleepUnlessStopped(CQZCWaitForNotificationJob& job, long delayMs);

    mutable std::mutex m_mutex;         // the duplicate's end against a forced stop
    CQZCSession* m_pSession = nullptr;  // the duplicate, owned
    Backoff m_Backoff;
    std::function<void()> m_Ended;
};
