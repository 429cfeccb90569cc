#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/tests/QZXMLTestSupport.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

using NT = CQZXMLDomNode;

std::string const kSchemaFile = std::string(KEYWARD_TEST_DATA_DIR) + "/Section.xsd";

class CQZXMLDomParserTest : public QZXMLTest {
protected:
    CQZXMLDomParser& Parser() { return *m_parser; }
    // The whole document as text, for checks that nothing of a file got in.
    std::string Written() {
        return CQZXMLDomWriter().Write(
            *std::make_unique<CQZXMLDomDocument>(Parser().GetDocument()));
    }

    QZXMLTempFolder m_folder;
};

TEST_F(CQZXMLDomParserTest, ParsesFromMemory) {
    Parser().Parse("", "<Message><Key>v</Key></Message>", false);
    CQZXMLDomNode root = Parser().GetDocument().GetRootElement();
    EXPECT_EQ("Message", root.GetName());
    EXPECT_EQ("v", root.GetFirstChild(NT::NODE_TYPE_ELEMENT, "Key").GetTextContent());
}

TEST_F(CQZXMLDomParserTest, TextThatIsNotWellFormed) {
    struct Case {
        std::string text;
        int line;
    } const cases[] = {
        {"<a><b>x</b>", 1},           // cut off
        {"<a>\n<b>\n</a>", 3},        // crossed tags
        {"<a x=\"1\" x=\"2\"/>", 1},  // repeated attribute
        {"", 1},                      // nothing
        {"<a/><b/>", 1},              // two roots
        {"<?xml version=\"1.0\" encoding=\"bogus\"?><a/>", 1},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xFF\xFE</a>", 1},
        {"<a>&undeclared;</a>", 1},
    };
    for (auto const& c : cases) {
        auto raised = QZXMLCatch([&] { Parser().Parse("id", c.text, false); });
        ASSERT_TRUE(raised) << c.text;
        EXPECT_EQ(2, raised->GetCode()) << c.text;
        EXPECT_EQ(c.line, raised->GetCodeEx()) << c.text << raised->GetMessage();
        EXPECT_EQ(0u, raised->GetMessage().rfind("SAX parse error (Reason: ", 0))
            << raised->GetMessage();
        EXPECT_EQ("P15CQZXMLDomParser", raised->GetClassName());
        EXPECT_EQ("QZXML/QZXMLDomParser", raised->GetFileName());
    }
    // The object stays usable.
    Parser().Parse("id", "<ok/>", false);
    EXPECT_EQ("ok", Parser().GetDocument().GetRootElement().GetName());
}

TEST_F(CQZXMLDomParserTest, ValidatesAgainstALoadedSchema) {
    std::string const valid = "<Section><Port>8080</Port><Name>n</Name></Section>";
    std::string const invalid = "<Section><Port>not a number</Port></Section>";
    std::string const unknown = "<Section><Port>1</Port><Other/></Section>";
    // Plain until a schema is loaded.
    Parser().Parse("", invalid, false);
    Parser().LoadSchema("", "", QZXMLReadFile(kSchemaFile));
    Parser().Parse("", valid, false);
    EXPECT_EQ("8080", Parser()
                          .GetDocument()
                          .GetRootElement()
                          .GetFirstChild(NT::NODE_TYPE_ELEMENT, "Port")
                          .GetTextContent());
    EXPECT_QZXML_CODE(Parser().Parse("", invalid, false), 2, 1);
    EXPECT_QZXML_CODE(Parser().Parse("", unknown, false), 2, 1);
    // A fresh parser knows no schema.
    CQZXMLDomParser other;
    other.Parse("", invalid, false);
}

TEST_F(CQZXMLDomParserTest, LoadsASchemaFromAFile) {
    Parser().LoadSchemaFromFile("", kSchemaFile);
    Parser().Parse("", "<Section><Port>1</Port></Section>", false);
    EXPECT_QZXML_CODE(Parser().Parse("", "<Section/>", false), 2, 1);
    // The library reports a file it cannot open as a parse error at line 0.
    EXPECT_QZXML_CODE(CQZXMLDomParser().LoadSchemaFromFile("", m_folder.Path() + "/missing.xsd"), 2,
                      0);
}

