// The refresh's checks of cached connections against the Vault: the one
// Vault-wide password search, its grouping by the connections' queries, the
// per-connection verdict (keep, re-point, remove) by what the application's
// user may use, and the provider user's own view.

#include <strings.h>

#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/CKWDPasswordQuery.h"
#include "Keyward/CKWDVaultHandler.h"
#include "Keyward/KWDRefreshCacheManager.h"
#include "Keyward/KWDRefreshCommon.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "VQOSLib/xtime.h"

using namespace kwdrefresh;

namespace {

// The options of the Vault-wide search and of the Safes lists.
constexpr int kObjectTypePassword = 1;
constexpr int kDeletedObjectsOption = 2;
constexpr int kPatternLanguage = 8;
constexpr std::int64_t kSafeOptions = 16777216;
constexpr std::int64_t kExtraListFlags = 64;
constexpr std::int64_t kSafeRetrieveBit = 2;
constexpr int kConfirmationHandling = 4;

// The user's whole Safes list; false when the Vault refused it.
bool ReadSafesList(IQZSessionTransactions* session, Stringic const& userName,
                   SQZGSafeMinDetailsList& list) {
    SQZGGetUserSafesListParms parms;
    parms.UserName = MuscleString(userName.Cstr());
    parms.bUserSafesListFlag1 = true;
    parms.bUserSafesListFlag2 = true;
    parms.i64UserSafesListFlags = kExtraListFlags;
    parms.SafePattern = MuscleString(".*");
    parms.FilePattern = MuscleString(".*");
    parms.i64SafeOptions = kSafeOptions;
    return session->GetUserSafesList(parms, list) >= 0;
}

QZOMStringMap CategoriesOf(SQZGFileEX const& file) {
    QZOMStringMap properties;
    for (SQZGFileCategory const* category : file.Categories.Categorys)
        properties[Stringic(category->GetNameI18N().GetAscii())] =
            Stringic(category->GetValueI18N().GetAscii());
    return properties;
}

void RemoveConnection(CQZCache& cache, CKWDOMObjectAppPassConnection const& connection) {
    cache.RemoveObject(connection.GetKey(), false);
}

// Re-points the connection to `selected`, fetching the password when the
// cache does not hold it yet (243E when that read fails).
void Repoint(CQZCache& cache, IQZSessionTransactions* session,
             CKWDOMObjectAppPassConnection& connection, CKWDOMObjectPass const* selected) {
    if (selected == nullptr) {
        std::string const text =
            InternalError("password object is null, although it should have a value", 39);
        REFRESH_TEXT(kRefresh | kErrors, text);
        KWD_THROW(CKWDKeywardInternalErrorException, kClass, -1, "%s", text.c_str());
    }
    Stringic const location = CKWDVaultHandler::BuildLocationQuery(
        Stringic(selected->GetSafe().c_str()), Stringic(selected->GetFolder().c_str()),
        Stringic(selected->GetName().c_str()));
    std::unique_ptr<CKWDOMObjectPass> target;
    try {
        target = CKWDOMObjectPass::GetFromCache(&cache, std::string(location.Cstr()));
    } catch (CacheNoObjectsFoundException const&) {
        REFRESH_LOG(kRefresh, "233I Getting content of password [%s] from the Vault",
                    selected->GetIdentifier().c_str());
        SQZGGetPasswordObjectParms parms;
        parms.SafeName = Stringic(selected->GetSafe().c_str());
        parms.Folder = CQZGVaultFileName(Stringic(selected->GetFolder().c_str()));
        parms.FileName = CQZGVaultFileName(Stringic(selected->GetName().c_str()));
        parms.ConfirmationHandling = kConfirmationHandling;
        parms.OperationReason =
            CQZGI18NString(I18N_ENCODING_ASCII, CKWDRefreshCacheManager::REFRESH_JOB_NAME);
        parms.PasswordRetrievalMode = true;
        SQZGPasswordObject fetched;
        if (session == nullptr || session->GetPasswordObject(parms, fetched) < 0)
            KWD_THROW(CKWDKeywardVaultTransactionFailureException, kClass, -1,
                      "243E Failed to retrieve password content from the Vault during "
                      "background refresh (Error: %s; Diagnostic Info: %d)",
                      QZConfVaultErrorText().c_str(), 2);
        target = std::make_unique<CKWDOMObjectPass>(
            &cache, selected->GetSafe(), selected->GetFolder(), selected->GetName(),
            fetched.Password, selected->GetModifyDate(), selected->GetProperties());
        target->SetLastUpdate(XVQTime(nullptr));
        target->Update();
    }
    connection.SetPassKey(target->GetKey());
    connection.Update();
}

}  // namespace

