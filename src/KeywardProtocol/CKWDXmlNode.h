#pragma once
// A handle on one node of a CKWDXmlTree, through which the protocol reads
// and builds its messages.
//
// The handle does not own the node: copies alias it, and the node lives as
// long as its tree. A handle made with no node is empty; every operation but
// IsEmpty and Get on an empty handle raises CKWDProtocolInternalException
// 005E naming the operation, as does an AppendChild that the tree refuses.
//
// Kinds, as the XML layer named them: an element is NODE_TYPE_ELEMENT, a
// text NODE_TYPE_TEXT, a CDATA section ("#cdata-section"), a comment
// ("#comment") and a processing instruction (its target) NODE_TYPE_OTHER.
// Texts are UTF-8. Not synchronised: a tree and all handles on it belong to
// one thread at a time.

#include <string>
#include <string_view>

#include "KeywardProtocol/CKWDXmlTree.h"

class CKWDXmlNode {
public:
    // Bit values, so that one value also serves as a search mask. OTHER has
    // every bit set: a node of any other kind passes every non-zero mask.
    enum NodeType {
        NODE_TYPE_ELEMENT = 1,
        NODE_TYPE_TEXT = 2,
        NODE_TYPE_OTHER = -1,
    };

    CKWDXmlNode() = default;
    explicit CKWDXmlNode(KWDXmlNode* node) : m_node(node) {}

    bool IsEmpty() const { return m_node == nullptr; }
    KWDXmlNode* Get() const { return m_node; }

    // Forgets the node (which stays in its tree until the tree goes).
    void Release() { m_node = nullptr; }
    // `child` becomes the last child; a child already in the tree moves.
    // Refused: a child of a node that is no element, of another tree, or
    // this node or one above it.
    void AppendChild(CKWDXmlNode& child);

    NodeType GetType() const;
    // The element's name, "#text", "#cdata-section", "#comment" or the
    // instruction's target.
    std::string GetName() const;
    // The same, where it lies (valid as long as the tree).
    std::string_view NameView() const;
    // A text's or CDATA section's value; "" for the other kinds.
    std::string GetValue() const;

    // The first child / following sibling whose type ANDed with `mask` is
    // not zero and whose name equals `name` (any name when `name` is empty);
    // empty when none does.
    CKWDXmlNode GetFirstChild(NodeType mask, std::string const& name) const;
    CKWDXmlNode GetNextSibling(NodeType mask, std::string const& name) const;
    // The first child of any kind, null when there is none (an empty handle
    // raises as GetFirstChild).
    KWDXmlNode* FirstChildNode() const { return Required("GetFirstChild")->first; }

private:
    // The node, or 005E naming the operation for an empty one. Inline: every
    // look at a tree passes here, several hundred times a message.
    KWDXmlNode* Required(char const* operation) const {
        if (m_node == nullptr) [[unlikely]]
            Missing(operation);
        return m_node;
    }
    [[noreturn]] static void Missing(char const* operation);

    KWDXmlNode* m_node = nullptr;
};
