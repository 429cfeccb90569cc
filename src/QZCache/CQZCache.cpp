/*
 * Keeps cloned objects in a map by key and answers look-ups with fresh clones made while the lock
 * is held. Changes pass through Insert and Erase, which update the three indexes along with the
 * map and hand outgoing objects to Retire. Look-ups narrow the candidates through an index, let
 * the object's own test decide, and finish in CopyOut or AnySeen, which note the change number the
 * answer rests on. The private helpers take no cache lock themselves: they rely on the public
 * method's Hold or ReadHold, or on a caller that locked beforehand.
 */
#include "QZCache/CQZCache.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheLogger.h"
#include "QZCache/CQZDataMapper.h"
#include "QZCache/CQZPersistentStorageBase.h"
#include "QZCache/QZCacheSeenChanges.h"
#include "QZCache/QZOMQueryText.h"
#include "VQOSLib/xtime.h"

namespace {

constexpr char kUnit[] = "QZCache/CQZCache";

}  // namespace

CQZCache::CQZCache(CQZPersistentStorageBase* storage) : m_pStorage(storage) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "013I Initializing Cache.");
    XVQTimeInit();
    // Starts the cryptography library on its first call; a null answer is
    // not this cache's failure (the cypher reports when it cannot seal).
    CQZGCryptoSvcs::GetInstance();
}

CQZCache::~CQZCache() {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "014I Terminating Cache.");
    // Lets an operation that already holds the lock finish before the maps are emptied. Calls that
    // would start later are for the cache's owner to rule out.
    Lock();
    m_objects.clear();
    m_byType.clear();
    m_byTerm.Clear();
    m_byIdentifier.Clear();
    Unlock();
}

void CQZCache::Lock() {
    m_lock.lock();
}

void CQZCache::Unlock() {
    m_lock.unlock();
}

// The entry is a reference into m_objects, so the caller must hold the lock until the clone is
// complete. The clone is then bound to this cache.
std::unique_ptr<CQZOMObjectBase> CQZCache::CopyOut(CQZCacheableDataObject const& entry) {
    Seen(entry);
    std::unique_ptr<CQZOMObjectBase> copy(entry.GetObject()->Clone());
    copy->SetCache(this);
    return copy;
}

// m_wake doubles as the sign that the change log runs; while it is empty, look-ups note nothing.
void CQZCache::Seen(CQZCacheableDataObject const& entry) const {
    if (m_wake)
        QZCacheSeenChanges::Note(this, entry.GetChange());
}

// Needs the write lock, which keeps numbers and records in the same order. The number goes up even
// without a log: after change 7 the next call returns 8, and just the record, the note and the
// wake-up are left out.
uint64_t CQZCache::Logged(char kind, std::string body) {
    uint64_t const change = ++m_nChange;
    if (m_wake) {
        m_changeLog.push_back(QZJournalRecordText(kind, change, body));
        // Wipes this function's own copy of the entry text before its memory is released.
        // explicit_bzero is used because a plain memset on a dying buffer may be optimized away.
        explicit_bzero(body.data(), body.size());
        QZCacheSeenChanges::Note(this, change);
        // Comes after the record is appended, so a thread woken by it finds the record once it
        // gets the lock.
        m_wake();
    }
    return change;
}

// The entry must still own its object, because the terms and the identifier are read from it again
// on removal. The same texts give the same hashes, so removal finds what insertion put in.
void CQZCache::Index(CQZCacheableDataObject const& entry, bool in) {
    CQZOMObjectBase const& object = *entry.GetObject();
    long long const key = entry.GetKey();
    int const type = entry.GetType();
    auto put = [in, type, key](QZCacheHashIndex& index, std::string const& text) {
        uint64_t const hash = CQZCacheableDataObject::LookupHash(text);
        if (in)
            index.Insert(type, hash, key);
        else
            index.Erase(type, hash, key);
    };
    // A type whose last key goes is dropped from the map. Collect relies on this when it reads the
    // first key of a type's set without testing for an empty one.
    if (in) {
        m_byType[type].insert(key);
    } else if (auto const ofType = m_byType.find(type); ofType != m_byType.end()) {
        ofType->second.erase(key);
        if (ofType->second.empty())
            m_byType.erase(ofType);
    }
    for (std::string const& term : object.GetLookupTerms())
        put(m_byTerm, term);
    // Lower case here has to match the folding in FindObjectByIdentifier, or the two hashes would
    // differ and the object would not be found.
    put(m_byIdentifier, QZOMLower(object.GetIdentifier()));
}

