#pragma once
// The clock of the log files and the log manager: date columns, last write
// and last recycle times, recycled-file names and the idle-log collector all
// read it. By default it is the wall clock (CQZGTimeStamp::Now). Tests set a
// source of their own so that age recycling needs no real waiting.
//
// SetSource is meant for start-up (or a test's set-up) before other threads
// log; Now() may be called from any thread.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"

class CQZGLogClock {
public:
    // Microseconds since the epoch.
    using Source = long (*)();

    static CQZGTimeStamp Now();
    // nullptr restores the wall clock.
    static void SetSource(Source source);
};
