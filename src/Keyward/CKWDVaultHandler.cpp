// The Vault handler's sessions, application definitions, logon checks, the
// password search's Vault calls and the password look-up. The parts that
// need no session are in CKWDVaultHandlerSearch.cpp.

#include "Keyward/CKWDVaultHandler.h"

#include <cstring>

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/CKWDPasswordQuery.h"
#include "Keyward/CKWDVaultHandlerCommon.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZProviderVaultAccess.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZProviderEngine/QZServiceCommon.h"
#include "QZZELLib/QZZELController.h"

using namespace kwdvaulthandler;

// Sent as the fetch reason when the request brings an empty one; see GetPassFromVault.
Stringic const CKWDVaultHandler::DEFAULT_OPERATION_REASON("ZEL password request");
Stringic const CKWDVaultHandler::APPLICATION_CLIENT_ID("ZELApp");

namespace {

using L = QZRegCompLoggerBase;

// FindUser's options: the search of one user by name with its metadata.
constexpr int kFindUserBehaviour = 261;
constexpr int kFindUserPatternMatch = 3;
constexpr int kFindUserLogicalFields = 1;
// CanUserLogon's authentication type (sent as "F").
constexpr int kCanUserLogonAuthType = 6;
// The fetch of a password object: lock-on-fetch and confirmation handling.
constexpr int kLockOnFetch = 4;
constexpr int kConfirmationHandling = 4;

CQZProviderSessionSupplier* Supplier() {
    return CQZProviderSessionSupplier::GetInstance();
}

// Null when there is no controller; the null is then handed on to the object constructors as it
// is.
CQZCache* PasswordCache() {
    CQZZELController* controller = CQZZELSingleton::GetInstance()->GetController();
    return controller == nullptr ? nullptr : controller->GetCache();
}

// The diagnostic tells the cases apart: 16 when no session was given or obtained, 17 when
// SetSession was handed null.
[[noreturn]] void NoSession(int diagnostic) {
    KWD_THROW(CKWDKeywardSessionNotValid, kHandlerClass, -1, KWD_MSG_001E,
              CKWDKeyward::GetEngineName().c_str(), "Vault session is not valid", diagnostic);
}

// Raised for an empty application name in the search and for a null application in the password
// read, both with diagnostic 18.
[[noreturn]] void NoApplication() {
    KWD_THROW(CKWDKeywardInvalidParameter, kHandlerClass, -1, KWD_MSG_001E,
              CKWDKeyward::GetEngineName().c_str(),
              "a password read names no authenticated application", 18);
}

// One answer for three cases: a name that cannot be made a pattern, a search that ends with a
// positive result, and an answer without metadata for the name.
[[noreturn]] void NoSuchUser() {
    // The bare text, without the message-code prefix.
    throw CKWDKeywardProblemWithApplicationUser("CKWDKeywardProblemWithApplicationUser",
                                                kKWDStaticSource, "The user doesn't exist.", -1, -1,
                                                kUnit, __LINE__, false, false, "");
}

// The diagnostic names the call that got no answer: 6 for the metadata, 11 for the logon check, 9
// for the search and 4 for the password fetch.
[[noreturn]] void ConnectionFailed(int diagnostic) {
    KWD_THROW(CKWDKeywardErrorConnectionToVaultException, kHandlerClass, -1, kMsg007E,
              QZConfVaultErrorText().c_str(), diagnostic);
}

// True when the failed call never had the Vault's answer: an outage, a
// failure of the transport itself (its errors carry the "OWBCM" codes, such
// as an answer that did not unseal), or a transfer that broke ("OWBPE266E",
// the break the transport resumes from). None says anything about the
// object or the application.
bool NoAnswerFromVault() {
    // Both tests look at the error left by the last failed call, so this has to be asked before
    // anything clears the thread's error stack.
    if (QZIsVaultCommunicationError())
        return true;
    // "OWBCM" is compared over five characters and matches the whole family, while "OWBPE266E" has
    // to match in full: "OWBCM012E" gives true, "OWBPE265E" gives false. No code at all gives
    // false.
    char const* code = g_ThreadError.GetRef().GetErrorStrCodeFromLevel(kQZVaultLevelOWB);
    return code != nullptr &&
           (std::strncmp(code, "OWBCM", 5) == 0 || std::strncmp(code, "OWBPE266E", 9) == 0);
}

// 093E, logged and raised.
[[noreturn]] void NoUserDetails(Stringic const& sessionUser, MuscleString const& user) {
    // Formatted once, so the log and the exception carry the same text. It is raised through "%s"
    // because a percent sign in the user name or the Vault's text would otherwise be read as a
    // format.
    std::string const text =
        StFormatMsg(kMsg093E, sessionUser.Cstr(), user.Cstr(), QZConfVaultErrorText().c_str());
    CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS, kHandlerClass,
                                 kUnit, __LINE__, text, true);
    KWD_THROW(CKWDKeywardUnableToGetUserDetailsException, kHandlerClass, -1, "%s", text.c_str());
}

