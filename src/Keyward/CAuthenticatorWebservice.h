#pragma once
// The authenticator of the remote application of a web-service password
// request (CKWDPasswordWebserviceRequest): the application is the one of
// the remote "AppID" descriptor, and the facts about it are what the web
// service forwarded about its client, each as its kind's row passes it
// (KWDRequirementKind::webservice): its OS user, its addresses and its
// client certificate's serial (330E CKWDKeywardFailedToObtainCertificateSN
// when required and not forwarded). No process is investigated: a remote
// client's path or hash cannot be verified here, so requirements of the
// kinds the rows do not pass (paths, hashes, host names) find no element
// and fail (001E, 21). A required type of a kind passed without its remote
// descriptor fails with 007E (converted to 087E).
//
// AddIPAuthHostNames adds to the element of the caller's addresses
// (KWDAddressesKind) the host names of its last address that count: a reverse-resolved name counts
// only when its own forward look-up gives that address back, so that whoever controls an address's
// reverse entry cannot claim a host name with it.

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "Keyward/CAuthenticatorBase.h"

class CKWDPasswordWebserviceRequest;

class CAuthenticatorWebservice : public CAuthenticatorBase {
public:
    // The IPv4 addresses a host name resolves to.
    using ForwardLookup = std::function<std::vector<std::string>(std::string const& name)>;

    ~CAuthenticatorWebservice() override;

    bool HasIPAuthElement() const;
    void AddIPAuthHostNames();
    // The names among `names` whose forward look-up holds `address`.
    static std::list<Stringic> ForwardConfirmedNames(std::string const& address,
                                                     std::list<Stringic> const& names,
                                                     ForwardLookup const& forward);
    // The system resolver's IPv4 addresses of `name`.
    static std::vector<std::string> ResolveAddressesOfName(std::string const& name);

protected:
    void PopulateAuthDescriptors(CKWDRequestBase& request) override;
    void CreateRequestAuthDescriptors(CKWDRequestBase& request) override;
    void GetAuthElementFromRemoteDescriptors(CKWDPasswordWebserviceRequest& request,
                                             Stringic const& type, KWDRequirementKind const& kind);
};
