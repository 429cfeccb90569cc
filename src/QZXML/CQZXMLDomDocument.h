#pragma once
// A handle on one XML document held in memory by the XML library.
//
// Ownership: a document made by Create belongs to the caller, who gives it
// back with Release exactly once; every node, list and map taken from it
// lives until then, and no handle on them (nor a copy of this handle) may be
// used afterwards. A document handed out by a parser (CQZXMLDomParser) stays
// the parser's and is never released through this handle. Copies of the
// handle alias one document; destruction leaves the document alone.
//
// Text: names and texts in the local code page; CreateTextElementI18N takes
// UTF-8. A zero byte ends a text, since the library takes texts
// zero-terminated. Texts are stored unchanged: the writer escapes them.
//
// Failure: CQZXMLException with the file "QZXML/QZXMLDomDocument" and the
// class "STATIC" (Create), "PK17CQZXMLDomDocument" (GetRootElement) or
// "P17CQZXMLDomDocument":
//   code 0  a library error (a text that is not UTF-8 ...);
//   code 3  any operation but construction, copying, destruction and
//           GetInternalDomDocument on an empty handle;
//   code 4  CreateElement with a name the DOM refuses (extra code the DOM
//           code, 5 for an invalid character).
// Other DOM exceptions of the library (xercesc::DOMException, for example an
// invalid root name in Create) pass through unconverted.
//
// Compact documents (CreateCompact) are kept without the library, in a
// CQZXMLCompactTree that Release destroys (wiping it). They answer
// GetRootElement, CreateElement (a name is refused exactly as the library
// refuses it), CreateTextElement and Release as a library document does; the
// other operations raise code 0, and GetInternalDomDocument is null.
//
// Not synchronised: a document with every handle on it belongs to one
// thread at a time; different documents may be used on different threads.
// The library must be running (CQZXMLLib).

#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomNodeList.h"
#include "QZXML/QZXMLHandleTypes.h"

#include <string>

class CQZXMLDomDocument {
public:
    CQZXMLDomDocument(QZXMLDomDocument* pDocument);
    CQZXMLDomDocument(CQZXMLDomDocument const&) = default;
    CQZXMLDomDocument& operator=(CQZXMLDomDocument const&) = default;
    virtual ~CQZXMLDomDocument();

    // A new document with no namespace and no document type whose root
    // element is named `rootName`; the caller owns it.
    static CQZXMLDomDocument Create(std::string const& rootName);
    // The same as a compact document, which the caller owns as above.
    static CQZXMLDomDocument CreateCompact(std::string const& rootName);
    // A handle on a compact tree the caller owns (Release destroys it).
    static CQZXMLDomDocument OfCompact(CQZXMLCompactTree* tree);

    // The document element; an empty node when there is none.
    CQZXMLDomNode GetRootElement() const;
    // New nodes owned by the document and attached nowhere.
    CQZXMLDomNode CreateElement(std::string const& name);
    CQZXMLDomNode CreateTextElement(std::string const& text);
    // `text` in UTF-8. With `whole` false an incomplete multi-byte sequence
    // at the very end is dropped; with `whole` true it is refused (code 0).
    CQZXMLDomNode CreateTextElementI18N(std::string const& text, bool whole);
    // Gives the whole document back to the library; the handle becomes empty.
    void Release();
    QZXMLDomDocument* GetInternalDomDocument() { return m_pDocument; }
    CQZXMLCompactTree* GetCompactTree() const { return m_pCompact; }
    // Every element named `name` ("*": all) at any depth, in document order,
    // the root included; a live list.
    CQZXMLDomNodeList GetElementsByTagName(std::string const& name);
    // A copy of `node` (of this or another document) owned by this document
    // and attached nowhere; with `deep` its whole subtree.
    CQZXMLDomNode ImportNode(CQZXMLDomNode& node, bool deep);

private:
    QZXMLDomDocument* m_pDocument;
    CQZXMLCompactTree* m_pCompact = nullptr;
};
