#pragma once
// The provider's clocks (QZCacheClock) held by a test while it lives: a
// wall clock and a monotonic one that move only when the test moves them,
// so that a test steps the wall clock, or lets hours pass, without touching
// the host's clock. One at a time.

#include <cstdint>

#include "QZCache/QZCacheClock.h"

class FakeClocks {
public:
    static constexpr int64_t kSecond = 1'000'000;

    FakeClocks() {
        s_wall = 1'800'000'000 * kSecond;
        s_monotonic = 5'000 * kSecond;
        QZCacheSetClocksForTest(&Wall, &Monotonic);
    }
    ~FakeClocks() { QZCacheSetClocksForTest(nullptr, nullptr); }
    FakeClocks(FakeClocks const&) = delete;
    FakeClocks& operator=(FakeClocks const&) = delete;

    // Time passes: both clocks move on.
    void Pass(int64_t seconds) {
        s_wall += seconds * kSecond;
        s_monotonic += seconds * kSecond;
    }
    // The wall clock is set forward (or back, negative); time does not pass.
    void StepWall(int64_t seconds) { s_wall += seconds * kSecond; }
    int64_t WallNow() const { return s_wall; }
    int64_t MonotonicNow() const { return s_monotonic; }

private:
    static int64_t Wall() { return s_wall; }
    static int64_t Monotonic() { return s_monotonic; }
    static inline int64_t s_wall = 0;
    static inline int64_t s_monotonic = 0;
};