bool CKWDRefreshCacheManager::FindVaultPasswords(CQZCache&, SQZGFilesListEX& files,
                                                 IQZSessionTransactions* session) {
    SQZGFindFilesParms parms;
    parms.FilePattern = MuscleString(kWildcard);
    parms.Recursive = true;
    parms.ObjectType = kObjectTypePassword;
    parms.FindDeletedObjectsOption = kDeletedObjectsOption;
    parms.FindTopVersion = true;
    parms.PatternLangOptions = kPatternLanguage;
    parms.SafeOptions = kSafeOptions;
    if (session->FindFilesEx(parms, files) < 0)
        KWD_THROW(CKWDKeywardVaultTransactionFailureException, kClass, -1,
                  "245E Failed to find files/passwords in the Vault during background refresh "
                  "(Error: %s; Diagnostic Info: %d)",
                  QZConfVaultErrorText().c_str(), 3);
    return true;
}

void CKWDRefreshCacheManager::GroupPasswordsByQuery(ConnectionList const& connections,
                                                    SQZGFilesListEX const& files,
                                                    QueryGroups& groups) {
    REFRESH_LOG(kRefresh, "239I Grouping %d passwords according to %d connections",
                static_cast<int>(files.FileEXs.size()), static_cast<int>(connections.size()));
    PassList found;
    for (SQZGFileEX const* file : files.FileEXs)
        found.push_back(std::make_unique<CKWDOMObjectPass>(
            file->File.SafeName.Cstr(), file->File.Path.Cstr(),
            file->File.GetFileNameI18N().GetAscii(), destructablestring(""),
            static_cast<time_t>(file->File.CreationDate), CategoriesOf(*file)));
    for (auto const& connection : connections) {
        int const format = connection->GetQueryFormat() == CKWDOMObjectPass::QUERY_FORMAT_REGEXP
                               ? CKWDOMObjectPass::QUERY_FORMAT_REGEXP
                               : CKWDOMObjectPass::QUERY_FORMAT_EXACT;
        Stringic const key(connection->GetQueryTextWithFormat().c_str());
        for (auto const& pass : found) {
            if (!pass->Match(connection->GetQuery(), format))
                continue;
            PassList& group = groups[key];
            std::string const identifier = pass->GetIdentifier();
            bool present = false;
            for (auto const& member : group)
                present = present || member->GetIdentifier() == identifier;
            if (!present)
                group.emplace_back(static_cast<CKWDOMObjectPass*>(pass->Clone()));
        }
    }
    REFRESH_LOG(kRefresh, "240I Passwords were grouped into %d queries",
                static_cast<int>(groups.size()));
}

bool CKWDRefreshCacheManager::CheckUserPasswordsValidity(CQZCache& cache,
                                                         IQZSessionTransactions* session,
                                                         Stringic const& userName,
                                                         ConnectionList const& connections,
                                                         QueryGroups& groups) {
    SQZGSafeMinDetailsList rights;
    if (!ReadSafesList(session, userName, rights))
        KWD_THROW(CKWDKeywardVaultTransactionFailureException, kClass, -1,
                  "244E Failed to get user's Safes list from the Vault during background refresh "
                  "(Error: %s; Diagnostic Info: %d)",
                  QZConfVaultErrorText().c_str(), 2);
    REFRESH_LOG(kRefresh, "Checking visibility in the Vault of passwords in cache for user %s",
                userName.Cstr());
    bool result = true;
    for (auto const& connection : connections)
        result = CheckQueryValidity(cache, session, *connection, groups, rights) && result;
    return result;
}

bool CKWDRefreshCacheManager::CheckQueryValidity(CQZCache& cache, IQZSessionTransactions* session,
                                                 CKWDOMObjectAppPassConnection& connection,
                                                 QueryGroups& groups,
                                                 SQZGSafeMinDetailsList const& rights) {
    std::string const query = connection.GetQueryText();
    REFRESH_LOG(kRefresh, "241I Check validity of passwords for query [%s]", query.c_str());
    auto const cached = CKWDOMObjectPass::GetFromCache(&cache, connection.GetPassKey());
    PassList const& group = groups[Stringic(connection.GetQueryTextWithFormat().c_str())];
    int visible = 0;
    bool cachedFound = false;
    CKWDOMObjectPass const* selected = nullptr;
    for (auto const& pass : group) {
        // What the application's user may use, by the same rule as a
        // password request's search: a Safe right does not stand for a
        // file that a rule denies.
        if (!CKWDVaultHandler::IsObjectUsable(rights, pass->GetSafe().c_str(),
                                              pass->GetFolder().c_str(), pass->GetName().c_str()))
            continue;
        ++visible;
        if (pass->GetSafe() == cached->GetSafe() && pass->GetFolder() == cached->GetFolder() &&
            pass->GetName() == cached->GetName())
            cachedFound = true;
        else
            selected = pass.get();
        REFRESH_LOG(kRefresh, "231I Password [%s] was found in the Vault for query [%s]",
                    pass->GetIdentifier().c_str(), query.c_str());
    }
    return RefreshConnection(cache, session, visible, cachedFound, connection, selected);
}