std::string FileNameOf(SQZGFile const& file) {
    return file.GetFileNameI18N().GetAscii();
}

}  // namespace

CKWDVaultHandler::CKWDVaultHandler() = default;

CKWDVaultHandler::CKWDVaultHandler(IQZSessionTransactions* session) : m_pSession(session) {
    if (m_pSession == nullptr)
        NoSession(16);
    // A session given by the caller remains the caller's: the flag keeps the destructor and
    // SetSession from releasing it.
    m_bBorrowed = true;
}

CKWDVaultHandler::~CKWDVaultHandler() {
    if (m_pSession != nullptr && !m_bBorrowed)
        Supplier()->ReleaseSession(m_pSession);
}

// Takes a session on first use and keeps it for later calls. It is not marked as borrowed, so this
// handler has to give it back, in the destructor or when SetSession replaces it.
IQZSessionTransactions* CKWDVaultHandler::GetSession() {
    if (m_pSession != nullptr)
        return m_pSession;
    m_pSession = Supplier()->GetSession(0, true);
    if (m_pSession == nullptr)
        NoSession(16);
    return m_pSession;
}

// Gives back a session the handler took itself, then borrows the new one.
void CKWDVaultHandler::SetSession(IQZSessionTransactions* session) {
    if (m_pSession != nullptr && !m_bBorrowed)
        Supplier()->ReleaseSession(m_pSession);
    m_pSession = session;
    // Cleared before the null test. After the exception for a null session the handler thus holds
    // no session and borrows none, and the next GetSession takes one of its own.
    m_bBorrowed = false;
    if (session == nullptr)
        NoSession(17);
    m_bBorrowed = true;
}

Stringic CKWDVaultHandler::GetSessionUserName() {
    return Supplier()->GetSessionUserName(GetSession());
}

// Returns a new object that the caller owns. The metadata is read first and its failures are
// exceptions, so no object is created for an application whose metadata could not be read.
CKWDOMObjectApp* CKWDVaultHandler::GetAppFromVault(Stringic const& path, int authType,
                                                   Stringic const& userName,
                                                   Stringic const& appName) {
    KWD_LOG(L::LOG_CATEGORY_TRACE, "%s", "Running function GetAppFromVault");
    GetSession();
    Stringic const metadata = GetApplicationMetadata(MuscleString(appName.Cstr()));
    return new CKWDOMObjectApp(PasswordCache(), path.Cstr(), appName.Cstr(), userName.Cstr(),
                               authType, metadata.Cstr(), false, false);
}

// Reads the application named like the session's own Vault user; userName is only passed on to the
// object.
CKWDOMObjectApp* CKWDVaultHandler::GetAppFromVault(MuscleString const& path, int authType,
                                                   Stringic const& userName) {
    return GetAppFromVault(Stringic(path), authType, userName, GetSessionUserName());
}

Stringic CKWDVaultHandler::GetApplicationMetadata(MuscleString const& userName) {
    QZServiceCommon::CheckVaultConnection(Supplier());
    IQZSessionTransactions* session = GetSession();
    Stringic const name(userName);
    Stringic pattern;
    // A name that a user pattern cannot carry as it is names no Vault user.
    if (!ExactUserPattern(name, pattern))
        NoSuchUser();
    SQZGFindUserParms parms;
    parms.FindUserEntriesPattern = pattern;
    parms.ServiceBehaviourOptions = kFindUserBehaviour;
    parms.PatternMatchOption = kFindUserPatternMatch;
    parms.MatchLogicalFields = kFindUserLogicalFields;
    SQZGFindUsersList answer;
    std::int64_t const result = session->FindUser(parms, answer);
    // A negative result is a failed call: without an answer from the Vault it is a connection
    // error, otherwise 093E with the Vault's text.
    if (result < 0) {
        if (NoAnswerFromVault())
            ConnectionFailed(6);
        NoUserDetails(Supplier()->GetSessionUserName(session), userName);
    }
    Stringic metadata;
    // A positive result also means no such user, and the answer is then not looked at. With result
    // 0 the list must still yield metadata for this very name.
    if (result != 0 || !ExtractApplicationMetadata(answer, name, metadata))
        NoSuchUser();
    return metadata;
}

