/*
 * Bounds polls on a socket by what is left of an operation's time-out and keeps a process-wide
 * count of marked threads that are inside such a poll. BoundedWaitsCounted marks a thread;
 * WaitForSocket then counts it through a scoped InBoundedWait around the poll alone.
 */
#include "MultiPlatClient/SocketWait.h"

#include "OwbglblWire/SocketUtilities.h"

#include <poll.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<long> g_inBoundedWaits{0};
// Whether this thread's waits are counted (a BoundedWaitsCounted lives).
thread_local bool t_counted = false;

// Counts its thread in g_inBoundedWaits for its life, where it is marked.
struct InBoundedWait {
    // The mark is copied on entry, so the destructor takes back exactly what the constructor
    // added.
    InBoundedWait() : m_counted(t_counted) {
        if (m_counted)
            g_inBoundedWaits.fetch_add(1, std::memory_order_relaxed);
    }
    ~InBoundedWait() {
        if (m_counted)
            g_inBoundedWaits.fetch_sub(1, std::memory_order_relaxed);
    }
    bool const m_counted;
    InBoundedWait(InBoundedWait const&) = delete;
    InBoundedWait& operator=(InBoundedWait const&) = delete;
};

}  // namespace

BoundedWaitsCounted::BoundedWaitsCounted() {
    t_counted = true;
}

BoundedWaitsCounted::~BoundedWaitsCounted() {
    t_counted = false;
}

std::int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The division cuts to whole seconds: 2500 becomes 2000, 999 becomes 0, and a negative time-out
// also gives 0.
WaitBound::WaitBound(std::int64_t requestTimeoutMs)
    : m_startMs(MonotonicMs()),
      m_totalMs(requestTimeoutMs > 0 ? requestTimeoutMs / 1000 * 1000 : 0) {}

int WaitBound::RemainingMs() const {
    std::int64_t const left = m_totalMs - (MonotonicMs() - m_startMs);
    // poll takes a negative time-out as a wait without end, so a passed bound must come out as 0.
    if (left <= 0)
        return 0;
    // poll takes an int, so a longer rest is capped instead of wrapping.
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

SocketWaitResult WaitForSocket(int fd, bool forWrite, WaitBound const& bound) {
    pollfd item{};
    item.fd = fd;
    item.events = forWrite ? POLLOUT : POLLIN;
    int ready = 0;
    {
        InBoundedWait const counted;
        ready = ::poll(&item, 1, bound.RemainingMs());
    }
    if (ready > 0)
        return SocketWaitResult::Ready;
    if (ready == 0)
        return SocketWaitResult::TimedOut;
    return SocketWaitResult::Failed;
}

long ThreadsInBoundedWaits() {
    return g_inBoundedWaits.load(std::memory_order_relaxed);
}

bool SwitchBlocking(int fd, bool blocking, char* errorText) {
    // The connection block's error text holds 257 bytes.
    return SetSocketBlocking(fd, blocking ? 1 : 0, errorText, errorText != nullptr ? 257 : 0) == 0;
}
