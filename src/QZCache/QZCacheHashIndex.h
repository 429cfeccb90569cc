#pragma once
// The keys of a cache's entries under a (type, hash of a text): the index
// that CQZCache keeps of its objects' look-up terms and of their
// identifiers. One (type, hash, key) is held once; several keys may share
// a (type, hash).
//
// An open-addressing table of 16-byte slots with linear probing, at most
// seven eighths full: one slot for each (type, hash) in use, holding its
// key, or for a (type, hash) that several keys share, a mark, their keys
// then held aside in ascending order. A removal shifts the slots after it
// back, so no removed slot is left to lengthen the searches; the table
// halves once it is less than an eighth full. Every cached object has an
// entry in two of these, and the node of an ordered set of the same
// entries took 64 bytes of the heap.
//
// The (type, hash) is kept as one 63-bit tag: two of them may share a tag,
// so the keys given for one are candidates that the caller checks (type
// included), as it checks the objects that a hash of their texts gave.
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
    // Calls `visit(key)` for the keys under (type, hash), and perhaps a few
    // of another (type, hash) of the same tag, in ascending key order until
    // it answers true; whether one did.
    template <class Visit>
    bool ForEach(int type, uint64_t hash, Visit&& visit) const;
    // The (type, hash, key) held.
    std::size_t Size() const { return m_size; }
    void Clear();

private:
    static constexpr uint64_t kShared = uint64_t{1} << 63;
    static constexpr std::size_t kMinSlots = 16;
    struct Slot {
        uint64_t tag = 0;  // 0: empty; kShared marks keys held in m_shared
        long long key = 0;
    };
    static uint64_t Tag(int type, uint64_t hash);
    std::size_t Home(uint64_t tag) const;
    // The slot of the tag, or the empty slot where it would go.
    std::size_t Find(uint64_t tag) const;
    void Resize(std::size_t slots);
    // Empties slot `at`, shifting back the slots after it that would
    // otherwise no longer be found.
    void Remove(std::size_t at);

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;  // slots in use
    std::size_t m_size = 0;
    int m_shift = 64;
    std::unordered_map<uint64_t, std::vector<long long>> m_shared;
};

template <class Visit>
bool QZCacheHashIndex::ForEach(int type, uint64_t hash, Visit&& visit) const {
    if (m_slots.empty())
        return false;
    uint64_t const tag = Tag(type, hash);
    Slot const& slot = m_slots[Find(tag)];
    if (slot.tag == tag)
        return visit(slot.key);
    if (slot.tag != (tag | kShared))
        return false;
    for (long long const key : m_shared.at(tag))
        if (visit(key))
            return true;
    return false;
}
