// The refresh of cached applications against the Vault: an application
// identified by credential file logs on with its own file (an expired
// password is changed on the way, and once a day a new random one is set);
// one identified by AppID is checked with CanUserLogon through a provider
// session. Both read the application's definition again and write it over
// the cached one, or remove the application (and its connections) when its
// user can no longer be used or its definition no longer fits.

#include <strings.h>

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDPasswordByAppIDHandler.h"
#include "Keyward/CKWDVaultHandler.h"
#include "Keyward/KWDRefreshCacheManager.h"
#include "Keyward/KWDRefreshCommon.h"
#include "KeywardProtocol/CKWDCryptoUtils.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"
#include "QZCache/CQZCache.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZProviderVaultAccess.h"
#include "QZProviderEngine/QZServiceCommon.h"
#include "VQOSLib/xtime.h"

using namespace kwdrefresh;

namespace {

constexpr char kMsg006E[] =
    "006E Failed to create Vault session from cred file <%s> (Error: %s Diagnostic Info: %d)";
constexpr char kMsg008E[] =
    "008E Problem occurred while trying to use user in the Vault (Error: %s Diagnostic Info: %d)";
constexpr char kPasswordExpired[] = "OWBTS203E";
constexpr char kNoUserDetails[] = "OWBTS978E";

CQZProviderSessionSupplier* Supplier() {
    return CQZProviderSessionSupplier::GetInstance();
}

bool CanIdentifyByCredFile(std::string const& metadata) {
    return metadata.empty() ||
           strcasecmp(
               CKWDPasswordRequestHandler::GetAuthMechanismType(Stringic(metadata.c_str())).Cstr(),
               "CredFile") == 0;
}

bool CanIdentifyByAppID(std::string const& metadata) {
    return CKWDPasswordByAppIDHandler::IsAuthMechanismAppID(MuscleString(metadata.c_str()));
}

// The expired password of the application's credential file is changed by
// a logon of its own; the status of that attempt (0 once changed).
int ChangeExpiredPassword(CKWDOMObjectApp& app) {
    REFRESH_LOG(kTrace, "%s", "Password has expired. Trying to update password");
    // The hash of the file as it is before the change.
    if (app.GetAuthType() == CKWDOMObjectApp::AUTH_CRED_FILE_INTEGRITY)
        app.SetCredFileHash(
            CKWDCryptoUtils::GetCredFileHash(Stringic(app.GetPath().c_str())).Cstr());
    app.Update();
    bool const byUser = app.GetAuthType() == CKWDOMObjectApp::AUTH_USER_NAME;
    char const* const keyward = CQZProviderSessionSupplier::KEYWARD_CLIENT_APP_NAME;
    int const status = Supplier()->LogonChangingPassword(
        CQZGUnixFSFileName(app.GetPath().c_str()), Stringic(keyward),
        MuscleString(byUser ? app.GetUserName().c_str() : ""), MuscleString(keyward));
    return status < 0 ? status : 0;
}

}  // namespace

void CKWDRefreshCacheManager::RemoveApplicationFromCache(CQZCache& cache,
                                                         CKWDOMObjectApp const& app,
                                                         ConnectionList const& connections) {
    if (!CacheLevelIsNone())
        for (auto const& connection : connections) {
            REFRESH_LOG(kRefresh,
                        "Removing connection from cache (Key-%lld,Identifier-%s) - due to "
                        "application removal",
                        connection->GetKey(), connection->GetIdentifier().c_str());
            cache.RemoveObject(connection->GetKey(), false);
        }
    REFRESH_LOG(kRefresh,
                "Removing application from application list in the cache (Key-%lld,Identifier-%s)",
                app.GetKey(), app.GetIdentifier().c_str());
    cache.RemoveObject(app.GetKey(), false);
}

