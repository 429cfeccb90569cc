// Events, mutexes, critical sections, semaphores, use-count events and waits,
// with real threads.
#include "VQOSLib/xsyncunix.h"

#include "xobjectstestroot.h"

#include <gtest/gtest.h>

#include <sys/sem.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

// Closes the kept handles after each test, also when an ASSERT ends the body early. A test that
// closes a handle itself must not pass it to keep(), or it would be closed twice.
class XSyncUnixTest : public ::testing::Test {
protected:
    void SetUp() override { XObjectsTestRoot(); }
    void TearDown() override {
        for (XHANDLE h : handles_)
            XCloseObject(h);
    }
    XHANDLE keep(XHANDLE h) {
        EXPECT_NE(h, nullptr);
        handles_.push_back(h);
        return h;
    }
    XHANDLE event(bool manual, bool set, const char* name = nullptr) {
        return keep(XCreateEvent(nullptr, manual, set, name));
    }

private:
    std::vector<XHANDLE> handles_;
};

// Runs `body` on another thread and waits for it.
template <typename Body>
void onOtherThread(Body body) {
    std::thread t(body);
    t.join();
}

TEST_F(XSyncUnixTest, WaitAnyReturnsFirstSignalledIndex) {
    // Events 1 and 2 are both set; the lower index is reported, with and without a time-out.
    XHANDLE h[3] = {event(true, false), event(true, true), event(true, true)};
    EXPECT_EQ(XWaitForMultipleObjects(3, h, false, 0), 1u);
    EXPECT_EQ(XWaitForMultipleObjects(3, h, false, XINFINITE), 1u);
}

TEST_F(XSyncUnixTest, WaitArgumentsAreChecked) {
    XHANDLE e = event(true, true);
    // One handle more than a wait accepts: the cases below show 8192 passing and 8193 refused.
    // Repeating one handle is allowed, so a single event fills the array.
    std::vector<XHANDLE> many(8193, e);
    XHANDLE unset = event(true, false);
    UXHandle bogus{};
    // The unset events come first, so that a wait for any cannot succeed before it reaches the bad
    // handle.
    XHANDLE withBad[3] = {unset, unset, &bogus};
    struct Case {
        uint64_t count;
        const XHANDLE* handles;
        int64_t timeout;
        XWAITRESULT expected;
    } cases[] = {
        {0, many.data(), 0, 0x1000}, {8193, many.data(), 0, 0x1000}, {8192, many.data(), 0, 0},
        {1, nullptr, 0, 0x1000},     {1, many.data(), -2, 0x1000},   {3, withBad, 10, 0x1002},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XWaitForMultipleObjects(c.count, c.handles, false, c.timeout), c.expected)
            << c.count;
    }
    // Here the events before the bad handle are set, and the wait for all must still report the
    // handle, not success or a time-out.
    XHANDLE allWithBad[3] = {e, e, &bogus};
    EXPECT_EQ(XWaitForMultipleObjects(3, allWithBad, true, 10), 0x1002u);
}

TEST_F(XSyncUnixTest, TimeOutIsReported) {
    XHANDLE h[2] = {event(true, false), event(false, false)};
    EXPECT_EQ(XWaitForMultipleObjects(2, h, false, 0), XWAIT_TIMEOUT);
    EXPECT_EQ(XWaitForMultipleObjects(2, h, false, 50), XWAIT_TIMEOUT);
    EXPECT_EQ(XWaitForMultipleObjects(2, h, true, 50), XWAIT_TIMEOUT);
    EXPECT_EQ(XWaitForSingleObject(h[1], 20), XWAIT_TIMEOUT);
}

TEST_F(XSyncUnixTest, ManualAndAutomaticResetEvents) {
    XHANDLE manual = event(true, true);
    XHANDLE automatic = event(false, true);
    EXPECT_EQ(XWaitForSingleObject(manual, 0), 0u);
    EXPECT_EQ(XWaitForSingleObject(manual, 0), 0u) << "a manual-reset event stays set";
    // Even a wait with time-out 0 takes the signal of an automatic event, so the same call right
    // after it times out.
    EXPECT_EQ(XWaitForSingleObject(automatic, 0), 0u);
    EXPECT_EQ(XWaitForSingleObject(automatic, 0), XWAIT_TIMEOUT) << "one wait resets it";
    EXPECT_TRUE(XResetEvent(manual));
    EXPECT_EQ(XWaitForSingleObject(manual, 0), XWAIT_TIMEOUT);
}

