#pragma once
// The layer's own names for the library objects that its handles point to.
// They are declared only: callers outside the layer hold these pointers
// without ever seeing the library's types. Inside the layer QZXMLCast.h
// turns them into the library's pointers and back.

struct QZXMLDomDocument;      // a DOM document
struct QZXMLDOMNODE;          // a DOM node
struct QZXMLDOMNODELIST;      // a DOM node list
struct QZXMLDOMNAMEDNODEMAP;  // a DOM named node map

// A document of the message form kept without the library (CQZXMLCompactTree.h).
class CQZXMLCompactTree;
struct QZXMLCompactNode;
