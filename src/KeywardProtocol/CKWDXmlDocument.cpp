#include "KeywardProtocol/CKWDXmlDocument.h"

#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/KWDTypes.h"
#include "KeywardProtocol/KWDXmlChars.h"

namespace {

constexpr char kUnit[] = "KWDXmlDocument";
constexpr char kClass[] = "CKWDXmlDocument";

}  // namespace

CKWDXmlDocument CKWDXmlDocument::Create(std::string const& rootName) {
    CKWDXmlDocument document;
    document.m_owned = std::make_shared<CKWDXmlTree>();
    document.m_tree = document.m_owned.get();
    // A document's root is made as a namespace element without a namespace,
    // which the XML layer refused for a name with a colon.
    if (rootName.find(':') != std::string::npos)
        KWD_RAISE(CKWDProtocolInvalidXMLException, kClass, -1, KWD_MSG_005E, rootName.c_str());
    CKWDXmlNode root = document.CreateElement(rootName);
    document.m_tree->SetRoot(root.Get());
    return document;
}

CKWDXmlTree& CKWDXmlDocument::Required() const {
    if (!m_tree)
        KWD_RAISE(CKWDProtocolInternalException, kClass, -1, KWD_MSG_005E, "document");
    return *m_tree;
}

CKWDXmlNode CKWDXmlDocument::GetRootElement() const {
    return CKWDXmlNode(Required().Root());
}

CKWDXmlNode CKWDXmlDocument::CreateElement(std::string const& name) {
    CKWDXmlTree& tree = Required();
    CKWDWipedText kept;
    KWDWellFormedUtf8(name, kept.Text());
    if (!KWDIsXmlName(kept.Text()))
        KWD_RAISE(CKWDProtocolInvalidXMLException, kClass, -1, KWD_MSG_005E, kept.Cstr());
    return CKWDXmlNode(tree.NewNode(KWDXmlNode::kElement, tree.Keep(kept.Text())));
}

CKWDXmlNode CKWDXmlDocument::CreateTextElement(std::string const& text) {
    CKWDXmlTree& tree = Required();
    CKWDWipedText kept;
    KWDWellFormedUtf8(text, kept.Text());
    return CKWDXmlNode(tree.NewNode(KWDXmlNode::kText, tree.Keep(kept.Text())));
}
