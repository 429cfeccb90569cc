/*
 * Serves password requests that name their application by the AppID descriptor.
 * ReadApplicationIdentifier fills m_strAppUserName first, because the cache term, the logon check
 * and the Vault read are all made from it. The base handler drives the order of the steps, and the
 * overrides here supply what is particular to an identifier. What the local authenticator finds
 * about the caller is copied into m_caller and m_finding for the audit.
 */
#include "Keyward/CKWDPasswordByAppIDHandler.h"

#include <cctype>
#include <typeinfo>

#include "Keyward/CAuthenticatorLocal.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDPasswordByAppIDHandler";

std::string Lower(Stringic const& text) {
    std::string out(text.Cstr());
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char can hold.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// ReadApplicationDefinition fills this format too, so the name must stay before the number.
char const CKWDPasswordByAppIDHandler::MSG_ONLY_BY_CRED_FILE[] =
    "125E The %s application can be identified only by credential file and not by AppID as "
    "application descriptor (Diagnostic Info: %d)";

CKWDPasswordByAppIDHandler::CKWDPasswordByAppIDHandler() = default;

CKWDPasswordByAppIDHandler::CKWDPasswordByAppIDHandler(CKWDRequestBase* request)
    : CKWDPasswordRequestHandler(request) {}

CKWDPasswordByAppIDHandler::~CKWDPasswordByAppIDHandler() = default;

IServiceHandler* CKWDPasswordByAppIDHandler::CreateHandler(CKWDRequestBase* request, int) {
    return new CKWDPasswordByAppIDHandler(request);
}

void CKWDPasswordByAppIDHandler::ValidateApplicationDescriptor() {
    ReadApplicationIdentifier();
}

void CKWDPasswordByAppIDHandler::ReadApplicationIdentifier() {
    // No descriptor: the request's own 007E passes on.
    std::list<Stringic> const& values =
        m_pRequest->GetApplicationDescriptor(CKWDRequestBase::APPLICATION_DESCRIPTORS_APP_ID);
    // front() on an empty list is undefined, so this test has to come first.
    if (values.empty())
        KWD_THROW(CKWDKeywardAppIDIncorrect, ClassName(this), -1,
                  "134E Application descriptor %s is empty", "AppID");
    m_strAppUserName = values.front();
}

Stringic CKWDPasswordByAppIDHandler::GetApplicationCacheIdentifier() {
    return Stringic(CKWDOMObjectApp::IdTerm(m_strAppUserName.Cstr()).c_str());
}

void CKWDPasswordByAppIDHandler::ValidateApplicationAuthType() {
    // Nothing is cached, so there is no type to check yet; the metadata test on the Vault read
    // decides instead.
    if (!m_pApplication)
        return;
    m_uAppAuthType = static_cast<unsigned>(m_pApplication->GetAuthType());
    if (m_uAppAuthType != CKWDOMObjectApp::AUTH_APP_ID)
        KWD_THROW(CKWDKeywardApplicationDescriptorsNotValidException, ClassName(this), -1,
                  MSG_ONLY_BY_CRED_FILE, m_pApplication->GetName().c_str(), 1);
}

void CKWDPasswordByAppIDHandler::VerifyApplicationUser() {
    if (m_bAppUserVerified)
        return;
    // The flag is set only after the check returned, so a check that threw is made again at the
    // next call.
    m_pVaultHandler->VerifyApplicationUserCanLogon(MuscleString(m_strAppUserName.Cstr()));
    m_bAppUserVerified = true;
}

bool CKWDPasswordByAppIDHandler::IsAuthMechanismAppID(MuscleString const& metadata) {
    // Empty text has no mechanism to read and would end in the parser's 001E.
    if (metadata.Length() == 0)
        return false;
    return Lower(GetAuthMechanismType(Stringic(metadata.Cstr()))) == "appid";
}

void CKWDPasswordByAppIDHandler::ReadApplicationFromVault() {
    ReadApplicationDefinition(
        [this] {
            return m_pVaultHandler->GetAppFromVault(MuscleString(""), CKWDOMObjectApp::AUTH_APP_ID,
                                                    Stringic(""), m_strAppUserName);
        },
        &IsAuthMechanismAppID, MSG_ONLY_BY_CRED_FILE);
}

void CKWDPasswordByAppIDHandler::AuthenticateApplication() {
    m_pAuthenticator = std::make_unique<CAuthenticatorLocal>();
    try {
        m_pAuthenticator->Authenticate(*m_pRequest, *m_pApplication);
        m_pAuthenticator->CheckRequirements();
    } catch (CQZGException const&) {
        // The refusal's audit names what was found of the caller by then,
        // and why it was refused.
        m_caller = m_pAuthenticator->Caller();
        m_finding = m_pAuthenticator->Finding();
        throw;
    }
    m_caller = m_pAuthenticator->Caller();
    m_pAuthenticator.reset();
}

void CKWDPasswordByAppIDHandler::GetPasswordFromVault() {
    std::string prefix = "[AppID: " + m_pApplication->GetName() + "] ";
    // The password may be read several times while a change is waited for, and this test keeps the
    // prefix from piling up. With the name Billing, "nightly" becomes "[AppID: Billing] nightly",
    // which the next call leaves alone.
    if (Lower(m_strReason).rfind(Lower(Stringic(prefix.c_str())), 0) != 0) {
        prefix += m_strReason.Cstr();
        m_strReason = Stringic(prefix.c_str());
    }
    CKWDPasswordRequestHandler::GetPasswordFromVault();
}
