/*
 * Finds, reads and links the nodes of a tree through handles that do not own them. The operations
 * defined here first pass Required, which yields a non-null node or ends in Missing, so the code
 * after it needs no null check. Both searches share Match, which walks the sibling chain and
 * returns an empty handle when nothing fits; callers test IsEmpty before going on.
 */
#include "KeywardProtocol/CKWDXmlNode.h"

#include "KeywardProtocol/CKWDProtocolExceptions.h"

namespace {

constexpr char kUnit[] = "KWDXmlNode";
constexpr char kClass[] = "CKWDXmlNode";

// A comment maps to -1, and -1 & NODE_TYPE_ELEMENT is 1, so an unnamed search for elements also
// stops at comments and CDATA sections.
CKWDXmlNode::NodeType TypeOf(KWDXmlNode const* node) {
    switch (node->kind) {
        case KWDXmlNode::kElement:
            return CKWDXmlNode::NODE_TYPE_ELEMENT;
        case KWDXmlNode::kText:
            return CKWDXmlNode::NODE_TYPE_TEXT;
        default:
            return CKWDXmlNode::NODE_TYPE_OTHER;
    }
}

std::string_view NameOf(KWDXmlNode const* node) {
    switch (node->kind) {
        case KWDXmlNode::kText:
            return "#text";
        case KWDXmlNode::kCData:
            return "#cdata-section";
        case KWDXmlNode::kComment:
            return "#comment";
        default:
            return node->data;
    }
}

// The first node from `node` on (along the siblings) that `mask` and
// `name` take.
CKWDXmlNode Match(KWDXmlNode* node, CKWDXmlNode::NodeType mask, std::string const& name) {
    for (; node; node = node->next)
        if ((TypeOf(node) & mask) != 0 && (name.empty() || NameOf(node) == name))
            return CKWDXmlNode(node);
    return CKWDXmlNode();
}

}  // namespace

void CKWDXmlNode::Missing(char const* operation) {
    KWD_RAISE(CKWDProtocolInternalException, kClass, -1, KWD_MSG_005E, operation);
}

void CKWDXmlNode::AppendChild(CKWDXmlNode& child) {
    KWDXmlNode* const parent = Required("AppendChild");
    KWDXmlNode* const node = child.Required("AppendChild");
    // Only an element holds children, only of its own tree, and never one
    // above itself (the tree would become a loop).
    bool refused = parent->kind != KWDXmlNode::kElement || node->tree != parent->tree;
    // The climb starts at the parent itself, so appending a node to itself is refused as well as
    // appending one of its ancestors.
    for (KWDXmlNode const* above = parent; above && !refused; above = above->parent)
        refused = above == node;
    if (refused)
        KWD_RAISE(CKWDProtocolInternalException, kClass, -1, KWD_MSG_005E, "AppendChild");
    parent->Append(node);
}

CKWDXmlNode::NodeType CKWDXmlNode::GetType() const {
    return TypeOf(Required("GetType"));
}

std::string CKWDXmlNode::GetName() const {
    return std::string(NameOf(Required("GetName")));
}

std::string_view CKWDXmlNode::NameView() const {
    return NameOf(Required("GetName"));
}

std::string CKWDXmlNode::GetValue() const {
    KWDXmlNode const* node = Required("GetValue");
    // An element's data is its name (see NameOf); without this test it would come back as a value.
    if (node->kind != KWDXmlNode::kText && node->kind != KWDXmlNode::kCData)
        return std::string();
    return std::string(node->data);
}

CKWDXmlNode CKWDXmlNode::GetFirstChild(NodeType mask, std::string const& name) const {
    return Match(Required("GetFirstChild")->first, mask, name);
}

CKWDXmlNode CKWDXmlNode::GetNextSibling(NodeType mask, std::string const& name) const {
    // Starts past the current node, so feeding each result back in steps through the matches
    // without repeating one.
    return Match(Required("GetNextSibling")->next, mask, name);
}