void CKWDRefreshCacheManager::ReconnectApplicationSession(CKWDOMObjectApp const& cachedApp,
                                                          ConnectionList const& connections,
                                                          bool* success, bool changePassword) {
    CQZCache& cache = *ProviderCache();
    QZServiceCommon::CheckVaultConnection();
    REFRESH_LOG(kRefresh, "%s", "Reconnect application session");
    CKWDOMObjectApp app(cachedApp);
    bool const byUser = app.GetAuthType() == CKWDOMObjectApp::AUTH_USER_NAME;
    std::pair<MuscleString, MuscleString> const texts(
        MuscleString(byUser ? app.GetUserName().c_str() : ""),
        MuscleString(CQZProviderSessionSupplier::ZEL_CLIENT_APP_NAME));
    CQZGUnixFSFileName const credFile(app.GetPath().c_str());
    IQZSessionTransactions* session = nullptr;
    int status =
        Supplier()->CreateSession(CKWDKeyward::KEYWARD_VAULT_NAME, credFile, texts, session);
    if (status < 0 && QZVaultErrorIs(kQZVaultLevelOWB, {kPasswordExpired})) {
        status = ChangeExpiredPassword(app);
        if (status == 0) {
            REFRESH_LOG(kTrace, "%s", "Password changed. trying to logon again");
            status = Supplier()->CreateSession(CKWDKeyward::KEYWARD_VAULT_NAME, credFile, texts,
                                               session);
        }
    }
    if (status < 0) {
        std::string const error = QZConfVaultErrorText();
        bool const authenticated = app.GetAuthType() != CKWDOMObjectApp::AUTH_NONE;
        if (QZIsVaultCommunicationError()) {
            *success = false;
            KWD_THROW(CKWDKeywardErrorConnectionToVaultException, kClass, -1, kMsg007E,
                      error.c_str(), 16);
        }
        if (QZIsVaultUserError() &&
            (authenticated || !QZVaultErrorIs(kQZVaultLevelNimb, {"QZSAS031E"}))) {
            RemoveApplicationFromCache(cache, app, connections);
            KWD_THROW(CKWDKeywardProblemWithApplicationUser, kClass, -1, kMsg008E, error.c_str(),
                      2);
        }
        if (QZIsVaultCredFileError() && authenticated) {
            RemoveApplicationFromCache(cache, app, connections);
            KWD_THROW(CKWDKeywardProblemWithApplicationUser, kClass, -1, kMsg006E,
                      app.GetPath().c_str(), error.c_str(), 2);
        }
        if (authenticated)
            *success = false;
        KWD_THROW(CKWDKeywardErrorConnectionToVaultException, kClass, -1, kMsg007E, error.c_str(),
                  4);
    }
    StoreApplicationSession(Supplier()->GetSessionUserName(session), session);
    std::unique_ptr<CKWDOMObjectApp> renewed;
    {
        CKWDVaultHandler handler(session);
        renewed.reset(handler.GetAppFromVault(MuscleString(app.GetPath().c_str()),
                                              app.GetAuthType(),
                                              Stringic(app.GetUserName().c_str())));
    }
    if (!CanIdentifyByCredFile(renewed->GetAuthRequire())) {
        RemoveApplicationFromCache(cache, app, connections);
        KWD_THROW(CKWDKeywardApplicationDescriptorsNotValidException, kClass, -1,
                  "124E The %s application can be identified only by AppID and not by credential "
                  "file as application descriptor (Diagnostic Info: %d)",
                  renewed->GetName().c_str(), 4);
    }
    renewed->SetKey(app.GetKey());
    renewed->SetLastUpdate(XVQTime(nullptr));
    renewed->SetCredFileHash(app.GetCredFileHash());
    REFRESH_LOG(kRefresh, "Refreshing application info (Key-%lld,Identifier-%s)", renewed->GetKey(),
                renewed->GetIdentifier().c_str());
    renewed->Update();
    if (!changePassword)
        return;
    REFRESH_LOG(kRefresh, "%s", "Changing password for application user");
    std::string const previousHash = renewed->GetCredFileHash();
    renewed->SetCredFileHash(
        CKWDCryptoUtils::GetCredFileHash(Stringic(app.GetPath().c_str())).Cstr());
    g_ThreadError.GetRef().ClearError();
    SQZGChangeToRandomPasswordFromFileParms parms;
    SQZGSessionTransactionGenericResult result;
    if (session->ChangeToRandomPasswordFromFile(parms, result) < 0) {
        REFRESH_TEXT(kRefresh,
                     StFormatMsg("Failed to update password in credential file %s "
                                 "(Error: %s)",
                                 renewed->GetPath().c_str(), QZConfVaultErrorText().c_str()));
        renewed->SetCredFileHash(previousHash);
    }
    REFRESH_LOG(kRefresh, "Refreshing application info (Key-%lld,Identifier-%s)", renewed->GetKey(),
                renewed->GetIdentifier().c_str());
    renewed->Update();
}

