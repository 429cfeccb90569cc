// The refresh manager itself: its names, the instance, the session map, the
// lock and the refresh cycle. The cycle's steps are in KWDRefreshQueries.cpp
// (grouping, validity, visibility), KWDRefreshSessions.cpp (application
// sessions) and KWDRefreshDuplicates.cpp.

#include "Keyward/KWDRefreshCacheManager.h"

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/KWDRefreshCommon.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"
#include "QZCache/CQZCache.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZZELLib/QZZELController.h"
#include "VQOSLib/xtime.h"

using namespace kwdrefresh;

char const CKWDRefreshCacheManager::REFRESH_JOB_NAME[] = "Keyward background refresh job";
char const CKWDRefreshCacheManager::APPLICATION_RECORD_KIND[] = "application";
char const CKWDRefreshCacheManager::PASSWORD_RECORD_KIND[] = "password";
char const CKWDRefreshCacheManager::CONNECTION_RECORD_KIND[] = "connection";

namespace kwdrefresh {

// Gives null both when the ZEL controller does not exist and when it has no cache, so callers have
// one thing to test. RefreshCache dereferences the result only after VerifyCacheIsSet has tested
// it.
CQZCache* ProviderCache() {
    CQZZELController* controller = CQZZELSingleton::GetInstance()->GetController();
    return controller == nullptr ? nullptr : controller->GetCache();
}

// RefreshCache reads this once per cycle. When it is true, the steps that look up, judge or drop
// records by their connections are left out, as is the rewriting of passwords.
bool CacheLevelIsNone() {
    return QZEngineConfSupplier::GetInstance()->GetCacheLevel() ==
           QZEngineConfSupplier::CACHE_LEVEL_NONE_CODE;
}

// Builds the filter text for CKWDOMObjectAppPassConnection::GetAllFromCache: the field name, the
// assignment text and the key in decimal. With AppKeyName it selects the connections of one
// application, with PassKeyName those of one password.
std::string ConnectionsOf(char const* keyName, long long key) {
    return StFormatMsg("%s%s%lld", keyName, CKWDOMObjectAppPassConnection::QUERY_ASSIGNMENT, key);
}

// Only formats the 001E text from the engine name, the reason and the diagnostic number. Logging
// and raising stay with the caller, as in VerifyCacheIsSet, which passes 5.
std::string InternalError(char const* what, int diagnostic) {
    return StFormatMsg(KWD_MSG_001E, CKWDKeyward::GetEngineName().c_str(), what, diagnostic);
}

}  // namespace kwdrefresh

