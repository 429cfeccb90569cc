#pragma once
// Inside the XML layer only: the conversions between the handles' declared-
// only pointer types (QZXMLHandleTypes.h) and the library's DOM pointers.
// A pointer converted one way and back is the pointer it was; null stays null.

#include "QZXML/QZXMLHandleTypes.h"
#include "QZXML/QZXMLRaise.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

inline xercesc::DOMDocument* QZXMLToDom(QZXMLDomDocument* p) {
    return reinterpret_cast<xercesc::DOMDocument*>(p);
}
inline xercesc::DOMNode* QZXMLToDom(QZXMLDOMNODE* p) {
    return reinterpret_cast<xercesc::DOMNode*>(p);
}
inline xercesc::DOMNodeList* QZXMLToDom(QZXMLDOMNODELIST* p) {
    return reinterpret_cast<xercesc::DOMNodeList*>(p);
}
inline xercesc::DOMNamedNodeMap* QZXMLToDom(QZXMLDOMNAMEDNODEMAP* p) {
    return reinterpret_cast<xercesc::DOMNamedNodeMap*>(p);
}

inline QZXMLDomDocument* QZXMLFromDom(xercesc::DOMDocument* p) {
    return reinterpret_cast<QZXMLDomDocument*>(p);
}
// A node pointer always goes through DOMNode*, so that an element or a text
// node (a derived class) is stored as the DOMNode sub-object it is used as.
inline QZXMLDOMNODE* QZXMLFromDom(xercesc::DOMNode* p) {
    return reinterpret_cast<QZXMLDOMNODE*>(p);
}
inline QZXMLDOMNODELIST* QZXMLFromDom(xercesc::DOMNodeList* p) {
    return reinterpret_cast<QZXMLDOMNODELIST*>(p);
}
inline QZXMLDOMNAMEDNODEMAP* QZXMLFromDom(xercesc::DOMNamedNodeMap* p) {
    return reinterpret_cast<QZXMLDOMNAMEDNODEMAP*>(p);
}

// The library object behind a handle's pointer. Operating on an empty handle
// is a caller error; it is reported as code 3 (the handle holds no node of
// any type) rather than followed into a null pointer.
template <class Handle>
auto QZXMLRequire(Handle* p, QZXMLWhere const& where) {
    if (!p)
        QZXMLRaise(3, 0, where);
    return QZXMLToDom(p);
}