TEST_F(XSyncUnixTest, OneSetOfAnAutomaticEventReleasesExactlyOneWaiter) {
    XHANDLE e = event(false, false);
    std::atomic<int> woken{0};
    std::atomic<int> timedOut{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            XWAITRESULT r = XWaitForSingleObject(e, 400);
            if (r == 0)
                ++woken;
            if (r == XWAIT_TIMEOUT)
                ++timedOut;
        });
    // The set may come before any waiter has started. The signal then stays until one of them
    // takes it, so the result is one woken and two timed out in either order.
    EXPECT_TRUE(XSetEvent(e));
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(timedOut.load(), 2);
}

TEST_F(XSyncUnixTest, SetFromAnotherThreadWakesAnInfiniteWait) {
    XHANDLE e = event(false, false);
    // The set can land before or during the wait; the wait has to return in both cases, as it has
    // no time-out to end it.
    std::thread setter([&] { XSetEvent(e); });
    EXPECT_EQ(XWaitForSingleObject(e, XINFINITE), 0u);
    setter.join();
}

TEST_F(XSyncUnixTest, WaitsOnDescriptorsAbove1023) {
    std::vector<int> filler;
    // dup returns the lowest free number, so 1100 copies use up the low ones and the event's
    // descriptors land above 1023, the highest that select() can handle with its usual set of
    // 1024.
    for (int i = 0; i < 1100; ++i)
        filler.push_back(dup(0));
    // Not given to keep(), because the test closes this event itself before the fillers.
    XHANDLE e = XCreateEvent(nullptr, false, false, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_GT(static_cast<UXHandle*>(e)->data->syncRead, 1023);
    EXPECT_EQ(XWaitForSingleObject(e, 10), XWAIT_TIMEOUT);
    std::thread setter([&] { XSetEvent(e); });
    EXPECT_EQ(XWaitForSingleObject(e, XINFINITE), 0u);
    setter.join();
    XCloseObject(e);
    for (int fd : filler)
        close(fd);
}

TEST_F(XSyncUnixTest, WaitForAllKeepsAutomaticSignalOfUnsatisfiedPass) {
    XHANDLE automatic = event(false, true);
    XHANDLE other = event(false, false);
    XHANDLE both[2] = {automatic, other};
    // Only the first event is set. A pass that finds the second one unset must leave the first
    // one's signal in place, or the single wait further down would time out.
    EXPECT_EQ(XWaitForMultipleObjects(2, both, true, 30), XWAIT_TIMEOUT);
    EXPECT_EQ(XWaitForMultipleObjects(2, both, true, 0), XWAIT_TIMEOUT)
        << "time-out 0 succeeds only when all are signalled";
    // Nothing was taken: the automatic event is still set.
    EXPECT_EQ(XWaitForSingleObject(automatic, 0), 0u);
    // The wait just above took the signal, so it has to be set again for the wait for all.
    EXPECT_TRUE(XSetEvent(automatic));

    std::thread setter([&] { XSetEvent(other); });
    EXPECT_EQ(XWaitForMultipleObjects(2, both, true, XINFINITE), 0u);
    setter.join();
    // Both were taken together.
    EXPECT_EQ(XWaitForSingleObject(automatic, 0), XWAIT_TIMEOUT);
    EXPECT_EQ(XWaitForSingleObject(other, 0), XWAIT_TIMEOUT);
}

TEST_F(XSyncUnixTest, WaitForAllLeavesMutexFreeWhileUnsatisfied) {
    XHANDLE mutex = keep(XCreateMutex(nullptr, false, nullptr));
    XHANDLE gate = event(true, false);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        XHANDLE both[2] = {mutex, gate};
        // With the gate unset, each pass sees a free mutex and an unset event. Holding on to the
        // mutex between passes would shut out the main thread.
        EXPECT_EQ(XWaitForMultipleObjects(2, both, true, XINFINITE), 0u);
        // The release has to run on this thread, as a mutex belongs to the thread whose wait took
        // it.
        EXPECT_TRUE(XReleaseMutex(mutex)) << "the waiter owns the mutex";
        done = true;
    });
    // While the waiter waits for the gate, the mutex can be taken and given back.
    for (int i = 0; i < 20; ++i) {
        // The time-out must not be 0 here: that would only report the mutex as free, and the
        // release below would fail.
        ASSERT_EQ(XWaitForSingleObject(mutex, 1000), 0u);
        EXPECT_TRUE(XReleaseMutex(mutex));
    }
    // The waiter cannot be done yet whatever the timing, since the gate is set only after this
    // check.
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(XSetEvent(gate));
    waiter.join();
    EXPECT_TRUE(done.load());
}

