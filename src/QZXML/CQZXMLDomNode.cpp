/*
 * Carries out tree operations on a handle that refers either to a node of the XML library or to a
 * node of a compact tree. An operation tests the compact pointer first and answers from the tree's
 * own links; otherwise it goes through QZXMLRequire, which also catches the empty handle, and
 * converts texts to or from the library's XMLCh. The place of failure is built in the public
 * method and passed down, so that errors raised by the helpers name the handle's class.
 */
#include "QZXML/CQZXMLDomNode.h"

#include "QZXML/CQZXMLCompactTree.h"
#include "QZXML/CQZXMLUtil.h"
#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <typeinfo>

using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

char const kFile[] = "QZXML/QZXMLDomNode";

// AppendChild also raises this code for an empty handle when the other handle is compact.
constexpr int kWrongType = 3;

// The element behind a handle; code 3 before anything is read or changed
// when the node is of another kind.
DOMElement* RequireElement(QZXMLDOMNODE* pNode, QZXMLWhere const& where) {
    DOMNode* node = QZXMLRequire(pNode, where);
    if (CQZXMLDomNode::GetTypeInternal(static_cast<short>(node->getNodeType())) !=
        CQZXMLDomNode::NODE_TYPE_ELEMENT)
        QZXMLRaise(kWrongType, 0, where);
    // The cast is unchecked and relies on the type test above; for a text node it would give a
    // pointer to an object that is no DOMElement.
    return static_cast<DOMElement*>(node);
}

// A text the node must have, in the local code page; a node of a kind that
// has none is the wrong type for the operation.
std::string RequiredText(XMLCh const* text, QZXMLWhere const& where) {
    // Null means that the kind of node has no text at all; an empty text is not null and comes
    // back as "".
    if (!text)
        QZXMLRaise(kWrongType, 0, where);
    return QZXMLLocalFromXML(text);
}

// Compact branches call this outside QZXMLRun, so callers catch the same exception type and code
// for both kinds of node.
[[noreturn]] void ThrowDom(short code) {
    throw xercesc::DOMException(code, 0, xercesc::XMLPlatformUtils::fgMemoryManager);
}

// The texts of `node` and below it, joined in document order.
void JoinTexts(QZXMLCompactNode const* node, std::string& out) {
    if (node->kind == QZXMLCompactNode::kText) {
        out.append(node->data, node->size);
        return;
    }
    // Recursion goes as deep as the elements are nested. For <a>x<b>y</b>z</a> the result is
    // "xyz".
    for (QZXMLCompactNode const* child = node->first; child; child = child->next)
        JoinTexts(child, out);
}

// A compact element, or code 3 for a text.
QZXMLCompactNode* CompactElement(QZXMLCompactNode* node, QZXMLWhere const& where) {
    if (node->kind != QZXMLCompactNode::kElement)
        QZXMLRaise(kWrongType, 0, where);
    return node;
}

}  // namespace

// The typeid is that of the pointer, not of the object, hence the leading P in "P13CQZXMLDomNode".
// In a const method it would become "PK13CQZXMLDomNode" and change the class name that callers
// see.
#define NODE_HERE QZXML_HERE(typeid(this).name(), kFile)

CQZXMLDomNode::CQZXMLDomNode() : m_pNode(nullptr) {}

CQZXMLDomNode::CQZXMLDomNode(QZXMLDOMNODE* pNode) : m_pNode(pNode) {}

CQZXMLDomNode::~CQZXMLDomNode() = default;

// Starting from an empty handle keeps m_pNode null, so a handle never holds both pointers. The
// methods rely on this when they take the compact branch first.
CQZXMLDomNode CQZXMLDomNode::OfCompact(QZXMLCompactNode* node) {
    CQZXMLDomNode handle;
    handle.m_pCompact = node;
    return handle;
}

void CQZXMLDomNode::Release() {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact) {
        // The node's memory stays in its tree's store until the tree goes;
        // a linked node is refused as the library refuses it.
        if (m_pCompact->parent || m_pCompact->tree->Root() == m_pCompact)
            ThrowDom(xercesc::DOMException::INVALID_ACCESS_ERR);
        m_pCompact = nullptr;
        return;
    }
    QZXMLRun(where, [&] { QZXMLRequire(m_pNode, where)->release(); });
    // Reached only when the library took the node back; an exception above leaves the handle
    // unchanged. Copies of the handle still hold the old pointer and must not be used.
    m_pNode = nullptr;
}

