/*
 * Drives CQZXMLDomDocument through building a tree, converting texts, refusing bad names and
 * bytes, importing from another document and releasing. Apart from the release test's own handles,
 * the work happens on a document with a bare root "Message" that the fixture makes anew for each
 * test and releases afterwards. Nodes come from the Create calls linked nowhere; AppendChild has
 * to link them before a search or the writer can reach them from the root. Refusals are caught as
 * exceptions and compared by code and extra code, where code 3 stands for an operation the handle
 * cannot serve.
 */
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/tests/QZXMLTestSupport.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <string>

namespace {

using NT = CQZXMLDomNode;

// GoogleTest constructs one fixture object per test, so a tree changed by one test is never seen
// by the next. The base is constructed before m_document and destroyed after it.
class CQZXMLDomDocumentTest : public QZXMLTest {
protected:
    // The check matters because Release on an empty handle raises code 3; with it, a test may
    // release m_document itself and still end cleanly.
    void TearDown() override {
        if (m_document.GetInternalDomDocument())
            m_document.Release();
    }
    CQZXMLDomDocument m_document = CQZXMLDomDocument::Create("Message");
};

TEST_F(CQZXMLDomDocumentTest, CreateGivesABareRoot) {
    CQZXMLDomNode root = m_document.GetRootElement();
    EXPECT_EQ("Message", root.GetName());
    EXPECT_EQ(NT::NODE_TYPE_ELEMENT, root.GetType());
    EXPECT_EQ(0, root.GetChildNodes().Length());
    EXPECT_EQ(0, root.GetAttributes().Length());
    EXPECT_NE(nullptr, m_document.GetInternalDomDocument());
}

TEST_F(CQZXMLDomDocumentTest, BuildsAMessageAndSearchesIt) {
    CQZXMLDomNode root = m_document.GetRootElement();
    CQZXMLDomNode header = m_document.CreateElement("Header");
    CQZXMLDomNode key = m_document.CreateElement("Key");
    // Despite its name this makes a text node, not an element, so it adds nothing to the searches
    // by tag name below.
    CQZXMLDomNode value = m_document.CreateTextElement("a<b&c");
    key.AppendChild(value);
    header.AppendChild(key);
    root.AppendChild(header);
    // This second "Key" is never linked, which is what permits its Release. The search below must
    // then find one "Key", not two.
    CQZXMLDomNode replaced = m_document.CreateElement("Key");
    replaced.Release();

    EXPECT_EQ(1, m_document.GetElementsByTagName("Key").Length());
    EXPECT_EQ(0, m_document.GetElementsByTagName("Nowhere").Length());
    // Searched from the document, "*" takes in the root as well: Message, Header and Key make 3,
    // in document order, and the text node is not counted. The same search from a node leaves that
    // node out.
    CQZXMLDomNodeList all = m_document.GetElementsByTagName("*");
    ASSERT_EQ(3, all.Length());
    EXPECT_EQ("Message", all.Item(0).GetName());
    EXPECT_EQ("Header", all.Item(1).GetName());
    EXPECT_EQ("Key", all.Item(2).GetName());
    // Stored unchanged; the writer escapes it.
    EXPECT_EQ("a<b&c", key.GetTextContent());
    EXPECT_EQ("<Header><Key>a&lt;b&amp;c</Key></Header>", CQZXMLDomWriter().Write(header));
}

TEST_F(CQZXMLDomDocumentTest, TextsEndAtAZeroByte) {
    // The length 5 is passed explicitly because a std::string made from the bare literal would
    // itself stop at the zero byte, and the test would show nothing about CreateTextElement.
    EXPECT_EQ("ab", m_document.CreateTextElement(std::string("ab\0cd", 5)).GetValue());
    EXPECT_EQ("ab", m_document.CreateTextElementI18N(std::string("ab\0cd", 5), true).GetValue());
}

TEST_F(CQZXMLDomDocumentTest, CreateTextElementI18N) {
    struct Case {
        std::string utf8;
        bool whole;
        std::string text;  // as read back in UTF-8
    } const cases[] = {
        {"", true, ""},
        {"", false, ""},
        {"plain", true, "plain"},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91", true, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91"},
        // The first two bytes of a three-byte sequence at the end are dropped.
        {"ab\xE2\x82", false, "ab"},
        {"\xE2\x82", false, ""},
        {"x\xF0\x9F\x94", false, "x"},
        {"x\xF4\x8F", false, "x"},
    };
    for (auto const& c : cases) {
        // The nodes are never appended; they stay in the document's memory and go when TearDown
        // releases it.
        CQZXMLDomNode text = m_document.CreateTextElementI18N(c.utf8, c.whole);
        EXPECT_EQ(NT::NODE_TYPE_TEXT, text.GetType());
        // In "ab\xE2\x82" the byte E2 announces three bytes and only two are there, so "ab"
        // remains. F4 8F also counts as cut off, since it can still begin a character up to
        // U+10FFFF; F4 90 cannot, and the next test expects it refused.
        EXPECT_EQ(c.text, text.GetTextContentI18N()) << c.utf8;
    }
}

