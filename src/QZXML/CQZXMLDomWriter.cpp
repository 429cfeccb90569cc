#include "QZXML/CQZXMLDomWriter.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"
#include "VQOSLib/xreplacefileunix.h"

#include <xercesc/dom/DOMConfiguration.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMError.hpp>
#include <xercesc/dom/DOMErrorHandler.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <unicode/ucnv.h>

#include <string.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <typeinfo>

using xercesc::XMLPlatformUtils;
using xercesc::XMLUni;

namespace {

char const kFile[] = "QZXML/QZXMLDomWriter";
constexpr XMLCh kLSFeature[] = {u'L', u'S', 0};
constexpr XMLSize_t kInitialCapacity = 1023;
char const kUnwritable[] = "the node cannot be written";

xercesc::DOMImplementation* LSImplementation() {
    return xercesc::DOMImplementationRegistry::getDOMImplementation(kLSFeature);
}

// The output of one write, in memory. Documents hold passwords: the bytes
// are wiped before the buffer goes back (growing copies go back through the
// library's memory manager, which wipes them).
class OutputBuffer {
public:
    OutputBuffer() : m_target(kInitialCapacity, XMLPlatformUtils::fgMemoryManager) {}
    ~OutputBuffer() {
        explicit_bzero(const_cast<XMLByte*>(m_target.getRawBuffer()), m_target.getLen());
    }
    OutputBuffer(OutputBuffer const&) = delete;
    OutputBuffer& operator=(OutputBuffer const&) = delete;

    xercesc::MemBufFormatTarget& Target() { return m_target; }
    // Every byte written, zero bytes included (UTF-16 and UCS-4 have many).
    void const* Data() const { return m_target.getRawBuffer(); }
    std::size_t Size() const { return m_target.getLen(); }

private:
    xercesc::MemBufFormatTarget m_target;
};

// Keeps the first error the library's writer reports: the writer stops
// there and its result is false. Warnings (a CDATA section split in two) let
// it go on.
class FirstError : public xercesc::DOMErrorHandler {
public:
    bool handleError(xercesc::DOMError const& error) override {
        if (error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_WARNING)
            return true;
        if (m_reason.empty()) {
            try {
                m_reason = QZXMLLocalFromXML(error.getMessage());
            } catch (...) {
                // The fixed text below stands in for a message not converted.
            }
        }
        return false;
    }
    std::string Reason() const { return m_reason.empty() ? kUnwritable : m_reason; }

private:
    std::string m_reason;
};

// The error handler installed in a writer for the time of one write.
class ErrorHandlerScope {
public:
    ErrorHandlerScope(xercesc::DOMLSSerializer* writer, xercesc::DOMErrorHandler* handler)
        : m_config(writer->getDomConfig()) {
        m_config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<void const*>(handler));
    }
    ~ErrorHandlerScope() {
        try {
            m_config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<void const*>(nullptr));
        } catch (...) {
            // Setting a known parameter does not fail; nothing to report here.
        }
    }
    ErrorHandlerScope(ErrorHandlerScope const&) = delete;
    ErrorHandlerScope& operator=(ErrorHandlerScope const&) = delete;

private:
    xercesc::DOMConfiguration* m_config;
};

// Whether the converter library, which reads every encoding the parser has
// no code of its own for, takes `name` for UTF-7 or its mailbox form. It
// matches names loosely (case, punctuation and leading zeros do not count:
// "utf7", "UT-F7" and "UTF-007" all name UTF-7), so the text of the name
// cannot tell; the converter it opens can.
bool NamesUtf7(std::string const& name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status) || converter == nullptr)
        return false;
    char const* canonical = ucnv_getName(converter, &status);
    bool const utf7 =
        U_SUCCESS(status) && canonical != nullptr &&
        (std::strcmp(canonical, "UTF-7") == 0 || std::strcmp(canonical, "IMAP-mailbox-name") == 0);
    ucnv_close(converter);
    return utf7;
}