TEST_F(XSyncUnixTest, MutexOwnership) {
    XHANDLE mutex = keep(XCreateMutex(nullptr, false, nullptr));
    // Time-out 0 reports a free mutex without taking it.
    EXPECT_EQ(XWaitForSingleObject(mutex, 0), 0u);
    EXPECT_FALSE(XReleaseMutex(mutex));
    // A time-out above 0 really takes the mutex, so from here on this thread is the owner.
    EXPECT_EQ(XWaitForSingleObject(mutex, 10), 0u);
    EXPECT_EQ(XWaitForSingleObject(mutex, 10), 0u) << "the owner gets it again at once";
    onOtherThread([&] {
        EXPECT_EQ(XWaitForSingleObject(mutex, 0), XWAIT_TIMEOUT);
        EXPECT_EQ(XWaitForSingleObject(mutex, 30), XWAIT_TIMEOUT);
        EXPECT_FALSE(XReleaseMutex(mutex)) << "only the owner releases";
    });
    // Two waits succeeded, yet one release gives the mutex up and the next one fails. A critical
    // section differs: it needs one leave for each enter.
    EXPECT_TRUE(XReleaseMutex(mutex));
    EXPECT_FALSE(XReleaseMutex(mutex)) << "ownership is not counted";
    onOtherThread([&] {
        EXPECT_EQ(XWaitForSingleObject(mutex, 10), 0u);
        EXPECT_TRUE(XReleaseMutex(mutex));
    });
}

TEST_F(XSyncUnixTest, MutexOfEndedOwnerIsTakenOver) {
    XHANDLE mutex = keep(XCreateMutex(nullptr, false, nullptr));
    std::atomic<bool> owned{false};
    std::thread owner([&] {
        owned = XWaitForSingleObject(mutex, 10) == 0;
        // ends without releasing
    });
    owner.join();
    ASSERT_TRUE(owned.load());
    // The wait returns the plain 0 of a normal take, so the caller is not told that the last owner
    // ended while holding the mutex.
    EXPECT_EQ(XWaitForSingleObject(mutex, XINFINITE), 0u);
    EXPECT_TRUE(XReleaseMutex(mutex));
}