// For a key already held, the old entry is first taken out of the indexes, since its terms may
// differ from the new ones. That has to precede Retire, which may leave the old entry without an
// object to read them from.
void CQZCache::Insert(CQZCacheableDataObject entry) {
    long long const key = entry.GetKey();
    auto const found = m_objects.find(key);
    if (found != m_objects.end()) {
        Index(found->second, false);
        Retire(found->second);
    }
    Index(entry, true);
    m_objects.insert_or_assign(key, std::move(entry));  // a replaced entry deletes its object
}

// The order matters: Index reads the object, Retire may move it out of the entry, and the iterator
// is valid until the final erase.
void CQZCache::Erase(EntryMap::iterator found) {
    Index(found->second, false);
    Retire(found->second);
    m_objects.erase(found);
}

// With no pins the object stays in its entry and is deleted with it. With pins, a save may still
// read it through a plain pointer, so ownership moves to m_retired.
void CQZCache::Retire(CQZCacheableDataObject& entry) {
    std::lock_guard<std::mutex> pins(m_pinLock);
    if (m_nPins == 0)
        return;
    // Room first: the object never leaves its entry to be lost.
    m_retired.reserve(m_retired.size() + 1);
    m_retired.push_back(entry.ReleaseObject());
}

void CQZCache::Pin() {
    std::lock_guard<std::mutex> pins(m_pinLock);
    ++m_nPins;
}

// The retired objects are swapped into a local declared outside the locked scope, so their
// destructors run after m_pinLock is released. With two contents alive, the first call takes the
// count from 2 to 1 and frees nothing; the second reaches 0 and frees them all.
void CQZCache::Unpin() noexcept {
    std::vector<std::unique_ptr<CQZOMObjectBase>> freed;
    {
        std::lock_guard<std::mutex> pins(m_pinLock);
        if (--m_nPins == 0)
            freed.swap(m_retired);
    }
}

// For keys that come from an index. A miss means index and map are out of step, hence the internal
// error instead of the "not held" one. The pointer stays good while the entry remains, as std::map
// does not move its nodes.
CQZCacheableDataObject const* CQZCache::Entry(long long key) const {
    auto const found = m_objects.find(key);
    if (found == m_objects.end())
        QZ_CACHE_RAISE(CacheInternalErrorException, QZSourceClass<CQZCache>(), QZ_CACHE_MSG_001E);
    return &found->second;
}

// Whatever can refuse the object, such as cloning, the mapper's check or encoding, runs before a
// change number is used or the map is touched. A refused object therefore leaves no record behind.
void CQZCache::AddObject(CQZOMObjectBase& object, bool bAlreadyLocked) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "015I Adding object to cache. Type-%d.", object.GetType());
    Hold hold(*this, bAlreadyLocked);
    std::unique_ptr<CQZOMObjectBase> copy(object.Clone());
    // What the mapper would refuse to write must not enter the cache: it
    // would fail every later save. With a change log the entry's record is
    // the journal's (the check included).
    if (CQZDataMapper const* mapper = copy->GetDataMapper(); mapper != nullptr && !m_wake)
        mapper->Serialize(copy.get());
    CQZCacheableDataObject entry(std::move(copy));
    long long const key = entry.GetKey();
    std::string line;
    if (m_wake)
        line = CQZCacheableDataObject::Encode(&entry);
    // Must come before Insert, which moves the entry away; the key was read earlier for the same
    // reason.
    entry.SetChange(Logged(kQZJournalPut, std::move(line)));
    Insert(std::move(entry));
    // The caller's object gets its key after the insert, so a refused object keeps the key it had.
    object.SetKey(key);
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "031I Object was added. Key is %lld.", key);
}

std::unique_ptr<CQZOMObjectBase> CQZCache::RetrieveObject(long long key, bool bAlreadyLocked) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "016I Retrieving object from cache. Key-%lld.", key);
    ReadHold hold(*this, bAlreadyLocked);
    auto const found = m_objects.find(key);
    if (found == m_objects.end())
        QZ_CACHE_RAISE(CacheObjectDoesntExistException, QZSourceClass<CQZCache>(),
                       QZ_CACHE_MSG_002E, key);
    return CopyOut(found->second);
}

