/*
 * Handles a relayed password request in paired steps: the identifier, cache, Vault and
 * authentication overrides first let the base class do the relay's part, then do the matching work
 * for the remote application. The identifier step sets m_strRemoteAppId, by which the cache and
 * Vault steps look up the remote object. Those two fill m_pRemoteApplication, which the
 * authentication step requires, so the steps depend on running in that order.
 */
#include "Keyward/CKWDRemoteAppRequestHandler.h"

#include <cstring>

#include "Keyward/CAuthenticatorBase.h"
#include "Keyward/CKWDAuthElement.h"
#include "KeywardProtocol/CKWDRemoteAppPasswordRequest.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZZELLib/QZZELConfSupplier.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDRemoteAppRequestHandler";
using L = QZRegCompLoggerBase;
constexpr char kMsg307E[] = "307E Authentication error for the ZEL %s App ID [%s]. Reason: %s";

bool StartsWith(std::string const& text, char const* start) {
    // A text shorter than the prefix compares as unequal, so an empty message gives false and does
    // not throw.
    return text.compare(0, std::strlen(start), start) == 0;
}

}  // namespace

CKWDRemoteAppRequestHandler::CKWDRemoteAppRequestHandler() = default;

CKWDRemoteAppRequestHandler::CKWDRemoteAppRequestHandler(CKWDRequestBase* request)
    : CKWDPasswordByAppIDHandler(request) {}

CKWDRemoteAppRequestHandler::~CKWDRemoteAppRequestHandler() = default;

CKWDRemoteAppPasswordRequest* CKWDRemoteAppRequestHandler::RemoteRequest() const {
    // Null when there is no request or it is of another type; callers test for that before they
    // use the result.
    return dynamic_cast<CKWDRemoteAppPasswordRequest*>(m_pRequest);
}

Stringic CKWDRemoteAppRequestHandler::FirstRemoteValue(Stringic const& name) const {
    CKWDRemoteAppPasswordRequest const* request = RemoteRequest();
    if (request == nullptr || !request->IsRemoteDescriptorExist(name))
        return Stringic("");
    std::list<Stringic> const values = request->GetRemoteApplicationDescriptor(name);
    return values.empty() ? Stringic("") : values.front();
}

void CKWDRemoteAppRequestHandler::ReadApplicationIdentifier() {
    CKWDPasswordByAppIDHandler::ReadApplicationIdentifier();
    // At this point the base class has read the relay's own name. It is kept apart because the
    // audit record's application field is later overwritten with the remote identifier.
    m_strRemoteProviderName = m_strAppUserName;
    if (RemoteRequest() == nullptr)
        KWD_THROW(CKWDKeywardRequestNotValidException, ClassName(this), -1,
                  "081E Request Message content is invalid");
    // No remote "AppID" descriptor: the request's own 007E passes on.
    std::list<Stringic> const values = RemoteRequest()->GetRemoteApplicationDescriptor(
        CKWDRequestBase::APPLICATION_DESCRIPTORS_APP_ID);
    // A descriptor can be present and yet hold no value; front() on an empty list would be
    // undefined.
    if (values.empty())
        KWD_THROW(CKWDKeywardAppIDIncorrect, ClassName(this), -1,
                  "134E Application descriptor %s is empty", "AppID");
    // Only the first value counts. It is stored before the relay check, so an audit record built
    // after a refusal can still name the remote application.
    m_strRemoteAppId = values.front();
    if (!QZZELConfSupplier::GetInstance()->IsTrustedRelay(m_strAppUserName, m_strRemoteAppId)) {
        std::string const reason = StFormatMsg(
            "[%s] is not a trusted relay for App ID [%s] (section TrustedRelays of the ZEL "
            "parameters)",
            ShownField(m_strAppUserName.Cstr()).c_str(),
            ShownField(m_strRemoteAppId.Cstr()).c_str());
        KWD_AUTH_RAISE(CKWDKeywardAuthenticationFailed, ClassName(this), -1, kMsg307E, RelayKind(),
                       ShownField(m_strAppUserName.Cstr()).c_str(), reason.c_str());
    }
}