TEST_F(CQZXMLDomDocumentTest, CreateTextElementI18NRefusesBadUTF8) {
    // Not UTF-8: the library's own format error.
    auto raised = QZXMLCatch([&] { m_document.CreateTextElementI18N("a\xFF", true); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(0, raised->GetCode());
    // The extra code is only required to be non-zero here; the call with `whole` false below must
    // then raise the same one.
    EXPECT_NE(0, raised->GetCodeEx());
    // The name has the form of a mangled type: P for pointer, then 17, the length of
    // CQZXMLDomDocument.
    EXPECT_EQ("P17CQZXMLDomDocument", raised->GetClassName());
    EXPECT_EQ("QZXML/QZXMLDomDocument", raised->GetFileName());
    // Also when the rest of the text may be dropped: only a cut-off end may
    // go, never the text after a bad byte.
    EXPECT_QZXML_CODE(m_document.CreateTextElementI18N("a\xFF"
                                                       "bcd",
                                                       false),
                      0, raised->GetCodeEx());
    // Cut off at the end while the whole text is asked for: refused, and
    // the conversion ends.
    EXPECT_QZXML_CODE(m_document.CreateTextElementI18N("ab\xE2\x82", true), 0,
                      xercesc::XMLExcepts::UTF8_FormatError);
    // A lone lead byte: the text consists of nothing but a cut-off end, and is still refused
    // rather than turned into "".
    EXPECT_QZXML_CODE(m_document.CreateTextElementI18N("\xF0", true), 0,
                      xercesc::XMLExcepts::UTF8_FormatError);
    // Bad bytes anywhere, long or short texts.
    for (std::string bad : {"\xFF", "\xC0\x80", "ab\x80", "\xE2\x28\xA1xyzxyz", "\xE2x",
                            "a\xE0\x80", "a\xED\xA0", "a\xF0\x80", "a\xF4\x90", "a\xF5",
                            "a\xFF"
                            "bcdefghij"}) {
        // With `whole` false a cut-off end would be dropped, so each of these must be recognised
        // as bad, not as short. "a\xED\xA0" lacks a third byte, but ED A0 could only lead to
        // U+D800 and above, the surrogates, so no further byte would make it valid.
        auto refused = QZXMLCatch([&] { m_document.CreateTextElementI18N(bad, false); });
        ASSERT_TRUE(refused) << bad;
        EXPECT_EQ(0, refused->GetCode()) << bad;
    }
    // A four-byte form beyond U+10FFFF (U+110000, U+140000, U+1FFFFF),
    // wherever it stands, whole or not: the converter takes a text in
    // passes, and one that had converted more than 32 characters used to
    // drop a form led by F5 to F7 where it refused it earlier.
    for (char const* beyond : {"\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF"})
        for (std::string const& good :
             {std::string(), std::string(32, 'a'), std::string(33, 'a'), std::string(40, 'a'),
              std::string(34, '\xC4'), std::string(200, 'a')})
            for (char const* after : {"", "z"})
                for (bool const whole : {true, false}) {
                    std::string text = good;
                    // For the empty prefix good[0] is the terminating zero, so the branch is
                    // skipped. The 34 bytes of C4 get 80 at each odd index and become 17
                    // characters C4 80, which makes byte count and character count differ.
                    if (good[0] == '\xC4')  // two-byte characters
                        for (std::size_t i = 1; i < text.size(); i += 2)
                            text[i] = '\x80';
                    text += std::string(beyond) + after;
                    auto refused =
                        QZXMLCatch([&] { m_document.CreateTextElementI18N(text, whole); });
                    // The mask keeps the byte positive where char is signed: F4 is reported as
                    // 244, not -12.
                    EXPECT_TRUE(refused && refused->GetCode() == 0)
                        << good.size() << " bytes before " << static_cast<int>(beyond[0] & 0xFF);
                }
}

TEST_F(CQZXMLDomDocumentTest, CreateElementRefusesNamesThatAreNotXMLNames) {
    for (char const* name : {"1abc", "a b", "<"}) {
        auto raised = QZXMLCatch([&] { m_document.CreateElement(name); });
        ASSERT_TRUE(raised) << name;
        EXPECT_EQ(4, raised->GetCode());
        EXPECT_EQ(xercesc::DOMException::INVALID_CHARACTER_ERR, raised->GetCodeEx());
        // rfind with start position 0 can only match at the very beginning, so this checks the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(0u, raised->GetMessage().rfind("DOM error (Reason: ", 0)) << raised->GetMessage();
    }
    // Create passes the DOM's refusal through unconverted.
    EXPECT_THROW(CQZXMLDomDocument::Create("1abc"), xercesc::DOMException);
}

TEST_F(CQZXMLDomDocumentTest, ImportNode) {
    QZXMLTest::Root("<A x=\"1\"><B>t</B></A>");
    CQZXMLDomNode foreign = m_parser->GetDocument().GetRootElement();
    // Importing copies: `foreign` stays in the parser's document, which is why it can be imported
    // a second time. The shallow copy keeps the attribute x but loses the child B.
    CQZXMLDomNode deep = m_document.ImportNode(foreign, true);
    CQZXMLDomNode shallow = m_document.ImportNode(foreign, false);
    // An imported node has no parent yet; it becomes part of the tree only through the AppendChild
    // calls below.
    EXPECT_TRUE(deep.GetParentNode().IsEmpty());
    m_document.GetRootElement().AppendChild(deep);
    m_document.GetRootElement().AppendChild(shallow);
    CQZXMLDomWriter writer;
    EXPECT_EQ("<Message><A x=\"1\"><B>t</B></A><A x=\"1\"/></Message>",
              writer.Write(m_document).substr(writer.Write(m_document).find("<Message>")));
}

TEST_F(CQZXMLDomDocumentTest, ReleaseEmptiesTheHandle) {
    // A document of its own, so that the fixture's handle stays filled and TearDown still has its
    // usual work.
    CQZXMLDomDocument document = CQZXMLDomDocument::Create("Other");
    document.Release();
    EXPECT_EQ(nullptr, document.GetInternalDomDocument());
    EXPECT_QZXML_CODE(document.GetRootElement(), 3, 0);
    EXPECT_QZXML_CODE(document.CreateElement("E"), 3, 0);
    // A second Release is refused with code 3 and does not reach the library with a document
    // already given back.
    EXPECT_QZXML_CODE(document.Release(), 3, 0);
    CQZXMLDomDocument none(nullptr);
    auto raised = QZXMLCatch([&] { none.GetRootElement(); });
    ASSERT_TRUE(raised);
    // PK instead of P marks a pointer to const, as `this` is in a const method.
    EXPECT_EQ("PK17CQZXMLDomDocument", raised->GetClassName());
}

}  // namespace
