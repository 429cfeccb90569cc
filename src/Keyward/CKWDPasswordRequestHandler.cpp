/*
 * Takes a password request through preparation, processing and response. Preparation validates the
 * message, looks the application up in the cache and reads it from the Vault when the copy is no
 * longer fresh. Processing authenticates the caller, reads the query into m_query and fetches the
 * password from cache or Vault. m_pVaultPassword holds an object just read until it takes the
 * place of the cached one in m_pPassword. Derived handlers supply the identification and
 * authentication steps. A CQZGException leaving HandleRequest is audited, and changes noted in
 * m_bCacheChanged are saved by the destructor.
 */
#include "Keyward/CKWDPasswordRequestHandler.h"

#include <cstdlib>
#include <ctime>
#include <typeinfo>

#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/KWDAuditWriter.h"
#include "Keyward/KWDDeliverable.h"
#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZCacheClock.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZZELLib/QZZELConfSupplier.h"
#include "QZZELLib/QZZELController.h"
#include "VQOSLib/xtime.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDPasswordRequestHandler";
using L = QZRegCompLoggerBase;

// A trace line, its source and arguments made only when the trace is on.
#define PRH_TRACE(...)                                                                            \
    do {                                                                                          \
        if (CKWDKeywardLogger::Instance()->WouldLog(L::LOG_CATEGORY_TRACE))                       \
            CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, ClassName(this), kUnit, __LINE__, \
                                         __VA_ARGS__);                                            \
    } while (0)

constexpr char kInvalidMetadata[] = "Invalid Application MetaData XML";

bool EqualsNoCase(Stringic const& a, char const* b) {
    return a == Stringic(b);
}

CQZCache* PasswordCache() {
    return CQZZELSingleton::GetInstance()->GetController()->GetCache();
}

// The one descendant element `name` of `node`; 001E with `diagnostic` else.
CQZXMLDomNode OnlyElement(CQZXMLDomNode& node, char const* name, int diagnostic) {
    // A missing element and a repeated one both fail, so Item(0) below exists and is unambiguous.
    CQZXMLDomNodeList found = node.GetElementsByName(name);
    if (found.Length() != 1)
        KWD_THROW(CKWDKeywardInternalErrorException, kKWDStaticSource, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(), kInvalidMetadata, diagnostic);
    return found.Item(0);
}

}  // namespace

char const CKWDPasswordRequestHandler::PROPERTY_START_CHANGE_NOT_BEFORE[] = "StartChangeNotBefore";
char const CKWDPasswordRequestHandler::PROPERTY_IN_PROCESS[] = "InProcess";

// GetTimeLeft measures the client's timeout from the start time taken here, so the time spent on
// the application and the first read counts against the wait for a password change.
CKWDPasswordRequestHandler::CKWDPasswordRequestHandler(CKWDRequestBase* request)
    : CKWDBaseRequestHandler(request), m_startTime(true) {
    if (CKWDPasswordRequest* password = PasswordRequest())
        m_strReason = password->GetRequestReason();
}

// The steps of a request only set m_bCacheChanged, and the cache is saved here at the end, for
// failed requests too, so that evictions are kept. An exception leaving a destructor would end the
// process, so a failed save is only logged.
CKWDPasswordRequestHandler::~CKWDPasswordRequestHandler() {
    if (m_bCacheChanged && m_pCacheHandler) {
        try {
            m_pCacheHandler->SaveCache(true);
        } catch (CQZGException const& e) {
            CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                                         ClassName(this), kUnit, __LINE__, e.GetMessage(), true);
        }
    }
}

std::string CKWDPasswordRequestHandler::ClassName(CKWDPasswordRequestHandler const* self) {
    return self != nullptr ? typeid(self).name() : kKWDStaticSource;
}

Stringic CKWDPasswordRequestHandler::GetServiceName() {
    return CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PASSWORD_REQUEST;
}

// Null for a missing request as well as for one of another type. Code that can run before
// ValidateInputParameters has passed, such as the constructor and AuditRecord, has to test the
// result.
CKWDPasswordRequest* CKWDPasswordRequestHandler::PasswordRequest() const {
    return dynamic_cast<CKWDPasswordRequest*>(m_pRequest);
}

// The audit is written while the handler still holds the caller, the finding and the password that
// AuditRecord collects; the exception then goes on unchanged.
CKWDResponseBase* CKWDPasswordRequestHandler::HandleRequest() {
    try {
        return CKWDBaseRequestHandler::HandleRequest();
    } catch (CQZGException const& e) {
        AuditFailure(e.GetMessage());
        throw;
    }
}

