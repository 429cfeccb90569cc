#include "QZXML/CQZXMLDomParser.h"

#include "QZXML/CQZXMLErrorHandler.h"
#include "QZXML/CQZXMLLib.h"
#include "QZXML/CQZXMLRefusingEntityResolver.h"
#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <string.h>

#include <bit>
#include <memory>
#include <string>
#include <typeinfo>

using xercesc::XercesDOMParser;

namespace {

char const kFile[] = "QZXML/QZXMLDomParser";
char const kNoLimitText[] =
    "Unsupported functionality - LimitEntityExpansion is only supported in RARUD-IV.ove";

// The library's DOM builder with the two bounds that keep a hostile text
// from costing more than its size:
// - a document type declaration is refused where it starts (the scanner's
//   own setting), so no entity of the text is ever declared or expanded;
// - elements are counted as they open, and the one that would lie deeper
//   than kMaxDepth ends the parse with a parse error at its place, before
//   the document (which the library's readers and writer walk recursively)
//   grows any deeper.
class BoundedDomBuilder final : public XercesDOMParser {
public:
    BoundedDomBuilder() : XercesDOMParser(nullptr, xercesc::XMLPlatformUtils::fgMemoryManager) {
        getScanner()->setDisallowDTD(true);
    }

    // Whether the scanner would read a next text as XML 1.0: a text that
    // declared another version leaves the scanner at that version, and the
    // next text without a declaration would be read by its rules.
    bool ScansXml10() const { return getScanner()->getXMLVersion() == xercesc::XMLReader::XMLV1_0; }

    void startDocument() override {
        m_depth = 0;
        XercesDOMParser::startDocument();
    }

    void startElement(xercesc::XMLElementDecl const& elemDecl, unsigned int const urlId,
                      XMLCh const* const elemPrefix,
                      xercesc::RefVectorOf<xercesc::XMLAttr> const& attrList,
                      XMLSize_t const attrCount, bool const isEmpty, bool const isRoot) override {
        if (++m_depth > CQZXMLDomParser::kMaxDepth)
            RefuseDepth();
        // The library ends an empty element through endElement below.
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty,
                                      isRoot);
    }

    // The scanner's buffer of the text just read is reused for the next
    // text but never freed while the parser lives; the document has its own
    // copy now, so the scanner's is wiped (texts of messages are passwords).
    void docCharacters(XMLCh const* const chars, XMLSize_t const length,
                       bool const cdataSection) override {
        XercesDOMParser::docCharacters(chars, length, cdataSection);
        explicit_bzero(const_cast<XMLCh*>(chars), length * sizeof(XMLCh));
    }

    void endElement(xercesc::XMLElementDecl const& elemDecl, unsigned int const urlId,
                    bool const isRoot, XMLCh const* const elemPrefix) override {
        --m_depth;
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

private:
    [[noreturn]] void RefuseDepth() const {
        CQZXMLXStr const message("elements nested deeper than " +
                                 std::to_string(CQZXMLDomParser::kMaxDepth) + " levels");
        throw xercesc::SAXParseException(message.get(), *getScanner()->getLocator());
    }

    unsigned m_depth = 0;
};

}  // namespace

#define PARSER_HERE QZXML_HERE(typeid(this).name(), kFile)

CQZXMLDomParser::CQZXMLDomParser() {
    QZXMLRunAll(PARSER_HERE, [&] {
        auto parser = std::make_unique<BoundedDomBuilder>();
        auto handler = std::make_unique<CQZXMLErrorHandler>();
        auto resolver = std::make_unique<CQZXMLRefusingEntityResolver>();
        auto security = std::make_unique<xercesc::SecurityManager>();
        security->setEntityExpansionLimit(kEntityExpansionLimit);
        parser->setErrorHandler(handler.get());
        // Parsed text comes from outside: no document type (the builder
        // refuses one), and behind that no external DTD, no external entity,
        // no default resolution behind the resolver's back and a bound on
        // entity expansion, should a document type ever get through.
        parser->setLoadExternalDTD(false);
        parser->setDisableDefaultEntityResolution(true);
        parser->setXMLEntityResolver(resolver.get());
        parser->setSecurityManager(security.get());
        m_pParser = parser.release();
        m_pErrorHandler = handler.release();
        m_pEntityResolver = resolver.release();
        m_pSecurityManager = security.release();
    });
}

CQZXMLDomParser::~CQZXMLDomParser() {
    // The library parser goes first: it frees its documents and stops using
    // the handler, resolver and security manager.
    std::unique_ptr<CQZXMLErrorHandler> handler(m_pErrorHandler);
    std::unique_ptr<CQZXMLRefusingEntityResolver> resolver(m_pEntityResolver);
    std::unique_ptr<xercesc::SecurityManager> security(m_pSecurityManager);
    try {
        delete m_pParser;
    } catch (...) {
        // A destructor cannot raise; what the library could not free is lost.
    }
}

