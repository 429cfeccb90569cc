#pragma once
// The base of every object that a CQZCache holds. It carries what the cache
// needs to store, find and persist an object: its type number, its data
// mapper (a process-wide singleton, not owned), its 64-bit cache key (-1
// until the cache gives it one), a last-update time that callers set (with
// the monotonic stamp its age is read by) and the cache the object belongs
// to (not owned; null when built without one).
//
// Objects exist in two roles: the cache owns one stored copy per entry and
// never hands it out; every retrieval returns a new copy (Clone), bound to
// the cache and owned by the caller. A caller changes its own copy and
// publishes the change with Update().
//
// Not thread-safe: a copy belongs to the thread that retrieved or built it;
// the cache's lock guards the stored copies.
// Failure: the cache's exceptions (CQZCacheExceptions.h) pass through;
// Update and Remove on an object without a cache log 024E / 025E and throw
// CacheInternalErrorException.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CQZCache;
class CQZDataMapper;

class CQZOMObjectBase {
public:
    // The any-type value of the criteria searches.
    static constexpr int Type = -1;
    static char const SEP_ELEM_STR[];          // ","
    static char const SEP_ELEM_VAL_STR[];      // "="
    static char const BASE_WILDCARD_SEARCH[];  // "*"

    CQZOMObjectBase(CQZDataMapper* mapper, int type);
    CQZOMObjectBase(CQZCache* cache, CQZDataMapper* mapper, int type);
    // Copies every field, key and cache included: a copy stands for the same entry.
    CQZOMObjectBase(CQZOMObjectBase const& other) = default;
    CQZOMObjectBase& operator=(CQZOMObjectBase const& other) = default;
    virtual ~CQZOMObjectBase();

    // Whether the object answers the criteria text; each class has its own
    // syntax and raises OMQueryNotValidException for a text it cannot parse.
    // A class may consume the text: the cache hands every object a copy.
    virtual bool IsMatch(std::string& criteria) = 0;
    virtual CQZOMObjectBase* Clone() const = 0;
    // The text that names the object among the objects of its type.
    virtual std::string GetIdentifier() const = 0;
    // Whether the given text names the same object as this one's identifier:
    // equal without regard to case unless a class needs more (a file path).
    // Must hold only for identifiers equal once turned to lower case
    // (QZOMLower): the cache finds the candidates by that form.
    virtual bool IdentifierEquals(std::string const& identifier) const;

    // The look-up terms: texts under which the cache indexes the object among
    // the objects of its type, so that a search names the few candidates
    // instead of asking every object. Each class keeps two rules:
    //  - an object that answers a criteria text (IsMatch) carries the
    //    criteria's term (GetCriteriaTerm) among its own terms;
    //  - a criteria text gets a term only when IsMatch parses it without
    //    raising, so that the objects left unasked would all have answered
    //    false. The term depends on the text alone, not on the object asked.
    // The defaults: no term, every object of the type is asked.
    virtual std::vector<std::string> GetLookupTerms() const { return {}; }
    // Whether `term` is one of GetLookupTerms(); a class may tell it without
    // making its terms (the cache asks it of every candidate it finds).
    virtual bool HasLookupTerm(std::string const& term) const;
    virtual std::optional<std::string> GetCriteriaTerm(std::string const& criteria) const;

    int GetType() const { return m_nType; }
    CQZDataMapper* GetDataMapper() const { return m_pDataMapper; }
    long long GetKey() const { return m_llKey; }
    void SetKey(long long key) { m_llKey = key; }
    // Microseconds since the epoch as the callers set it (XVQTime); the
    // cache file keeps it. Setting it also stamps the object on the
    // monotonic clock (QZCacheClock) with the age the wall clock shows at
    // that moment: none for the time of now, the file's age for a time read
    // from the file, older than any age for a time ahead of the wall clock.
    int64_t GetLastUpdate() const { return m_llLastUpdate; }
    void SetLastUpdate(int64_t time);
    // Microseconds since the object was last stamped, at monotonic time
    // `now` (QZCacheMonotonicMicros): what no step of the wall clock moves.
    // INT64_MAX when it was never stamped or its time lay ahead.
    int64_t AgeAt(int64_t now) const;
    CQZCache* GetCache() const { return m_pCache; }
    void SetCache(CQZCache* cache) { m_pCache = cache; }

    // Makes the cache hold a copy of this object, as one step under the
    // cache's lock: the entry under this key when it still exists, else the
    // stored object of this type with an equal identifier, else a new entry.
    // Afterwards this object's key names the entry.
    void Update();
    // Takes the entry under this key out of the cache (002E when none).
    void Remove();

    // One cache operation each, the cache taking its own lock.
    static std::unique_ptr<CQZOMObjectBase> Retrieve(CQZCache* cache, long long key);
    static std::unique_ptr<CQZOMObjectBase> Find(CQZCache* cache, std::string const& criteria,
                                                 int type);
    static std::vector<std::unique_ptr<CQZOMObjectBase>> FindAll(CQZCache* cache,
                                                                 std::string const& criteria,
                                                                 int type);
    static std::vector<std::unique_ptr<CQZOMObjectBase>> FindAll(CQZCache* cache,
                                                                 std::string const& criteria);

    // Deletes every object of a container of owned copies; the container
    // keeps its entries, each then null.
    template <class Container>
    static void DeleteObjects(Container& objects) {
        for (auto& entry : objects) {
            if constexpr (requires { entry.second; })
                entry.second.reset();
            else
                entry.reset();
        }
    }

private:
    int m_nType;
    CQZDataMapper* m_pDataMapper;
    long long m_llKey = -1;
    int64_t m_llLastUpdate = 0;
    // The monotonic time of the stamp; kept in memory only.
    static constexpr int64_t kNeverStamped = INT64_MIN;
    int64_t m_llStamped = kNeverStamped;
    CQZCache* m_pCache = nullptr;
};
