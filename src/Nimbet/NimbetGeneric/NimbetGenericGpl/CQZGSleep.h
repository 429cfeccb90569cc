#pragma once
// CQZGSleep: waits a long time and gives up early as soon as a stop
// predicate says so (the daemon's main loop, periodic jobs and the pool's
// waiting-jobs thread wait with it).
//
// Sleep(total, context, shouldStop) asks shouldStop(context) first and then
// at every wake-up, and returns as soon as it answers true or total has
// passed. A sleeping thread wakes only at the end of its time or when
// WakeSleepers is called, so an idle sleeper costs no wake-ups. Every
// setter of a flag that a predicate reads calls WakeSleepers after it sets
// the flag: the sleepers then ask again at once. A setter that did not would
// leave its stop unseen until the sleeper's time ends.
//
// The predicate runs on the sleeping thread and reads a flag (an atomic)
// another thread sets. No state but the process-wide wake count; objects may
// be used from any thread. Never fails; a total of 0 or less waits nothing.

class CQZGSleep {
public:
    CQZGSleep() = default;
    ~CQZGSleep() = default;

    void Sleep(long totalMs, void* context, bool (*shouldStop)(void*));
    // A plain wait of ms milliseconds, with no predicate.
    static void Sleep(unsigned long ms);
    // Wakes every thread in Sleep(total, context, shouldStop) of the process
    // to ask its predicate again. Safe in a signal handler.
    static void WakeSleepers();
};

// The name the daemon and the Vault connection layer use for the same sleeper.
using CQZGSleeper = CQZGSleep;
