#include "QZXML/CQZXMLDomParser.h"

#include "QZXML/CQZXMLErrorHandler.h"
#include "QZXML/CQZXMLLib.h"
#include "QZXML/CQZXMLRefusingEntityResolver.h"
#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <bit>
#include <memory>
#include <typeinfo>

using xercesc::XercesDOMParser;

namespace {

char const kFile[] = "QZXML/QZXMLDomParser";
char const kNoLimitText[] =
    "Unsupported functionality - LimitEntityExpansion is only supported in RARUD-IV.ove";

}  // namespace

#define PARSER_HERE QZXML_HERE(typeid(this).name(), kFile)

CQZXMLDomParser::CQZXMLDomParser() {
    QZXMLRun(PARSER_HERE, [&] {
        auto parser = std::make_unique<XercesDOMParser>(
            nullptr, xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
        auto handler = std::make_unique<CQZXMLErrorHandler>();
        auto resolver = std::make_unique<CQZXMLRefusingEntityResolver>();
        auto security = std::make_unique<xercesc::SecurityManager>();
        security->setEntityExpansionLimit(kEntityExpansionLimit);
        parser->setErrorHandler(handler.get());
        // Parsed text comes from outside: no external DTD, no external
        // entity, no default resolution behind the resolver's back, and a
        // bound on entity expansion.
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
    } catch (xercesc::XMLException const&) {
        // A destructor cannot raise; what the library could not free is lost.
    }
}

void CQZXMLDomParser::LoadSchema(std::string const& nameSpace, std::string const& location,
                                 std::string const& schemaText) {
    QZXMLRunParse(PARSER_HERE, [&] {
        CQZXMLXStr id(location);
        xercesc::MemBufInputSource source(reinterpret_cast<XMLByte const*>(schemaText.data()),
                                          schemaText.size(), id.get(), false);
        LoadSchemaInternal(nameSpace, location, source);
    });
}

void CQZXMLDomParser::LoadSchemaFromFile(std::string const& nameSpace, std::string const& path) {
    QZXMLRunParse(PARSER_HERE, [&] {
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
    QZXMLRunParse(PARSER_HERE, [&] { m_pParser->parse(systemId.c_str()); });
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
    // The storage is UCS-4 in the host's byte order, so that is named.
    XMLCh const* const hostUCS4 = std::endian::native == std::endian::little
                                      ? xercesc::XMLUni::fgUCS4LEncodingString
                                      : xercesc::XMLUni::fgUCS4BEncodingString;
    ParseSource(bufferId, xmlText.data(), xmlText.size() * sizeof(wchar_t), hostUCS4);
}

void CQZXMLDomParser::ParseSource(std::string const& bufferId, void const* bytes, std::size_t size,
                                  XMLCh const* encoding) {
    QZXMLRunParse(PARSER_HERE, [&] {
        CQZXMLXStr id(bufferId);
        xercesc::MemBufInputSource source(static_cast<XMLByte const*>(bytes), size, id.get(),
                                          false);
        if (encoding)
            source.setEncoding(encoding);
        m_pParser->parse(source);
    });
}

CQZXMLDomDocument CQZXMLDomParser::GetDocument() const {
    return QZXMLRun(PARSER_HERE,
                    [&] { return CQZXMLDomDocument(QZXMLFromDom(m_pParser->getDocument())); });
}

void CQZXMLDomParser::LimitEntityExpansion(std::size_t /*limit*/) {
    QZXMLRaise(-1, -1, PARSER_HERE, kNoLimitText);
}
