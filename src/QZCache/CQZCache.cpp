#include "QZCache/CQZCache.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheLogger.h"
#include "QZCache/CQZDataMapper.h"
#include "QZCache/CQZPersistentStorageBase.h"
#include "QZCache/QZOMQueryText.h"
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
    m_byType.clear();
    m_byTerm.clear();
    m_byIdentifier.clear();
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

void CQZCache::Index(CQZCacheableDataObject const& entry) {
    long long const key = entry.GetKey();
    int const type = entry.GetType();
    m_byType[type].insert(key);
    for (std::string const& term : entry.GetLookupTerms())
        m_byTerm[{type, term}].insert(key);
    m_byIdentifier[{type, entry.GetIdentifierTerm()}].insert(key);
}

void CQZCache::Unindex(CQZCacheableDataObject const& entry) {
    long long const key = entry.GetKey();
    int const type = entry.GetType();
    auto drop = [key](auto& index, auto const& at) {
        auto const found = index.find(at);
        if (found == index.end())
            return;
        found->second.erase(key);
        if (found->second.empty())
            index.erase(found);
    };
    drop(m_byType, type);
    for (std::string const& term : entry.GetLookupTerms())
        drop(m_byTerm, std::make_pair(type, term));
    drop(m_byIdentifier, std::make_pair(type, entry.GetIdentifierTerm()));
}

void CQZCache::Insert(std::unique_ptr<CQZCacheableDataObject> entry) {
    long long const key = entry->GetKey();
    auto const found = m_objects.find(key);
    if (found != m_objects.end() && found->second)
        Unindex(*found->second);
    Index(*entry);
    m_objects[key] = std::move(entry);  // a replaced entry deletes its object
}

CQZCacheableDataObject* CQZCache::Entry(long long key) const {
    auto const found = m_objects.find(key);
    if (found == m_objects.end() || !found->second)
        QZ_CACHE_RAISE(CacheInternalErrorException, QZSourceClass<CQZCache>(), QZ_CACHE_MSG_001E);
    return found->second.get();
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
    if (found->second)
        Unindex(*found->second);
    m_objects.erase(found);
}

std::vector<CQZCacheableDataObject*> CQZCache::Collect(std::string const& criteria, int type,
                                                       bool anyType, bool first) const {
    std::vector<CQZCacheableDataObject*> kept;
    if (anyType && type == CQZOMObjectBase::Type) {
        for (auto const& [key, entry] : m_objects) {
            if (!entry)
                QZ_CACHE_RAISE(CacheInternalErrorException, QZSourceClass<CQZCache>(),
                               QZ_CACHE_MSG_001E);
            if (entry->IsMatch(criteria)) {
                kept.push_back(entry.get());
                if (first)
                    break;
            }
        }
        return kept;
    }
    auto const ofType = m_byType.find(type);
    if (ofType == m_byType.end())
        return kept;
    // Any object of the type gives the criteria's term.
    KeySet const* candidates = &ofType->second;
    std::optional<std::string> const term =
        Entry(*candidates->begin())->GetObject()->GetCriteriaTerm(criteria);
    if (term) {
        auto const withTerm = m_byTerm.find({type, *term});
        if (withTerm == m_byTerm.end())
            return kept;
        candidates = &withTerm->second;
    }
    for (long long const key : *candidates) {
        CQZCacheableDataObject* const entry = Entry(key);
        if (entry->IsMatch(criteria)) {
            kept.push_back(entry);
            if (first)
                break;
        }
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
    auto const ofType = m_byType.find(type);
    if (ofType != m_byType.end())
        for (long long const key : ofType->second)
            result.push_back(CopyOut(*Entry(key)->GetObject()));
    return result;
}

CQZCache::ObjectList CQZCache::FindObjectsByTerm(int type, std::string const& term,
                                                 bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    ObjectList result;
    auto const withTerm = m_byTerm.find({type, term});
    if (withTerm != m_byTerm.end())
        for (long long const key : withTerm->second)
            result.push_back(CopyOut(*Entry(key)->GetObject()));
    return result;
}

size_t CQZCache::CountObjectsByTerm(int type, std::string const& term, bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    auto const withTerm = m_byTerm.find({type, term});
    return withTerm == m_byTerm.end() ? 0 : withTerm->second.size();
}

bool CQZCache::ObjectExists(std::string const& criteria, int type, bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    return !Collect(criteria, type, false, true).empty();
}

std::unique_ptr<CQZOMObjectBase> CQZCache::FindObjectByIdentifier(std::string const& identifier,
                                                                  int type, bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    auto const same = m_byIdentifier.find({type, QZOMLower(identifier)});
    if (same == m_byIdentifier.end())
        return nullptr;
    for (long long const key : same->second) {
        CQZCacheableDataObject* const entry = Entry(key);
        if (entry->GetObject()->IdentifierEquals(identifier))
            return CopyOut(*entry->GetObject());
    }
    return nullptr;
}

void CQZCache::SaveCorruptedPersistentStorage() {
    if (m_pStorage != nullptr)
        m_pStorage->SaveCorruptedFile();
}