TEST_F(CQZXMLDomParserTest, RefusesASchemaThatIsNotWellFormed) {
    EXPECT_QZXML_CODE(
        Parser().LoadSchema("", "", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"), 2,
        1);
}

TEST_F(CQZXMLDomParserTest, SchemaDefaultsAndTheWriterFlag) {
    Parser().LoadSchema("", "", QZXMLReadFile(kSchemaFile));
    Parser().Parse("", "<Section><Port>1</Port></Section>", false);
    CQZXMLDomNode section = Parser().GetDocument().GetRootElement();
    EXPECT_EQ("plain", section.GetAttribute("Type"));
    EXPECT_EQ("<Section Type=\"plain\"><Port>1</Port></Section>",
              CQZXMLDomWriter(false).Write(section));
    EXPECT_EQ("<Section><Port>1</Port></Section>", CQZXMLDomWriter(true).Write(section));
    EXPECT_EQ("<Section><Port>1</Port></Section>", CQZXMLDomWriter().Write(section));
}

TEST_F(CQZXMLDomParserTest, ByteOrderMarkMakesNoDifference) {
    std::string const text = "<Message><Key>v</Key></Message>";
    CQZXMLDomWriter writer;
    Parser().Parse("", text, false);
    std::string const expected =
        writer.Write(*std::make_unique<CQZXMLDomDocument>(Parser().GetDocument()));
    for (bool strip : {true, false}) {
        Parser().Parse("", "\xEF\xBB\xBF" + text, strip);
        CQZXMLDomDocument document = Parser().GetDocument();
        EXPECT_EQ(expected, writer.Write(document)) << strip;
    }
    // From a file, whatever the flag says.
    std::string const file = m_folder.Write("marked.xml", "\xEF\xBB\xBF" + text);
    for (bool strip : {true, false}) {
        Parser().ParseFile(file, strip);
        CQZXMLDomDocument document = Parser().GetDocument();
        EXPECT_EQ(expected, writer.Write(document)) << strip;
    }
}

TEST_F(CQZXMLDomParserTest, EarlierDocumentsLiveUntilTheParserGoes) {
    CQZXMLDomParser parser;
    EXPECT_EQ(nullptr, parser.GetDocument().GetInternalDomDocument());
    parser.Parse("", "<First>1</First>", false);
    CQZXMLDomNode first = parser.GetDocument().GetRootElement();
    parser.Parse("", "<Second>2</Second>", false);
    EXPECT_EQ("First", first.GetName());
    EXPECT_EQ("1", first.GetTextContent());
    EXPECT_EQ("Second", parser.GetDocument().GetRootElement().GetName());
}

TEST_F(CQZXMLDomParserTest, ParsesFilesAndWideText) {
    Parser().ParseFile(m_folder.Write("plain.xml", "<a><b>x</b></a>"), false);
    EXPECT_EQ("x", Parser().GetDocument().GetRootElement().GetTextContent());
    EXPECT_QZXML_CODE(Parser().ParseFile(m_folder.Path() + "/missing.xml", false), 2, 0);

    Parser().Parse("wide", std::wstring(L"<W a=\"\u00E4\">t\u20AC</W>"));
    CQZXMLDomNode root = Parser().GetDocument().GetRootElement();
    EXPECT_EQ("W", root.GetName());
    EXPECT_EQ("\xC3\xA4", root.GetAttributeI18N("a"));
    EXPECT_EQ("t\xE2\x82\xAC", root.GetTextContentI18N());
    Parser().Parse("wide", std::wstring(L"<?xml version=\"1.0\" encoding=\"UCS-4\"?><D/>"));
    EXPECT_EQ("D", Parser().GetDocument().GetRootElement().GetName());
}

// Elements nested "<a>" inside "<a>" `depth` times around "x", one start
// tag a line (the line breaks are in comments, which add no text).
std::string Nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "<a><!--\n-->";
    text += "x";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// Reading and writing a document recurse over its depth: a deep one is
// refused while it is parsed, at the first start tag past the bound.
TEST_F(CQZXMLDomParserTest, DeepDocumentsAreRefused) {
    std::size_t const bound = CQZXMLDomParser::kMaxDepth;
    EXPECT_EQ(256u, bound);
    std::string const deepest = Nested(bound);
    for (std::size_t depth : {bound + 1, std::size_t{1000}, std::size_t{140000}}) {
        SCOPED_TRACE(depth);
        EXPECT_QZXML_CODE(Parser().Parse("", Nested(depth), false), 2, static_cast<int>(bound + 1));
        // Refused the same way from a file and as wide text.
        EXPECT_QZXML_CODE(Parser().ParseFile(m_folder.Write("deep.xml", Nested(depth)), false), 2,
                          static_cast<int>(bound + 1));
        std::string const narrow = Nested(depth);
        EXPECT_QZXML_CODE(Parser().Parse("", std::wstring(narrow.begin(), narrow.end())), 2,
                          static_cast<int>(bound + 1));
        // The count starts afresh with the next parse.
        Parser().Parse("", deepest, false);
    }
    CQZXMLDomNode root = Parser().GetDocument().GetRootElement();
    EXPECT_EQ("x", root.GetTextContent());
    EXPECT_EQ(deepest, CQZXMLDomWriter().Write(root));

    // Breadth is not depth: many siblings, empty or not, at one level.
    std::string wide = "<r>";
    for (int i = 0; i < 20000; ++i)
        wide += i % 2 ? "<e/>" : "<e><f/>t</e>";
    Parser().Parse("", wide + "</r>", false);
    EXPECT_EQ(20000, Parser().GetDocument().GetRootElement().GetChildNodes().Length());
}

// Whatever the library throws while it builds a document arrives as the
// layer's exception; the object stays usable.
TEST_F(CQZXMLDomParserTest, LibraryExceptionsOfAParseAreConverted) {
    auto raised = QZXMLCatch([&] { Parser().Parse("", "<?xml version=\"1.2\"?><r/>", false); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(4, raised->GetCode());
    EXPECT_EQ(9, raised->GetCodeEx());  // the DOM's "not supported"
    EXPECT_EQ(0u, raised->GetMessage().rfind("DOM error (Reason: ", 0)) << raised->GetMessage();
    EXPECT_EQ("P15CQZXMLDomParser", raised->GetClassName());
    EXPECT_QZXML_CODE(
        Parser().ParseFile(m_folder.Write("v12.xml", "<?xml version=\"1.2\"?><r/>"), false), 4, 9);
    Parser().Parse("", "<?xml version=\"1.1\"?><r/>", false);
    EXPECT_EQ("r", Parser().GetDocument().GetRootElement().GetName());
}

TEST_F(CQZXMLDomParserTest, LimitEntityExpansionIsRefused) {
    for (std::size_t limit : {std::size_t{0}, std::size_t{10}, std::size_t{1} << 40}) {
        auto raised = QZXMLCatch([&] { Parser().LimitEntityExpansion(limit); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(-1, raised->GetCode());
        EXPECT_EQ(-1, raised->GetCodeEx());
        EXPECT_EQ(
            "Unsupported functionality - LimitEntityExpansion is only supported in RARUD-IV.ove",
            raised->GetMessage());
    }
    Parser().Parse("", "<a/>", false);
}

// Parsed text comes from local clients and the Vault: what it declares must
// not make the parser read files, and entities must not blow it up.
class CQZXMLDomParserHostileTest : public CQZXMLDomParserTest {
protected:
    void SetUp() override {
        m_secret = m_folder.Write("secret.txt", "SECRETMARK");
        m_dtd = m_folder.Write("ext.dtd",
                               "<!ENTITY x \"DTDMARK\"><!ATTLIST a d CDATA \"DEFAULTMARK\">");
    }
    // Parses `text`; when it parses, nothing of the two files may be in it.
    void ExpectNothingRead(std::string const& text) {
        SCOPED_TRACE(text);
        try {
            Parser().Parse("hostile", text, false);
        } catch (CQZXMLException const& e) {
            EXPECT_EQ(2, e.GetCode()) << e.GetMessage();
            EXPECT_EQ(std::string::npos, e.GetMessage().find("MARK")) << e.GetMessage();
            return;
        }
        std::string const written = Written();
        EXPECT_EQ(std::string::npos, written.find("SECRETMARK")) << written;
        EXPECT_EQ(std::string::npos, written.find("DTDMARK")) << written;
        EXPECT_EQ(std::string::npos, written.find("DEFAULTMARK")) << written;
    }
    std::vector<std::string> HostileTexts() const {
        return {
            "<!DOCTYPE a [<!ENTITY s SYSTEM \"" + m_secret + "\">]><a>&s;</a>",
            "<!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + m_secret + "\">]><a>&s;</a>",
            "<!DOCTYPE a [<!ENTITY s PUBLIC \"-//x//y\" \"" + m_secret + "\">]><a>&s;</a>",
            "<!DOCTYPE a SYSTEM \"" + m_dtd + "\"><a>&x;</a>",
            "<!DOCTYPE a SYSTEM \"" + m_dtd + "\"><a/>",
            "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + m_dtd + "\"> %p;]><a>&x;</a>",
            "<!DOCTYPE a [<!ENTITY s SYSTEM \"" + m_secret + "\">]><a b=\"&s;\"/>",
            "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + m_secret +
                "\" parse=\"text\"/></a>",
        };
    }

    std::string m_secret;
    std::string m_dtd;
};

TEST_F(CQZXMLDomParserHostileTest, ExternalEntitiesAndDTDsAreNotRead) {
    for (auto const& text : HostileTexts())
        ExpectNothingRead(text);
}

TEST_F(CQZXMLDomParserHostileTest, NotReadWhileValidatingEither) {
    Parser().LoadSchema("", "", QZXMLReadFile(kSchemaFile));
    for (auto const& text : HostileTexts())
        ExpectNothingRead(text);
    ExpectNothingRead("<!DOCTYPE Section [<!ENTITY s SYSTEM \"" + m_secret +
                      "\">]><Section><Port>1</Port><Name>&s;</Name></Section>");
    // A document's own schema location is not followed either.
    ExpectNothingRead(
        "<Section xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"" +
        m_secret + "\"><Port>1</Port></Section>");
}

// No document of the system has a document type: one is refused where it
// starts, before any of its declarations (entities above all) is read.
TEST_F(CQZXMLDomParserHostileTest, DocumentTypesAreRefused) {
    // One large entity referenced many times: a few hundred kilobytes of
    // text that would expand a thousandfold under a reference count cap.
    std::string const big(90 * 1024, 'x');
    std::string refs;
    for (int i = 0; i < 999; ++i)
        refs += "&b;";
    struct Case {
        std::string text;
        int line;
    } const cases[] = {
        {"<!DOCTYPE a [<!ENTITY s \"inside\">]><a>&s;</a>", 1},
        {"<!DOCTYPE a><a/>", 1},
        {"<?xml version=\"1.0\"?>\n<!--c-->\n<!DOCTYPE a SYSTEM \"" + m_dtd + "\"><a/>", 3},
        {"<!DOCTYPE a [<!ENTITY b \"" + big + "\">]><a>" + refs + "</a>", 1},
        {"<!DOCTYPE a [<!ATTLIST a d CDATA \"DEFAULTMARK\">]><a/>", 1},
    };
    for (bool validating : {false, true}) {
        if (validating)
            Parser().LoadSchema("", "", QZXMLReadFile(kSchemaFile));
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text.substr(0, 80));
            EXPECT_QZXML_CODE(Parser().Parse("", c.text, false), 2, c.line);
        }
        EXPECT_QZXML_CODE(Parser().ParseFile(m_folder.Write("typed.xml", cases[0].text), false), 2,
                          1);
    }
    // Validation goes on working for documents without one.
    Parser().Parse("", "<Section><Port>1</Port></Section>", false);
    EXPECT_QZXML_CODE(Parser().Parse("", "<Section><Port>x</Port></Section>", false), 2, 1);
}

TEST_F(CQZXMLDomParserHostileTest, EntityBombIsRefused) {
    std::string dtd = "<!ENTITY e0 \"aaaaaaaaaa\">";
    for (int level = 1; level <= 9; ++level) {
        std::string refs;
        for (int i = 0; i < 10; ++i)
            refs += "&e" + std::to_string(level - 1) + ";";
        dtd += "<!ENTITY e" + std::to_string(level) + " \"" + refs + "\">";
    }
    // Ten to the ninth expansions if nothing stopped it.
    EXPECT_QZXML_CODE(Parser().Parse("", "<!DOCTYPE a [" + dtd + "]><a>&e9;</a>", false), 2, 1);
    // Many predefined entities are no expansions.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "&lt;&amp;";
    Parser().Parse("", "<a>" + many + "</a>", false);
    EXPECT_EQ(10000u, Parser().GetDocument().GetRootElement().GetTextContent().size());
}

}  // namespace
