#include "QZXML/CQZXMLLib.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLUtil.h"
#include "QZXML/tests/QZXMLTestSupport.h"

#include <xercesc/util/XMLString.hpp>

#include <string>
#include <vector>

namespace {

std::string const kMark = "\xEF\xBB\xBF";

TEST(CQZXMLLibBOM, DetectsAndStripsOnlyALeadingMark) {
    EXPECT_EQ(4, CQZXMLLib::GetBOMSize());
    struct Case {
        std::string text;
        bool hasMark;
        std::string stripped;
    } const cases[] = {
        {"", false, ""},
        {"\xEF\xBB", false, "\xEF\xBB"},
        {kMark, true, ""},
        {kMark + "x", true, "x"},
        {"<a/>", false, "<a/>"},
        {"x" + kMark, false, "x" + kMark},
        {kMark + kMark + "<a/>", true, kMark + "<a/>"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.hasMark, CQZXMLLib::isBOMExist(c.text)) << c.text;
        EXPECT_EQ(c.stripped, CQZXMLLib::RemoveBOMFromString(c.text)) << c.text;
    }
    char buffer[] = "\xEF\xBB\xBF<a/>";
    CQZXMLLib::RemoveBOM(buffer);
    EXPECT_STREQ("\xEF\xBB\xBF<a/>", buffer);
}

// Only the guard that started the library stops it: documents of the owner
// of the starting guard must survive other guards coming and going.
TEST(CQZXMLLibGuard, OnlyTheStartingGuardStopsTheLibrary) {
    ASSERT_FALSE(CQZXMLLib::IsInit());
    { CQZXMLLib notStarting(false); }
    EXPECT_FALSE(CQZXMLLib::IsInit());
    {
        CQZXMLLib owner(true);
        ASSERT_TRUE(CQZXMLLib::IsInit());
        CQZXMLDomDocument document = CQZXMLDomDocument::Create("Message");
        { CQZXMLLib second(true); }
        EXPECT_TRUE(CQZXMLLib::IsInit());
        { CQZXMLLib bystander(false); }
        EXPECT_TRUE(CQZXMLLib::IsInit());
        // The library still works under the document made before.
        CQZXMLDomNode child = document.CreateElement("Key");
        CQZXMLDomNode root = document.GetRootElement();
        root.AppendChild(child);
        EXPECT_EQ(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
            "<Message><Key/></Message>",
            CQZXMLDomWriter().Write(document));
        document.Release();
    }
    EXPECT_FALSE(CQZXMLLib::IsInit());
    // A later guard starts it again.
    CQZXMLLib again(true);
    EXPECT_TRUE(CQZXMLLib::IsInit());
    CQZXMLDomDocument::Create("Again").Release();
}

class CQZXMLUtilTest : public QZXMLTest {};

std::u16string Convert(std::string const& utf8) {
    XMLCh* converted = CQZXMLUtil::UTF8XMLFromString(utf8);
    std::u16string result(converted);
    xercesc::XMLString::release(&converted);
    return result;
}

TEST_F(CQZXMLUtilTest, ConvertsUTF8IntoUTF16) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } const cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},                    // a-umlaut, euro
        {"\xF0\x9F\x94\x91x", std::u16string{0xD83D, 0xDD11, u'x'}},  // key emoji: a surrogate pair
        {std::string("ab\0cd", 5), u"ab"},                            // a zero byte ends the text
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.utf16, Convert(c.utf8)) << c.utf8;
}

TEST_F(CQZXMLUtilTest, RefusesTextThatIsNotUTF8) {
    // Bytes that are no UTF-8, and a sequence the text cuts off at its end
    // (which the converter can never consume: the conversion must end).
    std::vector<std::string> const bad = {
        "a\xFF"
        "b",
        "abc\xE2\x82", "\xF0\x9F\x94"};
    for (auto const& text : bad) {
        auto raised = QZXMLCatch([&] { CQZXMLUtil::UTF8XMLFromString(text); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(0, raised->GetCode());
        EXPECT_EQ("STATIC", raised->GetClassName());
        EXPECT_EQ("CQZXMLException", raised->GetExceptionName());
        EXPECT_EQ(0u, raised->GetMessage().rfind("XERCES error (Reason: ", 0))
            << raised->GetMessage();
    }
}

}  // namespace
