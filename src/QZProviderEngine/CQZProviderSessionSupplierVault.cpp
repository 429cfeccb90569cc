// The session supplier's Vault calls: the start-up and shut-down steps, the
// hand-out of sessions with its recovery, classification and probe, the
// provider count asked of the Vault and the session error reports.

#include <cstdlib>
#include <string>

#include "Nimbet/NimbetClient/CQZCAsm.h"
#include "Nimbet/NimbetClient/CQZCInfra.h"
#include "Nimbet/NimbetClient/CQZCSession.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "QZProviderEngine/CKWDConfigurationManager.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZProviderEngine/QZProviderConfSessions.h"
#include "QZProviderEngine/QZProviderSupplierCommon.h"

using namespace qzsupplier;

std::atomic<CQZProviderSessionSupplier*> CQZProviderSessionSupplier::s_pActive{nullptr};

namespace {

CQZCSession* Client(IQZSessionTransactions* session) {
    return dynamic_cast<CQZCSession*>(session);
}

std::string LastErrorText() {
    return g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
}

void VaultSessionStatusChangeCallback(stVaultStatusChangeDetails const& details) {
    CQZProviderSessionSupplier* supplier = CQZProviderSessionSupplier::s_pActive.load();
    if (supplier == nullptr)
        return;
    // The service library calls this inside its own Vault call: nothing may
    // unwind through it, or the call's own failure would be lost.
    try {
        supplier->OnVaultStatusChange(details.bNewStatus != 0);
    } catch (CQZGException const& e) {
        CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_ERRORS, kKWDStaticSource, kUnit, __LINE__,
                                     e.GetMessage(), true);
    }
}

QZSVaultStatusChangeCallback const g_statusCallback = &VaultSessionStatusChangeCallback;

SQZGSessionInstanceCharacters InstanceCharacters() {
    SQZGSessionInstanceCharacters characters;
    characters.SessionInstanceOptions |= CQZProviderSessionSupplier::kSessionInstanceOptions;
    return characters;
}

SQZGSessionCharacters SessionCharacters(SQZGServerInfraGlobal const& settings) {
    SQZGSessionCharacters characters = settings.DefaultSessionCharacters;
    characters.SessionOptions |= CQZProviderSessionSupplier::kSessionOptions;
    return characters;
}

MuscleString VaultName() {
    return MuscleString(CKWDKeyward::KEYWARD_VAULT_NAME.Cstr());
}

[[noreturn]] void RaiseConnection(std::string const& text, int codeEx) {
    KWD_THROW(CKWDKeywardErrorConnectionToVaultException, kClass, codeEx, "%s", text.c_str());
}

}  // namespace

void CQZProviderSessionSupplier::StartInfrastructure() {
    SSettings const& own = Settings();
    SQZGServerInfraGlobal settings;
    settings.LogsFolder = own.logsFolder;
    settings.TempFolder = own.tempFolder;
    settings.bFIPSMode = own.fips;
    settings.bEnableSwitchVaultJob = true;
    // The service library writes no log files of its own.
    settings.ErrorLogFileName = CQZGUnixFSFileName("");
    settings.ActivityLogFileName = CQZGUnixFSFileName("");
    settings.DebugLogFileName = CQZGUnixFSFileName("");
    m_pInfra = new CQZCInfra();
    s_pActive.store(this);
    m_bServerStarted =
        m_pInfra->InitServer(settings, &CKWDKeyward::BreakHandler, &g_statusCallback) >= 0;
    if (!m_bServerStarted)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "043E Failed to initiate NIMBET infrastructure (Error: %s)",
                  LastErrorText().c_str());
    SQZGSessionInstanceCharacters const instance = InstanceCharacters();
    SQZGSessionCharacters const session = SessionCharacters(settings);
    m_pKeywardSessionsManager =
        new CQZCAsm(MuscleString(GetClientAppName().Cstr()), session, instance, false, nullptr);
    m_pZelSessionsManager =
        new CQZCAsm(MuscleString(ZEL_CLIENT_APP_NAME), session, instance, false, nullptr);
}

void CQZProviderSessionSupplier::TerminateInfrastructure() {
    if (m_pInfra == nullptr)
        return;
    // The managers end their masters while the server half still runs.
    delete m_pZelSessionsManager;
    m_pZelSessionsManager = nullptr;
    delete m_pKeywardSessionsManager;
    m_pKeywardSessionsManager = nullptr;
    // A server half that did not start is not ended.
    if (m_bServerStarted)
        m_pInfra->TermServer();
    m_bServerStarted = false;
    delete m_pInfra;
    m_pInfra = nullptr;
    CQZProviderSessionSupplier* self = this;
    s_pActive.compare_exchange_strong(self, nullptr);
}

