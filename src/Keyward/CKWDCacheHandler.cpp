#include "Keyward/CKWDCacheHandler.h"

#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZCacheClock.h"
#include "QZCache/QZCacheSeenChanges.h"
#include "QZProviderEngine/CKWDCacheSaver.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZZELLib/QZZELController.h"
#include "VQOSLib/xtime.h"

namespace {

constexpr char kUnit[] = "KWDCacheHandler";
constexpr char kClass[] = "CKWDCacheHandler";

// A trace line, its class's text and arguments made only when the trace is on.
#define KWD_CACHE_TRACE(...)                                                                  \
    do {                                                                                      \
        if (CKWDKeywardLogger::Instance()->WouldLog(QZRegCompLoggerBase::LOG_CATEGORY_TRACE)) \
            CKWDKeywardLogger::Write(QZRegCompLoggerBase::LOG_CATEGORY_TRACE, kClass, kUnit,  \
                                     __LINE__, __VA_ARGS__);                                  \
    } while (0)

constexpr char kMsg004E[] =
    "004E Password object matching query [%s] was not found (Diagnostic Info: %d). Please check "
    "that there is a password object that answers your query in the Vault and that both the "
    "Provider and the application user have the appropriate permissions needed in order to use "
    "the password.";
constexpr char kMsg324E[] =
    "324E Password object matching query [%s] was not found (Diagnostic Info: %d). Please check "
    "that there is a password object with a DualAccountStatus property (Active/Inactive) that "
    "answers your query in the Vault and that both the Provider and the application user have "
    "the appropriate permissions needed in order to use the password.";

[[noreturn]] void NotFound(CKWDPasswordQuery const& query, bool dualAccount) {
    KWD_THROW(CKWDKeywardPasswordNotFoundInCacheException, kClass, -1, "%s",
              StFormatMsg(dualAccount ? kMsg324E : kMsg004E, ShownField(query.Cstr()).c_str(), 4)
                  .c_str());
}

}  // namespace

CKWDCacheHandler::CKWDCacheHandler(CQZCache* cache) : m_pCache(cache) {
    if (cache == nullptr)
        KWD_THROW(CKWDKeywardInternalErrorException, kClass, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(), "Cache object is NULL", 1);
}

CKWDCacheHandler::~CKWDCacheHandler() = default;

namespace {

// Removes the record of `key`; false when it is gone already.
bool RemoveRecord(CQZCache& cache, long long key) {
    try {
        cache.RemoveObject(key, false);
        return true;
    } catch (CacheObjectDoesntExistException const&) {
        return false;
    }
}

}  // namespace

bool CKWDCacheHandler::ForgetPassword(long long passKey) {
    bool removed = false;
    for (auto const& connection : CKWDOMObjectAppPassConnection::OfPassword(m_pCache, passKey))
        removed = RemoveRecord(*m_pCache, connection->GetKey()) || removed;
    return RemoveRecord(*m_pCache, passKey) || removed;
}

bool CKWDCacheHandler::ForgetConnections(long long appKey, long long passKey) {
    bool removed = false;
    for (auto const& connection : CKWDOMObjectAppPassConnection::OfPassword(m_pCache, passKey))
        if (connection->GetAppKey() == appKey)
            removed = RemoveRecord(*m_pCache, connection->GetKey()) || removed;
    return removed;
}

void CKWDCacheHandler::SaveCache(bool verify) {
    // The daemon's password cache goes through its saver, which writes the
    // changes of a short time in one save; the answer made of them waits for
    // it, and not on this thread (CKWDCacheSaver::HoldAnswer).
    CKWDCacheSaver* const saver = CQZZELSingleton::GetInstance()->GetController()->GetCacheSaver();
    if (saver != nullptr && saver->GetCache() == m_pCache) {
        saver->Changed();
        return;
    }
    m_pCache->SaveToPersistentStorage(verify, false);
}

bool CKWDCacheHandler::IsCachedObjectValid(CQZOMObjectBase const* object) {
    // VaultAccessInterval once the daemon has its configuration; until then
    // a cached object is always valid.
    int const interval =
        CKWDKeyward::GetInstance()->GetConfiguration() != nullptr
            ? static_cast<int>(QZEngineConfSupplier::GetInstance()->Number("VaultAccessInterval"))
            : -1;
    return IsCachedObjectValid(object, interval, QZCacheMonotonicMicros());
}

bool CKWDCacheHandler::IsCachedObjectValid(CQZOMObjectBase const* object, int vaultAccessInterval,
                                           int64_t now) {
    if (object == nullptr)
        return false;
    if (vaultAccessInterval == -1)
        return true;
    if (vaultAccessInterval <= 0)
        return false;
    return object->AgeAt(now) <= XVQTimeFrom_time_t(vaultAccessInterval);
}