// In the compact branch all checks come before the first change, so a refused call leaves both
// nodes where they were.
void CQZXMLDomNode::AppendChild(CQZXMLDomNode& child) {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact || child.m_pCompact) {
        if (IsEmpty() || child.IsEmpty())
            QZXMLRaise(kWrongType, 0, where);
        // A compact node and a library node can never share a document, so a mixed pair is refused
        // like nodes of two trees.
        if (!m_pCompact || !child.m_pCompact || m_pCompact->tree != child.m_pCompact->tree)
            ThrowDom(xercesc::DOMException::WRONG_DOCUMENT_ERR);
        if (m_pCompact->kind != QZXMLCompactNode::kElement)
            ThrowDom(xercesc::DOMException::HIERARCHY_REQUEST_ERR);
        // The walk begins at the target itself, so appending a node to itself is refused too. With
        // a above b above c, appending a to c climbs c, b, a and stops. Without this the links
        // would form a cycle and JoinTexts would not end.
        for (QZXMLCompactNode* up = m_pCompact; up; up = up->parent)
            if (up == child.m_pCompact)
                ThrowDom(xercesc::DOMException::HIERARCHY_REQUEST_ERR);
        CQZXMLCompactTree* tree = m_pCompact->tree;
        // The root can get here only when the target lies in a detached part of the same tree. It
        // then stops being the root, and the tree has none until another is set.
        if (tree->Root() == child.m_pCompact)
            tree->SetRoot(nullptr);
        // The old links must go before Append sets new ones, or the former siblings would still
        // lead to the moved node.
        child.m_pCompact->Unlink();
        m_pCompact->Append(child.m_pCompact);
        return;
    }
    QZXMLRun(where, [&] {
        QZXMLRequire(m_pNode, where)->appendChild(QZXMLRequire(child.m_pNode, where));
    });
}

CQZXMLDomNodeList CQZXMLDomNode::GetChildNodes() {
    QZXMLWhere const where = NODE_HERE;
    // There is no library list to wrap here; children of a compact node are walked with
    // GetFirstChild and GetNextSibling.
    if (m_pCompact)
        QZXMLRaiseNotCompact(where);
    return QZXMLRun(where, [&] {
        return CQZXMLDomNodeList(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getChildNodes()));
    });
}

QZXMLDOMNamedNodeMap CQZXMLDomNode::GetAttributes() {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact)
        return QZXMLDOMNamedNodeMap(nullptr);
    return QZXMLRun(where, [&] {
        return QZXMLDOMNamedNodeMap(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getAttributes()));
    });
}

CQZXMLDomNodeList CQZXMLDomNode::GetElementsByName(std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact)
        QZXMLRaiseNotCompact(where);
    return QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr tag(name);
        return CQZXMLDomNodeList(QZXMLFromDom(element->getElementsByTagName(tag.get())));
    });
}

// Comments, CDATA sections and documents all become OTHER, which is -1. Since -1 & 1 is 1, a
// search for elements with an empty name also returns a comment.
CQZXMLDomNode::NodeType CQZXMLDomNode::GetTypeInternal(short domType) {
    switch (domType) {
        case DOMNode::ELEMENT_NODE:
            return NODE_TYPE_ELEMENT;
        case DOMNode::TEXT_NODE:
            return NODE_TYPE_TEXT;
        default:
            return NODE_TYPE_OTHER;
    }
}

CQZXMLDomNode::NodeType CQZXMLDomNode::GetType() {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact)
        return m_pCompact->kind == QZXMLCompactNode::kElement ? NODE_TYPE_ELEMENT : NODE_TYPE_TEXT;
    return GetTypeInternal(static_cast<short>(QZXMLRequire(m_pNode, where)->getNodeType()));
}

std::string CQZXMLDomNode::GetName() {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact)
        return m_pCompact->kind == QZXMLCompactNode::kElement ? std::string(m_pCompact->Data())
                                                              : std::string("#text");
    return QZXMLRun(where,
                    [&] { return QZXMLLocalFromXML(QZXMLRequire(m_pNode, where)->getNodeName()); });
}

std::string CQZXMLDomNode::GetAttribute(std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact) {
        // Called for its check alone: a text raises code 3, while an element has no attributes and
        // gives "".
        CompactElement(m_pCompact, where);
        return std::string();
    }
    return QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr attribute(name);
        return QZXMLLocalFromXML(element->getAttribute(attribute.get()));
    });
}

