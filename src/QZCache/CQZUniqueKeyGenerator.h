#pragma once
// The one source of cache keys of the process, shared by every cache: a
// fresh process hands out 0, 1, 2 and so on, and no key is handed out twice
// within a run, removals included. Loading a persistent cache file raises it
// past the file's keys, so keys also stay unique across restarts.
//
// Created on first use (race-free), lives until the process ends.
// Thread-safe: the counter is one atomic value; the caches draw from it
// inside their own locks.

#include <atomic>

class CQZUniqueKeyGenerator {
public:
    static CQZUniqueKeyGenerator* GetInstance();
    CQZUniqueKeyGenerator(CQZUniqueKeyGenerator const&) = delete;
    CQZUniqueKeyGenerator& operator=(CQZUniqueKeyGenerator const&) = delete;

    // The counter, then the counter plus one.
    long long GetNextKey() { return m_counter.fetch_add(1); }
    // The key the next GetNextKey would hand out.
    long long GetLastKey() const { return m_counter.load(); }
    // Raises the counter to the value; never lowers it.
    void SetLastKey(long long value);

private:
    CQZUniqueKeyGenerator() = default;
    std::atomic<long long> m_counter{0};
};
