// The cache's hash index against an ordered set of the same entries: after
// every insert and erase, each (type, hash) gives the keys the set holds
// under it, in ascending order, through the table's growth, its halving,
// the removals' shifts across its end and (type, hash) pairs that several
// keys share.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "QZCache/QZCacheHashIndex.h"

namespace {

using Entry = std::tuple<int, uint64_t, long long>;

std::vector<long long> Keys(QZCacheHashIndex const& index, int type, uint64_t hash) {
    std::vector<long long> keys;
    index.ForEach(type, hash, [&](long long key) {
        keys.push_back(key);
        return false;
    });
    return keys;
}

std::vector<long long> Keys(std::set<Entry> const& model, int type, uint64_t hash) {
    std::vector<long long> keys;
    for (auto at = model.lower_bound({type, hash, LLONG_MIN});
         at != model.end() && std::get<0>(*at) == type && std::get<1>(*at) == hash; ++at)
        keys.push_back(std::get<2>(*at));
    return keys;
}

struct Case {
    char const* name;
    int types;
    uint64_t hashes;  // hashes 0 .. hashes-1: many keys share one
    long long keys;
    int steps;
    int insertPercent;
};

TEST(QZCacheHashIndex, GivesTheKeysAnOrderedSetHoldsThroughEveryChange) {
    Case const cases[] = {
        {"few tags, each shared by many keys", 2, 3, 40, 3000, 60},
        {"one key a tag, the table grows and halves", 3, 5000, 5000, 20000, 55},
        {"tags and keys mixed, mostly removals late", 2, 300, 600, 20000, 50},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(42);
        QZCacheHashIndex index;
        std::set<Entry> model;
        for (int step = 0; step < c.steps; ++step) {
            // The second half removes more than it inserts: the table
            // halves again.
            int const insert = step < c.steps / 2 ? c.insertPercent : 100 - c.insertPercent - 20;
            int const type = static_cast<int>(random() % c.types) + 1;
            uint64_t const hash = random() % c.hashes * 0x100000001ull;
            long long const key = static_cast<long long>(random() % c.keys);
            if (static_cast<int>(random() % 100) < insert) {
                index.Insert(type, hash, key);
                model.insert({type, hash, key});
            } else {
                index.Erase(type, hash, key);
                model.erase({type, hash, key});
            }
            ASSERT_EQ(model.size(), index.Size()) << "step " << step;
            ASSERT_EQ(Keys(model, type, hash), Keys(index, type, hash)) << "step " << step;
        }
        for (int type = 1; type <= c.types; ++type)
            for (uint64_t h = 0; h < c.hashes; ++h) {
                uint64_t const hash = h * 0x100000001ull;
                ASSERT_EQ(Keys(model, type, hash), Keys(index, type, hash))
                    << "type " << type << " hash " << hash;
            }
        for (auto const& [type, hash, key] : std::set<Entry>(model))
            index.Erase(type, hash, key);
        EXPECT_EQ(0u, index.Size());
        EXPECT_TRUE(Keys(index, 1, 0).empty());
    }
}

// A visit ends at the first key that answers true; an entry held twice is
// one entry; an erase of what is not held changes nothing.
TEST(QZCacheHashIndex, AVisitStopsWhereItIsAnsweredAndEntriesAreHeldOnce) {
    QZCacheHashIndex index;
    for (long long key : {30, 10, 20, 10})
        index.Insert(2, 7, key);
    index.Insert(3, 7, 40);
    EXPECT_EQ(4u, index.Size());
    std::vector<long long> seen;
    EXPECT_TRUE(index.ForEach(2, 7, [&](long long key) {
        seen.push_back(key);
        return key == 20;
    }));
    EXPECT_EQ((std::vector<long long>{10, 20}), seen);
    index.Erase(2, 7, 40);
    index.Erase(2, 8, 10);
    EXPECT_EQ(4u, index.Size());
    EXPECT_EQ((std::vector<long long>{10, 20, 30}), Keys(index, 2, 7));
    EXPECT_EQ((std::vector<long long>{40}), Keys(index, 3, 7));
    index.Clear();
    EXPECT_EQ(0u, index.Size());
    EXPECT_TRUE(Keys(index, 2, 7).empty());
}

}  // namespace
