/*
 * Turns each mark into a plan, a sorted map from path to lock mode, and works through it in two
 * phases. Mark first counts every planned entry under the set's lock, then waits for the entry
 * locks without it. Clear rebuilds the same plan from the same paths, releases each lock and drops
 * entries whose count reaches zero. The plan is not stored between the two calls, so both must be
 * given the same paths.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheDirty.h"

#include <typeinfo>
#include <utility>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSServerTrace.h"

namespace {
constexpr char kSource[] = "CQZSMetaDataCacheDirty";
}  // namespace

CQZSMetaDataCacheDirty::~CQZSMetaDataCacheDirty() {
    for (auto& safe : m_SafeVecs)
        safe.second->m_Entries.clear();
    m_SafeVecs.clear();
}

void CQZSMetaDataCacheDirty::GetSafeVec(Stringic const& safe, CQZSSafeVec*& vec) {
    // Taken for writing even when the set exists, so two threads that use a Safe for the first
    // time cannot both insert it.
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    auto found = m_SafeVecs.find(safe);
    if (found == m_SafeVecs.end()) {
        auto inserted = m_SafeVecs.emplace(safe, std::make_unique<CQZSSafeVec>());
        if (!inserted.second)
            CQZSThrowAssertion("CQZSMetaDataCacheDirty::GetSafeVec: Failed to insert item to map",
                               0, 0, typeid(this).name(), kSource, __LINE__);
        found = inserted.first;
    }
    // The pointer stays good after the lock is released: the map holds the set through a
    // unique_ptr, and sets are removed only in the destructor.
    vec = found->second.get();
}

CQZSMetaDataCacheEntryDirty* CQZSMetaDataCacheDirty::SetEntryInternal(
    CQZSSafeVec& vec, CQZGVaultFileName const& path) {
    if (!path.IsValidPath(false, false))
        CQZSThrowAssertion("CQZSMetaDataCacheDirty::SetEntryInternal: Path is not valid", 0, 0,
                           typeid(this).name(), kSource, __LINE__);
    // The path is checked before this because operator[] inserts an empty slot for a new key.
    std::unique_ptr<CQZSMetaDataCacheEntryDirty>& slot = vec.m_Entries[path];
    if (slot == nullptr)
        slot = std::make_unique<CQZSMetaDataCacheEntryDirty>(path);
    ++slot->m_RefCount;
    return slot.get();
}

// For "Root\A\B\x.txt" the first backslash is at 4 and the next ones at 6 and 8, so the plan holds
// "Root\A" and "Root\A\B" as shared and the full path as exclusive.
CQZSMetaDataCacheDirty::Plan CQZSMetaDataCacheDirty::MakePlan(
    std::vector<CQZGVaultFileName const*> const& paths) {
    Plan plan;
    for (CQZGVaultFileName const* path : paths) {
        int const first = path->IndexOf('\\', 0);
        if (first < 0)
            continue;  // the root folder alone is never marked
        if (!path->IsValidPath(false, false))
            CQZSThrowAssertion("CQZSMetaDataCacheDirty::SetEntryInternal: Path is not valid", 0, 0,
                               typeid(this).name(), kSource, __LINE__);
        // The folders above the path, below the root folder, shared.
        for (int at = path->IndexOf('\\', static_cast<unsigned>(first) + 1); at > 0;
             at = path->IndexOf('\\', static_cast<unsigned>(at) + 1))
            plan.emplace(CQZGVaultFileName(path->Substring(0, static_cast<unsigned>(at))), false);
        // Assignment overrides a shared step left by the other path, while the emplace above
        // leaves an exclusive one alone. "Root\A" paired with "Root\A\x.txt" therefore locks
        // "Root\A" exclusively in either order.
        plan[*path] = true;
    }
    return plan;
}

void CQZSMetaDataCacheDirty::Mark(Stringic const& safe,
                                  std::vector<CQZGVaultFileName const*> const& paths) {
    CQZSSafeVec* vec = nullptr;
    GetSafeVec(safe, vec);
    Plan const plan = MakePlan(paths);
    if (plan.empty())
        return;
    std::vector<std::pair<CQZSMetaDataCacheEntryDirty*, bool>> locks;
    // Reserved ahead so that emplace_back needs no allocation once an entry has been counted.
    locks.reserve(plan.size());
    {
        // Counted before any entry lock is awaited, so an awaited entry
        // cannot go; the set's lock is not held while waiting.
        CQZGRWHold hold(vec->m_Lock, CQZGRWHold::kWrite);
        for (auto const& step : plan)
            locks.emplace_back(SetEntryInternal(*vec, step.first), step.second);
    }
    // Waiting with the set's lock held would hang: the thread that owns the entry lock needs the
    // set's lock in Clear before it can release it.
    for (auto const& lock : locks) {
        if (lock.second)
            lock.first->m_Lock.LockForWrite();
        else
            lock.first->m_Lock.LockForRead();
    }
}

void CQZSMetaDataCacheDirty::Clear(Stringic const& safe,
                                   std::vector<CQZGVaultFileName const*> const& paths) {
    CQZSSafeVec* vec = nullptr;
    GetSafeVec(safe, vec);
    Plan const plan = MakePlan(paths);
    CQZGRWHold hold(vec->m_Lock, CQZGRWHold::kWrite);
    for (auto const& step : plan) {
        auto found = vec->m_Entries.find(step.first);
        if (found == vec->m_Entries.end())
            continue;
        // The release comes before the erase, which destroys the lock. A count of zero also means
        // nobody is waiting, since waiters are counted first: with marks on "Root\A\x" and
        // "Root\A\y", the first Clear takes "Root\A" from 2 to 1 and the second removes it.
        found->second->m_Lock.ReleaseLock();
        if (--found->second->m_RefCount == 0)
            vec->m_Entries.erase(found);
    }
}

void CQZSMetaDataCacheDirty::SetEntry(Stringic const& safe, CQZGVaultFileName const& path) {
    Mark(safe, {&path});
}

void CQZSMetaDataCacheDirty::UnmarkEntry(Stringic const& safe, CQZGVaultFileName const& path) {
    Clear(safe, {&path});
}

void CQZSMetaDataCacheDirty::SetEntries(Stringic const& safe, CQZGVaultFileName const& first,
                                        CQZGVaultFileName const& second) {
    Mark(safe, {&first, &second});
}

void CQZSMetaDataCacheDirty::UnmarkEntry(Stringic const& safe, CQZGVaultFileName const& first,
                                         CQZGVaultFileName const& second) {
    Clear(safe, {&first, &second});
}

// The count includes marks still waiting for their locks. Asking about an unknown Safe creates its
// empty set.
std::uint64_t CQZSMetaDataCacheDirty::GetRefCount(Stringic const& safe,
                                                  CQZGVaultFileName const& path) {
    CQZSSafeVec* vec = nullptr;
    GetSafeVec(safe, vec);
    CQZGRWHold hold(vec->m_Lock, CQZGRWHold::kRead);
    auto found = vec->m_Entries.find(path);
    return found != vec->m_Entries.end() ? found->second->m_RefCount : 0;
}
