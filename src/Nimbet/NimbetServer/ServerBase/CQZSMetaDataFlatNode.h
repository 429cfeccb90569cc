#pragma once
// The part of one Safe in the flat metadata cache: a map from the full Vault
// path of a file or folder (its folder path, a backslash and its name; keys
// compare without regard to case) to its entry, or to no entry for a folder
// the cache only knows to exist (a placeholder).
//
// Ownership: the node owns its entries. The owning cache serialises every
// access with its own lock; nothing here locks.
// Failure: a broken rule throws CQZGExceptionAssertion (a failed map
// insertion; an entry without a record in the sweep, codes -1 and -1).

#include <cstddef>
#include <map>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataBaseNodeCollection.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheEntry.h"

class CQZSMetaDataFlatNode : public CQZSMetaDataBaseNodeCollection {
public:
    using EntryMap = std::map<CQZGVaultFileName, std::unique_ptr<CQZSMetaDataCacheEntry>>;

    explicit CQZSMetaDataFlatNode(IQZSSessionIdentity const* session)
        : CQZSMetaDataBaseNodeCollection(session) {}
    ~CQZSMetaDataFlatNode() override;

    // The request id of the node's log lines: always empty.
    static MuscleString const& GetReqIdStr();

    // Inserts the entry (null: a placeholder) under the path, or replaces
    // what the path held (its entry destroyed).
    void AddEntry(CQZGVaultFileName const& path, std::unique_ptr<CQZSMetaDataCacheEntry> entry);
    // Removes every key below the folder path (the keys that begin with the
    // path and a backslash, without regard to case), placeholders included:
    // what a removed or moved folder held. The number removed.
    std::size_t RemoveEntriesUnder(CQZGVaultFileName const& folder);
    // Removes the entries that are no longer up to date for the period and
    // logs one line per key; placeholders stay. 0.
    long RemoveExpiredEntries(CQZGTimeStamp const& period);

    EntryMap m_Entries;
};
