#pragma once
// A count for each OS user (uid) that has one above 0: the requests a user
// holds in a bound, say. The counts lie in one block ordered by uid, which
// keeps its room: a count that rises from 0 and falls back to 0, as each
// request's does, allocates and frees nothing once the block has held as
// many users at once, so that a lock held around a change waits on no
// allocator. A user whose count falls to 0 leaves the block.
//
// Not locked: the owner's lock covers every call. Raise may throw
// std::bad_alloc while the block grows (nothing changed then); the others
// never throw.

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

class KWDUserCounts {
    using Entry = std::pair<uid_t, unsigned>;
    // The first entry of `counts` whose uid is not below `uid`.
    template <typename Counts>
    static auto Find(Counts& counts, uid_t uid) {
        return std::lower_bound(counts.begin(), counts.end(), uid,
                                [](Entry const& entry, uid_t key) { return entry.first < key; });
    }

    std::vector<Entry> m_counts;

public:
    // `uid`'s count; 0 for a user with none.
    unsigned Of(uid_t uid) const {
        auto const at = Find(m_counts, uid);
        return at != m_counts.end() && at->first == uid ? at->second : 0;
    }
    // One more for `uid`; its count after.
    unsigned Raise(uid_t uid) {
        auto at = Find(m_counts, uid);
        if (at == m_counts.end() || at->first != uid)
            at = m_counts.insert(at, {uid, 0});
        return ++at->second;
    }
    // One less for `uid`, which leaves the block at 0; false (nothing
    // changed) for a user with none.
    bool Lower(uid_t uid) {
        auto const at = Find(m_counts, uid);
        if (at == m_counts.end() || at->first != uid)
            return false;
        if (--at->second == 0)
            m_counts.erase(at);
        return true;
    }
    // The users with a count above 0.
    std::size_t Users() const { return m_counts.size(); }
};
