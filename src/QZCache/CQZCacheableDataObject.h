#pragma once
// One entry of a CQZCache: it owns one stored object. An object that comes
// in without a key (-1) gets the next key of CQZUniqueKeyGenerator.
//
// Encode and Decode turn an entry into its line of the persistent cache
// file and back: the key ("%lld"), 0x1E, the type ("%d"), 0x1E, the data
// mapper's record and 0x1E. Decode finds the mapper through
// CQZDataMapperFactory (OMObjectWrongType, 029E, for an unknown type);
// a negative key or type, or a mapper that yields nothing or an object of
// another type, is CacheInternalErrorException (001E); the mappers' own
// failures pass through.
//
// An entry carries the number of its cache's last change to it (0 for an
// entry as a load or a replay of the journal put it in): an answer made from
// the entry is to wait until a save holds that change.
//
// Not thread-safe; the cache's lock guards its entries.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "QZCache/CQZOMObjectBase.h"

class CQZCacheableDataObject {
public:
    static char const DATAMEMBER_SEPERATOR[];  // "\x1E"

    explicit CQZCacheableDataObject(std::unique_ptr<CQZOMObjectBase> object);
    ~CQZCacheableDataObject();
    CQZCacheableDataObject(CQZCacheableDataObject const&) = delete;
    CQZCacheableDataObject& operator=(CQZCacheableDataObject const&) = delete;
    // The cache keeps its entries by value: a move hands the object over.
    CQZCacheableDataObject(CQZCacheableDataObject&&) noexcept = default;
    CQZCacheableDataObject& operator=(CQZCacheableDataObject&&) noexcept = default;

    long long GetKey() const { return m_pObject->GetKey(); }
    int GetType() const { return m_pObject->GetType(); }
    CQZOMObjectBase* GetObject() const { return m_pObject.get(); }
    uint64_t GetChange() const { return m_nChange; }
    void SetChange(uint64_t change) { m_nChange = change; }
    // The object's own answer for a copy of the criteria.
    bool IsMatch(std::string const& criteria) const;
    // The hash under which the cache's indexes keep a text; two texts may
    // share one.
    static uint64_t LookupHash(std::string_view text);

    static std::string Encode(CQZCacheableDataObject const* entry);
    // The line of the entry that holds `object` (its key and type are the
    // object's own).
    static std::string EncodeObject(CQZOMObjectBase const& object);
    // Hands the object over: the entry then holds none and may only be
    // assigned or destroyed.
    std::unique_ptr<CQZOMObjectBase> ReleaseObject() { return std::move(m_pObject); }
    static std::unique_ptr<CQZCacheableDataObject> Decode(std::string_view line);

private:
    std::unique_ptr<CQZOMObjectBase> m_pObject;
    uint64_t m_nChange = 0;
};
