#pragma once
// Serialises a document, or one node with everything below it, into XML
// text: into a string, or (a whole document) into a local file.
//
// Output: UTF-8 unless the document names its own encoding. A whole
// document is preceded by the declaration
//   <?xml version="1.0" encoding="UTF-8" standalone="no" ?>
// and a single node is written without one. Texts and attribute values are
// escaped (&lt; &amp; &gt; in texts; &lt; &amp; &quot; in attribute values). No
// layout whitespace is added: the library's pretty printer would put a
// newline before a single node and blank lines between elements, which the
// provider protocol's cutting of the text between "<Elements>" and
// "</Elements>" must not meet. An element with no children is written in
// the short form <Name/>; one with a text child, even an empty one, as
// <Name>...</Name>.
// With the flag constructor, `bDiscardDefaultContent` false also writes the
// attribute values that a document type or schema supplied by default; the
// plain constructor leaves them out.
//
// Failure: CQZXMLException, class "P15CQZXMLDomWriter" in the constructors
// and the destructor, "PK15CQZXMLDomWriter" in the writing operations, file
// "QZXML/QZXMLDomWriter": code 0 for a library error (for WriteToFile also a
// file that cannot be created or written), code 1 "Out of memory" when no
// output target can be made. Nothing is returned then; a file already
// created stays as the library left it. The destructor raises nothing: a
// library failure while releasing the writer is dropped.
//
// Owns its library writer. One thread at a time; the library must be running.

#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"

#include <xercesc/util/XercesDefs.hpp>

#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMLSSerializer;
class DOMNode;
class XMLFormatTarget;
XERCES_CPP_NAMESPACE_END

class CQZXMLDomWriter {
public:
    CQZXMLDomWriter();
    explicit CQZXMLDomWriter(bool bDiscardDefaultContent);
    virtual ~CQZXMLDomWriter();
    CQZXMLDomWriter(CQZXMLDomWriter const&) = delete;
    CQZXMLDomWriter& operator=(CQZXMLDomWriter const&) = delete;

    // Creates or truncates the file `path` and writes the whole document.
    void WriteToFile(CQZXMLDomDocument& document, std::string const& path) const;
    std::string Write(CQZXMLDomDocument& document) const;
    std::string Write(CQZXMLDomNode& node) const;

private:
    void Init();
    std::string WriteNode(xercesc::DOMNode* node) const;
    void WriteInto(xercesc::DOMNode* node, xercesc::XMLFormatTarget& target) const;

    xercesc::DOMLSSerializer* m_pWriter = nullptr;
};
