#include "QZXML/CQZXMLDomDocument.h"

#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <typeinfo>

using xercesc::DOMDocument;
using xercesc::DOMNode;

namespace {

char const kFile[] = "QZXML/QZXMLDomDocument";

constexpr XMLCh kCoreFeature[] = {u'C', u'o', u'r', u'e', 0};

}  // namespace

#define DOC_HERE QZXML_HERE(typeid(this).name(), kFile)

CQZXMLDomDocument::CQZXMLDomDocument(QZXMLDomDocument* pDocument) : m_pDocument(pDocument) {}

CQZXMLDomDocument::~CQZXMLDomDocument() = default;

CQZXMLDomDocument CQZXMLDomDocument::Create(std::string const& rootName) {
    return QZXMLRun(QZXML_HERE("STATIC", kFile), [&] {
        xercesc::DOMImplementation* implementation =
            xercesc::DOMImplementationRegistry::getDOMImplementation(kCoreFeature);
        CQZXMLXStr root(rootName);
        return CQZXMLDomDocument(QZXMLFromDom(implementation->createDocument(
            nullptr, root.get(), nullptr, xercesc::XMLPlatformUtils::fgMemoryManager)));
    });
}

CQZXMLDomNode CQZXMLDomDocument::GetRootElement() const {
    QZXMLWhere const where = DOC_HERE;
    return QZXMLRun(where, [&] {
        DOMNode* root = QZXMLRequire(m_pDocument, where)->getDocumentElement();
        return CQZXMLDomNode(QZXMLFromDom(root));
    });
}

CQZXMLDomNode CQZXMLDomDocument::CreateElement(std::string const& name) {
    QZXMLWhere const where = DOC_HERE;
    return QZXMLRunDom(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        CQZXMLXStr tag(name);
        DOMNode* element = document->createElement(tag.get());
        return CQZXMLDomNode(QZXMLFromDom(element));
    });
}

CQZXMLDomNode CQZXMLDomDocument::CreateTextElement(std::string const& text) {
    QZXMLWhere const where = DOC_HERE;
    return QZXMLRun(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        CQZXMLXStr value(text);
        DOMNode* node = document->createTextNode(value.get());
        return CQZXMLDomNode(QZXMLFromDom(node));
    });
}

CQZXMLDomNode CQZXMLDomDocument::CreateTextElementI18N(std::string const& text, bool whole) {
    QZXMLWhere const where = DOC_HERE;
    return QZXMLRun(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        CQZXMLXStr value(QZXMLUTF16FromUTF8(text, whole, where));
        DOMNode* node = document->createTextNode(value.get());
        return CQZXMLDomNode(QZXMLFromDom(node));
    });
}

void CQZXMLDomDocument::Release() {
    QZXMLWhere const where = DOC_HERE;
    QZXMLRun(where, [&] { QZXMLRequire(m_pDocument, where)->release(); });
    m_pDocument = nullptr;
}

CQZXMLDomNodeList CQZXMLDomDocument::GetElementsByTagName(std::string const& name) {
    QZXMLWhere const where = DOC_HERE;
    return QZXMLRun(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        CQZXMLXStr tag(name);
        return CQZXMLDomNodeList(QZXMLFromDom(document->getElementsByTagName(tag.get())));
    });
}

CQZXMLDomNode CQZXMLDomDocument::ImportNode(CQZXMLDomNode& node, bool deep) {
    QZXMLWhere const where = DOC_HERE;
    return QZXMLRun(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        DOMNode* copy = document->importNode(QZXMLRequire(node.GetInternalDomNode(), where), deep);
        return CQZXMLDomNode(QZXMLFromDom(copy));
    });
}
