#pragma once
// Inside the XML layer only: the one reading of the library's two indexed
// collections (DOMNodeList and DOMNamedNodeMap), shared by their handles.
// A null collection is empty; an index that is negative or not below the
// length gives no node.

#include <xercesc/dom/DOMNode.hpp>

#include <limits>

template <class Collection>
int QZXMLCollectionLength(Collection const* collection) {
    if (!collection)
        return 0;
    XMLSize_t const length = collection->getLength();
    return length > static_cast<XMLSize_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(length);
}

template <class Collection>
xercesc::DOMNode* QZXMLCollectionItem(Collection const* collection, int index) {
    if (!collection || index < 0 || index >= QZXMLCollectionLength(collection))
        return nullptr;
    return collection->item(static_cast<XMLSize_t>(index));
}