void CQZXMLDomParser::LoadSchema(std::string const& nameSpace, std::string const& location,
                                 std::string const& schemaText) {
    QZXMLRunAll(PARSER_HERE, [&] {
        CQZXMLXStr id(location);
        xercesc::MemBufInputSource source(reinterpret_cast<XMLByte const*>(schemaText.data()),
                                          schemaText.size(), id.get(), false);
        LoadSchemaInternal(nameSpace, location, source);
    });
}

void CQZXMLDomParser::LoadSchemaFromFile(std::string const& nameSpace, std::string const& path) {
    QZXMLRunAll(PARSER_HERE, [&] {
        CQZXMLXStr file(path);
        xercesc::LocalFileInputSource source(file.get());
        LoadSchemaInternal(nameSpace, path, source);
    });
}

void CQZXMLDomParser::LoadSchemaInternal(std::string const& nameSpace, std::string const& location,
                                         xercesc::InputSource& source) {
    m_pParser->loadGrammar(source, xercesc::Grammar::SchemaGrammarType, true);
    m_pParser->useCachedGrammarInParse(true);
    if (nameSpace.empty()) {
        CQZXMLXStr schemaLocation("file:///" + location);
        m_pParser->setExternalNoNamespaceSchemaLocation(schemaLocation.get());
    } else {
        CQZXMLXStr schemaLocation(nameSpace + " file:///" + location);
        m_pParser->setExternalSchemaLocation(schemaLocation.get());
    }
    m_pParser->setDoNamespaces(true);
    m_pParser->setValidationSchemaFullChecking(true);
    m_pParser->setValidationScheme(XercesDOMParser::Val_Always);
    m_pParser->setDoSchema(true);
}

void CQZXMLDomParser::ParseFile(std::string const& path, bool bRemoveBOM) {
    std::string systemId = path;
    if (bRemoveBOM)
        CQZXMLLib::RemoveBOM(systemId.data());
    QZXMLRunAll(PARSER_HERE, [&] { m_pParser->parse(systemId.c_str()); });
}

void CQZXMLDomParser::Parse(std::string const& bufferId, std::string const& xmlText,
                            bool bRemoveBOM) {
    // Read in place, the mark skipped as RemoveBOMFromString drops it: the
    // text may be a decrypted message part with passwords in it, and a copy
    // would go back to the heap unwiped.
    std::size_t const skip = bRemoveBOM && CQZXMLLib::isBOMExist(xmlText)
                                 ? static_cast<std::size_t>(CQZXMLLib::GetBOMSize() - 1)
                                 : 0;
    ParseSource(bufferId, xmlText.data() + skip, xmlText.size() - skip);
}

void CQZXMLDomParser::Parse(std::string const& bufferId, std::wstring const& xmlText) {
    static_assert(sizeof(wchar_t) == 4, "wide characters are UCS-4 here");
    // The library recognises UCS-4 by itself only in front of "<?xml"; a
    // wide text without a declaration would be read as UTF-8 and refused.
    // The storage is UCS-4 in the host's byte order, so that is named, in
    // the form that is also a valid encoding name ("UCS-4LE", not the
    // library's "UCS-4 (LE)"): the document keeps the name, and the writer
    // puts it into the declaration of the text it writes back.
    XMLCh const* const hostUCS4 = std::endian::native == std::endian::little
                                      ? xercesc::XMLUni::fgUCS4LEncodingString2
                                      : xercesc::XMLUni::fgUCS4BEncodingString2;
    ParseSource(bufferId, xmlText.data(), xmlText.size() * sizeof(wchar_t), hostUCS4);
}

void CQZXMLDomParser::ParseSource(std::string const& bufferId, void const* bytes, std::size_t size,
                                  XMLCh const* encoding) {
    QZXMLRunAll(PARSER_HERE, [&] {
        CQZXMLXStr id(bufferId);
        xercesc::MemBufInputSource source(static_cast<XMLByte const*>(bytes), size, id.get(),
                                          false);
        if (encoding)
            source.setEncoding(encoding);
        m_pParser->parse(source);
    });
}

CQZXMLDomDocument CQZXMLDomParser::GetDocument() const {
    return QZXMLRunAll(PARSER_HERE,
                       [&] { return CQZXMLDomDocument(QZXMLFromDom(m_pParser->getDocument())); });
}

bool CQZXMLDomParser::ReadsNextTextAsNew() const {
    return QZXMLRunAll(PARSER_HERE, [&] {
        return static_cast<BoundedDomBuilder const*>(m_pParser)->ScansXml10();
    });
}

void CQZXMLDomParser::ReleaseDocuments() {
    QZXMLRunAll(PARSER_HERE, [&] { m_pParser->resetDocumentPool(); });
}

void CQZXMLDomParser::LimitEntityExpansion(std::size_t /*limit*/) {
    QZXMLRaise(-1, -1, PARSER_HERE, kNoLimitText);
}
