#include "QZCache/QZCacheClock.h"

#include <atomic>
#include <ctime>

#include "VQOSLib/xtime.h"

namespace {

std::atomic<QZCacheClockSource> g_wall{nullptr};
std::atomic<QZCacheClockSource> g_monotonic{nullptr};

}  // namespace

int64_t QZCacheWallMicros() {
    QZCacheClockSource const source = g_wall.load();
    return source != nullptr ? source() : XVQTime(nullptr);
}

int64_t QZCacheMonotonicMicros() {
    QZCacheClockSource const source = g_monotonic.load();
    if (source != nullptr)
        return source();
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void QZCacheSetClocksForTest(QZCacheClockSource wall, QZCacheClockSource monotonic) {
    g_wall = wall;
    g_monotonic = monotonic;
}