// Whether a text holds a character outside the basic plane (a surrogate
// pair in the library's UTF-16).
bool HoldsSupplementary(XMLCh const* text) {
    for (; text != nullptr && *text != 0; ++text)
        if (*text >= 0xD800 && *text <= 0xDFFF)
            return true;
    return false;
}

// The same for every name and text of `node` and below it.
bool HoldsSupplementary(xercesc::DOMNode* node) {
    if (HoldsSupplementary(node->getNodeName()) || HoldsSupplementary(node->getNodeValue()))
        return true;
    if (xercesc::DOMNamedNodeMap* attributes = node->getAttributes())
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i)
            if (HoldsSupplementary(attributes->item(i)))
                return true;
    for (xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;
         child = child->getNextSibling())
        if (HoldsSupplementary(child))
            return true;
    return false;
}

// The encoding a write uses and declares: the document's own (the one it
// was read in, else the one its declaration named; UTF-8 for a document of
// none), in the form the parser reads back. The library names an encoding
// it found from a text's first bytes "UTF-16 (LE)" or "UCS-4 (BE)", names no
// parser takes in a declaration; those become "UTF-16LE" and "UCS-4BE".
// UTF-7 is refused: its text does not read back as it was (the parser
// gains a character at its start), and a document of the system has no
// need of it. A UCS-4 document that holds a character outside the basic
// plane is written in UTF-8: the library writes such a character into UCS-4
// in the wrong byte order, so that the text would not read back. "" when
// the library's own choice stands.
std::string OutputEncoding(xercesc::DOMNode* node) {
    xercesc::DOMDocument* document = node->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE
                                         ? static_cast<xercesc::DOMDocument*>(node)
                                         : node->getOwnerDocument();
    if (document == nullptr)
        return "";
    XMLCh const* own = document->getInputEncoding();
    if (own == nullptr || *own == 0)
        own = document->getXmlEncoding();
    if (own == nullptr || *own == 0)
        return "";
    std::string name = QZXMLLocalFromXML(own);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Form {
        char const* library;
        char const* declared;
    } static constexpr kForms[] = {
        {"UTF-16 (LE)", "UTF-16LE"},
        {"UTF-16 (BE)", "UTF-16BE"},
        {"UCS-4 (LE)", "UCS-4LE"},
        {"UCS-4 (BE)", "UCS-4BE"},
    };
    std::string declared;
    for (Form const& form : kForms)
        if (name == form.library)
            declared = form.declared;
    bool const ucs4 = (declared.empty() ? name : declared).find("UCS-4") != std::string::npos;
    if (ucs4 && HoldsSupplementary(node))
        return "UTF-8";
    if (!declared.empty())
        return declared;
    if (NamesUtf7(name))
        throw std::invalid_argument("documents are not written in UTF-7");
    return "";
}

}  // namespace

#define WRITER_HERE QZXML_HERE(typeid(this).name(), kFile)

CQZXMLDomWriter::CQZXMLDomWriter() {
    Init();
}

CQZXMLDomWriter::CQZXMLDomWriter(bool bDiscardDefaultContent) {
    Init();
    QZXMLRunAll(WRITER_HERE, [&] {
        m_pWriter->getDomConfig()->setParameter(XMLUni::fgDOMWRTDiscardDefaultContent,
                                                bDiscardDefaultContent);
    });
}

void CQZXMLDomWriter::Init() {
    QZXMLRunAll(WRITER_HERE, [&] {
        xercesc::DOMLSSerializer* writer =
            LSImplementation()->createLSSerializer(XMLPlatformUtils::fgMemoryManager);
        try {
            // Layout whitespace stays off (see the header); the output
            // encoding is left unset, so the document's own or UTF-8 is used.
            xercesc::DOMConfiguration* config = writer->getDomConfig();
            if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, false))
                config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, false);
        } catch (...) {
            writer->release();
            throw;
        }
        m_pWriter = writer;
    });
}

