#pragma once
// What the two relayed password requests share (the proxy's
// "PasswordProxyRequest" and the web service's "PasswordWebserviceRequest"):
// a local application, the relay, that connects and is named by its own
// "AppID" descriptor, asks for the password of a remote application named
// by the "AppID" remote descriptor and described by the other remote
// descriptors the relay forwards.
//
// Everything of a request by application identifier runs for the relay
// (cache, Vault, local authentication of the calling process). Then:
// - Relay right: the relay is served only for the remote applications
//   that the TrustedRelays section of the ZEL parameters lists for it;
//   any other pair is refused at once, before any cache or Vault look-up
//   and before the remote authentication, with 307E naming the relay and
//   the remote application. The remote descriptors are the relay's word,
//   so only a relay that an administrator named may bring them.
// - The remote application: its own cached object "AppID=<remote>" (no
//   authentication-type test), read from the Vault when missing or stale
//   (its user's logon checked once per request; its metadata must name the
//   mechanism "AppID", else 125E with 2; a Vault out of reach leaves a
//   stale object to answer; a refused user is 008E with 9 and the object
//   goes from the cache), then saved.
// - Local authentication failures of the relay become "307E
//   Authentication error for the ZEL <kind> App ID [<relay>]. Reason:
//   ..." (<kind> "proxy" or "webservice"); remote ones (the authenticator's
//   087E, a 133E mismatch) "306E Authentication error for App ID
//   [<remote>]. Reason: ..."; other failures pass on unchanged.
// - The password steps, the cache connection and the answer concern the
//   remote application; the answer always carries the password object's
//   "Safe", "Folder" and "Name"; the fetch reason goes to the Vault as sent.
// The audit records are the variants' (their road and relay), of the
// remote application and without the caller's facts; the audit writer
// bounds a failure's by the relay's uid, as every request's.

#include <memory>
#include <string>

#include "Keyward/CKWDPasswordByAppIDHandler.h"

class CKWDRemoteAppPasswordRequest;

class CKWDRemoteAppRequestHandler : public CKWDPasswordByAppIDHandler {
public:
    CKWDRemoteAppRequestHandler();
    explicit CKWDRemoteAppRequestHandler(CKWDRequestBase* request);
    ~CKWDRemoteAppRequestHandler() override;

    Stringic GetRemoteAppId() const { return m_strRemoteAppId; }

protected:
    // "proxy" or "webservice", in the 307E text.
    virtual char const* RelayKind() const = 0;
    // Marks the relay's own cached object as served through this kind.
    virtual void MarkRelayApplication(CKWDOMObjectApp& relay) = 0;
    // Whether the remote object is to be read from the Vault even when fresh.
    virtual bool BypassRemoteCache() { return false; }
    // Authenticates m_pRemoteApplication from the remote descriptors;
    // throws as the authenticators do.
    virtual void AuthenticateRemoteApplication() = 0;

    void ReadApplicationIdentifier() override;
    void GetApplicationFromCache() override;
    void GetApplicationFromVault() override;
    void AuthenticateApplication() override;
    void GetPasswordFromVault() override;
    CKWDOMObjectApp* GetApplicationObject() override { return m_pRemoteApplication.get(); }
    CKWDResponseBase* CreateResponse() override;

    CKWDRemoteAppPasswordRequest* RemoteRequest() const;
    // The first value of a remote descriptor; empty when it is missing.
    Stringic FirstRemoteValue(Stringic const& name) const;
    // Inside the handler that caught `failure`: a remote authentication
    // failure (087E / 133E) as 306E; any other is thrown on unchanged.
    [[noreturn]] void ConvertRemoteAuthenticationFailure(CQZGException const& failure);
    KWDRequestAudit AuditRecord() override;

    Stringic m_strRemoteAppId;
    std::unique_ptr<CKWDOMObjectApp> m_pRemoteApplication;
    std::unique_ptr<CKWDOMObjectApp> m_pVaultRemoteApplication;
    bool m_bRemoteAppUserVerified = false;
    // The relay that brought the request, named in the audit records.
    Stringic m_strRemoteProviderName;

private:
    void VerifyRemoteApplicationUser();
};
