#pragma once
// The authenticator of requests made on this host by the client library or
// the command-line client: what the request's call stack gives, then an
// investigation of the calling process for every required type still
// without a complete element.

#include "Keyward/CAuthenticatorBase.h"

class CAuthenticatorLocal : public CAuthenticatorBase {
public:
    ~CAuthenticatorLocal() override;

protected:
    void PopulateAuthDescriptors(CKWDRequestBase& request) override;
};
