/*
 * Builds the values of a requirement from XML and decides whether a found element satisfies them.
 * The element's kind steers both: it selects the value class that LoadValues fills for each XML
 * element, and the way Compare matches. Compare is called on the required element with the found
 * one as argument; it returns silently on a match and throws otherwise, so a caller has no result
 * to test.
 */
#include "Keyward/CKWDAuthElement.h"

#include <string>
#include <typeinfo>

#include "Keyward/CKWDAuthCertificateSNValue.h"
#include "Keyward/CKWDAuthHashValue.h"
#include "Keyward/CKWDAuthPathValue.h"
#include "Keyward/KWDAuthSettings.h"
#include "Keyward/KWDRequirementKind.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomNodeList.h"

namespace {
constexpr char kUnit[] = "Keyward/Keyward/KWDAuthElement";
}

CKWDAuthElement::~CKWDAuthElement() = default;

// The caller owns the returned object. Plain text leaves the switch and gets the base value class,
// as would a kind that has no case here.
CKWDAuthValue* CKWDAuthElement::CreateValue() {
    switch (m_kind->values) {
        case KWDKindValues::kHash:
            return new CKWDAuthHashValue();
        case KWDKindValues::kPath:
            return new CKWDAuthPathValue();
        case KWDKindValues::kSerial:
            return new CKWDAuthCertificateSNValue();
        case KWDKindValues::kText:
            break;
    }
    return new CKWDAuthValue(Stringic(), false);
}

void CKWDAuthElement::LoadValues(CQZXMLDomNodeList* nodes) {
    if (nodes == nullptr)
        return;
    int const count = nodes->Length();
    for (int i = 0; i < count; ++i) {
        CQZXMLDomNode node = nodes->Item(i);
        // Text between the elements, such as line breaks and indentation, is also a node and must
        // not become a value.
        if (node.GetType() != CQZXMLDomNode::NODE_TYPE_ELEMENT)
            continue;
        // Held by a smart pointer until AddValue takes it, so a value whose loading throws is
        // still freed.
        std::unique_ptr<CKWDAuthValue> value(CreateValue());
        value->LoadFromXml(node);
        AddValue(value.release());
    }
}

void CKWDAuthElement::Compare(CKWDAuthElement* found) {
    char const* const self = typeid(this).name();
    if (m_type != found->m_type)
        KWD_AUTH_INTERNAL_ERROR(
            self, "There was attempt to compare between two auth elements from different types",
            18);
    auto const& values = found->m_values;
    KWDKindValues const kind = m_kind->values;
    // The emptiness test must stay first, because front() on an empty vector is undefined.
    bool const wrapperMode = !values.empty() && kind == KWDKindValues::kHash &&
                             !KWDGetAuthSettings().IsTrustedCliWrappersEmpty() &&
                             values.front()->IsScript();
    if (wrapperMode)
        QZ_AUTH_TRACE(self,
                      "293I Authenticating script while TrustedCliWrapper is defined for "
                      "this Provider");
    QZ_AUTH_TRACE(self, "Comparing auth elements (type:%s)", found->m_type.Cstr());

    bool matched = false;
    if (found->IsMatchAll()) {
        // Every found value must be permitted; nothing found permits nothing.
        matched = !values.empty();
        // With required values a and b, found a and c fail: a is permitted, c is not, and the
        // first refusal ends the loop. Letters are compared exactly here, whatever the kind says.
        for (auto const& value : values) {
            bool permitted = false;
            for (auto const& required : m_values)
                if ((permitted = required->Compare(value.get(), true)))
                    break;
            if (!permitted) {
                matched = false;
                break;
            }
        }
    } else {
        bool const caseSensitive = m_kind->letters == KWDKindLetters::kExact;
        // Here one matching pair is enough: required a and b accept found b and c. Without any
        // required value the loop never runs and the comparison fails.
        for (auto const& required : m_values) {
            size_t first = 0;
            if (wrapperMode) {
                Stringic const wrapper = values.front()->GetValue();
                if (!KWDGetAuthSettings().IsTrustedCliWrapper(wrapper)) {
                    QZ_AUTH_TRACE(self, "294W Failed to find required wrapper authentication: %s",
                                  wrapper.Cstr());
                    continue;
                }
                QZ_AUTH_TRACE(self, "295I A valid TrustedCliWrapper was found: %s", wrapper.Cstr());
                // The first found value was checked against the trusted wrappers, so only the
                // later ones are compared with the requirement. If it is the only value, nothing
                // is left to compare and the match fails.
                first = 1;
            }
            for (size_t j = first; j < values.size() && !matched; ++j)
                matched = required->Compare(values[j].get(), caseSensitive);
            if (matched)
                break;
        }
    }
    if (matched)
        return;

    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            joined += ";";
        joined += values[i]->GetValue().Cstr();
    }
    if (joined.empty() && (kind == KWDKindValues::kHash || kind == KWDKindValues::kPath))
        KWD_AUTH_RAISE(CKWDKeywardAuthenticationFailed, self, -3,
                       "308E Invalid process path. Full path is required.");
    std::string type = found->m_type.Cstr();
    // Drops the last four characters of the type for the message: a ten-character type shows its
    // first six. The size test keeps the unsigned subtraction from wrapping; a type of four
    // characters or fewer shows as empty.
    type = type.size() > 4 ? type.substr(0, type.size() - 4) : std::string();
    KWD_AUTH_RAISE(CKWDKeywardAuthenticationFailed, self, -1,
                   "133E Failed to verify application authentication data: %s \"%s\" is "
                   "unauthorized",
                   type.c_str(), ShownField(joined).c_str());
}
