/*
 * Serves the time from a replaceable source function held in an atomic pointer.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"

#include <atomic>

namespace {
std::atomic<CQZSClock::Source> g_source{nullptr};
}  // namespace

CQZGTimeStamp CQZSClock::Now() {
    CQZGTimeStamp stamp;
    // Loaded once, so a concurrent SetSource(nullptr) cannot slip in between the test and the
    // call.
    Source const source = g_source.load(std::memory_order_acquire);
    if (source == nullptr)
        stamp.Now();
    else
        stamp.uSeconds2TimeStamp(source());
    return stamp;
}

void CQZSClock::SetSource(Source source) {
    g_source.store(source, std::memory_order_release);
}

bool CQZSClock::IsFresh(CQZGTimeStamp const& stamp, CQZGTimeStamp const& period) {
    return Now() <= stamp + period;
}