void CKWDRemoteAppRequestHandler::GetApplicationFromCache() {
    CKWDPasswordByAppIDHandler::GetApplicationFromCache();
    // Cleared first, so that a miss, which the cache reports by an exception, leaves null and not
    // an object from an earlier look-up.
    m_pRemoteApplication.reset();
    try {
        m_pRemoteApplication = m_pCacheHandler->GetAppFromCache(
            Stringic(CKWDOMObjectApp::IdTerm(m_strRemoteAppId.Cstr()).c_str()));
    } catch (CacheNoObjectsFoundException const&) {
    }
}

void CKWDRemoteAppRequestHandler::VerifyRemoteApplicationUser() {
    if (m_bRemoteAppUserVerified)
        return;
    m_pVaultHandler->VerifyApplicationUserCanLogon(MuscleString(m_strRemoteAppId.Cstr()));
    // Set only once the check has returned without an exception, so a failed check is made again
    // on the next call.
    m_bRemoteAppUserVerified = true;
}

void CKWDRemoteAppRequestHandler::GetApplicationFromVault() {
    CKWDPasswordByAppIDHandler::GetApplicationFromVault();
    if (m_pApplication) {
        // The mark goes on before Update, so that Update works on the marked object; the changed
        // flag is cleared after it.
        MarkRelayApplication(*m_pApplication);
        m_pApplication->Update();
        m_bApplicationChanged = false;
    }
    // Asked before freshness: with a bypass, IsFresh is not consulted and even a fresh remote
    // object goes on to the Vault read.
    bool const bypass = BypassRemoteCache();
    if (bypass)
        CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, ClassName(this), kUnit, __LINE__, "%s",
                                     "getting application from Vault due to cacheBypass");
    else if (IsFresh(m_pRemoteApplication.get()))
        return;
    else
        CKWDKeywardLogger::WriteFree(
            L::LOG_CATEGORY_TRACE, ClassName(this), kUnit, __LINE__, "%s",
            "Remote application object is old or not-valid. getting application from Vault.");
    try {
        VerifyRemoteApplicationUser();
    } catch (CKWDBaseException const&) {
        // A stale cached object answers what a Vault out of reach (or one
        // that could not tell about the user) leaves open; the Vault refused
        // the remote application's user: its object goes.
        bool const answers = CachedCopyAnswers();
        if (!answers)
            EvictApplication(m_pRemoteApplication);
        // Three cases: a refusal evicts the object and rethrows; an open question without a cached
        // object rethrows too; an open question with a cached object goes on to the read below.
        // The bare throw keeps the exception's own type.
        if (!answers || !m_pRemoteApplication)
            throw;
    }
    ReadApplicationDefinition(
        [this] {
            // Path and user name stay empty, since the application is looked up by its remote
            // identifier alone. The call returns a newly allocated object, which whoever runs this
            // function has to take over.
            return m_pVaultHandler->GetAppFromVault(MuscleString(""), CKWDOMObjectApp::AUTH_APP_ID,
                                                    Stringic(""), m_strRemoteAppId);
        },
        &IsAuthMechanismAppID, MSG_ONLY_BY_CRED_FILE, m_pRemoteApplication,
        m_pVaultRemoteApplication);
    SaveApplicationToCache(m_pRemoteApplication, m_pVaultRemoteApplication, "remote ");
}

