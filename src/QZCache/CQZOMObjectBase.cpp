#include "QZCache/CQZOMObjectBase.h"

#include <strings.h>

#include <algorithm>

#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheLogger.h"
#include "QZCache/QZCacheClock.h"

namespace {

constexpr char kUnit[] = "QZCache/CQZOMObjectBase";

[[noreturn]] void NoCache(std::string const& source, char const* text, int line) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE | CQZCacheLogger::LOG_CATEGORY_ERRORS,
                          source, kUnit, line, "%s", text);
    QZ_CACHE_RAISE(CacheInternalErrorException, source, QZ_CACHE_MSG_001E);
}

}  // namespace

char const CQZOMObjectBase::SEP_ELEM_STR[] = ",";
char const CQZOMObjectBase::SEP_ELEM_VAL_STR[] = "=";
char const CQZOMObjectBase::BASE_WILDCARD_SEARCH[] = "*";

CQZOMObjectBase::CQZOMObjectBase(CQZDataMapper* mapper, int type)
    : m_nType(type), m_pDataMapper(mapper) {}

CQZOMObjectBase::CQZOMObjectBase(CQZCache* cache, CQZDataMapper* mapper, int type)
    : m_nType(type), m_pDataMapper(mapper), m_pCache(cache) {}

CQZOMObjectBase::~CQZOMObjectBase() = default;

void CQZOMObjectBase::SetLastUpdate(int64_t time) {
    m_llLastUpdate = time;
    int64_t const wall = QZCacheWallMicros();
    int64_t age = 0;
    int64_t stamped = 0;
    // A time ahead of the wall clock, or one too far back to count from
    // now, is older than any age.
    bool const counted = time <= wall && !__builtin_sub_overflow(wall, time, &age) &&
                         !__builtin_sub_overflow(QZCacheMonotonicMicros(), age, &stamped) &&
                         stamped != kNeverStamped;
    m_llStamped = counted ? stamped : kNeverStamped;
}

int64_t CQZOMObjectBase::AgeAt(int64_t now) const {
    int64_t age = 0;
    if (m_llStamped == kNeverStamped || __builtin_sub_overflow(now, m_llStamped, &age))
        return INT64_MAX;
    return age;
}

bool CQZOMObjectBase::IdentifierEquals(std::string const& identifier) const {
    return strcasecmp(GetIdentifier().c_str(), identifier.c_str()) == 0;
}

bool CQZOMObjectBase::HasLookupTerm(std::string const& term) const {
    std::vector<std::string> const terms = GetLookupTerms();
    return std::find(terms.begin(), terms.end(), term) != terms.end();
}

std::optional<std::string> CQZOMObjectBase::GetCriteriaTerm(std::string const&) const {
    return std::nullopt;
}

void CQZOMObjectBase::Update() {
    if (m_pCache == nullptr)
        NoCache(QZSourceClass<CQZOMObjectBase>(),
                "024E Trying to update an object in a non-existent cache.", __LINE__);
    CQZCache* const cache = m_pCache;
    cache->Lock();
    try {
        bool stored = false;
        if (m_llKey != -1) {
            try {
                cache->RetrieveObject(m_llKey, true);
                cache->AddObject(*this, true);
                stored = true;
            } catch (CacheObjectDoesntExistException const&) {
                // Removed meanwhile: the object is stored as a new one.
                m_llKey = -1;
            }
        }
        if (!stored) {
            std::unique_ptr<CQZOMObjectBase> const same =
                cache->FindObjectByIdentifier(GetIdentifier(), m_nType, true);
            if (same)
                m_llKey = same->GetKey();
            cache->AddObject(*this, true);
        }
    } catch (...) {
        cache->Unlock();
        throw;
    }
    cache->Unlock();
}

void CQZOMObjectBase::Remove() {
    if (m_pCache == nullptr)
        NoCache(QZSourceClass<CQZOMObjectBase>(),
                "025E Trying to remove an object from a non-existent cache.", __LINE__);
    m_pCache->RemoveObject(m_llKey, false);
}

std::unique_ptr<CQZOMObjectBase> CQZOMObjectBase::Retrieve(CQZCache* cache, long long key) {
    return cache->RetrieveObject(key, false);
}

std::unique_ptr<CQZOMObjectBase> CQZOMObjectBase::Find(CQZCache* cache, std::string const& criteria,
                                                       int type) {
    return cache->FindObject(criteria, type, false);
}

std::vector<std::unique_ptr<CQZOMObjectBase>> CQZOMObjectBase::FindAll(CQZCache* cache,
                                                                       std::string const& criteria,
                                                                       int type) {
    return cache->FindObjects(criteria, type, false);
}

std::vector<std::unique_ptr<CQZOMObjectBase>> CQZOMObjectBase::FindAll(
    CQZCache* cache, std::string const& criteria) {
    return cache->FindObjects(criteria, Type, false);
}
