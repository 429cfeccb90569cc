#pragma once
// The clock of the server half: the freshness of the metadata caches and the
// intervals of the periodic session work read it. By default it is the wall
// clock (CQZGTimeStamp::Now). Tests set a source of their own, so that a
// 30-second expiry is crossed without waiting.
//
// SetSource is meant for start-up (or a test's set-up) before other threads
// read the clock; Now() may be called from any thread.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"

class CQZSClock {
public:
    // Microseconds since the epoch.
    using Source = std::int64_t (*)();

    static CQZGTimeStamp Now();
    // nullptr restores the wall clock.
    static void SetSource(Source source);
    // Whether a stamp is still fresh for a period: now is not later than
    // stamp + period, compared in microseconds (fresh at the very
    // microsecond of stamp + period). A cleared stamp is never fresh for the
    // periods the caches use.
    static bool IsFresh(CQZGTimeStamp const& stamp, CQZGTimeStamp const& period);
};