void CKWDRefreshCacheManager::SimulateApplicationSessionReconnect(CKWDOMObjectApp const& app,
                                                                  ConnectionList const& connections,
                                                                  bool* success) {
    CQZCache& cache = *ProviderCache();
    IQZSessionTransactions* session = Supplier()->GetSession(0, false);
    {
        // Every way out of the check gives the provider session back and
        // leaves the thread's error stack empty.
        CKWDVaultHandler::ProviderSessionHold const hold{session};
        QZServiceCommon::CheckVaultConnection();
        REFRESH_LOG(kRefresh, "%s", "Simulating Reconnection of application session");
        if (!CKWDVaultHandler::AskCanUserLogon(session, Stringic(app.GetName().c_str()))) {
            std::string const error = QZConfVaultErrorText();
            if (QZVaultErrorIs(kQZVaultLevelOWB, {kNoUserDetails})) {
                std::string const text =
                    StFormatMsg("093E The user %s failed to get details for user %s (Error: %s)",
                                Supplier()->GetSessionUserName(session).Cstr(),
                                app.GetName().c_str(), error.c_str());
                REFRESH_TEXT(kConsole | kErrors, text);
                KWD_THROW(CKWDKeywardUnableToGetUserDetailsException, kClass, -1, "%s",
                          text.c_str());
            }
            if (QZIsVaultUserError()) {
                RemoveApplicationFromCache(cache, app, connections);
                KWD_THROW(CKWDKeywardProblemWithApplicationUser, kClass, -1, kMsg008E,
                          error.c_str(), 3);
            }
            *success = false;
            KWD_THROW(CKWDKeywardErrorConnectionToVaultException, kClass, -1, kMsg007E,
                      error.c_str(), 5);
        }
    }
    std::unique_ptr<CKWDOMObjectApp> renewed;
    try {
        CKWDVaultHandler handler;
        renewed.reset(handler.GetAppFromVault(Stringic(""), app.GetAuthType(), Stringic(""),
                                              Stringic(app.GetName().c_str())));
    } catch (CKWDKeywardProblemWithApplicationUser const& failure) {
        RemoveApplicationFromCache(cache, app, connections);
        KWD_THROW(CKWDKeywardProblemWithApplicationUser, kClass, -1, kMsg008E,
                  failure.GetMessage().c_str(), 4);
    } catch (CKWDKeywardUnableToGetUserDetailsException const& failure) {
        *success = false;
        REFRESH_TEXT(kConsole | kErrors, failure.GetMessage());
        return;
    }
    bool const fits = app.GetAuthType() == CKWDOMObjectApp::AUTH_APP_ID
                          ? CanIdentifyByAppID(renewed->GetAuthRequire())
                          : CanIdentifyByCredFile(renewed->GetAuthRequire());
    if (!fits) {
        RemoveApplicationFromCache(cache, app, connections);
        KWD_THROW(CKWDKeywardApplicationDescriptorsNotValidException, kClass, -1,
                  "128E Application %s authentication data in the Vault doesn't correlate with "
                  "spplication authentication type in the cache - removing application from the "
                  "cache",
                  renewed->GetName().c_str());
    }
    renewed->SetKey(app.GetKey());
    renewed->SetIsProxyApp(app.IsProxyApp());
    renewed->SetIsWebserviceApp(app.IsWebserviceApp());
    renewed->SetLastUpdate(XVQTime(nullptr));
    REFRESH_LOG(kRefresh, "Refreshing application info (Key-%lld,Identifier-%s)", renewed->GetKey(),
                renewed->GetIdentifier().c_str());
    renewed->Update();
}
