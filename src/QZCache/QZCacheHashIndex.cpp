#include "QZCache/QZCacheHashIndex.h"

#include <algorithm>

namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

}  // namespace

uint64_t QZCacheHashIndex::Tag(int type, uint64_t hash) {
    uint64_t const tag =
        (hash ^ (static_cast<uint64_t>(static_cast<uint32_t>(type)) * kGolden)) & ~kShared;
    return tag != 0 ? tag : 1;
}

std::size_t QZCacheHashIndex::Home(uint64_t tag) const {
    // The tag's high bits after a multiplication: the low bits of the
    // texts' hashes alone would crowd like tags together.
    return static_cast<std::size_t>(((tag & ~kShared) * kGolden) >> m_shift);
}

std::size_t QZCacheHashIndex::Find(uint64_t tag) const {
    std::size_t const mask = m_slots.size() - 1;
    std::size_t at = Home(tag);
    while (m_slots[at].tag != 0 && (m_slots[at].tag & ~kShared) != tag)
        at = (at + 1) & mask;
    return at;
}

void QZCacheHashIndex::Resize(std::size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(m_slots);
    m_shift = 64;
    for (std::size_t n = slots; n > 1; n >>= 1)
        --m_shift;
    for (Slot const& slot : old)
        if (slot.tag != 0)
            m_slots[Find(slot.tag & ~kShared)] = slot;
}

void QZCacheHashIndex::Insert(int type, uint64_t hash, long long key) {
    if (m_slots.empty() || 8 * (m_used + 1) > 7 * m_slots.size())
        Resize(m_slots.empty() ? kMinSlots : 2 * m_slots.size());
    uint64_t const tag = Tag(type, hash);
    Slot& slot = m_slots[Find(tag)];
    if (slot.tag == 0) {
        slot = {tag, key};
        ++m_used;
        ++m_size;
        return;
    }
    if (slot.tag == tag) {
        if (slot.key == key)
            return;
        m_shared[tag] = {std::min(slot.key, key), std::max(slot.key, key)};
        slot.tag = tag | kShared;
        ++m_size;
        return;
    }
    std::vector<long long>& keys = m_shared.at(tag);
    auto const at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at != keys.end() && *at == key)
        return;
    keys.insert(at, key);
    ++m_size;
}

void QZCacheHashIndex::Erase(int type, uint64_t hash, long long key) {
    if (m_slots.empty())
        return;
    uint64_t const tag = Tag(type, hash);
    std::size_t const at = Find(tag);
    Slot& slot = m_slots[at];
    if (slot.tag == tag) {
        if (slot.key != key)
            return;
        Remove(at);
        --m_used;
        --m_size;
        if (m_slots.size() > kMinSlots && 8 * m_used < m_slots.size())
            Resize(m_slots.size() / 2);
        return;
    }
    if (slot.tag != (tag | kShared))
        return;
    auto const shared = m_shared.find(tag);
    std::vector<long long>& keys = shared->second;
    auto const found = std::lower_bound(keys.begin(), keys.end(), key);
    if (found == keys.end() || *found != key)
        return;
    keys.erase(found);
    --m_size;
    if (keys.size() == 1) {
        slot = {tag, keys.front()};
        m_shared.erase(shared);
    }
}

void QZCacheHashIndex::Remove(std::size_t at) {
    std::size_t const mask = m_slots.size() - 1;
    std::size_t hole = at;
    for (std::size_t next = (hole + 1) & mask; m_slots[next].tag != 0; next = (next + 1) & mask) {
        // A slot stays where it is when its home lies after the hole, up to
        // itself (cyclically); otherwise a search for it would stop at the
        // hole, and it moves into it.
        std::size_t const home = Home(m_slots[next].tag);
        if (((next - home) & mask) < ((next - hole) & mask))
            continue;
        m_slots[hole] = m_slots[next];
        hole = next;
    }
    m_slots[hole] = Slot{};
}

void QZCacheHashIndex::Clear() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_shared.clear();
    m_used = 0;
    m_size = 0;
    m_shift = 64;
}
