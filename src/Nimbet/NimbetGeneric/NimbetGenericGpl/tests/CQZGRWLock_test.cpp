#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Blocks until the thread `tid` of this process sleeps in the kernel (state
// S), that is until it waits inside the lock; false after 5 s.
bool WaitUntilBlocked(std::atomic<pid_t> const& tid) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t const id = tid.load();
        if (id != 0) {
            std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)),
                             std::istreambuf_iterator<char>());
            std::string::size_type const close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

pid_t SelfTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

TEST(CQZGRWLockTest, ReadersShareWritersExclude) {
    CQZGRWLock lock;
    EXPECT_EQ(lock.LockForRead(), 0);
    EXPECT_EQ(lock.LockForRead(), 0);  // two shared holds at once
    EXPECT_FALSE(lock.LockForWriteIfCan());
    EXPECT_EQ(lock.ReleaseLock(), 0);
    EXPECT_FALSE(lock.LockForWriteIfCan());
    EXPECT_EQ(lock.ReleaseLock(), 0);
    EXPECT_TRUE(lock.LockForWriteIfCan());
    EXPECT_FALSE(lock.LockForWriteIfCan());
    EXPECT_EQ(lock.ReleaseLock(), 0);
    EXPECT_EQ(lock.LockForWrite(), 0);
    EXPECT_EQ(lock.ReleaseLock(), 0);
}

TEST(CQZGRWLockTest, WaitingWriterGoesBeforeNewReaders) {
    CQZGRWLock lock(99999);
    std::mutex orderLock;
    std::vector<std::string> order;
    auto record = [&](char const* who) {
        std::lock_guard<std::mutex> hold(orderLock);
        order.push_back(who);
    };

    ASSERT_EQ(lock.LockForRead(), 0);  // the first reader: this thread

    std::atomic<pid_t> writerTid{0};
    std::thread writer([&] {
        writerTid = SelfTid();
        lock.LockForWrite();
        record("writer");
        lock.ReleaseLock();
    });
    ASSERT_TRUE(WaitUntilBlocked(writerTid));

    std::atomic<pid_t> readerTid{0};
    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        readerTid = SelfTid();
        lock.LockForRead();
        readerIn = true;
        record("reader");
        lock.ReleaseLock();
    });
    // The new reader waits behind the waiting writer although only readers
    // hold the lock.
    ASSERT_TRUE(WaitUntilBlocked(readerTid));
    EXPECT_FALSE(readerIn.load());

    lock.ReleaseLock();
    writer.join();
    reader.join();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "writer");
    EXPECT_EQ(order[1], "reader");
}

}  // namespace