namespace {

constexpr double kFullPassHours = 24.0;
// The option values of the cycle's password reads.
constexpr int kLockOnFetchExclusive = 4;
constexpr int kConfirmationHandling = 4;

CQZProviderSessionSupplier* Supplier() {
    return CQZProviderSessionSupplier::GetInstance();
}

// The thread's newest error message (the empty text when none).
std::string LastErrorText() {
    return g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
}

// The cycle's rewrite of one cached password from the Vault's file record:
// its content again from the Vault only when the Vault's copy is newer.
// A failed read raises 055E.
void RefreshPassword(CQZCache& cache, IQZSessionTransactions* session,
                     CKWDOMObjectPass const& cached, SQZGFileEX const& file, bool* success) {
    // The properties come from the search's file record, not from the cached object. Assignment by
    // name means that a category listed twice keeps its last value.
    QZOMStringMap properties;
    for (SQZGFileCategory const* category : file.Categories.Categorys)
        properties[Stringic(category->GetNameI18N().GetAscii())] =
            Stringic(category->GetValueI18N().GetAscii());
    std::string safe = cached.GetSafe();
    std::string folder = cached.GetFolder();
    std::string name = cached.GetName();
    destructablestring password;
    // Equal dates count as unchanged. With a cached date of 1000 and a file date of 1000 the
    // cached password is used again; with a file date of 1001 it is fetched. The renewed object
    // takes the file's date, 1001, so the next cycle does not fetch it again unless the file
    // changes once more.
    if (static_cast<std::int64_t>(cached.GetModifyDate()) >= file.File.CreationDate) {
        password = cached.GetPassword();
    } else {
        REFRESH_LOG(kRefresh, "%s", "Password was modified. Retreiving password from Vault");
        SQZGGetPasswordObjectParms parms;
        parms.SafeName = Stringic(safe.c_str());
        parms.Folder = CQZGVaultFileName(Stringic(folder.c_str()));
        parms.FileName = CQZGVaultFileName(Stringic(name.c_str()));
        parms.OperationReason =
            CQZGI18NString(I18N_ENCODING_ASCII, CKWDRefreshCacheManager::REFRESH_JOB_NAME);
        parms.LockOnFetch = kLockOnFetchExclusive;
        parms.ConfirmationHandling = kConfirmationHandling;
        parms.PasswordRetrievalMode = true;
        SQZGPasswordObject fetched;
        // A negative result means failure. The flag is cleared before the throw because
        // RefreshCache's password loop catches this exception and only logs it, so the flag is
        // what carries the failure into the cycle's result.
        if (session->GetPasswordObject(parms, fetched) < 0) {
            *success = false;
            KWD_THROW(CKWDKeywardVaultTransactionFailureException, kClass, -1, kMsg055E,
                      kCacheRefresh, QZConfVaultErrorText().c_str(), 1);
        }
        // After a fetch the location is taken from the object that the Vault returned, so the
        // cached record follows the Vault's own spelling of Safe, folder and name.
        safe = fetched.File.SafeName.Cstr();
        folder = fetched.File.Path.Cstr();
        name = fetched.File.GetFileNameI18N().GetAscii();
        password = fetched.Password;
    }
    CKWDOMObjectPass renewed(&cache, safe, folder, name, password,
                             static_cast<time_t>(file.File.CreationDate), properties);
    // Connections refer to their password by key, so the new object must take over the cached
    // one's key before Update. Without it the connections would not lead to the renewed record.
    renewed.SetKey(cached.GetKey());
    renewed.SetLastUpdate(XVQTime(nullptr));
    REFRESH_LOG(kRefresh, "Refreshing password info (Key-%lld,Identifier-%s)", renewed.GetKey(),
                renewed.GetIdentifier().c_str());
    renewed.Update();
}

// The Vault file record of a cached password (Safe, folder and name without
// regard to case), or null.
SQZGFileEX const* FindFile(SQZGFilesListEX const& files, CKWDOMObjectPass const& pass) {
    // The three names are converted once, before the loop, as every file is compared with the same
    // ones. The first match wins. The returned pointer belongs to the list's record and must not
    // be used after the list is gone.
    Stringic const safe(pass.GetSafe().c_str());
    Stringic const folder(pass.GetFolder().c_str());
    Stringic const name(pass.GetName().c_str());
    for (SQZGFileEX const* file : files.FileEXs)
        if (Stringic(file->File.SafeName.Cstr()) == safe &&
            Stringic(file->File.Path.Cstr()) == folder &&
            Stringic(file->File.GetFileNameI18N().GetAscii()) == name)
            return file;
    return nullptr;
}

}  // namespace

CKWDRefreshCacheManager* CKWDRefreshCacheManager::GetInstance() {
    // Created once, also when two first calls meet; never deleted.
    static CKWDRefreshCacheManager* const instance = new CKWDRefreshCacheManager();
    return instance;
}

CKWDRefreshCacheManager::CKWDRefreshCacheManager() : m_pLock(new CQZGRWLock()) {}

CKWDRefreshCacheManager::~CKWDRefreshCacheManager() {
    // The lock is owned through a plain pointer; with copying deleted in the class, one destructor
    // frees it. The instance from GetInstance never comes here.
    delete m_pLock;
}

void CKWDRefreshCacheManager::VerifyCacheIsSet() {
    if (ProviderCache() != nullptr)
        return;
    std::string const text =
        InternalError("Background refresh can't work when cache is not set", 5);
    REFRESH_TEXT(kRefresh | kErrors, text);
    // The finished text goes in as an argument of "%s", so a percent sign inside it is not read as
    // a format.
    KWD_THROW(CKWDKeywardInternalErrorException, kClass, -1, "%s", text.c_str());
}

