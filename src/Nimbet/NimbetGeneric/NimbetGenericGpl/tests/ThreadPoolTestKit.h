#pragma once
// Test helpers of the thread-pool tests: a latch that a test opens, a record
// of the order in which jobs ran, and a job that records itself, can wait on
// a latch, and can be forced to stop.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

// Polls `condition` every 2 ms; false when it is still false after `ms`.
inline bool WaitUntil(std::function<bool()> const& condition, int ms = 5000) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Opens once; waiting on it is bounded so a broken pool fails a test
// instead of hanging it.
class Latch {
public:
    void Open() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool Wait(int ms = 5000) {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_cv.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_open; });
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// The names of the jobs in the order their Execute ran.
class RunRecord {
public:
    void Add(std::string const& name) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_names.push_back(name);
        m_cv.notify_all();
    }
    // True once `count` jobs have run (bounded wait).
    bool WaitFor(size_t count, int ms = 5000) {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_cv.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return m_names.size() >= count; });
    }
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_names;
    }
    std::string Joined() {
        std::string all;
        for (std::string const& name : Names())
            all += name;
        return all;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_names;
};

class TestJob : public CQZGJob {
public:
    TestJob(std::string name, RunRecord* record, unsigned long priority = 0,
            char const* category = "")
        : CQZGJob(priority, 0), m_name(std::move(name)), m_pRecord(record) {
        SetName(MuscleString(m_name.c_str()));
        SetCategory(MuscleString(category));
    }
    void Execute() override {
        if (m_pStarted != nullptr)
            m_pStarted->Open();
        if (m_pGate != nullptr)
            m_pGate->Wait();
        if (m_body)
            m_body(*this);
        if (m_pRecord != nullptr)
            m_pRecord->Add(m_name);
    }
    void ForceStopIfShould() override {
        if (m_pForced != nullptr)
            m_pForced->Open();
    }

    std::string m_name;
    RunRecord* m_pRecord;
    Latch* m_pStarted = nullptr;  // opened when Execute starts
    Latch* m_pGate = nullptr;     // Execute waits for it
    Latch* m_pForced = nullptr;   // opened by ForceStopIfShould
    std::function<void(TestJob&)> m_body;
};