TEST_F(XSyncUnixTest, CreateMutexWithOwnershipAndOpen) {
    XHANDLE first = keep(XCreateMutex(nullptr, true, "owned-by-main"));
    EXPECT_FALSE(XOpenMutex(0, false, nullptr));
    EXPECT_EQ(XOpenMutex(0, false, "never-created"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    onOtherThread([&] {
        // Cleared first, so that the EEXIST checked below can only come from the creation.
        errno = 0;
        XHANDLE second = XCreateMutex(nullptr, true, "owned-by-main");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(errno, EEXIST) << "held by a live thread";
        // Creating an existing name with ownership asked for still gives a handle, but not the
        // mutex, which stays with the main thread.
        EXPECT_FALSE(XReleaseMutex(second));
        XHANDLE opened = XOpenMutex(0, false, "owned-by-main");
        ASSERT_NE(opened, nullptr);
        XCloseObject(opened);
        XCloseObject(second);
    });
    // Closing the other two handles of this name has not touched the main thread's ownership.
    EXPECT_TRUE(XReleaseMutex(first));
}

TEST_F(XSyncUnixTest, CriticalSectionIsCounted) {
    XCRITICAL_SECTION section;
    ASSERT_NE(XCreateCriticalSection(&section), nullptr);
    XEnterCriticalSection(&section);
    // The holder gets in again and the count goes to 2. The leave below brings it to 1, which
    // still keeps other threads out; only the second leave by the holder frees the section.
    EXPECT_TRUE(XTryEnterCriticalSection(&section));
    XLeaveCriticalSection(&section);
    onOtherThread([&] {
        EXPECT_FALSE(XTryEnterCriticalSection(&section)) << "still held once";
        XLeaveCriticalSection(&section);  // not the holder: nothing changes
    });
    XLeaveCriticalSection(&section);
    onOtherThread([&] {
        EXPECT_TRUE(XTryEnterCriticalSection(&section));
        XLeaveCriticalSection(&section);
    });
    XDeleteCriticalSection(&section);
    EXPECT_EQ(section.handle, nullptr);
}

TEST_F(XSyncUnixTest, SemaphoreCounts) {
    XHANDLE s = keep(XCreateSemaphore(nullptr, 2, 5, nullptr));
    // Unlike with a mutex, a wait with time-out 0 takes a count: the two waits bring it from 2 to
    // 0.
    EXPECT_EQ(XWaitForSingleObject(s, 0), 0u);
    EXPECT_EQ(XWaitForSingleObject(s, 0), 0u);
    EXPECT_EQ(XWaitForSingleObject(s, 20), XWAIT_TIMEOUT);
    // At count 0 a release of 5 would just fill the semaphore, but it is refused all the same.
    // Going up to 5 takes two steps: 3, then 2.
    EXPECT_FALSE(XReleaseSemaphore(s, 5)) << "the release must be below the maximum";
    EXPECT_FALSE(XReleaseSemaphore(s, 0));
    EXPECT_FALSE(XReleaseSemaphore(s, -1));
    EXPECT_TRUE(XReleaseSemaphore(s, 3));
    EXPECT_FALSE(XReleaseSemaphore(s, 3)) << "3 + 3 would pass the maximum of 5";
    EXPECT_TRUE(XReleaseSemaphore(s, 2));
    EXPECT_FALSE(XReleaseSemaphore(s, 1)) << "already at the maximum";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(XWaitForSingleObject(s, 0), 0u);
    EXPECT_EQ(XWaitForSingleObject(s, 0), XWAIT_TIMEOUT);

    std::thread waiter([&] { EXPECT_EQ(XWaitForSingleObject(s, XINFINITE), 0u); });
    EXPECT_TRUE(XReleaseSemaphore(s, 1));
    waiter.join();
}

TEST_F(XSyncUnixTest, WaitForAllTakesSemaphoreCountsAllOrNothing) {
    XHANDLE s = keep(XCreateSemaphore(nullptr, 1, 4, nullptr));
    // The same handle twice asks for two counts. With one available the wait must fail and leave
    // the count at 1; after the release of 2 it succeeds and leaves 0.
    XHANDLE twice[2] = {s, s};
    EXPECT_EQ(XWaitForMultipleObjects(2, twice, true, 30), XWAIT_TIMEOUT);
    EXPECT_EQ(XWaitForSingleObject(s, 0), 0u) << "the one count was given back";
    EXPECT_TRUE(XReleaseSemaphore(s, 2));
    EXPECT_EQ(XWaitForMultipleObjects(2, twice, true, 30), 0u);
    EXPECT_EQ(XWaitForSingleObject(s, 0), XWAIT_TIMEOUT) << "both counts taken";
}

TEST_F(XSyncUnixTest, NoWakeUpIsLostBetweenProducersAndConsumers) {
    // Consumers sleep on the semaphore while producers release it one by one;
    // a lost wake-up would leave a consumer asleep with counts available.
    constexpr int kConsumers = 4;
    constexpr int kEach = 300;
    // The low maximum of 3 makes producers run into it often, so that both sides keep switching
    // between waiting and running.
    XHANDLE s = keep(XCreateSemaphore(nullptr, 0, 3, nullptr));
    std::atomic<int> consumed{0};
    std::atomic<int> stuck{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // The five-second limit turns a lost wake-up into a counted failure instead of a
                // test that hangs.
                if (XWaitForSingleObject(s, 5000) != 0) {
                    ++stuck;
                    return;
                }
                ++consumed;
            }
        });
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&] {
            // Each of the two producers releases 4 * 300 / 2 = 600 times, which matches the 1200
            // takes of the consumers exactly.
            for (int i = 0; i < kConsumers * kEach / 2; ++i)
                while (!XReleaseSemaphore(s, 1))
                    sched_yield();  // at the maximum: wait for a consumer
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(stuck.load(), 0);
    EXPECT_EQ(consumed.load(), kConsumers * kEach);
}

TEST_F(XSyncUnixTest, SemaphoreCreationRules) {
    struct Case {
        int64_t initial;
        int64_t maximum;
        bool created;
    } cases[] = {
        {0, 32767, true}, {0, 32768, false}, {3, 2, false}, {-1, 5, false}, {5, 5, true},
    };
    // The maximum may go up to 32767, and the initial count may equal it but neither exceed it nor
    // be negative.
    for (const Case& c : cases) {
        XHANDLE s = XCreateSemaphore(nullptr, c.initial, c.maximum, nullptr);
        EXPECT_EQ(s != nullptr, c.created) << c.initial << "/" << c.maximum;
        if (s != nullptr)
            XCloseObject(s);
    }
}

