#include "KeywardProtocol/CKWDXmlDocument.h"

#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/KWDTypes.h"
#include "KeywardProtocol/KWDXmlChars.h"
#include "KeywardProtocol/KWDXmlWriter.h"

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

void CKWDXmlDocument::Missing() {
    KWD_RAISE(CKWDProtocolInternalException, kClass, -1, KWD_MSG_005E, "document");
}

CKWDXmlNode CKWDXmlDocument::GetRootElement() const {
    return CKWDXmlNode(Required().Root());
}

namespace {

// Whether `text` is printable ASCII alone: then it is its own well-formed
// form (KWDWellFormedUtf8 would copy it as it stands), and it is kept
// without that copy. Names and texts of the protocol mostly are.
bool PlainAscii(std::string_view text) {
    constexpr KWDRunStops kNone{0, 0, 0};
    return KWDPlainRun(text.data(), text.data() + text.size(), kNone) == text.size();
}

}  // namespace

CKWDXmlNode CKWDXmlDocument::CreateElement(std::string_view name) {
    CKWDXmlTree& tree = Required();
    // A name of ASCII name characters is its own well-formed form, and an
    // XML name: judged in one look and kept as it stands.
    if (KWDIsAsciiXmlName(name))
        return CKWDXmlNode(tree.NewNode(KWDXmlNode::kElement, tree.Keep(name)));
    if (PlainAscii(name)) {
        if (!KWDIsXmlName(name))
            KWD_RAISE(CKWDProtocolInvalidXMLException, kClass, -1, KWD_MSG_005E,
                      std::string(name).c_str());
        return CKWDXmlNode(tree.NewNode(KWDXmlNode::kElement, tree.Keep(name)));
    }
    CKWDWipedText kept;
    KWDWellFormedUtf8(name, kept.Text());
    if (!KWDIsXmlName(kept.Text()))
        KWD_RAISE(CKWDProtocolInvalidXMLException, kClass, -1, KWD_MSG_005E, kept.Cstr());
    return CKWDXmlNode(tree.NewNode(KWDXmlNode::kElement, tree.Keep(kept.Text())));
}

CKWDXmlNode CKWDXmlDocument::CreateTextElement(std::string_view text) {
    CKWDXmlTree& tree = Required();
    // Printable ASCII without a byte the writer escapes (a number, the
    // sealed part's hexadecimal text) is written as it stands.
    std::size_t const run = KWDPlainRun(text.data(), text.data() + text.size(), kKWDWriterEscapes);
    if (run == text.size()) {
        KWDXmlNode* const node = tree.NewNode(KWDXmlNode::kText, tree.Keep(text));
        node->asItStands = true;
        return CKWDXmlNode(node);
    }
    if (PlainAscii(text.substr(run)))
        return CKWDXmlNode(tree.NewNode(KWDXmlNode::kText, tree.Keep(text)));
    CKWDWipedText kept;
    KWDWellFormedUtf8(text, kept.Text());
    return CKWDXmlNode(tree.NewNode(KWDXmlNode::kText, tree.Keep(kept.Text())));
}
