#pragma once
// A handle on a node list of the XML library (the children of a node, or
// the elements a search by tag name found). It does not own the list, which
// the library keeps with the document; the list is live: changes to the
// tree show in Length and Item at once.
//
// Safe when empty: a null pointer behaves as an empty list. An index out of
// range gives an empty node, not an error. Library errors raise
// CQZXMLException code 0 ("P17CQZXMLDomNodeList", "QZXML/QZXMLDomNodeList").
// Not synchronised: used by the thread that uses its document.

#include "QZXML/CQZXMLException.h"
#include "QZXML/QZXMLHandleTypes.h"

class CQZXMLDomNode;

class CQZXMLDomNodeList {
public:
    CQZXMLDomNodeList(QZXMLDOMNODELIST* pList);
    CQZXMLDomNodeList(CQZXMLDomNodeList const&) = default;
    CQZXMLDomNodeList& operator=(CQZXMLDomNodeList const&) = default;
    virtual ~CQZXMLDomNodeList();

    int Length();
    CQZXMLDomNode Item(int index);

private:
    QZXMLDOMNODELIST* m_pList;
};