Stringic CQZProviderSessionSupplier::GetUserIdFromCredFile(CQZGUnixFSFileName const& credFile) {
    if (m_pMainSession != nullptr && IsSessionLoggedOn(m_pMainSession))
        return GetSessionUserName(m_pMainSession);
    MuscleString user;
    if (::GetUserNameFromCredFile(MuscleString(credFile.Cstr()), user) != 0)
        KWD_THROW(CKWDKeywardUnableToGetUserDetailsException, kClass, -1,
                  "107E Failed to get user identifier from credential file <%s> (Error: %s)",
                  credFile.Cstr(), QZConfVaultErrorText().c_str());
    return Stringic(user.Cstr());
}

void CQZProviderSessionSupplier::LoadVault(CQZGUnixFSFileName const& vaultFile,
                                           Stringic const& vaultName) {
    SQZGLoadVaultParms parms;
    parms.VaultName = vaultName;
    parms.VaultConfFile = vaultFile;
    SQZGSessionTransactionGenericResult result;
    if (m_pInfra == nullptr || m_pInfra->LoadVault(parms, result) < 0)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "054E Failed to load Vault (Error: %s)", LastErrorText().c_str());
}

void CQZProviderSessionSupplier::OpenMainSession() {
    if (m_pMainSession != nullptr)
        return;
    EFailure failure = EFailure::kNone;
    try {
        m_pMainSession = HandOut(0, true, &failure);
    } catch (CKWDKeywardErrorConnectionToVaultException const& e) {
        // A refused user, or a credential file that fails before the Vault
        // is reached, needs an administrator: waiting for the Vault would
        // only hide it. Anything the Vault or the network answered
        // otherwise is treated as an outage.
        bool const vaultAnswered = g_ThreadError.GetRef().GetErrorFromLevel(kQZVaultLevelOWB) != 0;
        if (failure == EFailure::kUser || (failure == EFailure::kCredFile && !vaultAnswered))
            throw;
        CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_CONSOLE, kClass, kUnit, __LINE__,
                                     e.GetMessage(), false);
        m_bVaultAvailableAtStart = false;
    }
}

int CQZProviderSessionSupplier::RetrieveProviderUserType() {
    CKWDConfigurationManager* conf = CKWDConfigurationManager::GetInstance();
    MuscleString const key(CKWDKeyward::GLOBAL_VARIABLE_PROVIDER_USER_TYPE_KEY.Cstr());
    int userType = 0;
    bool fromVault = false;
    if (m_bVaultAvailableAtStart && m_pMainSession != nullptr) {
        SUPPLIER_LOG(L::LOG_CATEGORY_TRACE, "%s",
                     "193I Retrieving the User Type of the provider's user from the Vault");
        SQZGUserParms parms;
        parms.UserName = GetSessionUserName(m_pMainSession);
        SQZGUserDetailsEX details;
        if (m_pMainSession->UserDetails(parms, details) >= 0) {
            userType = details.UserDetails.UserTypeId;
            conf->SetGlobalVariable(key, MuscleString(std::to_string(userType).c_str()));
            fromVault = true;
        } else if (!QZIsVaultCommunicationError()) {
            KWD_THROW(CKWDKeywardWrongUserTypeException, kClass, -1,
                      "164E Failed to query the User Type of the provider's user from Vault "
                      "(Error: %s)",
                      QZConfVaultErrorText().c_str());
        }
    }
    if (!fromVault) {
        SUPPLIER_LOG(L::LOG_CATEGORY_TRACE, kMsg194I, kProviderUserTypeText);
        try {
            userType =
                static_cast<int>(std::strtol(conf->GetGlobalVariable(key).Cstr(), nullptr, 10));
        } catch (CQZGException const& e) {
            if (!QZIsEngineException(e, QZEngineException::kFailedRetrieveGlobalVariable))
                throw;
            KWD_THROW(CKWDKeywardWrongUserTypeException, kClass, -1, kMsg192E,
                      kProviderUserTypeText, e.GetMessage().c_str());
        }
    }
    int const providerType = QZProviderTypeOfUserType(userType);
    if (providerType == 0)
        KWD_THROW(CKWDKeywardWrongUserTypeException, kClass, -1, "%s",
                  "127E The User Type of the provider user is not a valid user type");
    m_nProviderType = providerType;
    return providerType;
}

