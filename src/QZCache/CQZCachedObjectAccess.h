#pragma once
// The typed forms of the cache's retrievals that every cached object class
// offers (CKWDOMObjectApp::GetFromCache, ...): a class T derives from
// CQZCachedObjectAccess<T> and gets them for its own type number T::Type.
// Every object handed out is a new copy bound to the cache and owned by the
// caller (CQZOMObjectBase::DeleteObjects empties a container of them); the
// cache's exceptions pass through. A key that names an object of
// another type is reported as CacheObjectDoesntExistException (002E).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZOMQueryText.h"

template <class T>
class CQZCachedObjectAccess {
public:
    using Pointer = std::unique_ptr<T>;
    using List = std::vector<Pointer>;
    // Copies under their identifier in lower case (byte-wise); duplicates kept.
    using IdentifierMap = std::multimap<std::string, Pointer>;

    // The one object of the type that answers the query (005I / 003E).
    static Pointer GetFromCache(CQZCache* cache, std::string const& query) {
        return Narrow(cache->FindObject(query, T::Type, false));
    }
    // The object stored under the key (002E when none, or one of another type).
    static Pointer GetFromCache(CQZCache* cache, long long key) {
        Pointer object = Narrow(cache->RetrieveObject(key, false));
        if (!object)
            QZCacheRaise<CacheObjectDoesntExistException>(
                "CacheObjectDoesntExistException", QZSourceClass<T>(),
                StFormatMsg(QZ_CACHE_MSG_002E, key), "QZCache/CQZCachedObjectAccess", __LINE__);
        return object;
    }
    // Every object of the type that answers the query, in ascending key
    // order; the first `limit` only when it is not 0.
    static List GetAllFromCache(CQZCache* cache, std::string const& query, std::size_t limit = 0) {
        List result;
        for (auto& object : cache->FindObjects(query, T::Type, false, limit))
            result.push_back(Narrow(std::move(object)));
        return result;
    }
    // Every object of the type for which `test(T const&)` holds, in
    // ascending key order; the first `limit` only when it is not 0
    // (CQZCache::FindObjectsWhere: `test` must not call the cache).
    template <class Test>
    static List GetAllWhereFromCache(CQZCache* cache, Test const& test, std::size_t limit = 0) {
        auto const typed = [&test](CQZOMObjectBase const& object) {
            T const* const as = dynamic_cast<T const*>(&object);
            return as != nullptr && test(*as);
        };
        List result;
        for (auto& object : cache->FindObjectsWhere(T::Type, typed, false, limit))
            result.push_back(Narrow(std::move(object)));
        return result;
    }
    // The one object of the type indexed under the look-up term (005I /
    // 003E; CQZCache::FindObjectByTerm).
    static Pointer GetByTermFromCache(CQZCache* cache, std::string const& term) {
        return Narrow(cache->FindObjectByTerm(T::Type, term, false));
    }
    // Every object of the type indexed under the look-up term, in ascending
    // key order (CQZCache::FindObjectsByTerm).
    static List GetAllByTermFromCache(CQZCache* cache, std::string const& term) {
        List result;
        for (auto& object : cache->FindObjectsByTerm(T::Type, term, false))
            result.push_back(Narrow(std::move(object)));
        return result;
    }
    static IdentifierMap GetIdentifierMapFromCache(CQZCache* cache, std::string const& query) {
        IdentifierMap result;
        for (auto& object : GetAllFromCache(cache, query)) {
            std::string identifier = QZOMLower(object->GetIdentifier());
            result.emplace(std::move(identifier), std::move(object));
        }
        return result;
    }

private:
    static Pointer Narrow(std::unique_ptr<CQZOMObjectBase> object) {
        T* typed = dynamic_cast<T*>(object.get());
        if (typed == nullptr)
            return nullptr;
        object.release();
        return Pointer(typed);
    }
};
