/*
 * Authenticates the remote application of a web-service request and shapes the audit record of the
 * outcome. AuthenticateRemoteApplication takes one authenticator through two stages: Authenticate,
 * whose failure is final, then CheckRequirements, which may run a second time. The failure
 * handlers copy the authenticator's finding into m_finding, because the authenticator is destroyed
 * when the method is left.
 */
#include "Keyward/CKWDWebservicePasswordRequestHandler.h"

#include <memory>

#include "Keyward/CAuthenticatorWebservice.h"
#include "Keyward/CKWDAuthElement.h"
#include "Keyward/KWDCallerCheck.h"
#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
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
    } catch (CQZGException const& e) {
        // Saved before the conversion, which has to leave by an exception: if it returned, control
        // would go on to the comparison below.
        m_finding = authenticator->Finding();
        ConvertRemoteAuthenticationFailure(e);
    }
    // A mismatch while an address was forwarded: once more with the host
    // names that address verifiably has (the refusal's finding is the last
    // comparison's).
    for (bool second = false;; second = true) {
        try {
            authenticator->CheckRequirements();
            return;
        } catch (CKWDKeywardAuthenticationFailed const& e) {
            // With an "ipauth" element the first mismatch is swallowed and control falls out of
            // the try to AddIPAuthHostNames; the next pass has `second` true, so a further
            // mismatch is converted. Without the element the first mismatch is already final.
            if (second || !authenticator->HasIPAuthElement()) {
                m_finding = authenticator->Finding();
                ConvertRemoteAuthenticationFailure(e);
            }
        } catch (CKWDAppAuthenticationFailure const& e) {
            if (second || !authenticator->HasIPAuthElement()) {
                m_finding = authenticator->Finding();
                ConvertRemoteAuthenticationFailure(e);
            }
        } catch (CQZGException const&) {
            // Any other failure is no mismatch: it is neither retried nor converted, and the bare
            // throw keeps its exact type for the caller.
            m_finding = authenticator->Finding();
            throw;
        }
        authenticator->AddIPAuthHostNames();
    }
}

KWDRequestAudit CKWDWebservicePasswordRequestHandler::AuditRecord() {
    KWDRequestAudit record = CKWDRemoteAppRequestHandler::AuditRecord();
    record.road = KWDAuditRoad::kWebservice;
    // The base class fills the common fields; only the road and the remote address are set here.
    Stringic const address = FirstRemoteValue(Stringic(KWDAddressesKind().type));
    record.remote = std::string(address.Cstr(), address.Length());
    return record;
}
