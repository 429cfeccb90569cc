#pragma once
// The keys of a cache's entries under a (type, hash of a text): the index
// that CQZCache keeps of its objects' look-up terms and of their
// identifiers. One (type, hash, key) is held once; several keys may share
// a (type, hash).
//
// An open-addressing table of 24-byte slots with linear probing, at most
// seven eighths full: one slot for each (type, hash) in use, holding the
// pair and its key, or for a (type, hash) that several keys share, the pair
// and a mark, their keys then held aside in ascending order. A removal
// shifts the slots after it back, so no removed slot is left to lengthen
// the searches; the table halves once it is less than an eighth full. Every
// cached object has an entry in two of these, and the node of an ordered
// set of the same entries took 64 bytes of the heap.
//
// A slot is found by its whole (type, hash): two pairs that the table's mix
// puts in one place are still held apart, and the keys given for a pair are
// its own (the caller still checks the objects that a hash of their texts
// gave).
//
// Not thread-safe; the cache's lock guards it.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class QZCacheHashIndex {
public:
    void Insert(int type, uint64_t hash, long long key);
    // Nothing when it is not held.
    void Erase(int type, uint64_t hash, long long key);
    // Calls `visit(key)` for the keys under (type, hash), in ascending key
    // order until it answers true; whether one did.
    template <class Visit>
    bool ForEach(int type, uint64_t hash, Visit&& visit) const;
    // The (type, hash, key) held.
    std::size_t Size() const { return m_size; }
    void Clear();

private:
    static constexpr std::size_t kMinSlots = 16;
    enum class State : uint32_t { kEmpty, kOne, kShared };
    struct Slot {
        uint64_t hash = 0;
        long long key = 0;  // kOne: the key; kShared: the keys are in m_shared
        int type = 0;
        State state = State::kEmpty;
        bool Holds(int t, uint64_t h) const {
            return state != State::kEmpty && type == t && hash == h;
        }
    };
    struct Pair {
        int type;
        uint64_t hash;
        bool operator==(Pair const& other) const {
            return type == other.type && hash == other.hash;
        }
    };
    struct PairHash {
        std::size_t operator()(Pair const& pair) const {
            return static_cast<std::size_t>(Mix(pair.type, pair.hash));
        }
    };
    static uint64_t Mix(int type, uint64_t hash);
    std::size_t Home(int type, uint64_t hash) const;
    // The slot of the pair, or the empty slot where it would go.
    std::size_t Find(int type, uint64_t hash) const;
    void Resize(std::size_t slots);
    // Empties slot `at`, shifting back the slots after it that would
    // otherwise no longer be found.
    void Remove(std::size_t at);

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;  // slots in use
    std::size_t m_size = 0;
    int m_shift = 64;
    std::unordered_map<Pair, std::vector<long long>, PairHash> m_shared;
};

template <class Visit>
bool QZCacheHashIndex::ForEach(int type, uint64_t hash, Visit&& visit) const {
    if (m_slots.empty())
        return false;
    Slot const& slot = m_slots[Find(type, hash)];
    if (slot.state == State::kOne)
        return visit(slot.key);
    if (slot.state != State::kShared)
        return false;
    for (long long const key : m_shared.at(Pair{type, hash}))
        if (visit(key))
            return true;
    return false;
}
