#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/tests/QZXMLTestSupport.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using NT = CQZXMLDomNode;

std::string const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

class CQZXMLDomWriterTest : public QZXMLTest {
protected:
    void TearDown() override { m_document.Release(); }

    // The message the provider protocol builds: a header key and an
    // elements part.
    void BuildMessage() {
        CQZXMLDomNode root = m_document.GetRootElement();
        CQZXMLDomNode header = m_document.CreateElement("Header");
        CQZXMLDomNode version = m_document.CreateElement("Version");
        CQZXMLDomNode text = m_document.CreateTextElement("2");
        version.AppendChild(text);
        header.AppendChild(version);
        root.AppendChild(header);
        m_elements = m_document.CreateElement("Elements");
        CQZXMLDomNode body = m_document.CreateTextElement("a<b>&\"c'");
        m_elements.AppendChild(body);
        root.AppendChild(m_elements);
    }

    CQZXMLDomDocument m_document = CQZXMLDomDocument::Create("Message");
    CQZXMLDomNode m_elements;
    CQZXMLDomWriter m_writer;
    QZXMLTempFolder m_folder;
};

TEST_F(CQZXMLDomWriterTest, NewDocumentIsADeclarationAndAnEmptyRoot) {
    EXPECT_EQ(kDeclaration + "<Message/>", m_writer.Write(m_document));
}

TEST_F(CQZXMLDomWriterTest, WritesDocumentsAndNodes) {
    BuildMessage();
    std::string const expected = kDeclaration +
                                 "<Message><Header><Version>2</Version></Header>"
                                 "<Elements>a&lt;b&gt;&amp;\"c'</Elements></Message>";
    EXPECT_EQ(expected, m_writer.Write(m_document));
    EXPECT_EQ(expected, m_writer.Write(m_document));  // unchanged document, same text
    // A node alone has no declaration, and the element part keeps both tags.
    EXPECT_EQ("<Elements>a&lt;b&gt;&amp;\"c'</Elements>", m_writer.Write(m_elements));
    CQZXMLDomNode text = m_elements.GetFirstChild(NT::NODE_TYPE_TEXT, "");
    EXPECT_EQ("a&lt;b&gt;&amp;\"c'", m_writer.Write(text));
}

TEST_F(CQZXMLDomWriterTest, ElementShapes) {
    CQZXMLDomNode empty = m_document.CreateElement("Elements");
    EXPECT_EQ("<Elements/>", m_writer.Write(empty));
    CQZXMLDomNode emptyText = m_document.CreateTextElement("");
    empty.AppendChild(emptyText);
    EXPECT_EQ("<Elements></Elements>", m_writer.Write(empty));
    CQZXMLDomNode attributed = m_document.CreateElement("A");
    attributed.SetAttribute("Type", "x\"<&>");
    // ">" may stand unescaped in an attribute value.
    EXPECT_EQ("<A Type=\"x&quot;&lt;&amp;>\"/>", m_writer.Write(attributed));
    // UTF-8 text and attributes are written as UTF-8.
    CQZXMLDomNode i18n = m_document.CreateElement("U");
    i18n.SetAttributeI18N("v", "\xC3\xA4");
    CQZXMLDomNode euro = m_document.CreateTextElementI18N("\xE2\x82\xAC", true);
    i18n.AppendChild(euro);
    EXPECT_EQ("<U v=\"\xC3\xA4\">\xE2\x82\xAC</U>", m_writer.Write(i18n));
}

TEST_F(CQZXMLDomWriterTest, RoundTripThroughTheParser) {
    std::string const text = kDeclaration +
                             "<Message><Header Kind=\"req\"><Key>v&amp;w</Key><Empty/></Header>"
                             "<Elements>\xC3\xA4<!--note--></Elements></Message>";
    m_parser->Parse("", text, false);
    CQZXMLDomDocument parsed = m_parser->GetDocument();
    EXPECT_EQ(text, m_writer.Write(parsed));
    m_parser->Parse("", m_writer.Write(parsed), false);
    CQZXMLDomDocument again = m_parser->GetDocument();
    EXPECT_EQ(text, m_writer.Write(again));
    EXPECT_EQ("v&w", again.GetRootElement().GetElementsByName("Key").Item(0).GetTextContent());
}