bool CQZXMLDomNode::HasAttribute(std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact) {
        CompactElement(m_pCompact, where);
        return false;
    }
    return QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr attribute(name);
        return element->hasAttribute(attribute.get());
    });
}

std::string CQZXMLDomNode::GetAttributeI18N(std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact) {
        CompactElement(m_pCompact, where);
        return std::string();
    }
    return QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr attribute(name);
        return QZXMLUTF8FromXML(element->getAttribute(attribute.get()));
    });
}

void CQZXMLDomNode::SetAttribute(std::string const& name, std::string const& value) {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact)
        QZXMLRaiseNotCompact(where);
    QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr attribute(name);
        CQZXMLXStr text(value);
        element->setAttribute(attribute.get(), text.get());
    });
}

void CQZXMLDomNode::SetAttributeI18N(std::string const& name, std::string const& value) {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact)
        QZXMLRaiseNotCompact(where);
    QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        // Both texts are converted before the element is touched, so a value that is not UTF-8
        // leaves the attribute as it was.
        CQZXMLXStr attribute(CQZXMLUtil::UTF8XMLFromString(name));
        CQZXMLXStr text(CQZXMLUtil::UTF8XMLFromString(value));
        element->setAttribute(attribute.get(), text.get());
    });
}

std::string CQZXMLDomNode::GetValue() {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact) {
        if (m_pCompact->kind != QZXMLCompactNode::kText)
            QZXMLRaise(kWrongType, 0, where);
        return std::string(m_pCompact->Data());
    }
    return QZXMLRun(
        where, [&] { return RequiredText(QZXMLRequire(m_pNode, where)->getNodeValue(), where); });
}

std::string CQZXMLDomNode::GetTextContent() {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact) {
        std::string joined;
        JoinTexts(m_pCompact, joined);
        return joined;
    }
    return QZXMLRun(
        where, [&] { return RequiredText(QZXMLRequire(m_pNode, where)->getTextContent(), where); });
}

std::string CQZXMLDomNode::GetTextContentI18N() {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact) {
        std::string joined;
        JoinTexts(m_pCompact, joined);
        return joined;
    }
    // The null that the library gives for a document node skips RequiredText here, so the result
    // is "" where GetTextContent raises code 3.
    return QZXMLRun(
        where, [&] { return QZXMLUTF8FromXML(QZXMLRequire(m_pNode, where)->getTextContent()); });
}

CQZXMLDomNode CQZXMLDomNode::GetParentNode() {
    QZXMLWhere const where = NODE_HERE;
    // The compact root yields an empty handle at once, whereas a library root element first yields
    // its document node, of type OTHER.
    if (m_pCompact)
        return OfCompact(m_pCompact->parent);
    return CQZXMLDomNode(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getParentNode()));
}

// A mask of 0 matches nothing. The type is tested first, so the name is fetched only for nodes
// that pass the mask.
bool CQZXMLDomNode::Matches(NodeType mask, std::string const& name) {
    return (static_cast<int>(GetType()) & static_cast<int>(mask)) != 0 &&
           (name.empty() || GetName() == name);
}

CQZXMLDomNode CQZXMLDomNode::GetFirstChild(NodeType mask, std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    CQZXMLDomNode child =
        m_pCompact ? OfCompact(m_pCompact->first)
                   : CQZXMLDomNode(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getFirstChild()));
    // Emptiness is tested first because Matches calls GetType, which raises code 3 on an empty
    // handle.
    if (child.IsEmpty() || child.Matches(mask, name))
        return child;
    // With a text followed by <a> and the element mask, the text gives 2 & 1 = 0, and the search
    // goes on from it to <a>.
    return child.GetNextSibling(mask, name);
}

// The search starts after this node, so calling it again on each result visits every later match
// once.
CQZXMLDomNode CQZXMLDomNode::GetNextSibling(NodeType mask, std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    if (m_pCompact) {
        QZXMLCompactNode* next = m_pCompact->next;
        while (next && !OfCompact(next).Matches(mask, name))
            next = next->next;
        return OfCompact(next);
    }
    CQZXMLDomNode sibling(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getNextSibling()));
    while (!sibling.IsEmpty() && !sibling.Matches(mask, name))
        sibling = CQZXMLDomNode(QZXMLFromDom(QZXMLToDom(sibling.m_pNode)->getNextSibling()));
    return sibling;
}