void CKWDRefreshCacheManager::ReleaseApplicationSessions() {
    for (auto& [user, session] : m_sessions)
        Supplier()->ReleaseSession(session);
}

void CKWDRefreshCacheManager::StoreApplicationSession(Stringic const& userName,
                                                      IQZSessionTransactions* session) {
    // A user's first session is simply inserted. For a known user the old session is given back
    // only if it is a different one: storing the same pointer again must not release the session
    // that stays in use.
    auto found = m_sessions.find(userName);
    if (found == m_sessions.end()) {
        m_sessions.emplace(userName, session);
        return;
    }
    // A session replaced in the map would never be given back otherwise.
    if (found->second != nullptr && found->second != session)
        Supplier()->ReleaseSession(found->second);
    found->second = session;
}

void CKWDRefreshCacheManager::LockForWrite() {
    m_pLock->LockForWrite();
}

void CKWDRefreshCacheManager::ReleaseLock() {
    m_pLock->ReleaseLock();
}

// The result starts as true, and no statement in this function sets it back once it is false.
// Steps are therefore written as "step() && success", with the call on the left: the other way
// round, && would skip the step after an earlier failure. A single step's failure mostly leaves
// the later steps running.
bool CKWDRefreshCacheManager::RefreshCache(CQZGTimeStamp& fullPass) {
    // A caller that skipped the check meets its exception here.
    VerifyCacheIsSet();
    CQZCache& cache = *ProviderCache();
    QueryGroups groups;
    int removed = 0;
    bool success = true;
    bool changePassword = false;
    // Tells the later steps whether they have a provider session to work with. Steps that need
    // none, such as the logon of an application with a path, run even when this is false.
    bool sessionObtained = true;
    IQZSessionTransactions* session = nullptr;
    std::unique_ptr<SQZGFilesListEX> files;

    // Taken after the cache check and before the try block: an exception from the check leaves no
    // lock to release, and the handler below, which calls finish, runs only when the lock is held.
    LockForWrite();
    // Everything that leaves the cycle gives the refresh session and the
    // lock back first.
    auto const finish = [&]() {
        groups.clear();
        // The session is null when the supplier could not give one. A failed release clears the
        // captured success flag, so the exits must call finish before they read success for the
        // return value.
        if (session != nullptr && Supplier()->ReleaseSession(session) < 0) {
            REFRESH_LOG(kRefresh | kErrors, "099E Failed to delete %s session (Error: %s)",
                        CKWDKeyward::GetEngineName().c_str(), LastErrorText().c_str());
            success = false;
        }
        session = nullptr;
        ReleaseLock();
    };
    try {
        ReleaseApplicationSessions();
        // The 099E line quotes the thread's newest error, so an error left by earlier work on this
        // thread must be gone before the cycle starts.
        g_ThreadError.GetRef().ClearError();
        REFRESH_LOG(kRefresh, "%s", "Refreshing started");
        CQZGTimeStamp const now(true);
        // Exactly 24 hours is enough: with a last pass at 10:00, a cycle at 10:00 the next day
        // runs the pass and one at 09:59 does not. The caller's variable is moved on, so the
        // cycles after this one leave the application passwords alone until the time has passed
        // again.
        if (fullPass + CQZGTimeStamp::Hours(kFullPassHours) <= now) {
            changePassword = true;
            fullPass = CQZGTimeStamp(true);
        }
        try {
            // Only a connection failure is taken as "no session" and lets the cycle go on. Any
            // other exception goes to the outer handler, which cleans up and passes it on.
            session = Supplier()->GetSession(0, true);
        } catch (CKWDKeywardErrorConnectionToVaultException const&) {
            REFRESH_LOG(kRefresh, "%s", "118W Failed to get provider session");
            sessionObtained = false;
            success = false;
        }
        // Outside ZEL mode the cycle ends here, with the old application sessions already handed
        // back. A provider session that could not be had, or not be released, still makes the
        // result false.
        if (!CKWDKeyward::GetInstance()->IsZELMode()) {
            finish();
            return success;
        }
        if (!Supplier()->IsVaultConnectionAvailable()) {
            REFRESH_LOG(kRefresh, "%s",
                        "Connection to the vault is down. Cache refresh will not be executed");
            // Removing duplicates needs no session, so it is done even without the Vault. The save
            // follows only when the count shows that a record really went.
            success = RemoveDuplicateRecords(cache, removed) && success;
            if (removed > 0) {
                REFRESH_LOG(kRefresh, "%s", "Saving cache to persistent, if needed");
                try {
                    cache.SaveToPersistentStorage(true, false);
                } catch (CQZGException const&) {
                }
            }
            finish();
            return success;
        }
        bool const noneLevel = CacheLevelIsNone();
        files = std::make_unique<SQZGFilesListEX>();
        REFRESH_LOG(kRefresh, "%s", "Refreshing applications objects in cache");
        AppList apps = CKWDOMObjectApp::GetAllFromCache(&cache, kWildcard);
        if (sessionObtained) {
            try {
                success = FindVaultPasswords(cache, *files, session) && success;
            } catch (CKWDKeywardVaultTransactionFailureException const&) {
                success = false;
            }
        }
        bool appRemoved = false;
        for (auto const& app : apps) {
            if (noneLevel)
                break;
            try {
                ConnectionList const links = CKWDOMObjectAppPassConnection::GetAllFromCache(
                    &cache,
                    ConnectionsOf(CKWDOMObjectAppPassConnection::AppKeyName, app->GetKey()));
                if (!links.empty())
                    continue;
                // Proxy is tested first, so an application that is both kinds is reported as
                // "proxy". Null means an ordinary application, which is removed once it has no
                // connections.
                char const* kind =
                    app->IsProxyApp() ? "proxy" : (app->IsWebserviceApp() ? "webservice" : nullptr);
                if (kind != nullptr) {
                    REFRESH_LOG(kRefresh,
                                "304I Application [Key-%lld, Identifier-%s] not removed from cache "
                                "although it has no connections to passwords because it is a %s "
                                "application",
                                app->GetKey(), app->GetIdentifier().c_str(), kind);
                    continue;
                }
                REFRESH_LOG(kRefresh,
                            "Removing application (Key-%lld,Identifier-%s) from application list "
                            "- no connections were found",
                            app->GetKey(), app->GetIdentifier().c_str());
                cache.RemoveObject(app->GetKey(), false);
                appRemoved = true;
            } catch (CQZGException const&) {
            }
        }
        // The list in memory still holds the applications just removed from the cache. Reading it
        // again keeps the loop below from trying to log on for them.
        if (appRemoved) {
            REFRESH_LOG(kRefresh, "%s", "Reloading application list from memory");
            apps = CKWDOMObjectApp::GetAllFromCache(&cache, kWildcard);
        }
        // Connections cached without a query get their password's location.
        for (auto& link : CKWDOMObjectAppPassConnection::GetAllFromCache(&cache, kWildcard)) {
            if (!link->IsQueryEmpty())
                continue;
            auto const pass = CKWDOMObjectPass::GetFromCache(&cache, link->GetPassKey());
            // The query must be filled in and written to the cache before the grouping, which
            // reads the connections afresh and sorts the Vault's passwords by their queries.
            link->SetDefaultQuery(pass->GetSafe(), pass->GetFolder(), pass->GetName());
            link->Update();
        }
        GroupPasswordsByQuery(CKWDOMObjectAppPassConnection::GetAllFromCache(&cache, kWildcard),
                              *files, groups);
        for (auto const& app : apps) {
            // The try block sits inside the loop, so an exception for one application, such as the
            // one raised after removing an unusable one, ends only its own turn.
            try {
                REFRESH_LOG(kRefresh, "Refreshing information for application %lld", app->GetKey());
                ConnectionList links;
                if (!noneLevel)
                    links = CKWDOMObjectAppPassConnection::GetAllFromCache(
                        &cache,
                        ConnectionsOf(CKWDOMObjectAppPassConnection::AppKeyName, app->GetKey()));
                // A path marks an application that logs on by itself with its credential file. One
                // without a path is checked through a provider session, hence the extra condition.
                // With cache level none, both calls get an empty connection list.
                if (!app->GetPath().empty())
                    ReconnectApplicationSession(*app, links, &success, changePassword);
                else if (sessionObtained)
                    SimulateApplicationSessionReconnect(*app, links, &success);
                if (!noneLevel && sessionObtained)
                    success =
                        CheckUserPasswordsValidity(cache, session, Stringic(app->GetName().c_str()),
                                                   links, groups) &&
                        success;
            } catch (CQZGException const&) {
            }
        }
        if (!noneLevel && sessionObtained) {
            try {
                // The connections are read again here because the application loop may have
                // removed or changed some of them.
                success = CheckProviderPasswordsVisibility(
                              cache, session, Supplier()->GetSessionUserName(session),
                              CKWDOMObjectAppPassConnection::GetAllFromCache(&cache, kWildcard)) &&
                          success;
            } catch (CQZGException const&) {
            }
        }
        apps.clear();
        if (sessionObtained && !noneLevel) {
            try {
                REFRESH_LOG(kRefresh, "%s", "Searching for redundant passwords");
                // This comes after both connection checks, so a password that lost its last
                // connection in this same cycle is dropped as well.
                PassList passes = CKWDOMObjectPass::GetAllFromCache(&cache, kWildcard);
                bool passRemoved = false;
                for (auto const& pass : passes) {
                    try {
                        REFRESH_LOG(kRefresh, "Refreshing information for password %lld",
                                    pass->GetKey());
                        if (!CKWDOMObjectAppPassConnection::GetAllFromCache(
                                 &cache, ConnectionsOf(CKWDOMObjectAppPassConnection::PassKeyName,
                                                       pass->GetKey()))
                                 .empty())
                            continue;
                        REFRESH_LOG(kRefresh,
                                    "Removing password (Key=%lld,Identifier-%s) from cache - no "
                                    "connections were found",
                                    pass->GetKey(), pass->GetIdentifier().c_str());
                        cache.RemoveObject(pass->GetKey(), false);
                        passRemoved = true;
                    } catch (CQZGException const&) {
                    }
                }
                if (passRemoved) {
                    REFRESH_LOG(kRefresh, "%s", "Reload password list from memory");
                    passes = CKWDOMObjectPass::GetAllFromCache(&cache, kWildcard);
                }
                // The session was taken at the start of the cycle and may have been lost since.
                // The flag is cleared before the throw because the handlers around this block do
                // not set it.
                if (session == nullptr || !Supplier()->IsSessionLoggedOn(session)) {
                    success = false;
                    KWD_THROW(CKWDKeywardInternalErrorException, kClass, -1, "%s",
                              "085W Background refresh can't refresh password details - no "
                              "connection to the Vault");
                }
                for (auto const& pass : passes) {
                    SQZGFileEX const* file = FindFile(*files, *pass);
                    // A password that the search did not show stays in the cache as it was and
                    // fails the cycle's result. With an empty file list this happens for every
                    // password.
                    if (file == nullptr) {
                        REFRESH_LOG(kRefresh, "%s",
                                    "101W An inconsistency has occurred between the passwords in "
                                    "the cache, and the passwords in the Vault");
                        success = false;
                        continue;
                    }
                    // A failed Vault read costs only this password its renewal, and
                    // RefreshPassword has already cleared the flag. Other exceptions are not
                    // caught here and end the loop.
                    try {
                        RefreshPassword(cache, session, *pass, *file, &success);
                    } catch (CKWDKeywardVaultTransactionFailureException const& failure) {
                        REFRESH_TEXT(kRefresh | kErrors | kConsole, failure.GetMessage());
                    }
                }
            } catch (CQZGException const&) {
            }
            // Placed after the rewriting, which may have changed a record's location, and before
            // the save, so that the stored cache reflects both steps.
            success = RemoveDuplicateRecords(cache, removed) && success;
            REFRESH_LOG(kRefresh, "%s", "Saving cache to persistent, if needed");
            try {
                cache.SaveToPersistentStorage(true, false);
            } catch (CQZGException const&) {
            }
        }
    } catch (...) {
        // The same clean-up as on the normal exits, then the original exception goes on to the
        // caller with the session and the lock already given back.
        finish();
        throw;
    }
    finish();
    return success;
}