void CQZCache::RemoveObject(long long key, bool bAlreadyLocked) {
    Hold hold(*this, bAlreadyLocked);
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "017I Removing object from cache. Key-%lld.", key);
    // The key is looked up before anything is logged, so removing an unknown key uses up no change
    // number.
    auto const found = m_objects.find(key);
    if (found == m_objects.end())
        QZ_CACHE_RAISE(CacheObjectDoesntExistException, QZSourceClass<CQZCache>(),
                       QZ_CACHE_MSG_002E, key);
    Erase(found);
    Logged(kQZJournalRemoval, m_wake ? std::to_string(key) : std::string());
}

// Different texts can share a hash, so a visitor must still test the object itself. Returning
// false for a missing key or another type keeps the iteration going.
template <class Visit>
bool CQZCache::Walk(QZCacheHashIndex const& index, int type, uint64_t hash, Visit visit) const {
    return index.ForEach(type, hash, [&](long long key) {
        auto const found = m_objects.find(key);
        return found != m_objects.end() && found->second.GetType() == type && visit(&found->second);
    });
}

// Takes one of three routes: all entries for the any-type search, the term index when the criteria
// yields a term, or else a scan of the type's keys. IsMatch decides on each route. The pointers
// returned hold only while the lock is held.
std::vector<CQZCacheableDataObject const*> CQZCache::Collect(std::string const& criteria, int type,
                                                             bool anyType,
                                                             std::size_t limit) const {
    std::vector<CQZCacheableDataObject const*> kept;
    // Returns true to stop the walk. With limit 2 the second match ends it; with limit 0 it runs
    // to the end.
    auto keep = [&](CQZCacheableDataObject const* entry) {
        if (entry->IsMatch(criteria))
            kept.push_back(entry);
        return limit != 0 && kept.size() >= limit;
    };
    // With anyType false, type -1 falls through to the index and means objects whose own type is
    // -1.
    if (anyType && type == CQZOMObjectBase::Type) {
        for (auto const& [key, entry] : m_objects)
            if (keep(&entry))
                break;
        return kept;
    }
    auto const ofType = m_byType.find(type);
    if (ofType == m_byType.end())
        return kept;
    // Any object of the type gives the criteria's term.
    std::optional<std::string> const term =
        Entry(*ofType->second.begin())->GetObject()->GetCriteriaTerm(criteria);
    if (term) {
        Walk(m_byTerm, type, CQZCacheableDataObject::LookupHash(*term), keep);
        return kept;
    }
    for (long long const key : ofType->second)
        if (keep(Entry(key)))
            break;
    return kept;
}

// HasLookupTerm compares the real term, which weeds out entries that merely share its hash.
template <class Visit>
void CQZCache::WithTerm(int type, std::string const& term, Visit visit) const {
    Walk(m_byTerm, type, CQZCacheableDataObject::LookupHash(term),
         [&](CQZCacheableDataObject const* entry) {
             return entry->GetObject()->HasLookupTerm(term) && visit(entry);
         });
}

std::unique_ptr<CQZOMObjectBase> CQZCache::FindObject(std::string const& criteria, int type,
                                                      bool bAlreadyLocked) {
    ReadHold hold(*this, bAlreadyLocked);
    std::vector<CQZCacheableDataObject const*> const kept = Collect(criteria, type, true);
    return OneOf(kept.data(), kept.size());
}

std::unique_ptr<CQZOMObjectBase> CQZCache::FindObjectByTerm(int type, std::string const& term,
                                                            bool bAlreadyLocked) {
    ReadHold hold(*this, bAlreadyLocked);
    // Two tell that there are several.
    CQZCacheableDataObject const* kept[2] = {};
    std::size_t count = 0;
    // The walk stops at the second hit, so count cannot pass 2 and the array is not overrun.
    WithTerm(type, term, [&](CQZCacheableDataObject const* entry) {
        kept[count++] = entry;
        return count == std::size(kept);
    });
    return OneOf(kept, count);
}

// Both failures are raised before CopyOut, so a failed search notes no change number.
std::unique_ptr<CQZOMObjectBase> CQZCache::OneOf(CQZCacheableDataObject const* const* kept,
                                                 std::size_t count) {
    if (count == 0)
        QZ_CACHE_RAISE(CacheNoObjectsFoundException, QZSourceClass<CQZCache>(), QZ_CACHE_MSG_005I);
    if (count > 1)
        QZ_CACHE_RAISE(CacheTooManyObjectsException, QZSourceClass<CQZCache>(), QZ_CACHE_MSG_003E);
    return CopyOut(*kept[0]);
}