bool CQZProviderSessionSupplier::CountProvidersOnVault() {
    IQZSessionTransactions* session = nullptr;
    try {
        session = GetSession(0, true);
    } catch (CKWDKeywardErrorConnectionToVaultException const&) {
        return false;
    }
    int count = -1;
    std::string error;
    try {
        // Every user; the provider types are counted here.
        SQZGFindUserParms parms;
        parms.FindUserEntriesPattern = Stringic("*");
        SQZGFindUsersList users;
        if (session->FindUser(parms, users) >= 0)
            count = QZCountInstalledProviders(users);
        else
            error = QZConfVaultErrorText();
    } catch (CQZGException const& e) {
        error = e.GetMessage();
    }
    ReleaseSession(session);
    if (count < 0) {
        SUPPLIER_LOG(L::LOG_CATEGORY_TRACE,
                     "290E Failed to get the number of installed providers from the Vault. "
                     "Error: [%s]",
                     error.c_str());
        return false;
    }
    m_nInstalledProviders = count;
    CKWDConfigurationManager::GetInstance()->SetGlobalVariable(
        MuscleString(CKWDKeyward::GLOBAL_VARIABLE_INSTALLED_PROVIDERS_ON_VAULT.Cstr()),
        MuscleString(std::to_string(count).c_str()));
    SUPPLIER_LOG(L::LOG_CATEGORY_TRACE, kMsg288I, count, "Vault");
    return true;
}

Stringic CQZProviderSessionSupplier::GetVaultActiveAddress() {
    if (m_pInfra == nullptr)
        return Stringic();
    SQZGGetVaultDetailsParms parms;
    parms.VaultName = CKWDKeyward::KEYWARD_VAULT_NAME;
    SQZGVaultActiveAddress address;
    m_pInfra->GetVaultActiveAddress(parms, address);
    return address.IP.GetValue();
}

void CQZProviderSessionSupplier::DeleteMainSession() {
    if (m_pMainSession == nullptr)
        return;
    SQZGLogoffParms parms;
    parms.bForceLogoff = true;
    SQZGSessionTransactionGenericResult result;
    m_pMainSession->Logoff(parms, result);
    if (ReleaseSession(m_pMainSession) < 0)
        KWD_THROW(CKWDKeywardTerminationErrorException, kClass, -1, kMsg099E,
                  CKWDKeyward::GetEngineName().c_str(), LastErrorText().c_str());
}

SKWDPasswordRenewal CQZProviderSessionSupplier::RenewProviderPassword() {
    SKWDPasswordRenewal renewal;
    IQZSessionTransactions* session = GetSession(0, true);
    SQZGChangeToRandomPasswordFromFileParms parms;
    SQZGSessionTransactionGenericResult result;
    if (session->ChangeToRandomPasswordFromFile(parms, result) >= 0) {
        renewal.m_eResult = SKWDPasswordRenewal::kRenewed;
    } else {
        renewal.m_eResult = SKWDPasswordRenewal::kFailed;
        renewal.m_strError = QZConfVaultErrorText();
    }
    if (ReleaseSession(session) < 0)
        renewal.m_strReleaseError = LastErrorText();
    return renewal;
}

IQZSessionTransactions* CQZProviderSessionSupplier::GetSession(int maxServiceDuration,
                                                               bool withErrorCallback) {
    return HandOut(maxServiceDuration, withErrorCallback, nullptr);
}

