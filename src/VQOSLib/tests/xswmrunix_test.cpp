// The single-writer / multiple-reader lock and the shared resource, with
// real threads.
#include "VQOSLib/xswmrunix.h"

#include "xobjectstestroot.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Waits (briefly, in small steps) until `condition` holds.
template <typename Condition>
bool eventually(Condition condition) {
    // Checks about once a millisecond, so it gives up after two seconds or slightly more. The
    // check after the loop catches a condition that came true during the last sleep.
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        usleep(1000);
    }
    return condition();
}

// Reads the count under the lock's own mutex, since other threads may be queueing at that moment.
int64_t waitingWriters(XSWMRLock* lock) {
    pthread_mutex_lock(&lock->mutex);
    int64_t n = lock->waitingWriters;
    pthread_mutex_unlock(&lock->mutex);
    return n;
}

TEST(XSWMRLockTest, ReadersShareAndWriterExcludes) {
    XSWMRLock* lock = XCreateSWMRLock(nullptr);
    ASSERT_NE(lock, nullptr);
    XSWMRLockWaitRead(lock);
    // The second read hold is counted apart from the first, even on the same thread: a write
    // attempt fails at two holds and at one, and succeeds at none.
    XSWMRLockWaitRead(lock);
    EXPECT_FALSE(XSWMRLockWriteIfCan(lock));
    XSWMRLockRelease(lock);
    EXPECT_FALSE(XSWMRLockWriteIfCan(lock));
    XSWMRLockRelease(lock);
    EXPECT_TRUE(XSWMRLockWriteIfCan(lock));
    // A write hold is not re-entrant: even the thread that has it is refused.
    EXPECT_FALSE(XSWMRLockWriteIfCan(lock));
    XSWMRLockRelease(lock);
    XSWMRLockDelete(lock);
}

TEST(XSWMRLockTest, WaitingWriterGoesBeforeLaterReaders) {
    XSWMRLock* lock = XCreateSWMRLock(nullptr);
    ASSERT_NE(lock, nullptr);
    std::mutex orderMutex;
    std::vector<char> order;
    auto record = [&](char who) {
        std::lock_guard<std::mutex> guard(orderMutex);
        order.push_back(who);
    };

    XSWMRLockWaitRead(lock);  // the first reader
    std::thread writer([&] {
        XSWMRLockWaitWrite(lock);
        record('W');
        XSWMRLockRelease(lock);
    });
    // The late reader may start only once the writer is queued. Started earlier, it could rightly
    // share the lock with the first reader, and 'R' would come first.
    ASSERT_TRUE(eventually([&] { return waitingWriters(lock) == 1; }));
    std::thread reader([&] {
        XSWMRLockWaitRead(lock);
        record('R');
        XSWMRLockRelease(lock);
    });
    usleep(50000);  // give the late reader its chance to get in wrongly
    {
        std::lock_guard<std::mutex> guard(orderMutex);
        EXPECT_TRUE(order.empty()) << "nobody gets in while the first reader holds it";
    }
    // Both threads record while they hold the lock, so the order of the letters is the order in
    // which they were let in.
    XSWMRLockRelease(lock);
    writer.join();
    reader.join();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], 'W');
    EXPECT_EQ(order[1], 'R');
    XSWMRLockDelete(lock);
}

TEST(XSWMRLockTest, WriterExcludesEveryone) {
    XSWMRLock* lock = XCreateSWMRLock(nullptr);
    ASSERT_NE(lock, nullptr);
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Thread 0 writes and threads 1 to 3 read. Only the writer changes the counter, so
                // a reader that sees anything but 0 got in beside it. Readers don't count
                // themselves, as they may overlap.
                if (t == 0) {
                    XSWMRLockWaitWrite(lock);
                    if (inside.fetch_add(1) != 0)
                        overlap = true;
                    inside.fetch_sub(1);
                } else {
                    XSWMRLockWaitRead(lock);
                    if (inside.load() != 0)
                        overlap = true;
                }
                XSWMRLockRelease(lock);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap.load());
    XSWMRLockDelete(lock);
}

TEST(XSharedResourceTest, SharedAndExclusiveLocks) {
    XObjectsTestRoot();
    EXPECT_EQ(XCreateSharedResource(0), nullptr);
    XSharedResource* resource = XCreateSharedResource(2);
    ASSERT_NE(resource, nullptr);
    XLockSharedResource(resource, 1);
    std::thread other([&] {
        XLockSharedResource(resource, 1);  // the second entry is free
        XUnlockSharedResource(resource);
    });
    other.join();
    XUnlockSharedResource(resource);

    // Takes both entries at once, so the reader below finds none left until the unlock.
    XLockSharedResource(resource, 2);
    std::atomic<bool> sharedTaken{false};
    std::thread reader([&] {
        XLockSharedResource(resource, 1);
        sharedTaken = true;
        XUnlockSharedResource(resource);
    });
    usleep(30000);
    EXPECT_FALSE(sharedTaken.load()) << "an exclusive lock holds every entry";
    XUnlockSharedResource(resource);
    reader.join();
    EXPECT_TRUE(sharedTaken.load());
    XDeleteSharedResource(resource);

    // A count of -1 asks for one entry per configured processor.
    XSharedResource* perProcessor = XCreateSharedResource(-1);
    ASSERT_NE(perProcessor, nullptr);
    EXPECT_EQ(perProcessor->count, sysconf(_SC_NPROCESSORS_CONF));
    XDeleteSharedResource(perProcessor);
}

}  // namespace
