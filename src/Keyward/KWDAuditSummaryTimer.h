#pragma once
// Writes the audit's summaries whose minute is over when no request comes to
// write them (KWDAuditWriter::WriteSummaries): a uid whose requests stop has
// its counts written within about a second of its minute's end, not at the
// next request of anyone's or at the stop. One thread, woken every second
// and at Stop; the minutes are those of the provider's clock, so a test that
// drives the clock sees its summaries written by the thread.
//
// Start and Stop from one thread (the controller's, at the daemon's start
// and termination); Stop waits for the thread and may be called twice, or
// without Start. The object stops its thread when it is destroyed.

#include <condition_variable>
#include <mutex>
#include <thread>

class KWDAuditSummaryTimer {
public:
    KWDAuditSummaryTimer() = default;
    KWDAuditSummaryTimer(KWDAuditSummaryTimer const&) = delete;
    KWDAuditSummaryTimer& operator=(KWDAuditSummaryTimer const&) = delete;
    ~KWDAuditSummaryTimer() { Stop(); }

    // Starts the thread; a second Start while it runs does nothing.
    void Start();
    // Ends the thread and waits for it.
    void Stop();

private:
    void Run();

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
};
