/*
 * Builds the found elements of a web-service request from forwarded descriptors, and can
 * afterwards extend the address element with host names. CreateRequestAuthDescriptors comes first,
 * then PopulateAuthDescriptors fills the descriptors it started. AddIPAuthHostNames works on the
 * element left there, so its names count only if it runs before the requirements are compared.
 */
#include "Keyward/CAuthenticatorWebservice.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "Keyward/KWDCallerCheck.h"
#include "KeywardProtocol/CKWDPasswordWebserviceRequest.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZProviderEngine/CKWDExceptions.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/AuthenticatorWebservice";

CKWDPasswordWebserviceRequest& AsWebservice(CKWDRequestBase& request, char const* self) {
    auto* webservice = dynamic_cast<CKWDPasswordWebserviceRequest*>(&request);
    if (webservice == nullptr)
        KWD_AUTH_INTERNAL_ERROR(self, "The request is not a web-service password request", -1);
    return *webservice;
}

}  // namespace

CAuthenticatorWebservice::~CAuthenticatorWebservice() = default;

void CAuthenticatorWebservice::CreateRequestAuthDescriptors(CKWDRequestBase& request) {
    CKWDPasswordWebserviceRequest& webservice = AsWebservice(request, typeid(this).name());
    StartDescriptors(request, webservice.GetRemoteApplicationDescriptor(
                                  CKWDRequestBase::APPLICATION_DESCRIPTORS_APP_ID));
}

void CAuthenticatorWebservice::PopulateAuthDescriptors(CKWDRequestBase& request) {
    char const* const self = typeid(this).name();
    CKWDPasswordWebserviceRequest& webservice = AsWebservice(request, self);
    QZ_AUTH_TRACE(self, "Populating auth descriptors");
    for (auto const& [type, required] : m_pAuthRequirements->GetElements()) {
        QZ_AUTH_TRACE(self, "Getting auth element for %s auth type", type.Cstr());
        GetAuthElementFromRemoteDescriptors(webservice, type, required->Kind());
    }
}

void CAuthenticatorWebservice::GetAuthElementFromRemoteDescriptors(
    CKWDPasswordWebserviceRequest& request, Stringic const& type, KWDRequirementKind const& kind) {
    // Returns before the descriptor is looked up, so a required type of such a kind raises nothing
    // here and simply stays without an element.
    if (kind.webservice == KWDKindRelay::kNot)
        return;
    // Tested before the descriptor is read: reading a missing one would raise the request's 007E,
    // which ends as the general 087E, while this exception reaches the caller unchanged.
    if (kind.webservice == KWDKindRelay::kOneOfOr330E &&
        !request.IsRemoteDescriptorExist(Stringic(kind.type)))
        KWD_THROW(CKWDKeywardFailedToObtainCertificateSN, typeid(this).name(), -1, "%s",
                  "330E Failed to verify application authentication data: Could not obtain "
                  "client certificate details.");
    // A missing descriptor: the request's 007E.
    m_pAuthDescriptors->AddElement(
        RelayedElement(type, kind, kind.webservice, request.GetRemoteApplicationDescriptor(type))
            .release());
}

// Also answers false before the descriptors exist, so it may be asked at any time.
bool CAuthenticatorWebservice::HasIPAuthElement() const {
    return m_pAuthDescriptors &&
           m_pAuthDescriptors->FindElement(Stringic(KWDAddressesKind().type)) != nullptr;
}

// A failed look-up gives an empty list rather than an error; for ForwardConfirmedNames that means
// the name is not confirmed.
std::vector<std::string> CAuthenticatorWebservice::ResolveAddressesOfName(std::string const& name) {
    std::vector<std::string> addresses;
    addrinfo hints{};
    // Restricting the answer to IPv4 is what makes the cast to sockaddr_in below valid for each
    // entry.
    hints.ai_family = AF_INET;
    // With one socket type named, the resolver does not repeat an address for each type it
    // supports.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (addrinfo const* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        auto const* address = reinterpret_cast<sockaddr_in const*>(entry->ai_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

// Addresses are compared as text, so `address` must be written as the look-up writes it. If name a
// resolves to X and Y, and name b only to Y, then for address X the result holds a alone. The
// order of `names` is kept, and an empty list gives an empty result.
std::list<Stringic> CAuthenticatorWebservice::ForwardConfirmedNames(
    std::string const& address, std::list<Stringic> const& names, ForwardLookup const& forward) {
    std::list<Stringic> confirmed;
    for (Stringic const& name : names) {
        std::vector<std::string> const back = forward(name.Cstr());
        if (std::find(back.begin(), back.end(), address) != back.end())
            confirmed.push_back(name);
    }
    return confirmed;
}

void CAuthenticatorWebservice::AddIPAuthHostNames() {
    char const* const self = typeid(this).name();
    CKWDAuthElement* element =
        m_pAuthDescriptors ? m_pAuthDescriptors->FindElement(Stringic(KWDAddressesKind().type))
                           : nullptr;
    if (element == nullptr || element->GetValues().empty())
        return;
    // Read before any name is added: the loop below appends to the same element, after which its
    // last value is a host name and no longer an address. A second call would therefore start from
    // a name.
    Stringic const address = element->GetLastValue()->GetValue();
    QZ_AUTH_TRACE(self, "Resolving IP address [%s]", ShownField(address.Cstr()).c_str());
    std::list<Stringic> const names = ForwardConfirmedNames(
        address.Cstr(), ResolveHostNamesOfAddress(true, address), &ResolveAddressesOfName);
    // Only for the trace: names a and b show as "a;b", and no confirmed name leaves it empty.
    std::string joined;
    for (Stringic const& name : names) {
        joined += (joined.empty() ? "" : ";") + std::string(name.Cstr());
        element->AddValue(new CKWDAuthValue(name, false));
    }
    QZ_AUTH_TRACE(self, "The machine's hosts list contains: %s", joined.c_str());
}
