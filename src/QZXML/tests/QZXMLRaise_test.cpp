/*
 * Runs functions that throw library exceptions through QZXMLRun, QZXMLRunDom and QZXMLRunAll, and
 * checks what comes out: a CQZXMLException carrying the codes and the place, or the original
 * exception untouched. The three differ in the kinds they convert, QZXMLRunAll taking the most.
 * The place comes from a QZXMLWhere made by QZXML_HERE, and the fixture keeps the library running
 * while the throwers use its memory manager.
 */
#include "QZXML/QZXMLRaise.h"
#include "QZXML/tests/QZXMLTestSupport.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/RuntimeException.hpp>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using xercesc::XMLPlatformUtils;

class QZXMLRaiseTest : public QZXMLTest {};

// fgMemoryManager is read when the function is called, inside a test, and not when this constant
// is built, before the fixture has started the library.
std::function<void()> const kThrowRuntime = [] {
    ThrowXMLwithMemMgr(xercesc::RuntimeException, xercesc::XMLExcepts::Gen_ParseInProgress,
                       XMLPlatformUtils::fgMemoryManager);
};
std::function<void()> const kThrowDom = [] {
    throw xercesc::DOMException(xercesc::DOMException::NOT_SUPPORTED_ERR, 0,
                                XMLPlatformUtils::fgMemoryManager);
};
std::function<void()> const kThrowDomLS = [] {
    throw xercesc::DOMLSException(xercesc::DOMLSException::PARSE_ERR, 0,
                                  XMLPlatformUtils::fgMemoryManager);
};
std::function<void()> const kThrowParse = [] {
    throw xercesc::SAXParseException(u"bad text", u"", u"id", 7, 3);
};
std::function<void()> const kThrowSax = [] { throw xercesc::SAXNotSupportedException(u"no"); };
std::function<void()> const kThrowMemory = [] { throw xercesc::OutOfMemoryException(); };

// Every library exception of a parse or a write becomes the layer's own,
// with the code of its kind; the handles convert fewer kinds.
TEST_F(QZXMLRaiseTest, EveryLibraryExceptionIsConverted) {
    struct Case {
        char const* kind;
        std::function<void()> const& raise;
        int code;
        int codeEx;
        // Only the start of the message is compared, because for some kinds the reason that
        // follows is the library's own text.
        std::string prefix;
    } const cases[] = {
        {"XMLException", kThrowRuntime, 0,
         static_cast<int>(xercesc::XMLExcepts::Gen_ParseInProgress), "XERCES error (Reason: "},
        {"DOMException", kThrowDom, 4, xercesc::DOMException::NOT_SUPPORTED_ERR,
         "DOM error (Reason: "},
        {"DOMLSException", kThrowDomLS, 4, xercesc::DOMLSException::PARSE_ERR,
         "DOM error (Reason: "},
        {"SAXParseException", kThrowParse, 2, 7, "SAX parse error (Reason: bad text, Code:7, 3)"},
        {"SAXException", kThrowSax, 0, 0, "XERCES error (Reason: no, Code:0)"},
        {"OutOfMemoryException", kThrowMemory, 1, 0, "Out of memory"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.kind);
        auto raised =
            QZXMLCatch([&] { QZXMLRunAll(QZXML_HERE("P1X", "QZXML/Here"), [&] { c.raise(); }); });
        // A missing exception ends the test here, since the checks below dereference the result.
        ASSERT_TRUE(raised);
        EXPECT_EQ(c.code, raised->GetCode());
        EXPECT_EQ(c.codeEx, raised->GetCodeEx());
        EXPECT_EQ(0u, raised->GetMessage().rfind(c.prefix, 0)) << raised->GetMessage();
        EXPECT_EQ("P1X", raised->GetClassName());
        EXPECT_EQ("QZXML/Here", raised->GetFileName());
    }
}

TEST_F(QZXMLRaiseTest, HandlesConvertOnlyTheirKinds) {
    QZXMLWhere const where = QZXML_HERE("P1X", "QZXML/Here");
    EXPECT_QZXML_CODE(QZXMLRun(where, kThrowRuntime), 0,
                      static_cast<int>(xercesc::XMLExcepts::Gen_ParseInProgress));
    // QZXMLRun converts the XMLException above but lets DOM and out-of-memory errors through in
    // their own type; QZXMLRunDom adds the DOM kind and still passes a parse error on.
    EXPECT_THROW(QZXMLRun(where, kThrowDom), xercesc::DOMException);
    EXPECT_THROW(QZXMLRun(where, kThrowMemory), xercesc::OutOfMemoryException);
    EXPECT_QZXML_CODE(QZXMLRunDom(where, kThrowDom), 4, xercesc::DOMException::NOT_SUPPORTED_ERR);
    EXPECT_THROW(QZXMLRunDom(where, kThrowParse), xercesc::SAXParseException);
}

TEST_F(QZXMLRaiseTest, OtherExceptionsPassUnchanged) {
    QZXMLWhere const where = QZXML_HERE("P1X", "QZXML/Here");
    EXPECT_THROW(QZXMLRunAll(where, [] { throw std::runtime_error("own"); }), std::runtime_error);
    EXPECT_THROW(QZXMLRunAll(where, [] { throw 5; }), int);
    // An exception that is already the layer's own must keep its code 3 and its line when it
    // crosses QZXMLRunAll, not be converted a second time.
    auto raised = QZXMLCatch([&] { QZXMLRunAll(where, [&] { QZXMLRaise(3, 0, where); }); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(3, raised->GetCode());
    EXPECT_EQ(where.line, raised->GetLine());
    EXPECT_EQ(42, QZXMLRunAll(where, [] { return 42; }));
}

}  // namespace