TEST_F(CQZXMLDomWriterTest, WritesAFile) {
    BuildMessage();
    std::string const path = m_folder.Path() + "/message.xml";
    m_folder.Write("message.xml",
                   "old content that is longer than the new one will be ...........");
    m_writer.WriteToFile(m_document, path);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream written;
    written << in.rdbuf();
    EXPECT_EQ(m_writer.Write(m_document), written.str());
    m_parser->ParseFile(path, false);
    EXPECT_EQ("2", m_parser->GetDocument()
                       .GetRootElement()
                       .GetElementsByName("Version")
                       .Item(0)
                       .GetTextContent());
}

TEST_F(CQZXMLDomWriterTest, FileInAMissingFolderFails) {
    auto raised = QZXMLCatch(
        [&] { m_writer.WriteToFile(m_document, m_folder.Path() + "/no/such/file.xml"); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(0, raised->GetCode());
    EXPECT_EQ("PK15CQZXMLDomWriter", raised->GetClassName());
    EXPECT_EQ("QZXML/QZXMLDomWriter", raised->GetFileName());
    EXPECT_EQ(0u, raised->GetMessage().rfind("XERCES error (Reason: ", 0)) << raised->GetMessage();
    // The writer is still usable.
    EXPECT_EQ(kDeclaration + "<Message/>", m_writer.Write(m_document));
}

TEST_F(CQZXMLDomWriterTest, EmptyHandlesAreRefused) {
    CQZXMLDomNode none;
    CQZXMLDomDocument noDocument(nullptr);
    EXPECT_QZXML_CODE(m_writer.Write(none), 3, 0);
    EXPECT_QZXML_CODE(m_writer.Write(noDocument), 3, 0);
    EXPECT_QZXML_CODE(m_writer.WriteToFile(noDocument, m_folder.Path() + "/x.xml"), 3, 0);
}

// `text` (ASCII) in a wide encoding: each character as `width` bytes, in
// little-endian order unless `big` is set.
std::string Widened(std::string const& text, int width, bool big = false) {
    std::string out;
    for (char c : text) {
        std::string unit(static_cast<std::size_t>(width), '\0');
        unit[big ? unit.size() - 1 : 0] = c;
        out += unit;
    }
    return out;
}

// A document is written in its own encoding; text in a wide one holds zero
// bytes, which must not end the result.
TEST_F(CQZXMLDomWriterTest, WritesWideEncodingsWhole) {
    // UTF-16, little-endian with its mark.
    m_parser->Parse(
        "", "\xFF\xFE" + Widened("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x<b/></a>", 2),
        false);
    CQZXMLDomDocument utf16 = m_parser->GetDocument();
    EXPECT_EQ(
        Widened("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\" ?><a>x<b/></a>", 2),
        m_writer.Write(utf16));
    CQZXMLDomNode a = utf16.GetRootElement();
    EXPECT_EQ(Widened("<a>x<b/></a>", 2), m_writer.Write(a));

    // Wide text is UCS-4 in the host's order.
    bool const big = std::endian::native == std::endian::big;
    m_parser->Parse("", std::wstring(L"<W a=\"1\">t</W>"));
    CQZXMLDomDocument ucs4 = m_parser->GetDocument();
    std::string const name = big ? "UCS-4BE" : "UCS-4LE";
    std::string const written = m_writer.Write(ucs4);
    EXPECT_EQ(Widened("<?xml version=\"1.0\" encoding=\"" + name +
                          "\" standalone=\"no\" ?><W a=\"1\">t</W>",
                      4, big),
              written);
    // What is written parses again.
    m_parser->Parse("", written, false);
    EXPECT_EQ("1", m_parser->GetDocument().GetRootElement().GetAttribute("a"));
}

// `utf8` in `encoding`, by the C library's converter ("" when it has none).
std::string Encoded(std::string const& utf8, char const* encoding) {
    iconv_t const cd = ::iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string out(utf8.size() * 8 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* at = out.data();
    std::size_t outLeft = out.size();
    std::size_t const rc = ::iconv(cd, &in, &inLeft, &at, &outLeft);
    ::iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0)
        return "";
    out.resize(out.size() - outLeft);
    return out;
}

// The encoding name a written document declares ("" when it has none). The
// declaration is ASCII, so in a wide encoding its characters are spread
// over zero bytes: those are dropped first.
std::string DeclaredEncoding(std::string written) {
    std::erase(written, '\0');
    std::size_t const at = written.find("encoding=\"");
    if (at == std::string::npos)
        return "";
    std::size_t const from = at + 10;
    return written.substr(from, written.find('"', from) - from);
}

// The message of the CQZXMLException that `work` raised, "" for none.
template <class Work>
std::string Failure(Work&& work) {
    try {
        work();
    } catch (CQZXMLException const& e) {
        return "raised: " + e.GetMessage();
    }
    return "";
}

// Every encoding the layer reads: a document parsed from it, written back
// and parsed again keeps its text, and declares a name the parser reads. The
// one encoding refused is UTF-7, whose text the parser cannot read back
// without a change: the write fails and says why.
TEST_F(CQZXMLDomWriterTest, EveryEncodingReadIsWrittenSoThatItParsesAgain) {
    std::string const text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xC3\xA9t\xC3\xA9";  // Latin-1 letters
    std::string const body = "<a b=\"\xC3\xA9\">" + text + "</a>";
    auto declared = [&](char const* name) {
        return "<?xml version=\"1.0\" encoding=\"" + std::string(name) + "\"?>" + body;
    };
    struct Case {
        char const* what;
        std::string bytes;
        char const* written;  // the encoding the written text declares
    } const cases[] = {
        {"UTF-8, declared", declared("UTF-8"), "UTF-8"},
        {"UTF-8 without a declaration", body, "UTF-8"},
        {"UTF-16LE with its mark", "\xFF\xFE" + Encoded(body, "UTF-16LE"), "UTF-16LE"},
        {"UTF-16BE with its mark", "\xFE\xFF" + Encoded(body, "UTF-16BE"), "UTF-16BE"},
        {"UTF-16LE, declared", Encoded(declared("UTF-16LE"), "UTF-16LE"), "UTF-16LE"},
        {"UTF-16BE, declared", Encoded(declared("UTF-16BE"), "UTF-16BE"), "UTF-16BE"},
        {"UTF-16 declared, little-endian with its mark",
         "\xFF\xFE" + Encoded(declared("UTF-16"), "UTF-16LE"), "UTF-16"},
        {"UCS-4LE, declared", Encoded(declared("UCS-4LE"), "UCS-4LE"), "UCS-4LE"},
        {"UCS-4BE, declared", Encoded(declared("UCS-4BE"), "UCS-4BE"), "UCS-4BE"},
        {"ISO-8859-1, declared", Encoded(declared("ISO-8859-1"), "ISO-8859-1"), "ISO-8859-1"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        ASSERT_EQ("", Failure([&] { m_parser->Parse("", c.bytes, false); }));
        CQZXMLDomDocument first = m_parser->GetDocument();
        std::string written;
        ASSERT_EQ("", Failure([&] { written = m_writer.Write(first); }));
        EXPECT_EQ(c.written, DeclaredEncoding(written));
        ASSERT_EQ("", Failure([&] { m_parser->Parse("", written, false); }))
            << "the written text does not parse";
        CQZXMLDomNode root = m_parser->GetDocument().GetRootElement();
        EXPECT_EQ(text, root.GetTextContentI18N());
        EXPECT_EQ("\xC3\xA9", root.GetAttributeI18N("b"));
        // And once more: the second writing is the first.
        CQZXMLDomDocument second = m_parser->GetDocument();
        EXPECT_EQ(written, m_writer.Write(second));
    }

    // The same document in UTF-7, written out by hand, under every name the
    // converter library takes for it (it ignores case, punctuation and
    // leading zeros of a name).
    for (char const* name :
         {"UTF-7", "utf7", "UT-F7", "U_T.F-007", "unicode-1-1-utf-7", "windows-65000"}) {
        SCOPED_TRACE(name);
        std::string const utf7 = "<?xml version=\"1.0\" encoding=\"" + std::string(name) +
                                 "\"?><a b=\"+AOk-\">Gr+APwA3w-e +AOk-t+AOk-</a>";
        ASSERT_EQ("", Failure([&] { m_parser->Parse("", utf7, false); }));
        CQZXMLDomDocument seven = m_parser->GetDocument();
        EXPECT_EQ(text, seven.GetRootElement().GetTextContentI18N());
        auto raised = QZXMLCatch([&] { m_writer.Write(seven); });
        ASSERT_TRUE(raised) << "a UTF-7 document was written";
        EXPECT_NE(raised->GetMessage().find("UTF-7"), std::string::npos) << raised->GetMessage();
    }
}

// A character outside the basic plane cannot be written into UCS-4 by the
// library (its byte order comes out wrong): such a document, read in UCS-4,
// is written in UTF-8 and reads back the same; one without it stays UCS-4.
TEST_F(CQZXMLDomWriterTest, AUcs4DocumentBeyondTheBasicPlaneIsWrittenInUtf8) {
    std::string const wide = "\xF0\xA0\x81\xB8";  // U+20078
    struct Case {
        char const* encoding;
        std::string text;
        char const* written;
    } const cases[] = {
        {"UCS-4BE", wide + "\xC3\xA9", "UTF-8"},
        {"UCS-4LE", wide, "UTF-8"},
        {"UCS-4BE", "\xC3\xA9", "UCS-4BE"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.encoding + std::string(" ") + c.written);
        // A declaration without an encoding: it is found from the first bytes.
        std::string const bytes = Encoded(
            "<?xml version=\"1.0\"?><a b=\"" + c.text + "\">" + c.text + "</a>", c.encoding);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ("", Failure([&] { m_parser->Parse("", bytes, false); }));
        CQZXMLDomDocument document = m_parser->GetDocument();
        std::string written;
        ASSERT_EQ("", Failure([&] { written = m_writer.Write(document); }));
        EXPECT_EQ(c.written, DeclaredEncoding(written));
        ASSERT_EQ("", Failure([&] { m_parser->Parse("", written, false); }));
        CQZXMLDomNode root = m_parser->GetDocument().GetRootElement();
        EXPECT_EQ(c.text, root.GetTextContentI18N());
        EXPECT_EQ(c.text, root.GetAttributeI18N("b"));
    }
}

// A document whose node cannot be put in the document's encoding (a comment
// cannot escape a character) makes the library stop half-way: that is an
// error, not a shorter text.
class CQZXMLDomWriterUnwritableTest : public CQZXMLDomWriterTest {
protected:
    void SetUp() override {
        m_parser->Parse("", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>x</a>", false);
        m_latin1 = m_parser->GetDocument();
        m_parser->Parse("", "<c><!--\xE2\x82\xAC--></c>", false);
        CQZXMLDomNode c = m_parser->GetDocument().GetRootElement();
        CQZXMLDomNode copy = m_latin1.ImportNode(c, true);
        CQZXMLDomNode root = m_latin1.GetRootElement();
        root.AppendChild(copy);
    }

    CQZXMLDomDocument m_latin1{nullptr};
};

TEST_F(CQZXMLDomWriterUnwritableTest, WriteFails) {
    auto raised = QZXMLCatch([&] { m_writer.Write(m_latin1); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(0, raised->GetCode()) << raised->GetMessage();
    EXPECT_EQ(0u, raised->GetMessage().rfind("XERCES error (Reason: ", 0)) << raised->GetMessage();
    EXPECT_EQ("PK15CQZXMLDomWriter", raised->GetClassName());
}

TEST_F(CQZXMLDomWriterUnwritableTest, FileIsLeftAsItWas) {
    std::string const old = "<old/>";
    std::string const path = m_folder.Write("kept.xml", old);
    EXPECT_QZXML_CODE(m_writer.WriteToFile(m_latin1, path), 0, 0);
    EXPECT_EQ(old, QZXMLReadFile(path));
    // Nor is a new file made.
    std::string const fresh = m_folder.Path() + "/fresh.xml";
    EXPECT_QZXML_CODE(m_writer.WriteToFile(m_latin1, fresh), 0, 0);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// Documents may hold passwords: a new file is the owner's alone, whatever
// the umask, and a file is replaced whole, never cut and rewritten in place.
TEST_F(CQZXMLDomWriterTest, FilesAreReplacedNotRewritten) {
    BuildMessage();
    std::string const expected = m_writer.Write(m_document);
    mode_t const previous = ::umask(022);
    std::string const fresh = m_folder.Path() + "/fresh.xml";
    m_writer.WriteToFile(m_document, fresh);
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(0, ::stat(fresh.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(expected, QZXMLReadFile(fresh));

    // An existing file keeps its mode; a second name of the old file keeps
    // the old content.
    std::string const old = "<old/>";
    std::string const path = m_folder.Write("old.xml", old);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    std::string const alias = m_folder.Path() + "/alias.xml";
    ASSERT_EQ(0, ::link(path.c_str(), alias.c_str()));
    m_writer.WriteToFile(m_document, path);
    EXPECT_EQ(expected, QZXMLReadFile(path));
    EXPECT_EQ(old, QZXMLReadFile(alias));
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

}  // namespace
