#pragma once
// One path of a Safe that current dirty marks include, as the marked path
// itself or as a folder above one: the lock the marks hold on it (shared
// for a folder above the marked path, exclusive for the path) and how many
// marks include it. The entry exists exactly while the count is above 0;
// its Safe's set (CQZSSafeVec) owns it and guards the count.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"

class CQZSMetaDataCacheEntryDirty {
public:
    explicit CQZSMetaDataCacheEntryDirty(CQZGVaultFileName const& path) : m_Path(path) {}
    virtual ~CQZSMetaDataCacheEntryDirty() = default;
    CQZSMetaDataCacheEntryDirty(CQZSMetaDataCacheEntryDirty const&) = delete;
    CQZSMetaDataCacheEntryDirty& operator=(CQZSMetaDataCacheEntryDirty const&) = delete;

    CQZGVaultFileName m_Path;
    std::uint64_t m_RefCount = 0;
    CQZGRWLock m_Lock;
};
