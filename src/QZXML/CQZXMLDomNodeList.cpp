/*
 * Forwards length and index requests to the library's list at each call and keeps no copy or count
 * of its own.
 */
#include "QZXML/CQZXMLDomNodeList.h"

#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLCollection.h"
#include "QZXML/QZXMLRaise.h"

#include <typeinfo>

namespace {
char const kFile[] = "QZXML/QZXMLDomNodeList";
}  // namespace

CQZXMLDomNodeList::CQZXMLDomNodeList(QZXMLDOMNODELIST* pList) : m_pList(pList) {}

CQZXMLDomNodeList::~CQZXMLDomNodeList() = default;

int CQZXMLDomNodeList::Length() {
    return QZXMLRun(QZXML_HERE(typeid(this).name(), kFile),
                    [&] { return QZXMLCollectionLength(QZXMLToDom(m_pList)); });
}

// Moving an item out of the list shifts the rest: once item 0 is gone, the former item 1 answers
// to 0.
CQZXMLDomNode CQZXMLDomNodeList::Item(int index) {
    return QZXMLRun(QZXML_HERE(typeid(this).name(), kFile), [&] {
        return CQZXMLDomNode(QZXMLFromDom(QZXMLCollectionItem(QZXMLToDom(m_pList), index)));
    });
}