std::unique_ptr<CKWDOMObjectApp> CKWDCacheHandler::GetAppFromCache(Stringic const& term) {
    KWD_CACHE_TRACE("%s", "Running function GetAppFromCache");
    return CKWDOMObjectApp::GetByTermFromCache(m_pCache, term.Cstr());
}

std::unique_ptr<CKWDOMObjectPass> CKWDCacheHandler::GetPassFromCache(
    long long appKey, CKWDPasswordQuery const& query) {
    using Connection = CKWDOMObjectAppPassConnection;
    KWD_CACHE_TRACE("Running Function GetPassFromCache: AppKey - %lld, Query - %s.", appKey,
                    query.Cstr());
    bool const dualAccount = IsVirtualUserNameQuery(query);
    KWD_CACHE_TRACE("Searching connections in the cache. AppKey - %lld", appKey);
    // Only the connections of this application and query can answer (found
    // by their term); with the trace on, the application's first few
    // connections are named when they do not answer. An application with
    // thousands of cached connections must not cost each request a copy of
    // every one and a trace line for each.
    if (CKWDKeywardLogger::Instance()->WouldLog(QZRegCompLoggerBase::LOG_CATEGORY_TRACE)) {
        // The answer is not made of the connections named: it waits for no
        // save of theirs (another request's new connection among them).
        Connection::List first;
        {
            QZCacheSeenChanges listing;
            first = Connection::OfApplication(m_pCache, appKey, kTracedConnections + 1);
            listing.Forget();
        }
        if (first.empty()) {
            KWD_CACHE_TRACE("%s", "No connections were found for the application");
            NotFound(query, dualAccount);
        }
        for (std::size_t i = 0; i < first.size() && i < kTracedConnections; ++i)
            if (!first[i]->IsQueryEmpty() &&
                !first[i]->IsSameQuery(query.GetElements(), query.GetQueryFormat()))
                KWD_CACHE_TRACE("252I Connection query [%s] and request query [%s] do not match",
                                ShownField(first[i]->GetQueryText()).c_str(),
                                ShownField(query.Cstr()).c_str());
        if (first.size() > kTracedConnections)
            KWD_CACHE_TRACE("The application's connections after the first %zu are not named",
                            kTracedConnections);
    }
    // A connection without query gets its password's own; it then answers
    // (or not) under that query like any other.
    for (auto& bare : Connection::GetAllByTermFromCache(
             m_pCache, Connection::QueryTerm(appKey, QZOMStringMap{}, 1))) {
        std::unique_ptr<CKWDOMObjectPass> const pass =
            CKWDOMObjectPass::GetFromCache(m_pCache, bare->GetPassKey());
        bare->SetDefaultQuery(pass->GetSafe(), pass->GetFolder(), pass->GetName());
        bare->Update();
    }
    Connection::List const connections = Connection::GetAllByTermFromCache(
        m_pCache, Connection::QueryTerm(appKey, query.GetElements(), query.GetQueryFormat()));
    std::unique_ptr<CKWDOMObjectPass> result;
    for (auto const& connection : connections) {
        if (!connection->IsSameQuery(query.GetElements(), query.GetQueryFormat()))
            continue;
        // Two connections that lead to the same password are one answer.
        if (result && result->GetKey() == connection->GetPassKey())
            continue;
        std::unique_ptr<CKWDOMObjectPass> current =
            CKWDOMObjectPass::GetFromCache(m_pCache, connection->GetPassKey());
        KWD_CACHE_TRACE("%s", "Password match was found");
        if (!result) {
            result = std::move(current);
            continue;
        }
        if (!dualAccount)
            KWD_THROW(CKWDKeywardTooManyPasswordsInCacheException, kClass, -1,
                      "227E Too many password objects matching query [%s] were found: (%s and %s) "
                      "(Diagnostic Info: %d)",
                      ShownField(query.Cstr()).c_str(), result->GetIdentifier().c_str(),
                      current->GetIdentifier().c_str(), 8);
        KWD_CACHE_TRACE("%s",
                        "321I Dual account is enabled. Returning one of the available password "
                        "objects.");
        break;
    }
    if (!result)
        NotFound(query, dualAccount);
    return result;
}

std::unique_ptr<CKWDOMObjectPass> CKWDCacheHandler::GetPassFromCache(Stringic const& query) {
    KWD_CACHE_TRACE("Running function GetPassFromCache: AppKey - none, Query - %s", query.Cstr());
    try {
        auto found = CKWDOMObjectPass::GetFromCache(m_pCache, std::string(query.Cstr()));
        if (!found)
            KWD_THROW(CKWDKeywardPasswordNotFoundInCacheException, kClass, -1, "%s",
                      StFormatMsg(kMsg004E, ShownField(query.Cstr()).c_str(), 4).c_str());
        return found;
    } catch (CacheNoObjectsFoundException const&) {
        return nullptr;
    } catch (CacheTooManyObjectsException const&) {
        KWD_THROW(CKWDKeywardTooManyPasswordsInCacheException, kClass, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(),
                  "Too many passwords were found for application request", 10);
    }
}
