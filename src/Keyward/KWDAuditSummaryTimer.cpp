/*
 * Runs one thread that writes due summaries about once a second until Stop sets m_stop under
 * m_lock and wakes it.
 */
#include "Keyward/KWDAuditSummaryTimer.h"

#include <chrono>

#include "Keyward/KWDAuditWriter.h"

void KWDAuditSummaryTimer::Start() {
    if (m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = false;
    }
    m_thread = std::thread([this] { Run(); });
}

void KWDAuditSummaryTimer::Stop() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void KWDAuditSummaryTimer::Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_wake.wait_for(hold, std::chrono::seconds(1), [this] { return m_stop; })) {
        // Unlocked while writing, so Stop can set m_stop without waiting for the summaries;
        // wait_for tests the flag before it sleeps again.
        hold.unlock();
        // Never throws: each summary's failure is its own.
        KWDAuditWriter::WriteSummaries(false);
        hold.lock();
    }
}
