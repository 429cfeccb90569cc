/*
 * Supplies the proxy variant of the shared remote-application handler: the base class runs the
 * request and calls the overrides here for the cache decision, the remote authentication and the
 * audit. The request's type is tested with dynamic_cast, so a request of another type means no
 * cache bypass and an ordinary success audit.
 */
#include "Keyward/CKWDProxyPasswordRequestHandler.h"

#include <memory>

#include "Keyward/CAuthenticatorProxy.h"
#include "Keyward/CKWDAuthElement.h"
#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/CKWDPasswordProxyRequest.h"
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
    } catch (CQZGException const& e) {
        // Copied before the conversion, which leaves only by an exception, and while the
        // authenticator that holds the finding still exists.
        m_finding = authenticator->Finding();
        // Has to stay inside this catch block: a failure it does not convert is rethrown with a
        // bare throw.
        ConvertRemoteAuthenticationFailure(e);
    }
}

KWDRequestAudit CKWDProxyPasswordRequestHandler::AuditRecord() {
    KWDRequestAudit record = CKWDRemoteAppRequestHandler::AuditRecord();
    record.road = KWDAuditRoad::kProxy;
    record.remoteType = CKWDKeyward::GetInstance()->GetRemoteProviderType().Cstr();
    record.remote = std::string(m_strRemoteProviderName.Cstr(), m_strRemoteProviderName.Length());
    return record;
}

void CKWDProxyPasswordRequestHandler::AuditSuccess() {
    auto const* proxy = dynamic_cast<CKWDPasswordProxyRequest const*>(m_pRequest);
    // A refresh of the relay's cache ends here without a success record; failures do not pass
    // through this method.
    if (proxy != nullptr && proxy->IsRefreshCacheTrigger())
        return;
    CKWDRemoteAppRequestHandler::AuditSuccess();
}
