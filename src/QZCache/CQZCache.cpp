#include "QZCache/CQZCache.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheLogger.h"
#include "QZCache/CQZDataMapper.h"
#include "QZCache/CQZPersistentStorageBase.h"
#include "VQOSLib/xtime.h"

namespace {

constexpr char kUnit[] = "QZCache/CQZCache";

}  // namespace

CQZCache::CQZCache(CQZPersistentStorageBase* storage) : m_pStorage(storage) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "013I Initializing Cache.");
    XVQTimeInit();
    m_pLock = std::make_unique<CQZGRWLock>();
    // Starts the cryptography library on its first call; a null answer is
    // not this cache's failure (the cypher reports when it cannot seal).
    CQZGCryptoSvcs::GetInstance();
}

CQZCache::~CQZCache() {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "014I Terminating Cache.");
    Lock();
    m_objects.clear();
    Unlock();
}

void CQZCache::Lock() {
    m_pLock->LockForWrite();
}

void CQZCache::Unlock() {
    m_pLock->ReleaseLock();
}

std::unique_ptr<CQZOMObjectBase> CQZCache::CopyOut(CQZOMObjectBase const& stored) {
    std::unique_ptr<CQZOMObjectBase> copy(stored.Clone());
    copy->SetCache(this);
    return copy;
}

void CQZCache::Insert(std::unique_ptr<CQZCacheableDataObject> entry) {
    long long const key = entry->GetKey();
    m_objects[key] = std::move(entry);  // a replaced entry deletes its object
}

void CQZCache::AddObject(CQZOMObjectBase& object, bool bAlreadyLocked) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "015I Adding object to cache. Type-%d.", object.GetType());
    Hold hold(*this, bAlreadyLocked);
    std::unique_ptr<CQZOMObjectBase> copy(object.Clone());
    // What the mapper would refuse to write must not enter the cache: it
    // would fail every later save.
    if (CQZDataMapper const* mapper = copy->GetDataMapper())
        mapper->Serialize(copy.get());
    auto entry = std::make_unique<CQZCacheableDataObject>(std::move(copy));
    long long const key = entry->GetKey();
    Insert(std::move(entry));
    object.SetKey(key);
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "031I Object was added. Key is %lld.", key);
}

std::unique_ptr<CQZOMObjectBase> CQZCache::RetrieveObject(long long key, bool bAlreadyLocked) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "016I Retrieving object from cache. Key-%lld.", key);
    Hold hold(*this, bAlreadyLocked);
    auto const found = m_objects.find(key);
    if (found == m_objects.end() || !found->second)
        QZ_CACHE_RAISE(CacheObjectDoesntExistException, QZSourceClass<CQZCache>(),
                       QZ_CACHE_MSG_002E, key);
    return CopyOut(*found->second->GetObject());
}

void CQZCache::RemoveObject(long long key, bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "017I Removing object from cache. Key-%lld.", key);
    auto const found = m_objects.find(key);
    if (found == m_objects.end())
        QZ_CACHE_RAISE(CacheObjectDoesntExistException, QZSourceClass<CQZCache>(),
                       QZ_CACHE_MSG_002E, key);
    m_objects.erase(found);
}

std::vector<CQZCacheableDataObject*> CQZCache::Collect(std::string const& criteria, int type,
                                                       bool anyType) const {
    std::vector<CQZCacheableDataObject*> kept;
    for (auto const& [key, entry] : m_objects) {
        if (!entry)
            QZ_CACHE_RAISE(CacheInternalErrorException, QZSourceClass<CQZCache>(),
                           QZ_CACHE_MSG_001E);
        bool const typeFits =
            entry->GetType() == type || (anyType && type == CQZOMObjectBase::Type);
        if (typeFits && entry->IsMatch(criteria))
            kept.push_back(entry.get());
    }
    return kept;
}

std::unique_ptr<CQZOMObjectBase> CQZCache::FindObject(std::string const& criteria, int type,
                                                      bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    std::vector<CQZCacheableDataObject*> const kept = Collect(criteria, type, true);
    if (kept.empty())
        QZ_CACHE_RAISE(CacheNoObjectsFoundException, QZSourceClass<CQZCache>(), QZ_CACHE_MSG_005I);
    if (kept.size() > 1)
        QZ_CACHE_RAISE(CacheTooManyObjectsException, QZSourceClass<CQZCache>(), QZ_CACHE_MSG_003E);
    return CopyOut(*kept.front()->GetObject());
}

CQZCache::ObjectList CQZCache::FindObjects(std::string const& criteria, int type,
                                           bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    ObjectList result;
    for (CQZCacheableDataObject* entry : Collect(criteria, type, true))
        result.push_back(CopyOut(*entry->GetObject()));
    return result;
}

CQZCache::ObjectList CQZCache::FindObjectsByType(int type, bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    ObjectList result;
    for (auto const& [key, entry] : m_objects) {
        if (!entry)
            QZ_CACHE_RAISE(CacheInternalErrorException, QZSourceClass<CQZCache>(),
                           QZ_CACHE_MSG_001E);
        if (entry->GetType() == type)
            result.push_back(CopyOut(*entry->GetObject()));
    }
    return result;
}

bool CQZCache::ObjectExists(std::string const& criteria, int type, bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    for (auto const& [key, entry] : m_objects) {
        if (!entry)
            QZ_CACHE_RAISE(CacheInternalErrorException, QZSourceClass<CQZCache>(),
                           QZ_CACHE_MSG_001E);
        if (entry->GetType() == type && entry->IsMatch(criteria))
            return true;
    }
    return false;
}

std::unique_ptr<CQZOMObjectBase> CQZCache::FindObjectByIdentifier(std::string const& identifier,
                                                                  int type, bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    for (auto const& [key, entry] : m_objects) {
        if (!entry)
            QZ_CACHE_RAISE(CacheInternalErrorException, QZSourceClass<CQZCache>(),
                           QZ_CACHE_MSG_001E);
        if (entry->GetType() == type && entry->GetObject()->IdentifierEquals(identifier))
            return CopyOut(*entry->GetObject());
    }
    return nullptr;
}

void CQZCache::SaveCorruptedPersistentStorage() {
    if (m_pStorage != nullptr)
        m_pStorage->SaveCorruptedFile();
}
