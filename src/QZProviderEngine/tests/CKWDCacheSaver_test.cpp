// The cache's saver over a storage in memory whose writes the test holds up:
// a change starts a save, and the changes that come while a save runs all go
// into one next save.

#include <gtest/gtest.h>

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

TEST(CKWDCacheSaver, ChangesDuringASaveGoIntoOneNextSave) {
    GatedStorage storage;
    CQZCache cache(&storage);
    CKWDCacheSaver saver(&cache);
    std::thread job([&] { saver.Execute(); });

    storage.SetOpen(false);
    saver.Changed();
    ASSERT_TRUE(storage.WaitForStarted(1)) << "a change started no save";
    for (int i = 0; i < 50; ++i)
        saver.Changed();
    storage.SetOpen(true);
    ASSERT_TRUE(storage.WaitForStarted(2)) << "the changes during the save were not saved";
    saver.Stop();
    job.join();
    EXPECT_EQ(2, storage.Committed());
}

}  // namespace
