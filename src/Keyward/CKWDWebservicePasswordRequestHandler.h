#pragma once
// The handler of "PasswordWebserviceRequest": a web service on this host,
// the relay, asks on behalf of a remote client
// (CKWDRemoteAppRequestHandler.h for what it shares with the proxy
// requests). The remote application is authenticated from what the web
// service forwarded (CAuthenticatorWebservice.h); when the comparison
// fails while an "ipauth" element exists, the forward-confirmed host
// names of the client's address are added and it is compared once more.
// The relay's cached object is marked as a web-service application.
//
// Audit: "005I ... for application [<remote>] for IP address [<first
// ipauth value>] ..." for an answer; "006E ... Failure reason: [<text>]"
// in the audit log and "KWDAU006E ..." in the system log for a failure. A
// request without an "ipauth" descriptor is audited with an empty address:
// auditing never throws, so the client learns the request's own failure.
// One handler per request and thread.

#include "Keyward/CKWDRemoteAppRequestHandler.h"

class CKWDWebservicePasswordRequestHandler : public CKWDRemoteAppRequestHandler {
public:
    CKWDWebservicePasswordRequestHandler();
    explicit CKWDWebservicePasswordRequestHandler(CKWDRequestBase* request);
    ~CKWDWebservicePasswordRequestHandler() override;

    Stringic GetServiceName() override;
    IServiceHandler* CreateHandler(CKWDRequestBase* request, int protocolVersion) override;

protected:
    char const* RelayKind() const override { return "webservice"; }
    void MarkRelayApplication(CKWDOMObjectApp& relay) override { relay.SetIsWebserviceApp(true); }
    void AuthenticateRemoteApplication() override;
    KWDRequestAudit AuditRecord() override;
};
