// The cache's saver over a storage in memory whose writes the test holds up:
// a change starts a save, and the changes that come while a save runs all go
// into one next save.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "QZCache/CQZCache.h"
#include "QZCache/CQZPersistentStorageBase.h"
#include "QZProviderEngine/CKWDCacheSaver.h"

namespace {

// Counts the saves committed; a save waits in OpenForWrite while the gate
// is closed.
class GatedStorage : public CQZPersistentStorageBase {
public:
    GatedStorage() : CQZPersistentStorageBase(false) {}
    void OpenForRead() override {}
    void OpenForWrite() override {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_started;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_open; });
    }
    void Close() override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_committed;
        m_changed.notify_all();
    }
    void Abandon() noexcept override {}
    void WriteLine(std::string const&) override {}
    std::string ReadLine() override { return ""; }

    void SetOpen(bool open) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = open;
        m_changed.notify_all();
    }
    // Waits (up to 30 s, against a hang) until `count` saves have begun.
    bool WaitForStarted(int count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30),
                                  [&] { return m_started >= count; });
    }
    int Committed() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_committed;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_started = 0;
    int m_committed = 0;
};

// The saver's job running, and a first save held in its write.
class CKWDCacheSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_job = std::thread([this] { saver.Execute(); });
        storage.SetOpen(false);
        saver.Changed();
        ASSERT_TRUE(storage.WaitForStarted(1)) << "a change started no save";
    }
    void TearDown() override { TearDownNow(); }
    // Ends the job (once; its last flush included).
    void TearDownNow() {
        if (!m_job.joinable())
            return;
        storage.SetOpen(true);
        saver.Stop();
        m_job.join();
    }

    GatedStorage storage;
    CQZCache cache{&storage};
    CKWDCacheSaver saver{&cache};

private:
    std::thread m_job;
};

TEST_F(CKWDCacheSaverTest, ChangesDuringASaveGoIntoOneNextSave) {
    for (int i = 0; i < 50; ++i)
        saver.Changed();
    storage.SetOpen(true);
    ASSERT_TRUE(storage.WaitForStarted(2)) << "the changes during the save were not saved";
    TearDownNow();
    EXPECT_EQ(2, storage.Committed());
}

// A change's caller goes on only once a save that holds the change is
// written: not with the save that was already running when it came, which
// holds the cache as it was. The saves stay one at a time.
TEST_F(CKWDCacheSaverTest, SaveThroughReturnsOnceASaveHoldsTheChange) {
    // Two requests change the cache while that save runs.
    std::atomic<int> committedAtReturn[2] = {-1, -1};
    std::atomic<int> changed{0};
    std::thread requests[2];
    for (int i = 0; i < 2; ++i)
        requests[i] = std::thread([&, i] {
            uint64_t const change = saver.Changed();
            ++changed;
            EXPECT_TRUE(saver.SaveThrough(change));
            committedAtReturn[i] = storage.Committed();
        });
    while (changed.load() < 2)
        std::this_thread::yield();
    for (std::atomic<int> const& committed : committedAtReturn)
        EXPECT_EQ(-1, committed.load()) << "returned before any save was written";
    storage.SetOpen(true);
    for (std::thread& request : requests)
        request.join();
    for (std::atomic<int> const& committed : committedAtReturn)
        EXPECT_EQ(2, committed.load()) << "returned before the save that holds its change";
    // A change that a written save holds returns at once.
    uint64_t const change = saver.Changed();
    EXPECT_TRUE(saver.SaveThrough(change));
    EXPECT_TRUE(saver.SaveThrough(change));
    TearDownNow();
    EXPECT_EQ(3, storage.Committed());
}

}  // namespace
