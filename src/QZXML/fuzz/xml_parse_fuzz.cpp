// Parses outside bytes as a message of the system would be parsed, and when
// they parse, reads the document's text and writes it back: the paths that
// walk the whole tree.

#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLException.h"
#include "QZXML/CQZXMLLib.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Started once for the whole run and never stopped: the library then
    // outlives every input.
    CQZXMLLib::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    CQZXMLDomParser parser;
    try {
        parser.Parse("fuzz", text, true);
    } catch (CQZXMLException const&) {
        return 0;
    }
    try {
        CQZXMLDomDocument document = parser.GetDocument();
        CQZXMLDomNode root = document.GetRootElement();
        root.GetTextContentI18N();
        CQZXMLDomWriter writer;
        writer.Write(document);
        writer.Write(root);
        // Text in the local code page fails for characters it cannot hold.
        root.GetTextContent();
    } catch (CQZXMLException const&) {
    }
    return 0;
}
