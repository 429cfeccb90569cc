#include "QZXML/CQZXMLDomDocument.h"

#include "QZXML/CQZXMLCompactTree.h"
#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstring>
#include <memory>
#include <typeinfo>

using xercesc::DOMDocument;
using xercesc::DOMNode;

namespace {

char const kFile[] = "QZXML/QZXMLDomDocument";

constexpr XMLCh kCoreFeature[] = {u'C', u'o', u'r', u'e', 0};

// A text as the library takes it: up to its first zero byte.
std::string_view UpToZero(std::string const& text) {
    return std::string_view(text.c_str(), std::strlen(text.c_str()));
}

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

CQZXMLDomDocument CQZXMLDomDocument::CreateCompact(std::string const& rootName) {
    std::string_view const name = UpToZero(rootName);
    if (!CQZXMLCompactTree::IsPlainName(name)) {
        // A name beyond the plain ones is refused exactly as the library
        // refuses it, by the library.
        CQZXMLDomDocument probe = Create(rootName);
        probe.Release();
    }
    auto tree = std::make_unique<CQZXMLCompactTree>();
    tree->SetRoot(tree->NewNode(QZXMLCompactNode::kElement, name));
    return OfCompact(tree.release());
}

CQZXMLDomDocument CQZXMLDomDocument::OfCompact(CQZXMLCompactTree* tree) {
    CQZXMLDomDocument handle(nullptr);
    handle.m_pCompact = tree;
    return handle;
}

CQZXMLDomNode CQZXMLDomDocument::GetRootElement() const {
    QZXMLWhere const where = DOC_HERE;
    if (m_pCompact)
        return CQZXMLDomNode::OfCompact(m_pCompact->Root());
    return QZXMLRun(where, [&] {
        DOMNode* root = QZXMLRequire(m_pDocument, where)->getDocumentElement();
        return CQZXMLDomNode(QZXMLFromDom(root));
    });
}

CQZXMLDomNode CQZXMLDomDocument::CreateElement(std::string const& name) {
    QZXMLWhere const where = DOC_HERE;
    if (m_pCompact) {
        std::string_view const plain = UpToZero(name);
        if (!CQZXMLCompactTree::IsPlainName(plain)) {
            CQZXMLDomDocument probe = Create("a");
            try {
                probe.CreateElement(name);
            } catch (...) {
                probe.Release();
                throw;
            }
            probe.Release();
        }
        return CQZXMLDomNode::OfCompact(m_pCompact->NewNode(QZXMLCompactNode::kElement, plain));
    }
    return QZXMLRunDom(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        CQZXMLXStr tag(name);
        DOMNode* element = document->createElement(tag.get());
        return CQZXMLDomNode(QZXMLFromDom(element));
    });
}

CQZXMLDomNode CQZXMLDomDocument::CreateTextElement(std::string const& text) {
    QZXMLWhere const where = DOC_HERE;
    if (m_pCompact)
        return CQZXMLDomNode::OfCompact(
            m_pCompact->NewNode(QZXMLCompactNode::kText, UpToZero(text)));
    return QZXMLRun(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        CQZXMLXStr value(text);
        DOMNode* node = document->createTextNode(value.get());
        return CQZXMLDomNode(QZXMLFromDom(node));
    });
}

CQZXMLDomNode CQZXMLDomDocument::CreateTextElementI18N(std::string const& text, bool whole) {
    QZXMLWhere const where = DOC_HERE;
    if (m_pCompact)
        QZXMLRaiseNotCompact(where);
    return QZXMLRun(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        CQZXMLXStr value(QZXMLUTF16FromUTF8(text, whole, where));
        DOMNode* node = document->createTextNode(value.get());
        return CQZXMLDomNode(QZXMLFromDom(node));
    });
}

void CQZXMLDomDocument::Release() {
    QZXMLWhere const where = DOC_HERE;
    if (m_pCompact) {
        delete m_pCompact;
        m_pCompact = nullptr;
        return;
    }
    QZXMLRun(where, [&] { QZXMLRequire(m_pDocument, where)->release(); });
    m_pDocument = nullptr;
}

CQZXMLDomNodeList CQZXMLDomDocument::GetElementsByTagName(std::string const& name) {
    QZXMLWhere const where = DOC_HERE;
    if (m_pCompact)
        QZXMLRaiseNotCompact(where);
    return QZXMLRun(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        CQZXMLXStr tag(name);
        return CQZXMLDomNodeList(QZXMLFromDom(document->getElementsByTagName(tag.get())));
    });
}

CQZXMLDomNode CQZXMLDomDocument::ImportNode(CQZXMLDomNode& node, bool deep) {
    QZXMLWhere const where = DOC_HERE;
    if (m_pCompact)
        QZXMLRaiseNotCompact(where);
    return QZXMLRun(where, [&] {
        DOMDocument* document = QZXMLRequire(m_pDocument, where);
        DOMNode* copy = document->importNode(QZXMLRequire(node.GetInternalDomNode(), where), deep);
        return CQZXMLDomNode(QZXMLFromDom(copy));
    });
}