IQZSessionTransactions* CQZProviderSessionSupplier::HandOut(int maxServiceDuration,
                                                            bool withErrorCallback,
                                                            EFailure* failure) {
    CQZProviderVaultState::EAdmission const admission = m_state.Admit(NowUs());
    if (admission == CQZProviderVaultState::EAdmission::kRefuseUnrecoverable)
        RaiseConnection(
            "292E Unrecoverable error previously occurred. Avoiding approach to the "
            "Vault.",
            -1);
    if (admission == CQZProviderVaultState::EAdmission::kRefuseRecentError)
        RaiseConnection(StFormatMsg("291E Communication error occurred less than [%d] seconds "
                                    "ago. Avoiding approach to the Vault.",
                                    m_state.GetRetryIntervalSecs()),
                        -2);
    g_ThreadError.GetRef().ClearError();
    CQZCSession* session = nullptr;
    QZCErrorCallback callback;
    if (withErrorCallback)
        callback = [this](stVaultOWBErrorDetails const& details) {
            OnSessionError(details.pSession);
        };
    MuscleString const credFile(Settings().credFile.Cstr());
    int result = m_pKeywardSessionsManager == nullptr
                     ? -1
                     : m_pKeywardSessionsManager->CreateSession(VaultName(), credFile, session,
                                                                MuscleString(), callback);
    if (result < 0 && QZIsVaultExistingSessionError())
        result = RecoverExistingSession(session, withErrorCallback);
    if (result < 0) {
        m_state.SetLastComErrorUs(NowUs());
        std::string const text = QZConfVaultErrorText();
        std::string reason;
        EFailure kind = EFailure::kOther;
        if (QZIsVaultCommunicationError()) {
            kind = EFailure::kCommunication;
            reason = StFormatMsg(kMsg007E, text.c_str(), 15);
        } else if (QZIsVaultUserError()) {
            kind = EFailure::kUser;
            reason = StFormatMsg(kMsg008E, text.c_str(), 1);
        } else if (QZIsVaultCredFileError()) {
            kind = EFailure::kCredFile;
            reason = StFormatMsg(kMsg006E, credFile.Cstr(), text.c_str(), 1);
        } else {
            reason = StFormatMsg(kMsg007E, text.c_str(), 3);
        }
        if (failure != nullptr)
            *failure = kind;
        std::string const message = StFormatMsg(
            kMsg100E, (std::string("KWD") + CKWDBaseException::kHandlersProduct + reason).c_str(),
            2);
        CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__, message, true);
        RaiseConnection(message, -1);
    }
    if (admission == CQZProviderVaultState::EAdmission::kAskAndProbe && !m_state.IsConnected()) {
        SQZGSessionTransactionGenericParms parms;
        SQZGSessionTransactionGenericResult alive;
        if (session->IAmAlive(parms, alive) < 0) {
            std::string const text = QZConfVaultErrorText();
            if (QZIsVaultCommunicationError())
                m_state.SetLastComErrorUs(NowUs());
            if (m_pKeywardSessionsManager->DeleteSession(session) < 0)
                SUPPLIER_LOG(L::LOG_CATEGORY_ERRORS, kMsg099E, CKWDKeyward::GetEngineName().c_str(),
                             LastErrorText().c_str());
            RaiseConnection(StFormatMsg(kMsg100E, text.c_str(), 3), -1);
        }
        // The Vault answered: the connection is back, whether or not the
        // service library reports it.
        MarkRestored();
    }
    SQZGLogonInfo info;
    if (session->GetLogonInfo(info) >= 0)
        m_state.SetVaultTimeDiff(info.TimeDiff);
    if (maxServiceDuration > 0) {
        SQZGSessionParms parms;
        SQZGSessionInstanceCharactersResult current;
        session->GetSessionInstanceCharacters(parms, current);
        SQZGSetSessionInstanceCharactersParms change;
        change.SessionInstanceCharacters = current.SessionInstanceCharacters;
        change.SessionInstanceCharacters.MaxServiceDuration = maxServiceDuration;
        SQZGSessionInstanceCharactersResult changed;
        session->SetSessionInstanceCharacters(change, changed);
    }
    return session;
}

int CQZProviderSessionSupplier::LogonChangingPassword(CQZGUnixFSFileName const& credFile,
                                                      Stringic const& clientApp,
                                                      MuscleString const& osUser,
                                                      MuscleString const& alternateClientApp) {
    SQZGCreateSessionFromFileParms parms;
    parms.VaultName = CKWDKeyward::KEYWARD_VAULT_NAME;
    parms.CredFileName = credFile;
    parms.SessionCharacters = SessionCharacters(SQZGServerInfraGlobal());
    parms.SessionInstanceCharacters = InstanceCharacters();
    parms.bUseSessionCharacters = true;
    CQZCSession* separate = nullptr;
    long const created = ::CreateSessionFromFile(parms, separate);
    if (created != 0)
        return created < 0 ? static_cast<int>(created) : -1;
    std::int64_t loggedOn = 0;
    if (osUser.Length() != 0)
        loggedOn = separate->SetOwnerUserName(osUser);
    if (loggedOn >= 0 && alternateClientApp.Length() != 0)
        loggedOn = separate->SetClientAppName(alternateClientApp);
    if (loggedOn >= 0) {
        SQZGLogonFromCredFileParms logon;
        logon.bDisconnect = true;
        logon.bChangePassword = true;
        logon.ClientID = clientApp;
        SQZGLogonInfo info;
        loggedOn = separate->LogonFromCredFile(logon, info);
        if (loggedOn >= 0) {
            SQZGLogoffParms logoff;
            SQZGSessionTransactionGenericResult result;
            separate->Logoff(logoff, result);
        }
    }
    ::EndSession(separate, false);
    return static_cast<int>(loggedOn);
}

