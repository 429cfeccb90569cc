#include "QZCache/QZCacheHashIndex.h"

#include <algorithm>

namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

}  // namespace

uint64_t QZCacheHashIndex::Mix(int type, uint64_t hash) {
    // The type and the hash in one word, multiplied so that its high bits
    // depend on all of it: the low bits of the texts' hashes alone would
    // crowd like pairs together.
    return (hash ^ (static_cast<uint64_t>(static_cast<uint32_t>(type)) * kGolden)) * kGolden;
}

std::size_t QZCacheHashIndex::Home(int type, uint64_t hash) const {
    return static_cast<std::size_t>(Mix(type, hash) >> m_shift);
}

std::size_t QZCacheHashIndex::Find(int type, uint64_t hash) const {
    std::size_t const mask = m_slots.size() - 1;
    std::size_t at = Home(type, hash);
    while (m_slots[at].state != State::kEmpty && !m_slots[at].Holds(type, hash))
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
        if (slot.state != State::kEmpty)
            m_slots[Find(slot.type, slot.hash)] = slot;
}

void QZCacheHashIndex::Insert(int type, uint64_t hash, long long key) {
    if (m_slots.empty() || 8 * (m_used + 1) > 7 * m_slots.size())
        Resize(m_slots.empty() ? kMinSlots : 2 * m_slots.size());
    Slot& slot = m_slots[Find(type, hash)];
    if (slot.state == State::kEmpty) {
        slot = {hash, key, type, State::kOne};
        ++m_used;
        ++m_size;
        return;
    }
    if (slot.state == State::kOne) {
        if (slot.key == key)
            return;
        m_shared[Pair{type, hash}] = {std::min(slot.key, key), std::max(slot.key, key)};
        slot.state = State::kShared;
        ++m_size;
        return;
    }
    std::vector<long long>& keys = m_shared.at(Pair{type, hash});
    auto const at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at != keys.end() && *at == key)
        return;
    keys.insert(at, key);
    ++m_size;
}

void QZCacheHashIndex::Erase(int type, uint64_t hash, long long key) {
    if (m_slots.empty())
        return;
    std::size_t const at = Find(type, hash);
    Slot& slot = m_slots[at];
    if (slot.state == State::kOne) {
        if (slot.key != key)
            return;
        Remove(at);
        --m_used;
        --m_size;
        if (m_slots.size() > kMinSlots && 8 * m_used < m_slots.size())
            Resize(m_slots.size() / 2);
        return;
    }
    if (slot.state != State::kShared)
        return;
    auto const shared = m_shared.find(Pair{type, hash});
    std::vector<long long>& keys = shared->second;
    auto const found = std::lower_bound(keys.begin(), keys.end(), key);
    if (found == keys.end() || *found != key)
        return;
    keys.erase(found);
    --m_size;
    if (keys.size() == 1) {
        slot.key = keys.front();
        slot.state = State::kOne;
        m_shared.erase(shared);
    }
}

void QZCacheHashIndex::Remove(std::size_t at) {
    std::size_t const mask = m_slots.size() - 1;
    std::size_t hole = at;
    for (std::size_t next = (hole + 1) & mask; m_slots[next].state != State::kEmpty;
         next = (next + 1) & mask) {
        // A slot stays where it is when its home lies after the hole, up to
        // itself (cyclically); otherwise a search for it would stop at the
        // hole, and it moves into it.
        std::size_t const home = Home(m_slots[next].type, m_slots[next].hash);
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
