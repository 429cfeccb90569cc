/*
 * Answers length and item requests through the shared collection helpers, with library exceptions
 * converted by QZXMLRun.
 */
#include "QZXML/QZXMLDOMNamedNodeMap.h"

#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLCollection.h"
#include "QZXML/QZXMLRaise.h"

#include <typeinfo>

namespace {
char const kFile[] = "QZXML/QZXMLDOMNamedNodeMap";
}  // namespace

QZXMLDOMNamedNodeMap::QZXMLDOMNamedNodeMap(QZXMLDOMNAMEDNODEMAP* pMap) : m_pMap(pMap) {}

QZXMLDOMNamedNodeMap::~QZXMLDOMNamedNodeMap() = default;

int QZXMLDOMNamedNodeMap::Length() {
    // `this` is a pointer, so typeid gives its static type: an object of a derived class reports
    // the same name.
    return QZXMLRun(QZXML_HERE(typeid(this).name(), kFile),
                    [&] { return QZXMLCollectionLength(QZXMLToDom(m_pMap)); });
}

CQZXMLDomNode QZXMLDOMNamedNodeMap::Item(int index) {
    return QZXMLRun(QZXML_HERE(typeid(this).name(), kFile), [&] {
        return CQZXMLDomNode(QZXMLFromDom(QZXMLCollectionItem(QZXMLToDom(m_pMap), index)));
    });
}
