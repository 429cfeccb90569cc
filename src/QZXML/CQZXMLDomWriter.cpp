#include "QZXML/CQZXMLDomWriter.h"

#include "QZXML/QZXMLCast.h"
#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"

#include <xercesc/dom/DOMConfiguration.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>
#include <new>
#include <typeinfo>

using xercesc::XMLPlatformUtils;
using xercesc::XMLUni;

namespace {

char const kFile[] = "QZXML/QZXMLDomWriter";
constexpr XMLCh kLSFeature[] = {u'L', u'S', 0};
constexpr XMLSize_t kInitialCapacity = 1023;
constexpr int kOutOfMemory = 1;

xercesc::DOMImplementation* LSImplementation() {
    return xercesc::DOMImplementationRegistry::getDOMImplementation(kLSFeature);
}

// Makes an output target; a failed allocation is the writer's "Out of
// memory" (code 1) rather than a library error.
template <class Target, class... Args>
std::unique_ptr<Target> MakeTarget(QZXMLWhere const& where, Args&&... args) {
    try {
        return std::unique_ptr<Target>(new (XMLPlatformUtils::fgMemoryManager)
                                           Target(std::forward<Args>(args)...));
    } catch (xercesc::OutOfMemoryException const&) {
    } catch (std::bad_alloc const&) {
    }
    QZXMLRaise(kOutOfMemory, 0, where);
}

}  // namespace

#define WRITER_HERE QZXML_HERE(typeid(this).name(), kFile)

CQZXMLDomWriter::CQZXMLDomWriter() {
    Init();
}

CQZXMLDomWriter::CQZXMLDomWriter(bool bDiscardDefaultContent) {
    Init();
    QZXMLRun(WRITER_HERE, [&] {
        m_pWriter->getDomConfig()->setParameter(XMLUni::fgDOMWRTDiscardDefaultContent,
                                                bDiscardDefaultContent);
    });
}

void CQZXMLDomWriter::Init() {
    QZXMLRun(WRITER_HERE, [&] {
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
    } catch (xercesc::XMLException const&) {
        // A destructor cannot raise; what the library could not free is lost.
    }
}

void CQZXMLDomWriter::WriteInto(xercesc::DOMNode* node, xercesc::XMLFormatTarget& target) const {
    xercesc::DOMLSOutput* output =
        LSImplementation()->createLSOutput(XMLPlatformUtils::fgMemoryManager);
    std::unique_ptr<xercesc::DOMLSOutput, void (*)(xercesc::DOMLSOutput*)> owned(
        output, [](xercesc::DOMLSOutput* p) { p->release(); });
    output->setByteStream(&target);
    // The writer's own success result is not examined: its failures reach
    // us as exceptions.
    m_pWriter->write(node, output);
}

std::string CQZXMLDomWriter::WriteNode(xercesc::DOMNode* node) const {
    QZXMLWhere const where = WRITER_HERE;
    return QZXMLRun(where, [&] {
        auto target = MakeTarget<xercesc::MemBufFormatTarget>(where, kInitialCapacity,
                                                              XMLPlatformUtils::fgMemoryManager);
        WriteInto(QZXMLRequire(QZXMLFromDom(node), where), *target);
        return std::string(reinterpret_cast<char const*>(target->getRawBuffer()));
    });
}

std::string CQZXMLDomWriter::Write(CQZXMLDomDocument& document) const {
    return WriteNode(QZXMLToDom(document.GetInternalDomDocument()));
}

std::string CQZXMLDomWriter::Write(CQZXMLDomNode& node) const {
    return WriteNode(QZXMLToDom(node.GetInternalDomNode()));
}

void CQZXMLDomWriter::WriteToFile(CQZXMLDomDocument& document, std::string const& path) const {
    QZXMLWhere const where = WRITER_HERE;
    QZXMLRun(where, [&] {
        xercesc::DOMNode* node = QZXMLRequire(document.GetInternalDomDocument(), where);
        CQZXMLXStr file(path);
        auto target = MakeTarget<xercesc::LocalFileFormatTarget>(where, file.get(),
                                                                 XMLPlatformUtils::fgMemoryManager);
        WriteInto(node, *target);
        // Flushing here, not only in the target's destructor, lets a write
        // failure (a full disk) come out as an error instead of vanishing.
        target->flush();
    });
}
