#pragma once
// What an answer depends on: while a scope lives on a thread, every cache
// whose changes are logged (CQZCache::StartChangeLog, the saved password
// cache) notes here the number of each change the thread makes and of the
// last change of each entry it is handed (the entry's number). An answer
// built on the thread waits until a save holds Of(cache): also a change
// another thread made, which the answer serves from the cache.
//
// One scope per thread at a time is the one noted into; a scope begun
// inside another hands what it saw to the outer one when it ends. A thread
// without a scope notes nothing. Not shared between threads.

#include <cstdint>
#include <utility>
#include <vector>

class CQZCache;

class QZCacheSeenChanges {
public:
    QZCacheSeenChanges();
    ~QZCacheSeenChanges();
    QZCacheSeenChanges(QZCacheSeenChanges const&) = delete;
    QZCacheSeenChanges& operator=(QZCacheSeenChanges const&) = delete;

    // The highest change of `cache` noted so far; 0 when none.
    uint64_t Of(CQZCache const* cache) const;
    // Notes `change` of `cache` in the calling thread's scope, if any.
    static void Note(CQZCache const* cache, uint64_t change);
    // Drops what this scope noted, so that it hands nothing to the outer
    // one: for entries a thread looks at that its answer is not made of
    // (a trace naming them), in a scope of its own that makes no change.
    void Forget() { m_seen.clear(); }

private:
    void Raise(CQZCache const* cache, uint64_t change);

    QZCacheSeenChanges* m_pOuter;
    // A thread sees one or two caches: a short list beats a map.
    std::vector<std::pair<CQZCache const*, uint64_t>> m_seen;
};
