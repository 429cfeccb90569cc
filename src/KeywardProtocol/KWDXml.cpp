#include "KeywardProtocol/KWDXml.h"

namespace {

bool IsTextKind(CKWDXmlNode& node) {
    KWDXmlNode::Kind const kind = node.Get()->kind;
    return kind == KWDXmlNode::kText || kind == KWDXmlNode::kCData;
}

}  // namespace

bool KWDIsElement(CKWDXmlNode& node) {
    return node.GetType() == CKWDXmlNode::NODE_TYPE_ELEMENT;
}

bool KWDFirstText(CKWDXmlNode& node, CKWDWipedText& out) {
    for (CKWDXmlNode child = node.GetFirstChild(CKWDXmlNode::NODE_TYPE_OTHER, ""); !child.IsEmpty();
         child = child.GetNextSibling(CKWDXmlNode::NODE_TYPE_OTHER, "")) {
        if (IsTextKind(child)) {
            out = child.GetValue();
            return true;
        }
    }
    return false;
}

void KWDDirectText(CKWDXmlNode& node, CKWDWipedText& out) {
    out = std::string();
    for (CKWDXmlNode child = node.GetFirstChild(CKWDXmlNode::NODE_TYPE_OTHER, ""); !child.IsEmpty();
         child = child.GetNextSibling(CKWDXmlNode::NODE_TYPE_OTHER, "")) {
        if (IsTextKind(child))
            out.Text() += child.Get()->data;
    }
}

bool KWDHasElementChild(CKWDXmlNode& node) {
    bool found = false;
    KWDForEachElementChild(node, [&](CKWDXmlNode&) { found = true; });
    return found;
}

CKWDXmlNode KWDChildElement(CKWDXmlNode& node, std::string const& name, int& count) {
    count = 0;
    CKWDXmlNode first;
    KWDForEachElementChild(node, [&](CKWDXmlNode& child) {
        if (child.GetName() == name && count++ == 0)
            first = child;
    });
    return first;
}
