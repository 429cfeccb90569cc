// The maintenance operations over a recording backend: which work each type
// runs and what it answers, the reload steps that always all run, the
// listing that replaces the last one, the refresh that needs a cache, and
// concurrent refreshes that share one cycle.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Keyward/CKWDMaintenanceManager.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"

namespace {

class RecordingBackend : public IKWDMaintenanceBackend {
public:
    bool LoadParameters() override { return Step("load", load); }
    bool DistributeParameters() override { return Step("distribute", distribute); }
    bool RunConfigurationOperation() override { return Step("operation", operation); }
    void PrintParameters(std::list<Stringic>& lines) override {
        Record("print");
        for (std::string const& line : listing)
            lines.emplace_back(line.c_str());
    }
    void PrintStatus(std::list<Stringic>& lines) override {
        Record("status");
        lines.emplace_back("passwords cached: 3");
    }
    bool IsZELMode() override { return zelMode; }
    bool HasCache() override { return hasCache; }
    bool RefreshCache(CQZGTimeStamp const&) override {
        Record("refresh");
        ++cycles;
        std::unique_lock<std::mutex> hold(m_gate);
        ++entered;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return !held; });
        return refreshResult;
    }
    // Holds every cycle inside RefreshCache until Release.
    void Hold() {
        std::lock_guard<std::mutex> hold(m_gate);
        held = true;
    }
    void Release() {
        std::lock_guard<std::mutex> hold(m_gate);
        held = false;
        m_changed.notify_all();
    }
    void WaitEntered(int count) {
        std::unique_lock<std::mutex> hold(m_gate);
        m_changed.wait(hold, [&] { return entered >= count; });
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(m_callsLock);
        return m_calls;
    }

    // What each step does: 1 succeed, 0 answer false, -1 throw.
    int load = 1, distribute = 1, operation = 1;
    bool zelMode = true;
    bool hasCache = true;
    bool refreshResult = true;
    std::vector<std::string> listing;
    std::atomic<int> cycles{0};

private:
    bool Step(char const* name, int what) {
        Record(name);
        if (what < 0)
            throw CQZGException("Failed", "Backend", std::string(name) + " failed", -1, -1, "test",
                                0);
        return what == 1;
    }
    void Record(char const* name) {
        std::lock_guard<std::mutex> hold(m_callsLock);
        m_calls.emplace_back(name);
    }

    std::mutex m_callsLock;
    std::vector<std::string> m_calls;
    std::mutex m_gate;
    std::condition_variable m_changed;
    bool held = false;
    int entered = 0;
};

using Calls = std::vector<std::string>;

TEST(MaintenanceManagerTest, EachTypeRunsItsWorkAndAnswers) {
    struct Case {
        int type;
        bool zelMode;
        bool result;
        Calls calls;
    } const cases[] = {
        {0, true, true, {"load", "distribute", "operation"}},
        {1, true, true, {"refresh"}},
        {1, false, true, {"refresh"}},
        {2, true, true, {"print"}},
        {4, true, true, {"refresh"}},
        // Not serving passwords: nothing to refresh, and that is no failure.
        {4, false, true, {}},
        // Caches this daemon does not keep.
        {3, true, true, {}},
        {5, true, true, {}},
        // The status, whether or not passwords are served.
        {6, true, true, {"status"}},
        {6, false, true, {"status"}},
        // No operation of the tool's: never reported as done.
        {-1, true, false, {}},
        {7, true, false, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        RecordingBackend backend;
        backend.zelMode = c.zelMode;
        CKWDMaintenanceManager manager(&backend);
        EXPECT_EQ(manager.ExecuteOperation(c.type), c.result);
        EXPECT_EQ(backend.Calls(), c.calls);
    }
}

TEST(MaintenanceManagerTest, EveryReloadStepRunsWhateverAnEarlierOneGave) {
    struct Case {
        int load, distribute, operation;
        bool result;
    } const cases[] = {
        {1, 1, 1, true},   {0, 1, 1, false}, {-1, 1, 1, false},
        {1, -1, 1, false}, {1, 1, 0, false}, {-1, -1, -1, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.load) + "," + std::to_string(c.distribute) + "," +
                     std::to_string(c.operation));
        RecordingBackend backend;
        backend.load = c.load;
        backend.distribute = c.distribute;
        backend.operation = c.operation;
        CKWDMaintenanceManager manager(&backend);
        EXPECT_EQ(manager.RefreshParameters(), c.result);
        EXPECT_EQ(backend.Calls(), (Calls{"load", "distribute", "operation"}));
    }
}

TEST(MaintenanceManagerTest, AListingReplacesTheLastOne) {
    RecordingBackend backend;
    CKWDMaintenanceManager manager(&backend);
    backend.listing = {"[Main]", "MaxConcurrentRequests=40", " ", "[TCP]"};
    std::list<Stringic> first;
    ASSERT_TRUE(manager.ExecuteOperation(2, &first));
    ASSERT_EQ(first.size(), 4u);
    EXPECT_STREQ(first.front().Cstr(), "[Main]");
    backend.listing = {"[Cache]"};
    std::list<Stringic> second;
    ASSERT_TRUE(manager.ExecuteOperation(2, &second));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_STREQ(second.front().Cstr(), "[Cache]");
    EXPECT_EQ(manager.GetParmsDesc().size(), 1u);
    // Other operations leave the caller's lines alone.
    std::list<Stringic> none;
    ASSERT_TRUE(manager.ExecuteOperation(0, &none));
    EXPECT_TRUE(none.empty());
}

TEST(MaintenanceManagerTest, ARefreshWithoutACacheIsAnInternalError) {
    RecordingBackend backend;
    backend.hasCache = false;
    CKWDMaintenanceManager manager(&backend);
    for (int type : {1, 4}) {
        SCOPED_TRACE(type);
        try {
            manager.ExecuteOperation(type);
            ADD_FAILURE() << "no exception";
        } catch (CQZGException const& e) {
            EXPECT_NE(e.GetMessage().find("internal error (Error: Background refresh can't work "
                                          "when cache is not set, Diagnostic Info: 5)"),
                      std::string::npos)
                << e.GetMessage();
        }
    }
    EXPECT_TRUE(backend.Calls().empty());
}

TEST(MaintenanceManagerTest, RefreshesThatMeetARunningCycleShareItsResult) {
    for (bool result : {true, false}) {
        SCOPED_TRACE(result);
        RecordingBackend backend;
        backend.refreshResult = result;
        CKWDMaintenanceManager manager(&backend);
        backend.Hold();
        std::vector<int> answers(3, -1);
        std::thread first([&] { answers[0] = manager.ExecuteOperation(1); });
        backend.WaitEntered(1);
        std::thread second([&] { answers[1] = manager.ExecuteOperation(1); });
        std::thread third([&] { answers[2] = manager.ExecuteOperation(4); });
        while (manager.GetRefreshWaiters() < 2)
            std::this_thread::yield();
        backend.Release();
        first.join();
        second.join();
        third.join();
        EXPECT_EQ(backend.cycles.load(), 1);
        EXPECT_EQ(answers, std::vector<int>(3, result ? 1 : 0));
        // Once it ended, the next refresh runs a cycle of its own.
        EXPECT_EQ(manager.ExecuteOperation(1), result);
        EXPECT_EQ(backend.cycles.load(), 2);
    }
}

}  // namespace
