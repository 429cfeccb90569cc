#pragma once
// CQZGSleep: waits a long time in short slices and gives up early as soon as
// a stop predicate says so (the daemon's main loop, periodic jobs and the
// pool's waiting-jobs thread wait with it).
//
// Sleep(total, slice, context, shouldStop) asks shouldStop(context) before
// every slice and returns at once when it answers true; the remainder of
// total / slice is waited after one more question. So the call returns
// within about one slice of the predicate turning true. The predicate runs
// on the sleeping thread and is expected to read a flag another thread sets.
//
// No state; objects may be used from any thread. Never fails; slice must be
// greater than zero (a slice of 0 or less waits nothing and returns).

#include <cstdint>

class CQZGSleep {
public:
    CQZGSleep() = default;
    ~CQZGSleep() = default;

    void Sleep(long totalMs, long sliceMs, void* context, bool (*shouldStop)(void*));
    // A plain wait of ms milliseconds, with no predicate.
    static void Sleep(unsigned long ms);
};

// The name the daemon and the Vault connection layer use for the same sleeper.
using CQZGSleeper = CQZGSleep;