void CKWDVaultHandler::VerifyApplicationUserCanLogon(MuscleString const& userName) {
    CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kHandlerClass, kUnit, __LINE__, "%s",
                                 "Running function VerifyApplicationUserCanLogon");
    // A session of its own, not the one the handler keeps, so it is taken and released within this
    // call and m_pSession is left alone.
    IQZSessionTransactions* session = Supplier()->GetSession(0, false);
    // Every way out gives the session back and leaves the thread's error
    // stack empty; an exception goes on as it was raised.
    ProviderSessionHold const hold{session};
    QZServiceCommon::CheckVaultConnection(Supplier());
    if (AskCanUserLogon(session, Stringic(userName)))
        return;
    // The order matters: this one code is reported as missing user details before the general test
    // for user errors, and whatever neither test recognises counts as a connection failure. The
    // texts are built while the error is still there, as the hold clears it on the way out.
    if (QZVaultErrorIs(kQZVaultLevelOWB, {"OWBTS978E"}))
        NoUserDetails(Supplier()->GetSessionUserName(session), userName);
    if (QZIsVaultUserError())
        KWD_THROW(CKWDKeywardProblemWithApplicationUser, kHandlerClass, -1, kMsg008E,
                  QZConfVaultErrorText().c_str(), 6);
    ConnectionFailed(11);
}

// Only the sign of the return code decides, and the result structure is not read. On false the
// reason stays on the thread's error stack, where the caller has to read it.
bool CKWDVaultHandler::AskCanUserLogon(IQZSessionTransactions* session, Stringic const& userName) {
    SQZGCanUserLogonParms parms;
    parms.UserName = userName;
    parms.ClientID = APPLICATION_CLIENT_ID;
    parms.AuthType = kCanUserLogonAuthType;
    SQZGSessionTransactionGenericResult result;
    return session->CanUserLogon(parms, result) >= 0;
}

// The release comes first, so an error it may leave behind is cleared too. Code that runs after
// this scope can no longer ask the error stack why the check failed; that has to come from the
// exception.
CKWDVaultHandler::ProviderSessionHold::~ProviderSessionHold() {
    Supplier()->ReleaseSession(session);
    g_ThreadError.GetRef().ClearError();
}

// Works in two Vault calls: one finds the files that match the query, the other asks for the
// application's rights on safes, and one file is then chosen from both answers. The handler's
// session does the searching, so a found file says nothing yet about the application's right to
// it.
Stringic CKWDVaultHandler::FindPasswordLocation(CKWDPasswordQuery const& query,
                                                Stringic const& appId,
                                                SQZGFileCategoriesList& categories,
                                                std::int64_t& creationDate) {
    KWD_LOG(L::LOG_CATEGORY_TRACE, "234I Finding Location of password. Query [%s], AppID [%s]",
            query.Cstr(), appId.Cstr());
    // The application's rights are always asked for.
    if (appId.Length() == 0)
        NoApplication();
    IQZSessionTransactions* session = GetSession();
    CKWDStringMap parsed = CKWDPasswordRequest::ParsePasswordQuery(query);
    // Has to come before the search parameters are built, since those are made from the parsed
    // map.
    ApplyDefaultFolderRule(parsed);
    SQZGFindFilesParms search;
    PrepareFindFilesParms(parsed, search, query.GetQueryFormat());
    SQZGFilesListEX found;
    if (session->FindFilesEx(search, found) != 0) {
        // An outage, or an answer that never arrived whole, is no missing
        // object.
        if (NoAnswerFromVault())
            ConnectionFailed(9);
        RaiseNotFound(query, 9);
    }
    // Here the search itself succeeded but matched nothing: diagnostic 5, where a search the Vault
    // answered with an error gives 9.
    if (found.FileEXs.empty())
        RaiseNotFound(query, 5);
    SQZGGetUserSafesListParms question;
    PrepareUserSafesListParms(question, found, appId);
    SQZGSafeMinDetailsList rights;
    if (session->GetUserSafesList(question, rights) < 0)
        KWD_THROW(CKWDKeywardVaultTransactionFailureException, kHandlerClass, -1, kMsg249E,
                  QZConfVaultErrorText().c_str(), 10);
    SQZGFileEX const* chosen = GetValidPasswordObject(found, rights, query);
    // The two output values are written only on success, as every earlier way out is an exception.
    // They are copied because the search answer they come from ends with this call.
    categories = chosen->Categories;
    creationDate = chosen->File.CreationDate;
    // Safe, folder and name are joined into one text, which GetPassFromVault takes apart again
    // with ParseLocationQuery.
    return BuildLocationQuery(chosen->File.SafeName, Stringic(chosen->File.Path),
                              Stringic(FileNameOf(chosen->File).c_str()));
}

