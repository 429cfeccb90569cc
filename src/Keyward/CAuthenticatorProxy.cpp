#include "Keyward/CAuthenticatorProxy.h"

#include <memory>
#include <typeinfo>

#include "Keyward/CKWDAuthPathValue.h"
#include "KeywardProtocol/CKWDPasswordProxyRequest.h"
#include "QZCallerFacts/QZAuthLog.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/AuthenticatorProxy";

CKWDPasswordProxyRequest& AsProxy(CKWDRequestBase& request, char const* self) {
    auto* proxy = dynamic_cast<CKWDPasswordProxyRequest*>(&request);
    if (proxy == nullptr)
        KWD_AUTH_INTERNAL_ERROR(self, "The request is not a relayed password request", -1);
    return *proxy;
}

void AddTexts(CKWDAuthElement& element, std::list<Stringic> const& texts) {
    for (Stringic const& text : texts)
        element.AddValue(new CKWDAuthValue(text, false));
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
        GetAuthElementFromRequest(request, type);
        GetAuthElementFromRemoteDescriptors(proxy, type);
    }
}

void CAuthenticatorProxy::GetAuthElementFromRemoteDescriptors(CKWDPasswordProxyRequest& request,
                                                              Stringic const& type) {
    // First, for every required type: a type without a remote descriptor
    // fails even where its values would not be used.
    std::list<Stringic> const values = request.GetRemoteApplicationDescriptor(type);
    std::unique_ptr<CKWDAuthElement> element;
    if (type == KWDAuthType::kIp) {
        element = std::make_unique<CKWDAuthElement>(type, 0);
        AddTexts(*element, values);
        if (request.IsRemoteDescriptorExist(Stringic(KWDAuthType::kHostName)))
            AddTexts(*element,
                     request.GetRemoteApplicationDescriptor(Stringic(KWDAuthType::kHostName)));
    } else if (type == KWDAuthType::kOsUser) {
        element = std::make_unique<CKWDAuthElement>(type, 1);
        AddTexts(*element, values);
    } else if (type == KWDAuthType::kPath) {
        element = std::make_unique<CKWDAuthElement>(type, 0);
        for (Stringic const& text : values) {
            auto* value = new CKWDAuthPathValue();
            value->SetValue(text);
            element->AddValue(value);
        }
    }
    if (!element)
        return;
    element->SetComplete(true);
    m_pAuthDescriptors->AddElement(element.release());
}