int CQZProviderSessionSupplier::RecoverExistingSession(CQZCSession*& session,
                                                       bool withErrorCallback) {
    int const changed = LogonChangingPassword(Settings().credFile, GetClientAppName(),
                                              MuscleString(), MuscleString());
    if (changed < 0)
        return changed;
    QZCErrorCallback callback;
    if (withErrorCallback)
        callback = [this](stVaultOWBErrorDetails const& details) {
            OnSessionError(details.pSession);
        };
    return m_pKeywardSessionsManager->CreateSession(
        VaultName(), MuscleString(Settings().credFile.Cstr()), session, MuscleString(), callback);
}

int CQZProviderSessionSupplier::ReleaseSession(IQZSessionTransactions*& session) {
    CQZCSession* client = Client(session);
    session = nullptr;
    if (client == nullptr)
        return -1;
    // A session goes back to the manager that handed it out.
    CQZCAsm* manager = client->GetAsm() != nullptr ? client->GetAsm() : m_pKeywardSessionsManager;
    return manager == nullptr ? -1 : manager->DeleteSession(client);
}

int CQZProviderSessionSupplier::CreateSession(Stringic const& vaultName,
                                              CQZGUnixFSFileName const& credFile,
                                              std::pair<MuscleString, MuscleString> const& texts,
                                              IQZSessionTransactions*& session) {
    session = nullptr;
    if (m_pZelSessionsManager == nullptr)
        return -1;
    CQZCSession* created = nullptr;
    CQZCAsm::SOwnerTexts owner;
    owner.OwnerUserName = texts.first;
    owner.ClientAppName = texts.second;
    int const result = m_pZelSessionsManager->CreateSession(
        MuscleString(vaultName.Cstr()), MuscleString(credFile.Cstr()), owner, created,
        MuscleString(), QZCErrorCallback());
    session = created;
    return result;
}

long CQZProviderSessionSupplier::DisableSessionMDCOnce(IQZSessionTransactions* session) {
    return DisableMDCOnce(session);
}

long CQZProviderSessionSupplier::DisableMDCOnce(IQZSessionTransactions* session) {
    CQZCSession* client = Client(session);
    if (client == nullptr)
        return -1;
    client->DisableMDCOnce();
    return 0;
}

Stringic CQZProviderSessionSupplier::GetSessionUserName(IQZSessionTransactions* session) {
    CQZCSession* client = Client(session);
    return client == nullptr ? Stringic() : Stringic(client->GetUserName().GetAscii());
}

bool CQZProviderSessionSupplier::IsSessionLoggedOn(IQZSessionTransactions* session) {
    CQZCSession* client = Client(session);
    return client != nullptr && client->IsLoggedOn();
}

bool CQZProviderSessionSupplier::GetSessionLogonInfo(IQZSessionTransactions* session,
                                                     SQZGLogonInfo& info) {
    CQZCSession* client = Client(session);
    return client != nullptr && client->GetLogonInfo(info) >= 0;
}

IQZConfSessionSupplier* CQZProviderSessionSupplier::GetConfSessions() {
    if (m_pConfSessions == nullptr)
        m_pConfSessions = std::make_unique<QZProviderConfSessions>(*this);
    return m_pConfSessions.get();
}

void CQZProviderSessionSupplier::OnSessionError(IQZSessionTransactions* session) {
    CQZCSession* client = Client(session);
    if (client == nullptr)
        return;
    SQZGSessionTransactionGenericParms parms;
    SQZGGetErrorTypeResult type;
    client->GetErrorType(parms, type);
    if (!type.bLogonInterventionNeededError)
        return;
    m_state.SetUnrecoverable(true);
    m_state.SetConnected(false);
    if (m_pMainSession != nullptr && IsSessionLoggedOn(m_pMainSession)) {
        SUPPLIER_LOG(L::LOG_CATEGORY_TRACE, "%s",
                     "313I Unrecoverable error occurred - deleting all Provider sessions.");
        try {
            DeleteMainSession();
        } catch (CQZGException const& e) {
            CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_ERRORS, kClass, kUnit, __LINE__,
                                         e.GetMessage(), false);
        }
    }
    CKWDKeywardLogger::Write(L::LOG_CATEGORY_ERRORS | L::LOG_CATEGORY_CONSOLE, kKWDStaticSource,
                             kUnit, __LINE__,
                             "297E Connection to the Vault has failed with an unrecoverable error. "
                             "Further attempts to connect to the Vault will be suspended until "
                             "after manual intervention. Error [%s]",
                             type.LogonInterventionNeededErrorMsg.GetAscii());
}