// Locates the object, fetches it by its exact safe, folder and name, and returns a new object that
// the caller owns. The location is returned as well.
CKWDOMObjectPass* CKWDVaultHandler::GetPassFromVault(CKWDPasswordQuery const& query,
                                                     Stringic const& reason,
                                                     CKWDOMObjectApp const* app,
                                                     Stringic& location) {
    // The trace line runs before the null test below, so a missing application is written as key
    // -1.
    CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kHandlerClass, kUnit, __LINE__,
                                 "Running function GetPassFromVault: AppKey - %lld, Query - %s.",
                                 app != nullptr ? app->GetKey() : -1LL, query.Cstr());
    if (app == nullptr)
        NoApplication();
    IQZSessionTransactions* session = GetSession();
    QZServiceCommon::CheckVaultConnection(Supplier());
    SQZGFileCategoriesList categories;
    std::int64_t creationDate = 0;
    Stringic const found =
        FindPasswordLocation(query, Stringic(app->GetName().c_str()), categories, creationDate);
    // Set before the fetch, so the caller has the location even when the fetch then fails.
    location = found;
    Stringic safe;
    Stringic folder;
    Stringic object;
    ParseLocationQuery(found, safe, folder, object);
    SQZGGetPasswordObjectParms parms;
    parms.SafeName = safe;
    parms.Folder = CQZGVaultFileName(folder);
    parms.FileName = CQZGVaultFileName(object);
    // Both choices are existing objects, so the reference binds to one of them without a copy.
    Stringic const& sent = reason.Length() != 0 ? reason : DEFAULT_OPERATION_REASON;
    parms.OperationReason = CQZGI18NString(I18N_ENCODING_ASCII, sent.Cstr());
    parms.LockOnFetch = kLockOnFetch;
    parms.ConfirmationHandling = kConfirmationHandling;
    parms.PasswordRetrievalMode = true;
    SQZGPasswordObject fetched;
    // A failed fetch has three outcomes, tested in this order: the listed codes mean the object is
    // not there, a missing answer is a connection error, and anything else is a 055E transaction
    // failure. They have to stay distinct, because the caller may fall back on its cached copy
    // only when the Vault gave no answer.
    if (session->GetPasswordObject(parms, fetched) < 0) {
        if (QZVaultErrorIs(kQZVaultLevelOWB, {"OWBTS053E", "OWBTS042E", "OWBTS020E"}) ||
            QZVaultErrorIs(kQZVaultLevelNimb, {"QZSVL004E"})) {
            KWD_LOG(L::LOG_CATEGORY_TRACE, "%s", "019I Password was not found in the Vault");
            RaiseNotFound(query, 4);
        }
        // A read whose content never arrived whole is no refusal: the caller
        // answers from its cached copy, if it has one, and drops nothing.
        if (NoAnswerFromVault())
            ConnectionFailed(4);
        KWD_THROW(CKWDKeywardVaultTransactionFailureException, kHandlerClass, -1, kMsg055E,
                  "Password Retrieval", QZConfVaultErrorText().c_str(), 4);
    }
    // The properties come from the search's categories, not from the fetched record. If two
    // categories share a name, the later value replaces the earlier one.
    QZOMStringMap properties;
    for (SQZGFileCategory const* category : categories.Categorys)
        properties[Stringic(category->GetNameI18N().GetAscii())] =
            Stringic(category->GetValueI18N().GetAscii());
    // The fetched record names the object; the location names it when the
    // record leaves a name out.
    auto const either = [](std::string const& fetchedName, Stringic const& located) {
        // Decided for each part by itself: a fetched folder of "" with a located folder "Root"
        // gives "Root", while a fetched name that is not empty is kept even if the located one
        // differs.
        return fetchedName.empty() ? std::string(located.Cstr()) : fetchedName;
    };
    // The password comes from the fetch, but the creation date is the one the search reported.
    return new CKWDOMObjectPass(PasswordCache(), either(fetched.File.SafeName.Cstr(), safe),
                                either(fetched.File.Path.Cstr(), folder),
                                either(FileNameOf(fetched.File), object), fetched.Password,
                                static_cast<time_t>(creationDate), properties);
}
