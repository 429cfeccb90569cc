#pragma once
// The dirty tracker of a server session's tree metadata cache: it keeps the
// cache in the order in which the Vault saw concurrent file and folder
// changes. Before a change the session transactions mark the Vault path (or
// both paths of a move or rename) dirty; after the cache update that follows
// the change, whatever the Vault answered, the same thread clears the mark.
//
// A mark holds the shared lock of every folder above the path (below the
// root folder, which is never marked) and the exclusive lock of the path:
// changes of different objects of one folder run side by side, two changes
// of one object one after the other, and a change of a folder waits until
// every change inside it is cleared and holds off new ones until it is
// cleared itself. Paths and Safe names compare without regard to case; a
// path without a backslash ("Root") marks nothing.
//
// Deadlock freedom: every mark takes its locks in one order, the paths
// sorted without regard to case (a folder always before what lies in it),
// and takes each lock once: the folders and paths of a two-path mark are
// merged first (a path named twice, or a folder above both paths, is locked
// once; a path that is also a folder above the other is locked exclusively).
// The locks prefer writers, so a stream of changes inside a folder does not
// starve a change of the folder. A thread holds at most one mark at a time:
// a change of two paths uses the two-path forms, never two single marks.
//
// Lock order inside the tracker: the tracker's lock only to find a Safe's
// set; a set's lock only to count, never while waiting for an entry lock.
//
// Failure: a path with a backslash that is not a valid Vault path (or a
// failed map insertion) throws CQZGExceptionAssertion before anything is
// counted or locked. Every SetEntry/SetEntries must be followed by exactly
// one UnmarkEntry of the same Safe and paths on the same thread (it releases
// the path and every folder above it); clearing a path that has no entry
// changes nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSSafeVec.h"

class CQZSMetaDataCacheDirty {
public:
    CQZSMetaDataCacheDirty() = default;
    // Runs when no marks are held.
    virtual ~CQZSMetaDataCacheDirty();
    CQZSMetaDataCacheDirty(CQZSMetaDataCacheDirty const&) = delete;
    CQZSMetaDataCacheDirty& operator=(CQZSMetaDataCacheDirty const&) = delete;

    // The Safe's set (the tracker keeps it), made on first use.
    void GetSafeVec(Stringic const& safe, CQZSSafeVec*& vec);
    // Counts the path once more in the set (the caller holds the set's
    // lock); the path's entry.
    CQZSMetaDataCacheEntryDirty* SetEntryInternal(CQZSSafeVec& vec, CQZGVaultFileName const& path);

    // One path; returns when every lock of the mark is held.
    void SetEntry(Stringic const& safe, CQZGVaultFileName const& path);
    void UnmarkEntry(Stringic const& safe, CQZGVaultFileName const& path);
    // Both paths of a move or rename as one mark.
    void SetEntries(Stringic const& safe, CQZGVaultFileName const& first,
                    CQZGVaultFileName const& second);
    void UnmarkEntry(Stringic const& safe, CQZGVaultFileName const& first,
                     CQZGVaultFileName const& second);

    // How many current marks include the path (0 when it has no entry).
    std::uint64_t GetRefCount(Stringic const& safe, CQZGVaultFileName const& path);

private:
    // The paths a mark locks, in lock order, each with its mode (true:
    // exclusive).
    using Plan = std::map<CQZGVaultFileName, bool>;
    Plan MakePlan(std::vector<CQZGVaultFileName const*> const& paths);
    void Mark(Stringic const& safe, std::vector<CQZGVaultFileName const*> const& paths);
    void Clear(Stringic const& safe, std::vector<CQZGVaultFileName const*> const& paths);

    CQZGRWLock m_Lock;
    std::map<Stringic, std::unique_ptr<CQZSSafeVec>> m_SafeVecs;
};
