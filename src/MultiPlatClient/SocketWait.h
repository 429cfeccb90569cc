#pragma once
// Waiting on one socket with a bound, for the connection and framing layers.
//
// A WaitBound is taken once per operation from the request time-out in whole
// seconds (milliseconds / 1000; below 1000 every wait is a zero-second poll);
// the time left carries over from wait to wait within the operation. Time is
// measured on the monotonic clock, so a change of the wall clock neither
// shortens nor stretches a wait. Waits use poll, which has no limit on the
// descriptor's number.
//
// Plain functions on the caller's values; any thread.

#include <cstdint>

class WaitBound {
public:
    explicit WaitBound(std::int64_t requestTimeoutMs);
    // Milliseconds left (0 when the bound has passed).
    int RemainingMs() const;

private:
    std::int64_t m_startMs;
    std::int64_t m_totalMs;
};

// Milliseconds on the monotonic clock.
std::int64_t MonotonicMs();

enum class SocketWaitResult { Ready, TimedOut, Failed };

// Switches the socket's mode; the failure text (the OWBCM004S text) goes
// into `errorText` (257 bytes) when one is given.
bool SwitchBlocking(int fd, bool blocking, char* errorText = nullptr);

// Waits until `fd` is readable (or writable) within the time left; Failed
// leaves errno (EINTR included).
SocketWaitResult WaitForSocket(int fd, bool forWrite, WaitBound const& bound);

// Marks its thread, for its life, as one whose waits in WaitForSocket
// ThreadsInBoundedWaits counts (a request worker while it runs a request);
// the waits of every other thread (a background job's) are not counted.
// Not nested: one mark at a time on a thread.
class BoundedWaitsCounted {
public:
    BoundedWaitsCounted();
    ~BoundedWaitsCounted();
    BoundedWaitsCounted(BoundedWaitsCounted const&) = delete;
    BoundedWaitsCounted& operator=(BoundedWaitsCounted const&) = delete;
};

// How many threads marked by BoundedWaitsCounted are inside WaitForSocket
// now, each waiting within its bound (an atomic count, kept without a lock;
// a watchdog reads it to tell a worker held by a peer that does not answer,
// which gives up by its bound, from one stuck for good).
long ThreadsInBoundedWaits();