void CKWDRemoteAppRequestHandler::AuthenticateApplication() {
    // The relay's own process, as for a request by application identifier.
    try {
        CKWDPasswordByAppIDHandler::AuthenticateApplication();
    } catch (CKWDKeywardAuthenticationFailed const& e) {
        // Only the code at the start of the message selects the conversion. A text beginning
        // "KWDAP133E" becomes the reason inside a 307E of the same exception type; any other
        // failure of this type goes on as it was raised.
        if (!StartsWith(e.GetMessage(), "KWDAP133E"))
            throw;
        KWD_AUTH_RAISE(CKWDKeywardAuthenticationFailed, ClassName(this), -1, kMsg307E, RelayKind(),
                       ShownField(m_strAppUserName.Cstr()).c_str(), e.GetMessage().c_str());
    } catch (CKWDAppAuthenticationFailure const& e) {
        if (!StartsWith(e.GetMessage(), "KWDAP087E"))
            throw;
        KWD_AUTH_RAISE(CKWDAppAuthenticationFailure, ClassName(this), -1, kMsg307E, RelayKind(),
                       ShownField(m_strAppUserName.Cstr()).c_str(), e.GetMessage().c_str());
    }
    // The remote authentication may dereference this pointer, as the proxy variant does, so a
    // missing object ends here with diagnostic 31.
    if (!m_pRemoteApplication)
        KWD_THROW(CKWDKeywardInternalErrorException, ClassName(this), -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(), "The remote application is not known", 31);
    // Reached only when the relay's own authentication returned without an exception; the remote
    // descriptors are not weighed before that.
    AuthenticateRemoteApplication();
}

// Both the exception's class and the code at the start of its message must match; a matching class
// with another code falls through to the rethrow.
void CKWDRemoteAppRequestHandler::ConvertRemoteAuthenticationFailure(CQZGException const& failure) {
    // The failure may arrive without a remote object; the message then shows an empty name.
    std::string const name = m_pRemoteApplication ? m_pRemoteApplication->GetName() : "";
    constexpr char kMsg306E[] = "306E Authentication error for App ID [%s]. Reason: %s";
    if (dynamic_cast<CKWDKeywardAuthenticationFailed const*>(&failure) != nullptr &&
        StartsWith(failure.GetMessage(), "KWDAP133E"))
        KWD_AUTH_RAISE(CKWDKeywardAuthenticationFailed, ClassName(this), -1, kMsg306E,
                       ShownField(name).c_str(), failure.GetMessage().c_str());
    if (dynamic_cast<CKWDAppAuthenticationFailure const*>(&failure) != nullptr &&
        StartsWith(failure.GetMessage(), "KWDAP087E"))
        KWD_AUTH_RAISE(CKWDAppAuthenticationFailure, ClassName(this), -1, kMsg306E,
                       ShownField(name).c_str(), failure.GetMessage().c_str());
    // Rethrows the exception being handled, with its full type; throwing `failure` would cut it
    // down to CQZGException. Outside a catch block this statement would end the process through
    // std::terminate.
    throw;
}

// Calls CKWDPasswordRequestHandler by name, which passes over any version of this step in the
// direct base class.
void CKWDRemoteAppRequestHandler::GetPasswordFromVault() {
    // The fetch reason as the relay sent it.
    CKWDPasswordRequestHandler::GetPasswordFromVault();
}

CKWDResponseBase* CKWDRemoteAppRequestHandler::CreateResponse() {
    CKWDStringMap properties;
    // m_pPassword is dereferenced here, so the password step must have filled it before the
    // response is built.
    properties[Stringic("Safe")] = Stringic(m_pPassword->GetSafe().c_str());
    properties[Stringic("Folder")] = Stringic(m_pPassword->GetFolder().c_str());
    properties[Stringic("Name")] = Stringic(m_pPassword->GetName().c_str());
    return CreateResponseObject(properties);
}

KWDRequestAudit CKWDRemoteAppRequestHandler::AuditRecord() {
    KWDRequestAudit record = CKWDPasswordByAppIDHandler::AuditRecord();
    // The base record describes the relay. The application is replaced by the remote one, and
    // caller and program are emptied so that the relay's process is not shown as the remote
    // application's.
    record.application = std::string(m_strRemoteAppId.Cstr(), m_strRemoteAppId.Length());
    record.caller.clear();
    record.program.clear();
    return record;
}