CQZCache::ObjectList CQZCache::FindObjects(std::string const& criteria, int type,
                                           bool bAlreadyLocked, std::size_t limit) {
    ReadHold hold(*this, bAlreadyLocked);
    ObjectList result;
    for (CQZCacheableDataObject const* entry : Collect(criteria, type, true, limit))
        result.push_back(CopyOut(*entry));
    return result;
}

CQZCache::ObjectList CQZCache::FindObjectsByType(int type, bool bAlreadyLocked) {
    ReadHold hold(*this, bAlreadyLocked);
    ObjectList result;
    if (auto const ofType = m_byType.find(type); ofType != m_byType.end())
        for (long long const key : ofType->second)
            result.push_back(CopyOut(*Entry(key)));
    return result;
}

std::size_t CQZCache::CountObjectsByType(int type, bool bAlreadyLocked) {
    ReadHold hold(*this, bAlreadyLocked);
    auto const ofType = m_byType.find(type);
    return ofType == m_byType.end() ? 0 : ofType->second.size();
}

CQZCache::ObjectList CQZCache::FindObjectsWhere(
    int type, std::function<bool(CQZOMObjectBase const&)> const& test, bool bAlreadyLocked,
    std::size_t limit) {
    ReadHold hold(*this, bAlreadyLocked);
    ObjectList result;
    auto const ofType = m_byType.find(type);
    if (ofType == m_byType.end())
        return result;
    // The set is in ascending key order, so matches at keys 3, 5 and 9 with limit 2 give 3 and 5.
    // Objects that fail the test are neither cloned nor noted as seen.
    for (long long const key : ofType->second) {
        CQZCacheableDataObject const& entry = *Entry(key);
        if (!test(*entry.GetObject()))
            continue;
        result.push_back(CopyOut(entry));
        if (limit != 0 && result.size() >= limit)
            break;
    }
    return result;
}

CQZCache::ObjectList CQZCache::FindObjectsByTerm(int type, std::string const& term,
                                                 bool bAlreadyLocked) {
    ReadHold hold(*this, bAlreadyLocked);
    ObjectList result;
    // Answering false keeps the walk going, so each carrier of the term is copied.
    WithTerm(type, term, [&](CQZCacheableDataObject const* entry) {
        result.push_back(CopyOut(*entry));
        return false;
    });
    return result;
}

bool CQZCache::ObjectExistsByTerm(int type, std::string const& term, bool bAlreadyLocked) {
    ReadHold hold(*this, bAlreadyLocked);
    CQZCacheableDataObject const* first = nullptr;
    WithTerm(type, term, [&](CQZCacheableDataObject const* entry) {
        first = entry;
        return true;
    });
    return AnySeen(first);
}

// Unlike FindObject, this passes anyType false, so -1 is an ordinary type here. One match settles
// the answer, hence the limit of 1.
bool CQZCache::ObjectExists(std::string const& criteria, int type, bool bAlreadyLocked) {
    ReadHold hold(*this, bAlreadyLocked);
    std::vector<CQZCacheableDataObject const*> const found = Collect(criteria, type, false, 1);
    return AnySeen(found.empty() ? nullptr : found.front());
}

bool CQZCache::AnySeen(CQZCacheableDataObject const* first) const {
    if (first == nullptr)
        return false;
    Seen(*first);
    return true;
}

std::unique_ptr<CQZOMObjectBase> CQZCache::FindObjectByIdentifier(std::string const& identifier,
                                                                  int type, bool bAlreadyLocked) {
    ReadHold hold(*this, bAlreadyLocked);
    CQZCacheableDataObject const* same = nullptr;
    // Stops at the first candidate that IdentifierEquals accepts. No match gives null, where the
    // single-object searches by criteria or term raise an exception.
    Walk(m_byIdentifier, type, CQZCacheableDataObject::LookupHash(QZOMLower(identifier)),
         [&](CQZCacheableDataObject const* entry) {
             if (entry->GetObject()->IdentifierEquals(identifier))
                 same = entry;
             return same != nullptr;
         });
    return same != nullptr ? CopyOut(*same) : nullptr;
}

// Takes the storage's mutex but not the cache's lock, so look-ups and changes go on meanwhile.
// Without a storage it does nothing.
void CQZCache::SaveCorruptedPersistentStorage() {
    std::lock_guard<std::mutex> storage(m_storageLock);
    if (m_pStorage != nullptr)
        m_pStorage->SaveCorruptedFile();
}
