#pragma once
// Turns XML text, in memory or in a file, into a document, and validates
// what it parses against XML schemas loaded into it.
//
// Ownership: every parse makes a new document that belongs to this object
// (to its library parser). A new parse does not free the documents of
// earlier ones: a document taken with GetDocument stays valid until this
// object is destroyed or ReleaseDocuments is called, also across later
// parses, and is never released through the document handle. The text of
// the elements is wiped from the library's scanning buffers as soon as the
// document has it, so a parser kept for further texts holds no copy of one
// it has read once its documents are released.
//
// Validation: plain (well-formedness only) until the first successful
// LoadSchema or LoadSchemaFromFile; from then on every parse validates
// against the cached schemas and the first validity error ends it.
//
// Hostile text: parsing costs no more than the size of the text.
// - A document type declaration (<!DOCTYPE ...>) is refused where it starts
//   with code 2: no message, metadata or filter text of the system has one,
//   and without it no entity can be declared, expanded or fetched. Behind
//   that, external DTDs and entities are never loaded or resolved and
//   entity expansion is bounded (kEntityExpansionLimit) all the same.
// - Elements nested deeper than kMaxDepth are refused with code 2 at the
//   start tag that goes past the bound (its line is the extra code), while
//   the document is built: reading its text and writing it walk the tree
//   recursively, so a parsed document is never deeper than that.
// Schema documents that a schema includes or imports are not fetched. The
// schemas loaded with LoadSchema come from the system itself; these bounds
// are not applied to them.
//
// Failure: CQZXMLException, class "P15CQZXMLDomParser" ("PK15..." in
// GetDocument), file "QZXML/QZXMLDomParser"; no exception of the library
// leaves an operation:
//   code 0   a library error (its message and code);
//   code 1   the library ran out of memory;
//   code 2   a parse or schema-load error, warnings included: "SAX parse
//            error (Reason: ..., Code:<line>, <column>)", extra code the line;
//   code 4   the library's DOM refused what the text asks for while the
//            document was built (an XML version it does not support, such
//            as 1.2): "DOM error (Reason: ..., Code:<DOM code>)";
//   code -1  LimitEntityExpansion, always.
// After a failed parse the object stays usable. The destructor raises
// nothing: a library failure while freeing is dropped.
//
// Not synchronised: one thread at a time uses a parser object and its
// documents; every caller makes its own. The library must be running.

#include "QZXML/CQZXMLDomDocument.h"

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class InputSource;
class SecurityManager;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

class CQZXMLErrorHandler;
class CQZXMLRefusingEntityResolver;

class CQZXMLDomParser {
public:
    // Entity expansions allowed in one document. Protocol messages and
    // configuration texts use no entities of their own (the predefined ones
    // such as &lt; do not count).
    static constexpr unsigned kEntityExpansionLimit = 1000;
    // Levels of elements a parsed document may have, the root being level
    // 1. Messages, metadata and configuration texts stay below ten.
    static constexpr unsigned kMaxDepth = 256;

    CQZXMLDomParser();
    virtual ~CQZXMLDomParser();
    CQZXMLDomParser(CQZXMLDomParser const&) = delete;
    CQZXMLDomParser& operator=(CQZXMLDomParser const&) = delete;

    // Loads the schema in `schemaText` (read in place, not copied); the
    // location serves as the source's id and in the external schema location.
    void LoadSchema(std::string const& nameSpace, std::string const& location,
                    std::string const& schemaText);
    void LoadSchemaFromFile(std::string const& nameSpace, std::string const& path);

    // Parses the file or URL `path`. The library skips a leading UTF-8 mark
    // itself, whatever `bRemoveBOM` says.
    void ParseFile(std::string const& path, bool bRemoveBOM);
    // Parses `xmlText` where it lies (no copy is made of it), with a leading
    // UTF-8 mark skipped when `bRemoveBOM` is set (the library skips one
    // anyway).
    void Parse(std::string const& bufferId, std::string const& xmlText, bool bRemoveBOM);
    // Parses the wide string's storage as UCS-4 in the host's byte order,
    // with or without a declaration.
    void Parse(std::string const& bufferId, std::wstring const& xmlText);

    // The document of the latest parse; its pointer is null before the first.
    CQZXMLDomDocument GetDocument() const;
    // Frees every document this parser made (their blocks are wiped as they
    // go back); handles to them must not be used afterwards. The parser stays
    // usable, and its next parse makes a new document.
    void ReleaseDocuments();
    // Whether the next text is read as a new parser would read it. A text
    // that declared XML 1.1 leaves the library's scanner reading by 1.1's
    // rules (which refuse characters 1.0 allows, and take names it refuses)
    // until the parser is destroyed; a parser kept for further texts is
    // replaced then.
    bool ReadsNextTextAsNew() const;

    // Always refused (code -1, extra code -1); the parser stays unchanged.
    // The parser's own bound is kEntityExpansionLimit.
    void LimitEntityExpansion(std::size_t limit);

private:
    void LoadSchemaInternal(std::string const& nameSpace, std::string const& location,
                            xercesc::InputSource& source);
    // `encoding` null: the library detects it (declaration, mark, UTF-8).
    void ParseSource(std::string const& bufferId, void const* bytes, std::size_t size,
                     XMLCh const* encoding = nullptr);

    xercesc::XercesDOMParser* m_pParser = nullptr;
    CQZXMLErrorHandler* m_pErrorHandler = nullptr;
    CQZXMLRefusingEntityResolver* m_pEntityResolver = nullptr;
    xercesc::SecurityManager* m_pSecurityManager = nullptr;
};
