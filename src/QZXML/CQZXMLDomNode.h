#pragma once
// A handle on one node of a document held by the XML library.
//
// The handle does not own the node: copies alias it, destruction leaves it
// alone, and the node lives as long as its document (CQZXMLDomDocument) or
// until Release gives it back. A handle made with no pointer is empty.
//
// Text: names and values are in the local code page, except in the
// operations ending in I18N, whose texts are UTF-8 (GetAttributeI18N takes
// its name in the local code page).
//
// Failure: CQZXMLException, with the class name "P13CQZXMLDomNode" and the
// file "QZXML/QZXMLDomNode":
//   code 0  a library error (for example a text that is not UTF-8);
//   code 3  an element-only operation on a node that is not an element, a
//           value read from a node that has none, and any operation but
//           IsEmpty and GetInternalDomNode on an empty handle.
// The library's own DOM exceptions (xercesc::DOMException: Release of a
// linked node, AppendChild of a child that may not go there, an attribute
// name that is not an XML name) pass through unconverted.
//
// Compact nodes (of a CQZXMLCompactTree, OfCompact) answer Release,
// AppendChild, GetType, GetName, GetValue, GetTextContent(I18N),
// GetParentNode (empty for the root), GetFirstChild, GetNextSibling and the
// attribute reads (a compact node has no attributes) as a library node
// does, with the same codes and DOMException codes; the other operations
// raise code 0. GetInternalDomNode is null for them.
//
// Not synchronised: a document and all handles on it belong to one thread
// at a time.

#include "QZXML/CQZXMLDomNodeList.h"
#include "QZXML/CQZXMLException.h"
#include "QZXML/QZXMLDOMNamedNodeMap.h"
#include "QZXML/QZXMLHandleTypes.h"

#include <string>

class CQZXMLDomNode {
public:
    // Bit values, so that one value also serves as a search mask. OTHER has
    // every bit set: a node of any other kind passes every non-zero mask.
    enum NodeType {
        NODE_TYPE_ELEMENT = 1,
        NODE_TYPE_TEXT = 2,
        NODE_TYPE_OTHER = -1,
    };

    CQZXMLDomNode();
    CQZXMLDomNode(QZXMLDOMNODE* pNode);
    CQZXMLDomNode(CQZXMLDomNode const&) = default;
    CQZXMLDomNode& operator=(CQZXMLDomNode const&) = default;
    virtual ~CQZXMLDomNode();

    // A handle on a compact node (null: an empty handle).
    static CQZXMLDomNode OfCompact(QZXMLCompactNode* node);

    bool IsEmpty() const { return m_pNode == nullptr && m_pCompact == nullptr; }
    QZXMLDOMNODE* GetInternalDomNode() const { return m_pNode; }
    QZXMLCompactNode* GetCompactNode() const { return m_pCompact; }

    // Gives a node that is linked to no parent, with its subtree, back to
    // its document and empties the handle. A linked node is refused by the
    // library (DOMException) and the handle stays as it was.
    void Release();
    // `child` becomes the last child; a child already in the tree moves.
    void AppendChild(CQZXMLDomNode& child);
    // The live list of all direct children, in document order.
    CQZXMLDomNodeList GetChildNodes();
    // The attributes of an element; an empty map for other kinds.
    QZXMLDOMNamedNodeMap GetAttributes();
    // Element only: every descendant element named `name` ("*": all), in
    // document order; a live list.
    CQZXMLDomNodeList GetElementsByName(std::string const& name);

    static NodeType GetTypeInternal(short domType);
    NodeType GetType();
    // The DOM node name: the tag name, "#text", "#comment", an attribute's name.
    std::string GetName();

    // Element only. "" when there is no such attribute.
    std::string GetAttribute(std::string const& name);
    bool HasAttribute(std::string const& name);
    std::string GetAttributeI18N(std::string const& name);
    void SetAttribute(std::string const& name, std::string const& value);
    void SetAttributeI18N(std::string const& name, std::string const& value);

    // The node value; code 3 for a kind that has none (element, document ...).
    std::string GetValue();
    // The texts below the node joined in document order; code 3 when the
    // library gives none. The I18N form gives "" then.
    std::string GetTextContent();
    std::string GetTextContentI18N();

    // Empty when the node has no parent.
    CQZXMLDomNode GetParentNode();
    // The first child / following sibling whose type ANDed with `mask` is
    // not zero and whose name equals `name` (any name when `name` is empty);
    // empty when none does.
    CQZXMLDomNode GetFirstChild(NodeType mask, std::string const& name);
    CQZXMLDomNode GetNextSibling(NodeType mask, std::string const& name);

private:
    bool Matches(NodeType mask, std::string const& name);

    QZXMLDOMNODE* m_pNode;
    QZXMLCompactNode* m_pCompact = nullptr;
};
