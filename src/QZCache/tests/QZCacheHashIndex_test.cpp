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

// The top bit of a hash: a hash and its twin without it used to meet on one
// tag of the table.
constexpr uint64_t kTop = uint64_t{1} << 63;

struct Case {
    char const* name;
    int types;
    uint64_t hashes;  // hashes 0 .. hashes-1: many keys share one
    long long keys;
    int steps;
    int insertPercent;
    bool twins = false;  // half the hashes with the top bit set
};

TEST(QZCacheHashIndex, GivesTheKeysAnOrderedSetHoldsThroughEveryChange) {
    Case const cases[] = {
        {"few tags, each shared by many keys", 2, 3, 40, 3000, 60},
        {"one key a tag, the table grows and halves", 3, 5000, 5000, 20000, 55},
        {"tags and keys mixed, mostly removals late", 2, 300, 600, 20000, 50},
        {"hashes beside their twins of the top bit", 2, 50, 20, 20000, 60, true},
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
            uint64_t hash = random() % c.hashes * 0x100000001ull;
            if (c.twins && random() % 2 != 0)
                hash ^= kTop;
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
            ASSERT_EQ(Keys(model, type, hash ^ kTop), Keys(index, type, hash ^ kTop))
                << "step " << step;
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

// Pairs that meet on one tag of the table (the top bit of the hash, or a
// hash that undoes the difference of the types) are held apart: each
// (type, hash, key) once, a visit gives its own pair's keys only, and an
// erase of a triple that is not held leaves the other pair's key.
TEST(QZCacheHashIndex, PairsOfOneTagAreHeldApart) {
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    uint64_t const hash = 0x1234;
    struct Twin {
        char const* name;
        int type;
        uint64_t hash;
    } const twins[] = {
        {"the top bit of the hash", 1, hash ^ kTop},
        {"another type", 2, hash ^ kGolden ^ (2 * kGolden)},
    };
    for (Twin const& twin : twins) {
        SCOPED_TRACE(twin.name);
        QZCacheHashIndex index;
        index.Insert(1, hash, 5);
        // Not held: nothing changes.
        index.Erase(twin.type, twin.hash, 5);
        EXPECT_EQ(1u, index.Size());
        EXPECT_EQ((std::vector<long long>{5}), Keys(index, 1, hash));
        EXPECT_TRUE(Keys(index, twin.type, twin.hash).empty());
        // Both held, each once.
        index.Insert(twin.type, twin.hash, 5);
        index.Insert(twin.type, twin.hash, 6);
        EXPECT_EQ(3u, index.Size());
        EXPECT_EQ((std::vector<long long>{5}), Keys(index, 1, hash));
        EXPECT_EQ((std::vector<long long>{5, 6}), Keys(index, twin.type, twin.hash));
        index.Erase(twin.type, twin.hash, 5);
        index.Erase(twin.type, twin.hash, 6);
        EXPECT_EQ(1u, index.Size());
        EXPECT_EQ((std::vector<long long>{5}), Keys(index, 1, hash));
        index.Erase(1, hash, 5);
        EXPECT_EQ(0u, index.Size());
    }
}

}  // namespace