// --- the three steps ---

void CKWDPasswordRequestHandler::PrepareRequest() {
    // Checked before anything else, as the cache handler made below works on the cache of the ZEL
    // controller.
    if (!CKWDKeyward::GetInstance()->IsZELMode())
        KWD_THROW(CKWDKeywardServiceNotPermitted, ClassName(this), -1,
                  "165E The Provider can't serve %s requests because the user type doesn't "
                  "support it",
                  "Password Retrieval");
    ValidateInputParameters();
    m_pCacheHandler = std::make_unique<CKWDCacheHandler>(PasswordCache());
    m_pVaultHandler = KWDCreatePasswordVaultAccess();
    // The descriptor has to be read before GetApplication, which asks the derived handler for a
    // cache identifier made from it.
    ValidateApplicationDescriptor();
    GetApplication();
}

void CKWDPasswordRequestHandler::ProcessRequest() {
    // The order matters: no password is looked up before the caller is authenticated, and m_query
    // stays empty until ApplyDualAccountFilter has read the request's text.
    AuthenticateApplication();
    ApplyDualAccountFilter();
    GetPassword();
}

CKWDResponseBase* CKWDPasswordRequestHandler::CreateResponse() {
    CKWDStringMap properties;
    return CreateResponseObject(properties);
}

// --- validation ---

void CKWDPasswordRequestHandler::ValidateInputParameters() {
    PRH_TRACE("%s", "Validating input parameters");
    CKWDPasswordRequest* request = PasswordRequest();
    // The null test comes first because the others read the request. Later steps rely on it and
    // use PasswordRequest() without testing again.
    if (request == nullptr || request->GetPasswordQuery().Length() == 0 ||
        request->GetPasswordQueryType() != CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY)
        KWD_THROW(CKWDKeywardRequestNotValidException, ClassName(this), -1,
                  "081E Request Message content is invalid");
    int const format = request->GetPasswordQueryFormat();
    if (format != CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE &&
        format != CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_REGEXP_VALUE)
        KWD_THROW(CKWDKeywardRequestNotValidException, ClassName(this), -1,
                  "259E Password query format [%d] is invalid", format);
    // Neither or both descriptors: the request's 010E / 011E.
    m_descriptorName = request->GetApplicationAuthType();
}

// --- the application ---

