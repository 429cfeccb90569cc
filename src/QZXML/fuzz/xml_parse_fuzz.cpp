// Parses outside bytes as a message of the system would be parsed, and when
// they parse, reads the document's text and writes it back: the paths that
// walk the whole tree. What is written must parse again to the same text
// (a declaration the parser cannot read, or a text that changed, stops the
// run), in whatever encoding the input came.

#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLException.h"
#include "QZXML/CQZXMLLib.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
        std::string const content = root.GetTextContentI18N();
        CQZXMLDomWriter writer;
        std::string const written = writer.Write(document);
        writer.Write(root);
        CQZXMLDomParser again;
        try {
            again.Parse("fuzz-again", written, true);
        } catch (CQZXMLException const&) {
            std::abort();  // written, but not readable
        }
        if (again.GetDocument().GetRootElement().GetTextContentI18N() != content)
            std::abort();  // read back other than written
        // Text in the local code page fails for characters it cannot hold.
        root.GetTextContent();
    } catch (CQZXMLException const&) {
    }
    return 0;
}
