#pragma once
// The three questions the tree metadata cache asks of every cached entry:
// the Vault folder path of the object, its name and whether it is a folder.
// No data; the cache entry implements them.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"

class CQZSMetaDataCacheEntryBase {
public:
    virtual ~CQZSMetaDataCacheEntryBase() = default;
    virtual CQZGVaultFileName const& GetPath() const = 0;
    virtual CQZGVaultFileName const& GetFileName() const = 0;
    virtual bool IsDir() const = 0;
};
