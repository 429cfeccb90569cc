#include "Keyward/CKWDAuthToken.h"

#include <typeinfo>

#include "Keyward/CKWDAuthDescriptors.h"
#include "Keyward/CKWDAuthRequirements.h"
#include "Keyward/KWDRequirementKind.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDAuthToken";
constexpr char kInvalid[] = "Invalid Application MetaData XML";

// The one descendant element named `name`; diagnostic `diagnostic` when
// there is none or more than one.
CQZXMLDomNode OnlyDescendant(CQZXMLDomNode& node, char const* name, int diagnostic) {
    CQZXMLDomNodeList found = node.GetElementsByName(name);
    if (found.Length() != 1)
        KWD_AUTH_INTERNAL_ERROR("STATIC", kInvalid, diagnostic);
    return found.Item(0);
}

}  // namespace

CKWDAuthToken::~CKWDAuthToken() = default;

void CKWDAuthToken::AddElement(CKWDAuthElement* element) {
    std::unique_ptr<CKWDAuthElement> owned(element);
    m_elements[owned->GetType()] = std::move(owned);
}

CKWDAuthElement* CKWDAuthToken::FindElement(Stringic const& type) const {
    auto it = m_elements.find(type);
    return it == m_elements.end() ? nullptr : it->second.get();
}

void CKWDAuthToken::RemoveElement(Stringic const& type) {
    m_elements.erase(type);
}

void CKWDAuthToken::LoadFromMetadata(Stringic const& metadata) {
    try {
        std::string const text(metadata.Cstr(), metadata.Length());
        CQZXMLDomParser parser;
        parser.Parse("", text, false);
        CQZXMLDomNode root = parser.GetDocument().GetRootElement();
        CQZXMLDomNode zel = OnlyDescendant(root, "ZEL", 22);
        CQZXMLDomNode authReq = OnlyDescendant(zel, "AuthReq", 23);
        CQZXMLDomNodeList types = authReq.GetChildNodes();
        int const count = types.Length();
        for (int i = 0; i < count; ++i) {
            CQZXMLDomNode type = types.Item(i);
            if (type.GetType() != CQZXMLDomNode::NODE_TYPE_ELEMENT)
                continue;
            Stringic const name(type.GetName().c_str());
            if (m_elements.count(name) != 0)
                continue;
            auto element = std::make_unique<CKWDAuthElement>(name, KWDRequirementKindOf(name), 0);
            CQZXMLDomNodeList values = type.GetChildNodes();
            element->LoadValues(&values);
            m_elements[name] = std::move(element);
        }
    } catch (CQZGException const&) {
        KWD_AUTH_INTERNAL_ERROR(typeid(this).name(), kInvalid, 24);
    }
}

void CKWDAuthRequirements::Check(CKWDAuthDescriptors* descriptors) const {
    char const* const self = typeid(this).name();
    QZ_AUTH_TRACE(self, "Checking auth requirements vs auth descriptors");
    for (auto const& [type, required] : GetElements()) {
        QZ_AUTH_TRACE(self, "Getting auth element for %s auth type", type.Cstr());
        CKWDAuthElement* found = descriptors->FindElement(type);
        if (found == nullptr)
            KWD_AUTH_INTERNAL_ERROR(self, "Missing required authentication element", 21);
        required->Compare(found);
    }
}
