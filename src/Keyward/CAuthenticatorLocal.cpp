/*
 * Walks the required types once and lets the request's call stack speak first for each, because
 * the investigation that follows leaves a complete element alone and drops a merely claimed one.
 */
#include "Keyward/CAuthenticatorLocal.h"

#include <typeinfo>

#include "QZCallerFacts/QZAuthLog.h"

namespace {
constexpr char kUnit[] = "Keyward/Keyward/AuthenticatorLocal";
}

CAuthenticatorLocal::~CAuthenticatorLocal() = default;

void CAuthenticatorLocal::PopulateAuthDescriptors(CKWDRequestBase& request) {
    char const* const self = typeid(this).name();
    QZ_AUTH_TRACE(self, "Populating auth descriptors");
    for (auto const& [type, required] : m_pAuthRequirements->GetElements()) {
        QZ_AUTH_TRACE(self, "Getting auth element for %s auth type", type.Cstr());
        GetAuthElementFromRequest(request, type, required->Kind());
        InvestigateAuthElement(type, required->Kind());
    }
}