CQZXMLDomWriter::~CQZXMLDomWriter() {
    try {
        if (m_pWriter)
            m_pWriter->release();
    } catch (...) {
        // A destructor cannot raise; what the library could not free is lost.
    }
}

void CQZXMLDomWriter::WriteInto(xercesc::DOMNode* node, xercesc::XMLFormatTarget& target,
                                QZXMLWhere const& where) const {
    xercesc::DOMLSOutput* output =
        LSImplementation()->createLSOutput(XMLPlatformUtils::fgMemoryManager);
    std::unique_ptr<xercesc::DOMLSOutput, void (*)(xercesc::DOMLSOutput*)> owned(
        output, [](xercesc::DOMLSOutput* p) { p->release(); });
    output->setByteStream(&target);
    std::string encoding;
    try {
        encoding = OutputEncoding(node);
    } catch (std::invalid_argument const& refused) {
        QZXMLRaise(0, 0, where,
                   StFormatMsg(CQZXMLException::GetErrString(0), refused.what(), 0).c_str());
    }
    CQZXMLXStr const encodingName(encoding);
    if (!encoding.empty())
        output->setEncoding(encodingName.get());
    FirstError errors;
    ErrorHandlerScope scope(m_pWriter, &errors);
    // The library stops a write it cannot complete (a character that a
    // comment cannot hold in the document's encoding) and answers false,
    // with part of the text already out: that is a failure, never a result.
    if (!m_pWriter->write(node, output)) {
        std::string const reason = errors.Reason();
        QZXMLRaise(0, 0, where,
                   StFormatMsg(CQZXMLException::GetErrString(0), reason.c_str(), 0).c_str());
    }
}

std::string CQZXMLDomWriter::WriteNode(xercesc::DOMNode* node) const {
    QZXMLWhere const where = WRITER_HERE;
    return QZXMLRunAll(where, [&] {
        xercesc::DOMNode* checked = QZXMLRequire(QZXMLFromDom(node), where);
        OutputBuffer buffer;
        WriteInto(checked, buffer.Target(), where);
        return std::string(static_cast<char const*>(buffer.Data()), buffer.Size());
    });
}

std::string CQZXMLDomWriter::Write(CQZXMLDomDocument& document) const {
    if (document.GetCompactTree())
        QZXMLRaiseNotCompact(WRITER_HERE);
    return WriteNode(QZXMLToDom(document.GetInternalDomDocument()));
}

std::string CQZXMLDomWriter::Write(CQZXMLDomNode& node) const {
    if (node.GetCompactNode())
        QZXMLRaiseNotCompact(WRITER_HERE);
    return WriteNode(QZXMLToDom(node.GetInternalDomNode()));
}

void CQZXMLDomWriter::WriteToFile(CQZXMLDomDocument& document, std::string const& path) const {
    QZXMLWhere const where = WRITER_HERE;
    QZXMLRunAll(where, [&] {
        xercesc::DOMNode* node = QZXMLRequire(document.GetInternalDomDocument(), where);
        // The whole text first, then one atomic replacement: a failed write
        // leaves the file as it was, and no other name of the old file sees
        // the new text.
        OutputBuffer buffer;
        WriteInto(node, buffer.Target(), where);
        XReplaceStage stage = XReplaceStage::kPrepare;
        if (XReplaceFile(path.c_str(), buffer.Data(), buffer.Size(), XReplaceFileOptions{}, nullptr,
                         &stage) != 0) {
            int const error = errno;
            // The library's own numbers for a file it cannot open or write.
            int const code = static_cast<int>(stage == XReplaceStage::kPrepare
                                                  ? xercesc::XMLExcepts::File_CouldNotOpenFile
                                                  : xercesc::XMLExcepts::File_CouldNotWriteToFile);
            char text[256];
            std::string const reason =
                "cannot replace the file " + path + ": " + strerror_r(error, text, sizeof(text));
            QZXMLRaise(0, code, where,
                       StFormatMsg(CQZXMLException::GetErrString(0), reason.c_str(), code).c_str());
        }
    });
}