bool CKWDPasswordRequestHandler::CachedCopyAnswers() {
    // Sorts the exception being handled by throwing it again, so this may be called only from
    // inside a catch block; with no exception active the bare throw would end the process. True
    // means that the Vault gave no verdict and a cached copy may answer, false that the failure
    // counts as a refusal.
    try {
        throw;
    } catch (CKWDKeywardErrorConnectionToVaultException const&) {
        return true;
    } catch (CKWDKeywardUnableToGetUserDetailsException const&) {
        return true;
    } catch (CKWDKeywardUnknownApplicationUser const&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The interval is read from the configuration at each call. GetPassword deals with the value -1
// itself before it relies on the result for a password.
bool CKWDPasswordRequestHandler::IsFresh(CQZOMObjectBase const* object) {
    return CKWDCacheHandler::IsCachedObjectValid(
        object,
        static_cast<int>(QZEngineConfSupplier::GetInstance()->Number("VaultAccessInterval")),
        QZCacheMonotonicMicros());
}

void CKWDPasswordRequestHandler::GetApplication() {
    PRH_TRACE("%s", "Getting Application object");
    // The type of a cached copy is checked before the Vault is asked, so an AppID request for an
    // application cached with another type is refused without a Vault call. With nothing cached,
    // the test of the Vault's metadata in ReadApplicationDefinition takes over.
    GetApplicationFromCache();
    ValidateApplicationAuthType();
    GetApplicationFromVault();
}

void CKWDPasswordRequestHandler::GetApplicationFromCache() {
    PRH_TRACE("%s", "Getting Application object from cache");
    m_pApplication.reset();
    // A miss is no failure here: m_pApplication stays null and the Vault has to supply the object.
    // Other cache exceptions pass on.
    try {
        m_pApplication = m_pCacheHandler->GetAppFromCache(GetApplicationCacheIdentifier());
    } catch (CacheNoObjectsFoundException const&) {
    }
}

void CKWDPasswordRequestHandler::GetApplicationFromVault() {
    PRH_TRACE("%s", "Application object is old or not-valid. getting application from Vault.");
    // A fresh copy skips the logon check, the read and the save. GetPassword makes the logon check
    // later if it needs the Vault for the password.
    if (!IsFresh(m_pApplication.get())) {
        try {
            VerifyApplicationUser();
        } catch (CKWDBaseException const&) {
            // The Vault is out of reach, or could not say whether the
            // application's user may log on: a stale cached object still
            // answers. The Vault refused the user: its cached object goes.
            bool const answers = CachedCopyAnswers();
            if (!answers)
                EvictApplication();
            // Two cases end the request here: the Vault refused the user, or it gave no answer and
            // nothing is cached to stand in.
            if (!answers || !m_pApplication)
                throw;
        }
        // Also reached with a stale copy after the logon check found no Vault.
        // ReadApplicationDefinition forgives the same failure as long as a copy exists.
        ReadApplicationFromVault();
        SaveApplicationToCache();
    }
    // Saving clears m_bApplicationChanged, so this writes what was changed in a copy that was
    // still fresh and therefore not saved above.
    if (m_pApplication && m_bApplicationChanged)
        m_pApplication->Update();
}

// Leaves one of two results: fromVault set, or fromVault null with the stale copy in cached still
// allowed to answer. Every other outcome is an exception. The read and the metadata test come from
// the derived handler, and refusal is its message format, which takes the name and the diagnostic
// 2.
void CKWDPasswordRequestHandler::ReadApplicationDefinition(
    std::function<std::unique_ptr<CKWDOMObjectApp>()> const& read,
    bool (*accepts)(MuscleString const&), char const* refusal,
    std::unique_ptr<CKWDOMObjectApp>& cached, std::unique_ptr<CKWDOMObjectApp>& fromVault) {
    try {
        fromVault = read();
        // A refusal thrown in this block reaches the last handler below, which evicts the cached
        // copy as well, since the Vault's present definition outweighs what was cached.
        if (!accepts(MuscleString(fromVault->GetAuthRequire().c_str()))) {
            // The name is taken out first because the object is released before the message is
            // made.
            std::string const name = fromVault->GetName();
            fromVault.reset();
            KWD_THROW(CKWDKeywardApplicationDescriptorsNotValidException, ClassName(this), -1,
                      refusal, name.c_str(), 2);
        }
    } catch (CKWDKeywardErrorConnectionToVaultException const&) {
        // The Vault is out of reach: a stale cached object still answers.
        if (!cached)
            throw;
    } catch (CKWDKeywardUnableToGetUserDetailsException const&) {
        // Nor does a Vault that could not give the user's details refuse it.
        if (!cached)
            throw;
    } catch (CKWDKeywardProblemWithApplicationUser const& e) {
        // Handled ahead of the general case so that the client gets 008E with the Vault's own
        // message inside it.
        EvictApplication(cached);
        KWD_THROW(CKWDKeywardProblemWithApplicationUser, ClassName(this), -1,
                  "008E Problem occurred while trying to use user in the Vault (Error: %s "
                  "Diagnostic Info: %d)",
                  e.GetMessage().c_str(), 9);
    } catch (CKWDBaseException const&) {
        // Any other refusal of the Vault: the cached object goes too.
        EvictApplication(cached);
        throw;
    }
    if (!cached)
        return;
    PRH_TRACE("%s", "Application cache object is too old. Recycling cache object");
    // With the old key the save replaces the old entry, and the connections that name the
    // application by this key keep leading to it.
    if (fromVault)
        fromVault->SetKey(cached->GetKey());
}

void CKWDPasswordRequestHandler::SaveApplicationToCache(std::unique_ptr<CKWDOMObjectApp>& cached,
                                                        std::unique_ptr<CKWDOMObjectApp>& fromVault,
                                                        char const* which) {
    // A null fromVault means that the stale copy answers, and the move must not overwrite it then.
    if (fromVault)
        cached = std::move(fromVault);
    if (!cached)
        return;
    cached->SetLastUpdate(XVQTime(nullptr));
    PRH_TRACE("Saving %sapplication to the cache (Identifier-%s)", which,
              ShownField(cached->GetIdentifier()).c_str());
    cached->Update();
    m_bApplicationChanged = false;
    m_bCacheChanged = true;
    PRH_TRACE("%s saved. Key is %lld", *which != '\0' ? "Remote application" : "Application",
              cached->GetKey());
}

void CKWDPasswordRequestHandler::EvictApplication(std::unique_ptr<CKWDOMObjectApp>& application) {
    // A negative key belongs to an object without a cache entry, so there is nothing to remove,
    // and the caller's object is left as it is.
    if (!application || application->GetKey() < 0)
        return;
    long long const key = application->GetKey();
    CQZCache* cache = m_pCacheHandler->GetCache();
    // Connections refer to the application by key, so they go first; left behind, they would point
    // to an entry that no longer exists. An application without connections is no failure, hence
    // the empty handler.
    try {
        for (auto& connection : CKWDOMObjectAppPassConnection::GetAllFromCache(
                 cache, StFormatMsg("%s%s%lld", CKWDOMObjectAppPassConnection::AppKeyName,
                                    CKWDOMObjectAppPassConnection::QUERY_ASSIGNMENT, key)))
            connection->Remove();
    } catch (CacheNoObjectsFoundException const&) {
    }
    application->Remove();
    m_bCacheChanged = true;
    PRH_TRACE("Application cache object [%s] removed after the Vault refused it",
              ShownField(application->GetIdentifier()).c_str());
    application.reset();
}

// --- the query ---

void CKWDPasswordRequestHandler::ApplyDualAccountFilter() {
    CKWDPasswordRequest* request = PasswordRequest();
    // The one reading of the query: every later step takes its elements.
    m_query = CKWDPasswordQuery(request->GetPasswordQuery(), request->GetPasswordQueryFormat());
    if (!IsVirtualUserNameQuery(m_query))
        return;
    PRH_TRACE("%s",
              "325I Dual account is enabled. Retrieving only active password objects unless "
              "specified otherwise in the password request.");
    AddDualAccountStatusFilter(m_query);
    // AuditRecord takes its query text from the request, so the narrowed text has to go back
    // there. "VirtualUserName=app1" in exact format is audited as
    // "VirtualUserName=app1;DualAccountStatus=Active".
    request->SetPasswordQuery(m_query.GetQuery());
}

// --- the password ---

void CKWDPasswordRequestHandler::GetPasswordFromCache() {
    PRH_TRACE("%s", "Getting password object (cache is enabled)");
    // A miss leaves m_pPassword null. GetPassword then has to go to the Vault and has no copy to
    // fall back on.
    try {
        m_pPassword = m_pCacheHandler->GetPassFromCache(GetApplicationObject()->GetKey(), m_query);
    } catch (CKWDKeywardPasswordNotFoundInCacheException const&) {
    }
}

void CKWDPasswordRequestHandler::GetPasswordFromVault() {
    Stringic location;
    // Read into locals first: when the Vault call throws, m_pVaultPassword still holds the object
    // of the previous read, which WaitForOrRefuseChangingPassword depends on.
    std::unique_ptr<CKWDOMObjectPass> read =
        m_pVaultHandler->GetPassFromVault(m_query, m_strReason, GetApplicationObject(), location);
    m_strPasswordPath = location;
    m_pVaultPassword = std::move(read);
}

// Stores m_pVaultPassword and, where needed, the connection that leads from this application and
// query to it. GetPassword may call it twice in one request, the second time after the wait for a
// password change, without making a second entry.
void CKWDPasswordRequestHandler::SavePasswordToCache() {
    PRH_TRACE("%s", "Saving password & connection to the cache");
    bool const replacing = m_pPassword != nullptr;
    if (replacing) {
        PRH_TRACE("%s", "Password cache object is too old. Recycling cache object");
        // Connections stored for the old copy name this key and stay valid, which is why this path
        // returns below without making one.
        m_pVaultPassword->SetKey(m_pPassword->GetKey());
    } else {
        // The object may be cached already for another query or application:
        // its entry is reused, so one Vault object is cached once (of
        // copies made before, the lowest key).
        CKWDOMObjectPass::List const cached = CKWDOMObjectPass::GetAllByTermFromCache(
            m_pCacheHandler->GetCache(),
            CKWDOMObjectPass::LocationTerm(m_pVaultPassword->GetSafe(),
                                           m_pVaultPassword->GetFolder(),
                                           m_pVaultPassword->GetName()));
        // The key -1 stands for an object not cached yet, which gets its key when it is saved.
        m_pVaultPassword->SetKey(cached.empty() ? -1 : cached.front()->GetKey());
    }
    m_pVaultPassword->SetLastUpdate(XVQTime(nullptr));
    PRH_TRACE("Saving password to the cache (Identifier-%s)",
              ShownField(m_pVaultPassword->GetIdentifier()).c_str());
    m_pVaultPassword->Update();
    m_bCacheChanged = true;
    PRH_TRACE("Password saved. Key is %lld", m_pVaultPassword->GetKey());
    if (replacing) {
        // With the old copy gone, a second save in this request takes the other path and finds the
        // entry just written by its location.
        m_pPassword.reset();
        return;
    }
    // Made only after the password was saved, because a new password has no usable key before that
    // and the connection stores it.
    CKWDOMObjectAppPassConnection connection(GetApplicationObject()->GetKey(),
                                             m_pVaultPassword->GetKey(), m_query.GetElements(),
                                             m_query.GetQueryFormat());
    connection.SetCache(m_pCacheHandler->GetCache());
    // Without this test, repeated saves of the same query would pile up equal connections.
    if (IsConnectionCached(connection)) {
        PRH_TRACE("%s", "The connection is cached already");
        return;
    }
    connection.SetLastUpdate(XVQTime(nullptr));
    PRH_TRACE("Saving connection to the cache (Identifier-%s)",
              ShownField(connection.GetIdentifier()).c_str());
    connection.Update();
    m_bCacheChanged = true;
    PRH_TRACE("Connection saved. Key is %lld", connection.GetKey());
}

bool CKWDPasswordRequestHandler::IsConnectionCached(
    CKWDOMObjectAppPassConnection const& connection) const {
    // Only the connections of the application and query can be the same.
    for (auto const& cached : CKWDOMObjectAppPassConnection::GetAllByTermFromCache(
             m_pCacheHandler->GetCache(), connection.GetQueryTerm()))
        if (cached->GetPassKey() == connection.GetPassKey() &&
            cached->IsSameQuery(connection.GetQuery(), connection.GetQueryFormat()))
            return true;
    // The term only narrows the candidates; a connection counts as the same when its password key,
    // its query and its format all agree.
    return false;
}

// Decides whether the cached copy or the Vault answers. A copy is returned at once only if it is
// young enough, its password is not due for a change and the client did not ask to pass the cache
// by. Otherwise the Vault is read, and the copy stays in m_pPassword as the fallback.
void CKWDPasswordRequestHandler::GetPassword() {
    PRH_TRACE("[%s] Start GetPassword function", m_pRequest->GetRequestUuid().Cstr());
    int64_t const cacheLevel = QZEngineConfSupplier::GetInstance()->Number("CacheLevel");
    // At this level nothing is looked up or saved, and every failure of the Vault ends the request
    // for want of a copy.
    if (cacheLevel == QZEngineConfSupplier::CACHE_LEVEL_NONE_CODE) {
        PRH_TRACE("%s", "Getting password object on a non-cache provider");
        VerifyApplicationUser();
        GetPasswordFromVault();
    } else {
        GetPasswordFromCache();
        int const interval =
            static_cast<int>(QZEngineConfSupplier::GetInstance()->Number("VaultAccessInterval"));
        bool tooOld = false;
        bool changeTime = false;
        if (m_pPassword) {
            // An interval of -1 switches the age test off. With 0 the early return below is never
            // taken, however new the copy is, yet the copy can still answer when the Vault is out
            // of reach.
            tooOld = interval != -1 && !IsFresh(m_pPassword.get());
            // Needs the cached password at hand, since IsHLKChangeTime throws on an empty one.
            changeTime = IsHLKChangeTime(m_pVaultHandler->GetVaultTimeOffset());
            bool const bypass = PasswordRequest()->IsCacheBypass();
            if (interval != 0 && !tooOld && !changeTime && !bypass) {
                PRH_TRACE("%s", "Returning the password object from the cache");
                return;
            }
        }
        // The named failures are handled ahead of the general one because they concern a single
        // object or query: they pass on without evicting the application. The first two also drop
        // what the cache held for that object.
        try {
            VerifyApplicationUser();
            GetPasswordFromVault();
            SavePasswordToCache();
        } catch (CKWDKeywardObjectGoneFromVault const&) {
            ForgetWhatTheVaultSaidIsGone(VaultSaid::kNoSuchObject);
            throw;
        } catch (CKWDKeywardObjectNotForApplication const&) {
            ForgetWhatTheVaultSaidIsGone(VaultSaid::kNotForApplication);
            throw;
        } catch (CKWDKeywardPasswordNotFoundException const&) {
            throw;
        } catch (CKWDKeywardTooManyPasswordsException const&) {
            throw;
        } catch (CKWDKeywardPasswordNotDeliverable const&) {
            throw;
        } catch (CKWDKeywardObjectChangedWhileRead const&) {
            // The object would not hold still; the application is not at fault.
            throw;
        } catch (CKWDBaseException const&) {
            // Only a Vault out of reach, or one that could not say whether
            // the application's user may log on, lets a cached copy answer;
            // a refusal of the Vault: the application is not served from
            // the cache.
            if (!CachedCopyAnswers()) {
                // The cached application goes too, with its connections, so that the next request
                // has to ask the Vault about it again.
                EvictApplication();
                throw;
            }
            if (!m_pPassword)
                throw;
            PRH_TRACE(
                "Returning an old password object [%s] from the cache (Original reason of trying "
                "to get from the Vault: %s)",
                ShownField(m_pPassword->GetName()).c_str(),
                tooOld ? "Cache password was too old"
                       : (changeTime ? "Password Manager is about to change the password" : ""));
        }
    }
    // Null when the cached copy answers after a failed Vault call; the wait and the second save
    // concern only an object read in this request.
    if (!m_pVaultPassword)
        return;
    WaitForOrRefuseChangingPassword();
    // The wait may have read a newer object than the one saved above, so the cache is brought up
    // to date before the answer.
    if (cacheLevel != QZEngineConfSupplier::CACHE_LEVEL_NONE_CODE)
        SavePasswordToCache();
    m_pPassword = std::move(m_pVaultPassword);
    // After the move m_pVaultPassword is null, and this flag tells IsPasswordChangeInProcess that
    // m_pPassword came from the Vault.
    m_bPasswordFromVault = true;
}

void CKWDPasswordRequestHandler::ForgetWhatTheVaultSaidIsGone(VaultSaid said) {
    // Without a cached copy there is no key to forget, and the Vault's failure simply passes on.
    if (!m_pPassword)
        return;
    long long const key = m_pPassword->GetKey();
    std::string const identifier = m_pPassword->GetIdentifier();
    if (said == VaultSaid::kNoSuchObject) {
        // A missing object is missing for every application, so the password itself goes, together
        // with its connections.
        if (!m_pCacheHandler->ForgetPassword(key))
            return;
        PRH_TRACE(
            "Removing password (Key=%lld,Identifier-%s) and its connections from cache - "
            "the Vault found no such object",
            key, identifier.c_str());
    } else {
        // Other applications may still be allowed to use the object, so the password stays and
        // only this application's connections to it go.
        if (!m_pCacheHandler->ForgetConnections(GetApplicationObject()->GetKey(), key))
            return;
        PRH_TRACE(
            "Removing the connections of application %lld to password (Key=%lld,"
            "Identifier-%s) from cache - the Vault does not let it use the object",
            GetApplicationObject()->GetKey(), key, identifier.c_str());
    }
    m_pPassword.reset();
    m_bCacheChanged = true;
}

// --- password change ---

bool CKWDPasswordRequestHandler::IsHLKChangeTime(int64_t vaultTimeOffset) {
    // Tells whether the cached password has reached the time from which it may be changed, which
    // makes the copy unfit for an early return. A password without the property has no such time.
    PRH_TRACE("%s", "Checking HLK change time");
    if (!m_pPassword)
        KWD_THROW(CKWDKeywardInvalidParameter, ClassName(this), -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(),
                  "IsHLKChangeTime was called on an empty object", 16);
    QZOMStringMap const& properties = m_pPassword->GetProperties();
    auto const found = properties.find(PROPERTY_START_CHANGE_NOT_BEFORE);
    if (found == properties.end())
        return false;
    Stringic const& text = found->second;
    long long const value = std::strtoll(text.Cstr(), nullptr, 10);
    // strtoll gives 0 both for "0" and for text without a number. Only the exact text "0" means
    // that a change may come at any time; "abc" or an empty value does not count.
    if (value == 0)
        return EqualsNoCase(text, "0");
    if (value < 0)
        return false;
    // The offset is taken from the local clock before comparing. With the value 1000, a local time
    // of 1300 and an offset of 200 give 1100 and true; an offset of 400 gives 900 and false.
    return static_cast<long long>(std::time(nullptr)) - vaultTimeOffset >= value;
}

bool CKWDPasswordRequestHandler::IsPasswordChangeInProcess() {
    // The object this request read from the Vault, also once it answers.
    CKWDOMObjectPass const* read = m_pVaultPassword
                                       ? m_pVaultPassword.get()
                                       : (m_bPasswordFromVault ? m_pPassword.get() : nullptr);
    // An answer from the cache is not reported as changing, because its properties tell only what
    // held when the copy was read.
    if (read == nullptr)
        return false;
    QZOMStringMap const& properties = read->GetProperties();
    auto const found = properties.find(PROPERTY_IN_PROCESS);
    if (found == properties.end())
        return false;
    // An empty task is no task: only a change or a reconciliation counts.
    if (!EqualsNoCase(found->second, "ChangeTask") && !EqualsNoCase(found->second, "ReconcileTask"))
        return false;
    PRH_TRACE("287I Password for object [%s] is currently being changed by the HLK.",
              ShownField(read->GetName()).c_str());
    return true;
}

int64_t CKWDPasswordRequestHandler::GetTimeLeft(int timeoutMs) {
    // A request without a timeout has no time to give, so the waiting loop ends at once instead of
    // throwing.
    if (timeoutMs <= 0)
        return 0;
    int64_t const left = timeoutMs - CQZGTimeStamp::MiliSecsDiff(CQZGTimeStamp(true), m_startTime);
    // Exactly 0 is still returned. When the loop in WaitForOrRefuseChangingPassword is the caller,
    // this exception only ends the wait and does not reach the client.
    if (left < 0)
        KWD_THROW(CKWDKeywardClientTimeoutExceeded, ClassName(this), -1,
                  "286E Password request timeout exceeded while waiting for password to change");
    PRH_TRACE("Time left to wait for password change is [%lld] milliseconds",
              static_cast<long long>(left));
    return left;
}

void CKWDPasswordRequestHandler::WaitBeforeNextRead(int milliseconds) {
    XSleep(static_cast<uint32_t>(milliseconds));
}

// Expects m_pVaultPassword to be set, which GetPassword ensures. Waiting is a setting of the
// daemon and refusing one of the request, so either can happen without the other.
void CKWDPasswordRequestHandler::WaitForOrRefuseChangingPassword() {
    QZZELConfSupplier* zel = QZZELConfSupplier::GetInstance();
    if (zel->GetBlockRequestOnPasswordChange()) {
        // The request gives seconds, while the check interval and GetTimeLeft work in
        // milliseconds.
        int const timeout = m_pRequest->GetConnectionTimeout() * 1000;
        int const interval = zel->GetPasswordChangeCheckInterval();
        PRH_TRACE("%s", "BlockRequestOnPasswordChange is enabled");
        // This is only a warning: with such an interval the loop condition below cannot hold, and
        // the object read first is used.
        if (interval >= timeout)
            PRH_TRACE(
                "314W PasswordChangeCheckInterval [%d] is not lower than the password request "
                "timeout [%d]",
                interval, timeout);
        try {
            // Another round needs more than 2000 ms to remain after the sleep, which leaves time
            // to read and answer. With an interval of 5000, 29000 ms left allow a round (24000 is
            // more than 2000), while 7000 ms do not.
            while (m_pVaultHandler->IsVaultConnected() && IsPasswordChangeInProcess() &&
                   GetTimeLeft(timeout) - interval > 2000) {
                WaitBeforeNextRead(interval);
                GetPasswordFromVault();
            }
        } catch (CQZGException const&) {
            // A failed read or the client's time running out ends the wait;
            // the object read last is answered or refused below.
        }
    }
    // Judges the object read last, whether the wait ended by itself, by a failed read or never
    // began.
    if (PasswordRequest()->GetFailRequestOnPasswordChange() && IsPasswordChangeInProcess())
        KWD_THROW(CKWDKeywardPasswordNowChanging, ClassName(this), 282,
                  "282E Password [%s] is currently being changed by the HLK.",
                  ShownField(m_pVaultPassword->GetName()).c_str());
}

// --- response and audit ---

CKWDResponseBase* CKWDPasswordRequestHandler::CreateResponseObject(CKWDStringMap& properties) {
    // The password is opened and tested before the success is audited, so one that cannot be
    // decrypted or delivered is not recorded as served.
    destructablestring const password = m_pPassword->GetPassword();
    // A cache written before such passwords were refused may hold one.
    KWDRequireDeliverablePassword(password, *m_pPassword);
    AuditSuccess();
    PRH_TRACE("%s", "Creating response object");
    QZOMStringMap const& own = m_pPassword->GetProperties();
    CKWDStringList const wanted = PasswordRequest()->GetListRequiredPasswordProperties();
    // An empty list asks for all properties, just as a "*" anywhere in the list does.
    bool all = wanted.empty();
    for (Stringic const& name : wanted)
        all = all || name == Stringic("*");
    // A property that cannot travel is passed over (its line was written
    // when the object was read from the Vault).
    if (all) {
        for (auto const& [name, value] : own)
            if (KWDPropertyTravels(name, value))
                properties[name] = value;
    } else {
        for (Stringic const& name : wanted) {
            // A requested property that the object does not have is left out of the answer without
            // an error.
            auto const found = own.find(name);
            if (found != own.end() && KWDPropertyTravels(name, found->second))
                properties[name] = found->second;
        }
    }
    bool const inProcess = IsPasswordChangeInProcess();
    return new CKWDPasswordResponse(1, password, 0, destructablestring(), properties, inProcess);
}

std::string CKWDPasswordRequestHandler::ApplicationDescriptorValue() const {
    // Used by the audit, also for requests whose descriptor was refused; asking again may throw
    // the same refusal, and the audit then gets an empty value.
    try {
        std::list<Stringic> const& values = m_pRequest->GetApplicationDescriptor(
            m_descriptorName.Length() != 0 ? m_descriptorName
                                           : Stringic(m_pRequest->GetApplicationAuthType()));
        return values.empty() ? std::string()
                              : std::string(values.front().Cstr(), values.front().Length());
    } catch (CQZGException const&) {
        return std::string();
    }
}

Stringic CKWDPasswordRequestHandler::ProviderUserName() {
    try {
        // A request refused before PrepareRequest made the Vault access still needs the provider's
        // name for its audit, so the access is made here when it is missing.
        if (!m_pVaultHandler)
            m_pVaultHandler = KWDCreatePasswordVaultAccess();
        return m_pVaultHandler->GetProviderUserName();
    } catch (CQZGException const&) {
        return Stringic("");
    }
}

std::string CKWDPasswordRequestHandler::CallerText() const {
    // An authenticator's findings come first. Without them the caller is taken from the
    // connection's socket, with -1 passed when there is no request.
    if (m_caller)
        return m_caller->Text();
    return KWDConnectionCaller(m_pRequest != nullptr ? m_pRequest->GetSocket() : -1).Text();
}

// Serves both outcomes and can run at any stage of the request, so it tests what early failures
// leave unset: the password, the request and the caller.
KWDRequestAudit CKWDPasswordRequestHandler::AuditRecord() {
    auto const text = [](Stringic const& value) {
        // Copies by length, so text with a zero byte in it is not cut short in the record.
        return std::string(value.Cstr(), value.Length());
    };
    KWDRequestAudit record;
    record.provider = text(ProviderUserName());
    if (m_pPassword)
        record.password = m_pPassword->GetIdentifier();
    CKWDPasswordRequest* request = PasswordRequest();
    if (request != nullptr)
        record.query = text(request->GetPasswordQuery());
    record.application = ApplicationDescriptorValue();
    record.reason = text(m_strReason);
    record.uid = CallerUid();
    record.caller = CallerText();
    if (m_caller)
        record.program = m_caller->program;
    record.finding = m_finding;
    record.source = ClassName(this);
    return record;
}

void CKWDPasswordRequestHandler::AuditSuccess() {
    // Unlike in AuditFailure, an exception from here passes on, and the response is then not made.
    KWDAuditWriter::Served(AuditRecord());
}

void CKWDPasswordRequestHandler::AuditFailure(std::string const& reason) {
    // Runs while HandleRequest is handling the request's exception; one that escaped from here
    // would take its place.
    try {
        KWDRequestAudit record = AuditRecord();
        record.failure = reason;
        KWDAuditWriter::Refused(record);
    } catch (CQZGException const&) {
        // The audit never hides the request's own failure.
    }
}

// Follows the same order as CallerText, so the uid and the text in one audit record come from the
// same source.
std::optional<uid_t> CKWDPasswordRequestHandler::CallerUid() const {
    if (m_caller)
        return m_caller->uid;
    return KWDConnectionCaller(m_pRequest != nullptr ? m_pRequest->GetSocket() : -1).uid;
}

// --- metadata ---

Stringic CKWDPasswordRequestHandler::GetAuthMechanismType(Stringic const& metadata) {
    // The parse and both element look-ups share one handler, so the 25 and 26 thrown by
    // OnlyElement reach the caller as 27, like a text that is not XML at all.
    try {
        CQZXMLDomParser parser;
        parser.Parse("", std::string(metadata.Cstr(), metadata.Length()), false);
        CQZXMLDomNode root = parser.GetDocument().GetRootElement();
        CQZXMLDomNode zel = OnlyElement(root, "ZEL", 25);
        CQZXMLDomNode mechanism = OnlyElement(zel, "AuthMechanism", 26);
        return Stringic(mechanism.GetAttribute("Type").c_str());
    } catch (CQZGException const&) {
        KWD_THROW(CKWDKeywardInternalErrorException, kKWDStaticSource, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(), kInvalidMetadata, 27);
    }
}
