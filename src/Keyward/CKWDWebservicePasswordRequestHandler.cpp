#include "Keyward/CKWDWebservicePasswordRequestHandler.h"

#include <memory>

#include "Keyward/CAuthenticatorWebservice.h"
#include "Keyward/CKWDAuthElement.h"
#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZProviderEngine/CKWDKeyward.h"

CKWDWebservicePasswordRequestHandler::CKWDWebservicePasswordRequestHandler() = default;

CKWDWebservicePasswordRequestHandler::CKWDWebservicePasswordRequestHandler(CKWDRequestBase* request)
    : CKWDRemoteAppRequestHandler(request) {}

CKWDWebservicePasswordRequestHandler::~CKWDWebservicePasswordRequestHandler() = default;

Stringic CKWDWebservicePasswordRequestHandler::GetServiceName() {
    return CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PASSWORD_WEBSERVICE_REQUEST;
}

IServiceHandler* CKWDWebservicePasswordRequestHandler::CreateHandler(CKWDRequestBase* request,
                                                                     int) {
    return new CKWDWebservicePasswordRequestHandler(request);
}

void CKWDWebservicePasswordRequestHandler::AuthenticateRemoteApplication() {
    auto authenticator = std::make_unique<CAuthenticatorWebservice>();
    try {
        authenticator->Authenticate(*m_pRequest, *m_pRemoteApplication);
    } catch (CKWDAppAuthenticationFailure const& e) {
        ConvertRemoteAuthenticationFailure(e);
    }
    // A mismatch while an address was forwarded: once more with the host
    // names that address verifiably has.
    for (bool second = false;; second = true) {
        try {
            authenticator->CheckRequirements();
            return;
        } catch (CKWDKeywardAuthenticationFailed const& e) {
            if (second || !authenticator->HasIPAuthElement())
                ConvertRemoteAuthenticationFailure(e);
        } catch (CKWDAppAuthenticationFailure const& e) {
            if (second || !authenticator->HasIPAuthElement())
                ConvertRemoteAuthenticationFailure(e);
        }
        authenticator->AddIPAuthHostNames();
    }
}

void CKWDWebservicePasswordRequestHandler::AuditSuccess() {
    WriteAuditRecords(
        StFormatMsg("005I Provider %s has successfully fetched password [%s] with query [%s] for "
                    "application [%s] for IP address [%s]. Fetch reason: [%s]",
                    ProviderUserName().Cstr(), m_pPassword->GetIdentifier().c_str(),
                    PasswordRequest()->GetPasswordQuery().Cstr(), m_strRemoteAppId.Cstr(),
                    FirstRemoteValue(Stringic(KWDAuthType::kIp)).Cstr(), m_strReason.Cstr()),
        "");
}

void CKWDWebservicePasswordRequestHandler::AuditFailure(std::string const& reason) {
    if (!AuditedInFull(m_strRemoteAppId.Cstr(), reason))
        return;
    Stringic const provider = ProviderUserName();
    CKWDPasswordRequest const* request = PasswordRequest();
    Stringic const query = request != nullptr ? request->GetPasswordQuery() : Stringic("");
    Stringic const address = FirstRemoteValue(Stringic(KWDAuthType::kIp));
    WriteAuditRecords(
        StFormatMsg("006E Provider %s has failed to fetch password with query [%s] for application "
                    "[%s] for IP address [%s]. Fetch reason: [%s]. Failure reason: [%s]",
                    provider.Cstr(), query.Cstr(), m_strRemoteAppId.Cstr(), address.Cstr(),
                    m_strReason.Cstr(), reason.c_str()),
        StFormatMsg("%sAU006E Provider [%s] has failed to fetch password with query [%s] for "
                    "application [%s] for IP address [%s]. Fetch reason: [%s]",
                    CKWDKeyward::GetComponentCode().c_str(), provider.Cstr(), query.Cstr(),
                    m_strRemoteAppId.Cstr(), address.Cstr(), m_strReason.Cstr()));
}
