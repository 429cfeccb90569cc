#include "QZXML/CQZXMLDomNode.h"

#include "QZXML/CQZXMLUtil.h"
#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"

#include <xercesc/dom/DOMElement.hpp>

#include <typeinfo>

using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

char const kFile[] = "QZXML/QZXMLDomNode";

constexpr int kWrongType = 3;

// The element behind a handle; code 3 before anything is read or changed
// when the node is of another kind.
DOMElement* RequireElement(QZXMLDOMNODE* pNode, QZXMLWhere const& where) {
    DOMNode* node = QZXMLRequire(pNode, where);
    if (CQZXMLDomNode::GetTypeInternal(static_cast<short>(node->getNodeType())) !=
        CQZXMLDomNode::NODE_TYPE_ELEMENT)
        QZXMLRaise(kWrongType, 0, where);
    return static_cast<DOMElement*>(node);
}

// A text the node must have, in the local code page; a node of a kind that
// has none is the wrong type for the operation.
std::string RequiredText(XMLCh const* text, QZXMLWhere const& where) {
    if (!text)
        QZXMLRaise(kWrongType, 0, where);
    return QZXMLLocalFromXML(text);
}

}  // namespace

#define NODE_HERE QZXML_HERE(typeid(this).name(), kFile)

CQZXMLDomNode::CQZXMLDomNode() : m_pNode(nullptr) {}

CQZXMLDomNode::CQZXMLDomNode(QZXMLDOMNODE* pNode) : m_pNode(pNode) {}

CQZXMLDomNode::~CQZXMLDomNode() = default;

void CQZXMLDomNode::Release() {
    QZXMLWhere const where = NODE_HERE;
    QZXMLRun(where, [&] { QZXMLRequire(m_pNode, where)->release(); });
    m_pNode = nullptr;
}

void CQZXMLDomNode::AppendChild(CQZXMLDomNode& child) {
    QZXMLWhere const where = NODE_HERE;
    QZXMLRun(where, [&] {
        QZXMLRequire(m_pNode, where)->appendChild(QZXMLRequire(child.m_pNode, where));
    });
}

CQZXMLDomNodeList CQZXMLDomNode::GetChildNodes() {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(where, [&] {
        return CQZXMLDomNodeList(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getChildNodes()));
    });
}

QZXMLDOMNamedNodeMap CQZXMLDomNode::GetAttributes() {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(where, [&] {
        return QZXMLDOMNamedNodeMap(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getAttributes()));
    });
}

CQZXMLDomNodeList CQZXMLDomNode::GetElementsByName(std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr tag(name);
        return CQZXMLDomNodeList(QZXMLFromDom(element->getElementsByTagName(tag.get())));
    });
}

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
    return GetTypeInternal(static_cast<short>(QZXMLRequire(m_pNode, where)->getNodeType()));
}

std::string CQZXMLDomNode::GetName() {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(where,
                    [&] { return QZXMLLocalFromXML(QZXMLRequire(m_pNode, where)->getNodeName()); });
}

std::string CQZXMLDomNode::GetAttribute(std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr attribute(name);
        return QZXMLLocalFromXML(element->getAttribute(attribute.get()));
    });
}

bool CQZXMLDomNode::HasAttribute(std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr attribute(name);
        return element->hasAttribute(attribute.get());
    });
}

std::string CQZXMLDomNode::GetAttributeI18N(std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr attribute(name);
        return QZXMLUTF8FromXML(element->getAttribute(attribute.get()));
    });
}

void CQZXMLDomNode::SetAttribute(std::string const& name, std::string const& value) {
    QZXMLWhere const where = NODE_HERE;
    QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr attribute(name);
        CQZXMLXStr text(value);
        element->setAttribute(attribute.get(), text.get());
    });
}

void CQZXMLDomNode::SetAttributeI18N(std::string const& name, std::string const& value) {
    QZXMLWhere const where = NODE_HERE;
    QZXMLRun(where, [&] {
        DOMElement* element = RequireElement(m_pNode, where);
        CQZXMLXStr attribute(CQZXMLUtil::UTF8XMLFromString(name));
        CQZXMLXStr text(CQZXMLUtil::UTF8XMLFromString(value));
        element->setAttribute(attribute.get(), text.get());
    });
}

std::string CQZXMLDomNode::GetValue() {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(
        where, [&] { return RequiredText(QZXMLRequire(m_pNode, where)->getNodeValue(), where); });
}

std::string CQZXMLDomNode::GetTextContent() {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(
        where, [&] { return RequiredText(QZXMLRequire(m_pNode, where)->getTextContent(), where); });
}

std::string CQZXMLDomNode::GetTextContentI18N() {
    QZXMLWhere const where = NODE_HERE;
    return QZXMLRun(
        where, [&] { return QZXMLUTF8FromXML(QZXMLRequire(m_pNode, where)->getTextContent()); });
}

CQZXMLDomNode CQZXMLDomNode::GetParentNode() {
    QZXMLWhere const where = NODE_HERE;
    return CQZXMLDomNode(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getParentNode()));
}

bool CQZXMLDomNode::Matches(NodeType mask, std::string const& name) {
    return (static_cast<int>(GetType()) & static_cast<int>(mask)) != 0 &&
           (name.empty() || GetName() == name);
}

CQZXMLDomNode CQZXMLDomNode::GetFirstChild(NodeType mask, std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    CQZXMLDomNode child(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getFirstChild()));
    if (child.IsEmpty() || child.Matches(mask, name))
        return child;
    return child.GetNextSibling(mask, name);
}

CQZXMLDomNode CQZXMLDomNode::GetNextSibling(NodeType mask, std::string const& name) {
    QZXMLWhere const where = NODE_HERE;
    CQZXMLDomNode sibling(QZXMLFromDom(QZXMLRequire(m_pNode, where)->getNextSibling()));
    while (!sibling.IsEmpty() && !sibling.Matches(mask, name))
        sibling = CQZXMLDomNode(QZXMLFromDom(QZXMLToDom(sibling.m_pNode)->getNextSibling()));
    return sibling;
}
