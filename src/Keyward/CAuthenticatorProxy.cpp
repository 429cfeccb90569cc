/*
 * Turns the remote descriptors of a relayed password request into found elements, one required
 * type at a time. Both overrides first narrow the request to its relayed class.
 * PopulateAuthDescriptors needs the descriptors that CreateRequestAuthDescriptors starts and the
 * requirements already loaded, since it loops over the one and adds to the other.
 */
#include "Keyward/CAuthenticatorProxy.h"

#include <memory>
#include <typeinfo>

#include "KeywardProtocol/CKWDPasswordProxyRequest.h"
#include "QZCallerFacts/QZAuthLog.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/AuthenticatorProxy";

CKWDPasswordProxyRequest& AsProxy(CKWDRequestBase& request, char const* self) {
    // The pointer form of dynamic_cast yields null instead of throwing std::bad_cast, so a request
    // of another class is reported as an internal error.
    auto* proxy = dynamic_cast<CKWDPasswordProxyRequest*>(&request);
    if (proxy == nullptr)
        KWD_AUTH_INTERNAL_ERROR(self, "The request is not a relayed password request", -1);
    return *proxy;
}

}  // namespace

CAuthenticatorProxy::~CAuthenticatorProxy() = default;

void CAuthenticatorProxy::CreateRequestAuthDescriptors(CKWDRequestBase& request) {
    CKWDPasswordProxyRequest& proxy = AsProxy(request, typeid(this).name());
    StartDescriptors(request, proxy.GetRemoteApplicationDescriptor(
                                  CKWDRequestBase::APPLICATION_DESCRIPTORS_APP_ID));
}

void CAuthenticatorProxy::PopulateAuthDescriptors(CKWDRequestBase& request) {
    char const* const self = typeid(this).name();
    CKWDPasswordProxyRequest& proxy = AsProxy(request, self);
    QZ_AUTH_TRACE(self, "Populating auth descriptors");
    for (auto const& [type, required] : m_pAuthRequirements->GetElements()) {
        QZ_AUTH_TRACE(self, "Getting auth element for %s auth type", type.Cstr());
        // Runs before the remote descriptors are read: an element it adds is replaced by the
        // relayed one of the same type, as AddElement keeps one element per type. In the opposite
        // order the request's own data would displace the forwarded facts.
        GetAuthElementFromRequest(request, type, required->Kind());
        GetAuthElementFromRemoteDescriptors(proxy, type, required->Kind());
    }
}

void CAuthenticatorProxy::GetAuthElementFromRemoteDescriptors(CKWDPasswordProxyRequest& request,
                                                              Stringic const& type,
                                                              KWDRequirementKind const& kind) {
    // First, for every required type: a type without a remote descriptor
    // fails even where its values would not be used.
    std::list<Stringic> const values = request.GetRemoteApplicationDescriptor(type);
    if (kind.proxy == KWDKindRelay::kNot)
        return;
    std::unique_ptr<CKWDAuthElement> element = RelayedElement(type, kind, kind.proxy, values);
    // The caller's host names, where the relay forwarded them, after its addresses.
    if (kind.hostNames != nullptr && request.IsRemoteDescriptorExist(Stringic(kind.hostNames)))
        AddRelayedValues(*element,
                         request.GetRemoteApplicationDescriptor(Stringic(kind.hostNames)));
    m_pAuthDescriptors->AddElement(element.release());
}
