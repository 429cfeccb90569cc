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
// The result holds every byte of the text, zero bytes included: a document
// in UTF-16 or UCS-4 is written whole in that encoding. The declaration names
// the encoding as the parser reads it back: a document whose encoding was
// found from its first bytes is declared "UTF-16LE", "UTF-16BE", "UCS-4LE" or
// "UCS-4BE" (not the library's "UTF-16 (LE)"). A document in UTF-7 is not
// written (code 0, "documents are not written in UTF-7"): UTF-7 text does not
// read back as it was.
//
// Files: WriteToFile makes the whole text in memory first, then replaces the
// file atomically (XReplaceFile): a new file gets mode 0600, an existing one
// keeps its mode, owner and group, and any other name of the old file (a hard
// link) keeps the old text; a symbolic link is followed and stays. The text
// in memory is wiped once it is written, as every output buffer is.
//
// Failure: CQZXMLException, class "P15CQZXMLDomWriter" in the constructors
// and the destructor, "PK15CQZXMLDomWriter" in the writing operations, file
// "QZXML/QZXMLDomWriter"; no exception of the library leaves an operation:
//   code 0  a library error, or a node the library cannot write completely
//           (a comment with a character the document's encoding lacks:
//           extra code 0); for WriteToFile also a file that cannot be
//           replaced: "XERCES error (Reason: cannot replace the file <path>:
//           <system error>, Code:<n>)", n the library's number for a file it
//           cannot open (the folder, the temporary file) or cannot write;
//   code 1  "Out of memory": no output buffer can be made, or the library
//           ran out of memory while writing;
//   code 3  an empty handle (code 0 for a compact document or node, which
//           the message layer writes itself);
//   code 4  the library's DOM refused the write.
// Nothing is returned then, and a file is left as it was (none is made). The
// destructor raises nothing: a library failure while releasing the writer is
// dropped.
//
// Owns its library writer. One thread at a time; the library must be running.

#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"

#include <xercesc/util/XercesDefs.hpp>

#include <string>

struct QZXMLWhere;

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

    // Writes the whole document into the file `path`, replacing it whole.
    void WriteToFile(CQZXMLDomDocument& document, std::string const& path) const;
    std::string Write(CQZXMLDomDocument& document) const;
    std::string Write(CQZXMLDomNode& node) const;

private:
    void Init();
    std::string WriteNode(xercesc::DOMNode* node) const;
    void WriteInto(xercesc::DOMNode* node, xercesc::XMLFormatTarget& target,
                   QZXMLWhere const& where) const;

    xercesc::DOMLSSerializer* m_pWriter = nullptr;
};