bool CKWDRefreshCacheManager::RefreshConnection(CQZCache& cache, IQZSessionTransactions* session,
                                                int visible, bool cachedFound,
                                                CKWDOMObjectAppPassConnection& connection,
                                                CKWDOMObjectPass const* selected) {
    std::string const identifier = connection.GetIdentifier();
    std::string const query = connection.GetQueryText();
    REFRESH_LOG(kRefresh,
                "242I Refreshing connection [%s]. %d passwords found, existing passwords found: %s",
                identifier.c_str(), visible, cachedFound ? "Yes" : "No");
    if (visible == 1 && cachedFound)
        return true;
    if (visible == 0) {
        RemoveConnection(cache, connection);
        REFRESH_LOG(kRefresh, "232I No password was found in the Vault for connection [%s]",
                    identifier.c_str());
        return true;
    }
    if (visible == 1) {
        Repoint(cache, session, connection, selected);
        return true;
    }
    bool const dual = IsVirtualUserNameQuery(
        CKWDPasswordQuery(Stringic(query.c_str()), connection.GetQueryFormat()));
    if (cachedFound) {
        if (dual)
            return true;
        REFRESH_LOG(kRefresh | kErrors,
                    "251E Too many password objects matching query [%s] were found. The system "
                    "will use the password that is already in the cache. However, this is state "
                    "is not valid and must be fixed. See trace log for more information) "
                    "(Diagnostic Info: %d)",
                    query.c_str(), 1);
        return false;
    }
    if (dual) {
        REFRESH_LOG(kRefresh,
                    "322I Connection query is no longer valid for the password. Removing "
                    "connection. (Key-%lld)",
                    connection.GetKey());
        RemoveConnection(cache, connection);
        return true;
    }
    REFRESH_LOG(kRefresh | kErrors,
                "230E Too many password objects matching query [%s] were found. See trace log "
                "for more information) (Diagnostic Info: %d)",
                query.c_str(), 2);
    RemoveConnection(cache, connection);
    return false;
}

bool CKWDRefreshCacheManager::CheckProviderPasswordsVisibility(CQZCache& cache,
                                                               IQZSessionTransactions* session,
                                                               Stringic const& userName,
                                                               ConnectionList const& connections) {
    SQZGSafeMinDetailsList rights;
    if (!ReadSafesList(session, userName, rights))
        KWD_THROW(CKWDKeywardVaultTransactionFailureException, kClass, -1, kMsg055E, kCacheRefresh,
                  QZConfVaultErrorText().c_str(), 2);
    REFRESH_LOG(kRefresh,
                "[Background] Checking visibility in the Vault of passwords in cache for user %s",
                userName.Cstr());
    for (auto const& connection : connections) {
        auto const pass = CKWDOMObjectPass::GetFromCache(&cache, connection->GetPassKey());
        std::string const folder = pass->GetFolder() + "\\";
        SQZGSafeMinDetails const* matchedSafe = nullptr;
        SQZGFileMinDetails const* matchedFile = nullptr;
        for (SQZGSafeMinDetails const* safe : rights.Safes) {
            if (matchedFile != nullptr)
                break;
            if (strcasecmp(safe->SafeName.Cstr(), pass->GetSafe().c_str()) != 0)
                continue;
            matchedSafe = safe;
            for (SQZGFileMinDetails const* file : safe->Files)
                if (strcasecmp(file->Folder.Cstr(), folder.c_str()) == 0 &&
                    strcasecmp(file->FileName.Cstr(), pass->GetName().c_str()) == 0) {
                    matchedFile = file;
                    break;
                }
        }
        char const* reason = nullptr;
        if (matchedFile != nullptr) {
            // A file listed without any permission grants nothing.
            SQZGOlacObjectEffectivePermission const* rule = matchedFile->FirstEffectivePermission();
            if (rule == nullptr || rule->Effect == 0)
                reason = "no permissions on password";
        } else if (matchedSafe == nullptr) {
            reason = "no safe";
        } else if ((matchedSafe->AccessLevel & kSafeRetrieveBit) == 0) {
            reason = "no permissions on safe";
        }
        if (reason == nullptr)
            continue;
        REFRESH_LOG(kRefresh, "[Background] Removing connection from cache - %s (Identifier-%s)",
                    reason, connection->GetIdentifier().c_str());
        RemoveConnection(cache, *connection);
    }
    return true;
}