TEST_F(XSyncUnixTest, SemaphoreSetIsPrivateAndRemovedWithLastHandle) {
    XHANDLE s = XCreateSemaphore(nullptr, 1, 4, "private-set");
    ASSERT_NE(s, nullptr);
    // Read while the handle is open, because the last check needs the id after both handles are
    // closed.
    int id = static_cast<UXHandle*>(s)->data->semId;
    struct semid_ds info;
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &info), 0);
    EXPECT_EQ(info.sem_perm.mode & 0777, 0600u);
    // A second creation of the name shares the count.
    XHANDLE again = XCreateSemaphore(nullptr, 0, 4, "private-set");
    ASSERT_NE(again, nullptr);
    // The second creation asked for a count of 0, but the existing semaphore keeps its 1. Taking
    // it through one handle empties the other.
    EXPECT_EQ(XWaitForSingleObject(again, 0), 0u);
    EXPECT_EQ(XWaitForSingleObject(s, 0), XWAIT_TIMEOUT);
    XCloseObject(again);
    XCloseObject(s);
    // With the last handle closed the set is gone from the system, so asking for its state fails.
    EXPECT_EQ(semctl(id, 0, IPC_STAT, &info), -1);
}

TEST_F(XSyncUnixTest, SemaphoreStaysUsableAcrossManyWaits) {
    // The system's undo adjustment stops at 32767; takes and gives balance it.
    XHANDLE s = keep(XCreateSemaphore(nullptr, 1, 2, nullptr));
    // 33000 rounds go past 32767, so an adjustment that only grew would hit its limit before the
    // loop ends.
    for (int i = 0; i < 33000; ++i) {
        ASSERT_EQ(XWaitForSingleObject(s, 0), 0u) << i;
        ASSERT_TRUE(XReleaseSemaphore(s, 1)) << i;
    }
}

TEST_F(XSyncUnixTest, UseCountEvent) {
    XHANDLE u = XCreateUseCountEvent();
    ASSERT_NE(u, nullptr);
    // Starts at a value no count can have, so a call that reports success without storing a count
    // is noticed.
    int64_t count = -1;
    EXPECT_EQ(XWaitForUseCountEvent(u, 0), 0u) << "signalled at count 0";
    EXPECT_TRUE(XIncrementUseCountEvent(u));
    EXPECT_TRUE(XIncrementUseCountEvent(u));
    EXPECT_TRUE(XGetUseCountEventCount(u, &count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(XWaitForUseCountEvent(u, 10), XWAIT_TIMEOUT);
    std::thread last([&] {
        XDecrementUseCountEvent(u);
        XDecrementUseCountEvent(u);
    });
    // The count is 2, so only the second decrement on the other thread may end this wait.
    EXPECT_EQ(XWaitForUseCountEvent(u, XINFINITE), 0u);
    last.join();
    EXPECT_TRUE(XDecrementUseCountEvent(u)) << "stays at 0";
    EXPECT_TRUE(XGetUseCountEventCount(u, &count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(XCloseUseCountEvent(u));
}

TEST_F(XSyncUnixTest, SpecialWaitRecord) {
    XHANDLE h[2] = {event(true, false), event(true, true)};
    XSpecialWaitRecord* record = XSpecialWaitForMultipleInit(2, h);
    ASSERT_NE(record, nullptr);
    // One record serves several waits: for any, event 1 is enough; for all, the unset event 0
    // makes it time out.
    EXPECT_EQ(XSpecialWaitForMultiple(record, false, 0), 1u);
    EXPECT_EQ(XSpecialWaitForMultiple(record, true, 0), XWAIT_TIMEOUT);
    // Takes the address of the pointer so that it can set it to null.
    XSpecialWaitForMultipleCleanup(&record);
    EXPECT_EQ(record, nullptr);
}

TEST_F(XSyncUnixTest, WaitersInOppositeOrderDoNotBlockEachOther) {
    XHANDLE a = keep(XCreateMutex(nullptr, false, nullptr));
    XHANDLE b = keep(XCreateMutex(nullptr, false, nullptr));
    auto worker = [](XHANDLE first, XHANDLE second) {
        XHANDLE pair[2] = {first, second};
        for (int i = 0; i < 200; ++i) {
            // If a wait kept its first mutex while waiting for the second, one thread could hold a
            // and the other b, and neither would go on. The time-out would then end the worker
            // with a failure.
            ASSERT_EQ(XWaitForMultipleObjects(2, pair, true, 5000), 0u);
            XReleaseMutex(first);
            XReleaseMutex(second);
        }
    };
    std::thread one(worker, a, b);
    std::thread two(worker, b, a);
    one.join();
    two.join();
}

}  // namespace
