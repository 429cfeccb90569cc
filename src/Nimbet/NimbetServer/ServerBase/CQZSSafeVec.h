#pragma once
// The dirty entries of one Safe, by path (without regard to case), and the
// lock that guards the map and the entries' counts. Made on the Safe's first
// mark; kept, also when empty, until the tracker goes.

#include <map>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheEntryDirty.h"

struct CQZSSafeVec {
    std::map<CQZGVaultFileName, std::unique_ptr<CQZSMetaDataCacheEntryDirty>> m_Entries;
    CQZGRWLock m_Lock;
};
