#include "Keyward/CKWDProxyPasswordRequestHandler.h"

#include <memory>

#include "Keyward/CAuthenticatorProxy.h"
#include "Keyward/CKWDAuthElement.h"
#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/CKWDPasswordProxyRequest.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZProviderEngine/CKWDKeyward.h"

CKWDProxyPasswordRequestHandler::CKWDProxyPasswordRequestHandler() = default;

CKWDProxyPasswordRequestHandler::CKWDProxyPasswordRequestHandler(CKWDRequestBase* request)
    : CKWDRemoteAppRequestHandler(request) {}

CKWDProxyPasswordRequestHandler::~CKWDProxyPasswordRequestHandler() = default;

Stringic CKWDProxyPasswordRequestHandler::GetServiceName() {
    return CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PASSWORD_PROXY_REQUEST;
}

IServiceHandler* CKWDProxyPasswordRequestHandler::CreateHandler(CKWDRequestBase* request, int) {
    return new CKWDProxyPasswordRequestHandler(request);
}

bool CKWDProxyPasswordRequestHandler::BypassRemoteCache() {
    auto const* proxy = dynamic_cast<CKWDPasswordProxyRequest const*>(m_pRequest);
    return proxy != nullptr && proxy->IsCacheBypass();
}

void CKWDProxyPasswordRequestHandler::AuthenticateRemoteApplication() {
    auto authenticator = std::make_unique<CAuthenticatorProxy>();
    try {
        authenticator->Authenticate(*m_pRequest, *m_pRemoteApplication);
        authenticator->CheckRequirements();
    } catch (CKWDKeywardAuthenticationFailed const& e) {
        ConvertRemoteAuthenticationFailure(e);
    } catch (CKWDAppAuthenticationFailure const& e) {
        ConvertRemoteAuthenticationFailure(e);
    }
}

void CKWDProxyPasswordRequestHandler::AuditSuccess() {
    auto const* proxy = dynamic_cast<CKWDPasswordProxyRequest const*>(m_pRequest);
    if (proxy != nullptr && proxy->IsRefreshCacheTrigger())
        return;
    WriteAuditRecords(
        StFormatMsg("003I Provider %s has successfully fetched password [%s] with query [%s] for "
                    "application [%s] for %s Provider [%s]. Fetch reason: [%s]",
                    ProviderUserName().Cstr(), m_pPassword->GetIdentifier().c_str(),
                    PasswordRequest()->GetPasswordQuery().Cstr(), m_strRemoteAppId.Cstr(),
                    CKWDKeyward::GetInstance()->GetRemoteProviderType().Cstr(),
                    m_strRemoteProviderName.Cstr(), m_strReason.Cstr()),
        "");
}

void CKWDProxyPasswordRequestHandler::AuditFailure(std::string const& reason) {
    if (!AuditedInFull(m_strRemoteAppId.Cstr(), reason))
        return;
    Stringic const provider = ProviderUserName();
    CKWDPasswordRequest const* request = PasswordRequest();
    Stringic const query = request != nullptr ? request->GetPasswordQuery() : Stringic("");
    Stringic const type = CKWDKeyward::GetInstance()->GetRemoteProviderType();
    WriteAuditRecords(
        StFormatMsg("004E Provider %s has failed to fetch password with query [%s] for application "
                    "[%s] for %s Provider [%s]. Fetch reason: [%s]. Failure reason: [%s]",
                    provider.Cstr(), query.Cstr(), m_strRemoteAppId.Cstr(), type.Cstr(),
                    m_strRemoteProviderName.Cstr(), m_strReason.Cstr(), reason.c_str()),
        StFormatMsg("%sAU004E Provider [%s] has failed to fetch password with query [%s] for "
                    "application [%s] for %s Provider [%s]. Fetch reason: [%s]",
                    CKWDKeyward::GetComponentCode().c_str(), provider.Cstr(), query.Cstr(),
                    m_strRemoteAppId.Cstr(), type.Cstr(), m_strRemoteProviderName.Cstr(),
                    m_strReason.Cstr()));
}
