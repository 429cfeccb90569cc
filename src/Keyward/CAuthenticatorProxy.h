#pragma once
// The authenticator of password requests that a remote provider relays for
// one of its applications (CKWDPasswordProxyRequest): the application is
// the one of the remote "AppID" descriptor, and the facts about it are the
// remote descriptors the relaying provider forwarded, each as its kind's
// row passes it (KWDRequirementKind::proxy: the addresses with their host
// names after them, the OS users each of which must be accepted, the paths
// as not inheritable). No process is investigated; a required type without
// a remote descriptor of its name fails with 007E (converted to 087E), of
// a kind the row does not pass too.

#include "Keyward/CAuthenticatorBase.h"

class CKWDPasswordProxyRequest;

class CAuthenticatorProxy : public CAuthenticatorBase {
public:
    ~CAuthenticatorProxy() override;

protected:
    void PopulateAuthDescriptors(CKWDRequestBase& request) override;
    void CreateRequestAuthDescriptors(CKWDRequestBase& request) override;
    void GetAuthElementFromRemoteDescriptors(CKWDPasswordProxyRequest& request,
                                             Stringic const& type, KWDRequirementKind const& kind);
};
