#pragma once
// A handle on a named node map of the XML library: the attributes of an
// element. It does not own the map, which the library keeps with the
// element. The items are attribute nodes (type NODE_TYPE_OTHER, name the
// attribute's name, value its value), in the library's order.
//
// Safe when empty: a null pointer (the map of a node that is not an
// element) behaves as an empty map. An index out of range gives an empty
// node. Library errors raise CQZXMLException code 0
// ("P20QZXMLDOMNamedNodeMap", "QZXML/QZXMLDOMNamedNodeMap").
// Not synchronised: used by the thread that uses its document.

#include "QZXML/CQZXMLException.h"
#include "QZXML/QZXMLHandleTypes.h"

class CQZXMLDomNode;

class QZXMLDOMNamedNodeMap {
public:
    QZXMLDOMNamedNodeMap(QZXMLDOMNAMEDNODEMAP* pMap);
    QZXMLDOMNamedNodeMap(QZXMLDOMNamedNodeMap const&) = default;
    QZXMLDOMNamedNodeMap& operator=(QZXMLDOMNamedNodeMap const&) = default;
    virtual ~QZXMLDOMNamedNodeMap();

    int Length();
    CQZXMLDomNode Item(int index);

private:
    QZXMLDOMNAMEDNODEMAP* m_pMap;
};
