#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "VQOSLib/xtime.h"

namespace {

// Counts the calls of WakeSleepers; a sleeper waits on it as a futex for as
// long as it keeps the value it read before it asked its predicate, so a
// flag set after that question always ends the wait.
std::atomic<uint32_t> g_wakes{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

timespec DeadlineAfter(long ms) {
    timespec at{};
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += ms / 1000;
    at.tv_nsec += (ms % 1000) * 1'000'000L;
    if (at.tv_nsec >= 1'000'000'000L) {
        ++at.tv_sec;
        at.tv_nsec -= 1'000'000'000L;
    }
    return at;
}

}  // namespace

void CQZGSleep::Sleep(long totalMs, void* context, bool (*shouldStop)(void*)) {
    if (totalMs <= 0)
        return;
    timespec const deadline = DeadlineAfter(totalMs);
    for (;;) {
        uint32_t const seen = g_wakes.load();
        if (shouldStop != nullptr && shouldStop(context))
            return;
        // An absolute time on the monotonic clock: a wake-up that was not
        // for this sleeper does not lengthen its wait.
        long const rc = ::syscall(SYS_futex, &g_wakes, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen,
                                  &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
        if (rc == -1 && errno == ETIMEDOUT)
            return;
        // Woken, the count moved before the wait, or a signal: ask again.
    }
}

void CQZGSleep::Sleep(unsigned long ms) {
    XSleep(static_cast<uint32_t>(ms));
}

void CQZGSleep::WakeSleepers() {
    int const saved = errno;
    g_wakes.fetch_add(1);
    ::syscall(SYS_futex, &g_wakes, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
    errno = saved;
}
