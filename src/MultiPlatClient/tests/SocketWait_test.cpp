// Which bounded socket waits the watchdog's count holds: those of the
// threads marked as a request worker's, and no other thread's (a
// background job that waits on a hung Vault says nothing of the requests).

#include "MultiPlatClient/SocketWait.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Whether thread `tid` of this process is inside poll now.
bool InPoll(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    return static_cast<bool>(file >> call) && call == SYS_poll;
}

TEST(SocketWait, OnlyTheWaitsOfMarkedThreadsAreCounted) {
    for (bool const marked : {false, true}) {
        SCOPED_TRACE(marked ? "a marked thread" : "a thread not marked");
        int ends[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
        long const before = ThreadsInBoundedWaits();
        std::atomic<pid_t> tid{0};
        std::atomic<bool> done{false};
        SocketWaitResult result = SocketWaitResult::Failed;
        std::thread waiter([&] {
            tid = static_cast<pid_t>(::syscall(SYS_gettid));
            auto wait = [&] { result = WaitForSocket(ends[0], false, WaitBound(60000)); };
            if (marked) {
                BoundedWaitsCounted const counted;
                wait();
            } else {
                wait();
            }
            done = true;
        });
        bool seen = false;
        for (int i = 0; i < 2000 && !seen && !done.load(); ++i) {
            seen = tid.load() > 0 && InPoll(tid.load());
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(seen) << "the thread never waited";
        EXPECT_EQ(before + (marked ? 1 : 0), ThreadsInBoundedWaits());
        ASSERT_EQ(1, ::write(ends[1], "x", 1));
        waiter.join();
        EXPECT_EQ(SocketWaitResult::Ready, result);
        EXPECT_EQ(before, ThreadsInBoundedWaits());
        ::close(ends[0]);
        ::close(ends[1]);
    }
}

}  // namespace
