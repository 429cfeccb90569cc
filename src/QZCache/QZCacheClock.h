#pragma once
// The clocks by which the provider ages what it keeps: the wall clock
// (microseconds since the epoch, as XVQTime gives them), which the cache
// file's "LastUpdate" carries, and a monotonic clock (microseconds since an
// arbitrary start, CLOCK_MONOTONIC), which no step of the wall clock moves
// and by which ages are measured.
//
// A test puts clocks of its own in place (QZCacheSetClocksForTest) to step
// the wall clock, or let hours pass, without touching the host's clock.
// Thread-safe.

#include <cstdint>

int64_t QZCacheWallMicros();
int64_t QZCacheMonotonicMicros();

// For tests: the clocks read from now on; null puts the system's back.
using QZCacheClockSource = int64_t (*)();
void QZCacheSetClocksForTest(QZCacheClockSource wall, QZCacheClockSource monotonic);
