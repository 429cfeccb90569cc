#pragma once
// The handler of "PasswordProxyRequest": a remote provider, the relay,
// asks on behalf of one of its applications (CKWDRemoteAppRequestHandler.h
// for what it shares with the web-service requests). The remote
// application is authenticated from the forwarded descriptors by the proxy
// authenticator; a manual refresh of the relay's cache
// ("RefreshCacheManual") reads the remote application and its password
// from the Vault even when cached. The relay's cached object is marked as
// a proxy application.
//
// Audit: "003I Provider <user> has successfully fetched password [<id>]
// with query [<q>] for application [<remote>] for <RemoteProviderType>
// Provider [<relay>]. Fetch reason: [<r>]" (none for a refresh of the
// relay's cache); a failure "004E ... Failure reason: [<text>]" in the
// audit log and "KWDAU004E ..." (without the failure reason) in the
// system log. One handler per request and thread.

#include "Keyward/CKWDRemoteAppRequestHandler.h"

class CKWDProxyPasswordRequestHandler : public CKWDRemoteAppRequestHandler {
public:
    CKWDProxyPasswordRequestHandler();
    explicit CKWDProxyPasswordRequestHandler(CKWDRequestBase* request);
    ~CKWDProxyPasswordRequestHandler() override;

    Stringic GetServiceName() override;
    IServiceHandler* CreateHandler(CKWDRequestBase* request, int protocolVersion) override;

protected:
    char const* RelayKind() const override { return "proxy"; }
    void MarkRelayApplication(CKWDOMObjectApp& relay) override { relay.SetIsProxyApp(true); }
    bool BypassRemoteCache() override;
    void AuthenticateRemoteApplication() override;
    KWDRequestAudit AuditRecord() override;
    void AuditSuccess() override;
};
