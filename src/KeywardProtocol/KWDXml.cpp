#include "KeywardProtocol/KWDXml.h"

namespace {

bool IsTextKind(CQZXMLDomNode& node) {
    if (node.GetType() == CQZXMLDomNode::NODE_TYPE_TEXT)
        return true;
    return node.GetType() == CQZXMLDomNode::NODE_TYPE_OTHER && node.GetName() == "#cdata-section";
}

}  // namespace

bool KWDIsElement(CQZXMLDomNode& node) {
    return node.GetType() == CQZXMLDomNode::NODE_TYPE_ELEMENT;
}

bool KWDFirstText(CQZXMLDomNode& node, CKWDWipedText& out) {
    for (CQZXMLDomNode child = node.GetFirstChild(CQZXMLDomNode::NODE_TYPE_OTHER, "");
         !child.IsEmpty(); child = child.GetNextSibling(CQZXMLDomNode::NODE_TYPE_OTHER, "")) {
        if (IsTextKind(child)) {
            out = child.GetValue();
            return true;
        }
    }
    return false;
}

void KWDDirectText(CQZXMLDomNode& node, CKWDWipedText& out) {
    out = std::string();
    for (CQZXMLDomNode child = node.GetFirstChild(CQZXMLDomNode::NODE_TYPE_OTHER, "");
         !child.IsEmpty(); child = child.GetNextSibling(CQZXMLDomNode::NODE_TYPE_OTHER, "")) {
        if (IsTextKind(child)) {
            CKWDWipedText part(child.GetValue());
            out.Text() += part.Text();
        }
    }
}

bool KWDHasElementChild(CQZXMLDomNode& node) {
    bool found = false;
    KWDForEachElementChild(node, [&](CQZXMLDomNode&) { found = true; });
    return found;
}

CQZXMLDomNode KWDChildElement(CQZXMLDomNode& node, std::string const& name, int& count) {
    count = 0;
    CQZXMLDomNode first;
    KWDForEachElementChild(node, [&](CQZXMLDomNode& child) {
        if (child.GetName() == name && count++ == 0)
            first = child;
    });
    return first;
}
