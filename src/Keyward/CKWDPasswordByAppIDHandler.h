#pragma once
// The password request that names its application by identifier (the
// "AppID" descriptor, its first value; 134E when it has none). The
// application's cached object is "AppID=<identifier>" and must have been
// made for an identifier (authentication type 4, else 125E with 1); one
// read from the Vault must name the mechanism "AppID" in its metadata
// (125E with 2). The application user's logon check runs at most once per
// request. The caller is authenticated by the local authenticator (path,
// hash, user, host of the process behind the connection). The fetch reason
// handed to the Vault starts with "[AppID: <identifier>] ".
//
// A stale cached object serves when the Vault cannot be reached (trace
// "Application cache object is too old. Recycling cache object"); a Vault
// read replaces the cached object under its key. Any other failure of the
// Vault read ends the request (a refused application user as 008E).
// Failures derive CKWDBaseException with the product code "AP".

#include <memory>

#include "Keyward/CKWDPasswordRequestHandler.h"

class CAuthenticatorBase;

class CKWDPasswordByAppIDHandler : public CKWDPasswordRequestHandler {
public:
    CKWDPasswordByAppIDHandler();
    explicit CKWDPasswordByAppIDHandler(CKWDRequestBase* request);
    ~CKWDPasswordByAppIDHandler() override;

    IServiceHandler* CreateHandler(CKWDRequestBase* request, int protocolVersion) override;

    // Whether the metadata's authentication mechanism is "AppID" (any case);
    // false for empty metadata; 001E (27) for malformed metadata.
    static bool IsAuthMechanismAppID(MuscleString const& metadata);

    Stringic GetAppUserName() const { return m_strAppUserName; }
    Stringic GetReason() const { return m_strReason; }

protected:
    // The 125E format: an application that must be named by credential file.
    static char const MSG_ONLY_BY_CRED_FILE[];

    Stringic GetApplicationCacheIdentifier() override;
    void ValidateApplicationAuthType() override;
    void VerifyApplicationUser() override;
    void ReadApplicationFromVault() override;
    void ValidateApplicationDescriptor() override;
    void AuthenticateApplication() override;
    void GetPasswordFromVault() override;
    virtual void ReadApplicationIdentifier();

    std::unique_ptr<CAuthenticatorBase> m_pAuthenticator;
};
