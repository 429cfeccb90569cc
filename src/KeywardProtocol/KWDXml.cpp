/*
 * Walks a node's direct children along their sibling links to pick out its text or its elements.
 * The view functions hand back bytes that still lie in the tree, while the others copy them into a
 * wiped string. Element lookups share KWDForEachElementChild, which has no early exit, so they
 * pass over all the children even after a match.
 */
#include "KeywardProtocol/KWDXml.h"

namespace {

// The first child of `node` (an empty `node` raises as GetFirstChild).
KWDXmlNode* FirstChild(CKWDXmlNode& node) {
    return node.FirstChildNode();
}

bool IsTextKind(KWDXmlNode const* node) {
    return node->kind == KWDXmlNode::kText || node->kind == KWDXmlNode::kCData;
}

}  // namespace

bool KWDIsElement(CKWDXmlNode& node) {
    return node.GetType() == CKWDXmlNode::NODE_TYPE_ELEMENT;
}

bool KWDFirstTextView(CKWDXmlNode& node, std::string_view& out) {
    for (KWDXmlNode* at = FirstChild(node); at != nullptr; at = at->next) {
        if (IsTextKind(at)) {
            out = at->data;
            return true;
        }
    }
    return false;
}

bool KWDFirstText(CKWDXmlNode& node, CKWDWipedText& out) {
    std::string_view text;
    if (!KWDFirstTextView(node, text))
        return false;
    out = std::string(text);
    return true;
}

void KWDDirectText(CKWDXmlNode& node, CKWDWipedText& out) {
    // The assignment wipes what `out` held, and the appends start from empty.
    out = std::string();
    for (KWDXmlNode* at = FirstChild(node); at != nullptr; at = at->next)
        if (IsTextKind(at))
            out.Text() += at->data;
}

std::string_view KWDDirectTextView(CKWDXmlNode& node, CKWDWipedText& joined) {
    KWDXmlNode* only = nullptr;
    for (KWDXmlNode* at = FirstChild(node); at != nullptr; at = at->next) {
        if (!IsTextKind(at))
            continue;
        // A second text child means no single view covers the value: "ab" followed by CDATA "cd"
        // is joined as "abcd".
        if (only != nullptr) {
            KWDDirectText(node, joined);
            return joined.Text();
        }
        only = at;
    }
    // With one text child or none, `joined` keeps its earlier content.
    return only != nullptr ? only->data : std::string_view();
}

bool KWDHasElementChild(CKWDXmlNode& node) {
    bool found = false;
    KWDForEachElementChild(node, [&](CKWDXmlNode&) { found = true; });
    return found;
}

CKWDXmlNode KWDChildElement(CKWDXmlNode& node, std::string_view name, int& count) {
    count = 0;
    CKWDXmlNode first;
    // An element's name is its data, compared where it lies.
    KWDForEachElementChild(node, [&](CKWDXmlNode& child) {
        // The count rises only on a name match, and its old value 0 marks the first.
        if (child.Get()->data == name && count++ == 0)
            first = child;
    });
    return first;
}
