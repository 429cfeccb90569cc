// The protocol's own XML reader against the XML layer's parser: a table of
// texts of every construct the parser takes or refuses, the characters and
// name characters at the edges of their ranges in both versions (the fuzz
// corpora are read with the writer's tests, KWDXmlWriter_test.cpp).

#include <unicode/ucnv.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "KeywardProtocol/KWDXml.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "KeywardProtocol/KWDXmlWriter.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"
#include "KeywardProtocol/tests/KWDXmlReaderDifference.h"

namespace {

class KWDXmlReaderTest : public KWDTest {};

std::string Utf8(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

TEST(KWDXmlReaderBounds, TheDepthBoundIsTheParsers) {
    EXPECT_EQ(CQZXMLDomParser::kMaxDepth, kXmlMaxDepth);
}

// Nodes are made in blocks of growing size: a tree of many more nodes than
// the first block holds, read or built, keeps every one where it was made.
TEST_F(KWDXmlReaderTest, ATreeOfManyNodesKeepsEveryNodeReadOrBuilt) {
    constexpr int kCount = 1500;
    std::string xml = "<r>";
    CKWDXmlDocument built = CKWDXmlDocument::Create("r");
    CKWDXmlNode builtRoot = built.GetRootElement();
    for (int i = 0; i < kCount; ++i) {
        std::string const text = std::to_string(i);
        xml += "<a>" + text + "</a>";
        CKWDXmlNode element = built.CreateElement("a");
        CKWDXmlNode value = built.CreateTextElement(text);
        element.AppendChild(value);
        builtRoot.AppendChild(element);
    }
    xml += "</r>";
    std::string written;
    KWDWriteXml(builtRoot, written);
    EXPECT_EQ(xml, written);

    std::string why;
    std::unique_ptr<CKWDXmlTree> tree = KWDReadXml(xml.data(), xml.size(), why);
    ASSERT_TRUE(tree) << why;
    CKWDXmlNode root(tree->Root());
    int seen = 0;
    KWDForEachElementChild(root, [&](CKWDXmlNode& child) {
        std::string_view text;
        ASSERT_TRUE(KWDFirstTextView(child, text)) << seen;
        EXPECT_EQ(std::to_string(seen), text);
        EXPECT_EQ(root.Get(), child.Get()->parent);
        ++seen;
    });
    EXPECT_EQ(kCount, seen);
}

TEST_F(KWDXmlReaderTest, TheReaderTakesWhatTheParserTakesIntoTheSameTree) {
    std::string const v11 = "<?xml version=\"1.1\"?>";
    // A four-byte form led by F5 to F7 (beyond U+10FFFF), and `n` bytes of
    // text. The reader refuses a text with a byte from F5 up wherever it
    // stands; the parser's decoder refuses such a form only where at most 32
    // characters (UTF-16 units) come before it in a decoding pass and drops
    // it later, reading what stood around it as joined (the comparison lets
    // the reader refuse those, ByteFromF5).
    std::string const f5 = "\xF5\x80\x80\x80";
    auto const x = [](std::size_t n) { return std::string(n, 'x'); };
    std::string const latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    std::string const ascii = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>";
    struct Case {
        char const* what;
        std::string text;
        bool taken;
    } const cases[] = {
        {"a message",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><Message><Header>"
         "<ProtocolVersion>980000</ProtocolVersion></Header><Elements>c2Vh</Elements></Message>",
         true},
        {"a byte order mark", "\xEF\xBB\xBF<a/>", true},
        {"a mark and a declaration", "\xEF\xBB\xBF<?xml version='1.0'?><a/>", true},
        {"encoding names in any case", "<?xml version=\"1.0\" encoding=\"utf8\"?><a/>", true},
        {"comments everywhere", "<!-- a --><a><!--b-->x<!---->y</a><!-- c -->\n", true},
        {"instructions everywhere", "<?p?><a><?q x y?>t<?xml-stylesheet a?></a><?r ?>", true},
        {"CDATA between texts", "<a>x<![CDATA[<&]]]]>y<![CDATA[]]></a>", true},
        {"CDATA line ends", "<a><![CDATA[x\r\ny\rz]]></a>", true},
        {"attributes", "<a b=\"1\" c='2' d = \"&lt;&#65;>\"><e f=''/></a>", true},
        {"names with colons and more", "<a:b :c=\"1\" x.y-z=\"2\"><\xC3\xA9\xCC\x80/></a:b>", true},
        {"entities and references", "<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;&#13;</a>",
         true},
        {"raw C1 controls and DEL in 1.0", "<a>\xC2\x80\xC2\x85\xC2\x9F\x7F</a>", true},
        {"line ends in 1.0", "<a>x\r\ny\rz\xC2\x85w</a>", true},
        {"line ends in 1.1", v11 + "<a>x\r\xC2\x85y\xE2\x80\xA8z\xC2\x85</a>", true},
        {"references to controls in 1.1", v11 + "<a>&#1;&#x7F;&#x85;</a>", true},
        {"the deepest nesting", KWDNested(kXmlMaxDepth), true},
        {"one level too deep", KWDNested(kXmlMaxDepth + 1), false},
        {"a document type", "<!DOCTYPE a><a/>", false},
        {"a document type with a subset", "<?xml version=\"1.0\"?><!DOCTYPE a [ ]><a/>", false},
        {"version 1.2", "<?xml version=\"1.2\"?><a/>", false},
        {"version 2.0", "<?xml version=\"2.0\"?><a/>", false},
        {"a declaration without a version", "<?xml encoding=\"UTF-8\"?><a/>", false},
        {"a declaration out of order",
         "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><a/>", false},
        {"a standalone value", "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", false},
        {"a declaration later", " <?xml version=\"1.0\"?><a/>", false},
        {"an instruction named xml", "<a><?XmL x?></a>", false},
        {"an instruction without space", "<a><?p\"x\"?></a>", false},
        {"an unclosed instruction", "<a><?p x</a>", false},
        {"two dashes in a comment", "<a><!-- x -- y --></a>", false},
        {"a comment ending in three dashes", "<a><!-- x ---></a>", false},
        {"an unclosed comment", "<a><!-- x </a>", false},
        {"an unclosed CDATA section", "<a><![CDATA[x</a>", false},
        {"a CDATA end in text", "<a>x]]>y</a>", false},
        {"a CDATA section outside the root", "<![CDATA[x]]><a/>", false},
        {"an attribute twice", "<a b=\"1\" b=\"2\"/>", false},
        {"attributes without space", "<a b=\"1\"c=\"2\"/>", false},
        {"'<' in a value", "<a b=\"<\"/>", false},
        {"an unquoted value", "<a b=1/>", false},
        {"a bare ampersand in a value", "<a b=\"&\"/>", false},
        {"an unknown entity", "<a>&nbsp;</a>", false},
        {"an entity without its end", "<a>&lt</a>", false},
        {"a reference to zero", "<a>&#0;</a>", false},
        {"a reference to a control in 1.0", "<a>&#1;</a>", false},
        {"a reference to U+FFFE", "<a>&#xFFFE;</a>", false},
        {"a reference to a surrogate", "<a>&#xD800;</a>", false},
        {"an upper-case X", "<a>&#X41;</a>", false},
        {"raw C1 controls in 1.1", v11 + "<a>\xC2\x80</a>", false},
        {"DEL in 1.1", v11 + "<a>\x7F</a>", false},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a/>", false},
        {"ISO-8859-1, one byte a character",
         latin1 + "<a b='\xE9\xFF'>caf\xE9\xC3\x28\xA0<\xE9t\xE9/><![CDATA[\xBF]]></a>", true},
        {"ISO-8859-1's names in any case",
         "<?xml version='1.0' encoding='latin1'?><a>\xE9</a><?p \xFF?><!--\xE0-->", true},
        {"ISO-8859-1 by another name", "<?xml version='1.0' encoding='l1'?><a>\xE9</a>", true},
        {"ISO-8859-1's C1 controls in 1.0", latin1 + "<a>\x80\x85\x9F\r\x85</a>", true},
        {"ISO-8859-1's line ends in 1.1",
         "<?xml version='1.1' encoding='ISO-8859-1'?><a>x\r\x85y\x85z\r</a>", true},
        {"ISO-8859-1's C1 controls in 1.1",
         "<?xml version='1.1' encoding='ISO-8859-1'?><a>\x80</a>", false},
        {"ISO-8859-1 with a zero byte", latin1 + std::string("<a>\0</a>", 8), false},
        {"ISO-8859-1 with a zero byte after the root", latin1 + std::string("<a/>\0\xE9", 6), true},
        {"ISO-8859-1 after a UTF-8 mark", "\xEF\xBB\xBF" + latin1 + "<a>\xE9</a>", true},
        {"a malformed ISO-8859-1 text", latin1 + "<a>\xE9</b>", false},
        {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone='yes'?><a b='1'>x</a>",
         true},
        {"US-ASCII by its other names", "<?xml version='1.0' encoding='ascii'?><a/>", true},
        {"US-ASCII as UTF-8's subset", ascii + "<a>&#xE9;\x7F</a>", true},
        {"US-ASCII with a byte beyond it", ascii + "<a>\xC3\xA9</a>", false},
        {"US-ASCII with a byte beyond it after the root", ascii + "<a/><!--\x80-->", false},
        {"US-ASCII with a byte beyond it after a zero byte",
         ascii + std::string("<a/>\0\xC3\xA9", 7), false},
        {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10), false},
        {"bad UTF-8", "<a>\xC3\x28</a>", false},
        {"an overlong sequence", "<a>\xE0\x80\xAF</a>", false},
        {"an encoded surrogate", "<a>\xED\xA0\x80</a>", false},
        {"beyond U+10FFFF", "<a>\xF4\x90\x80\x80</a>", false},
        {"U+FFFF", "<a>\xEF\xBF\xBF</a>", false},
        {"a cut sequence", "<a>\xE2\x82</a>", false},
        {"a zero byte", std::string("<a>\0</a>", 8), false},
        {"a zero byte before the root", std::string(" \0<a/>", 7), false},
        {"a zero byte in a comment after the root", std::string("<a/><!--\0-->", 12), false},
        {"a zero byte after the root ends the text",
         std::string("\xEF\xBB\xBF<a/><!--x--> \0\x01<b>]]>\xC3\xA9", 26), true},
        {"a cut sequence at the end after it", std::string("<a/>\0\xFF", 6), false},
        {"a bad sequence after it", std::string("<a/>\0\xFFxxxxx", 11), false},
        {"a cut sequence at the end after the root", "<a/><!--x-->\xFC/\x01", false},
        {"a cut overlong sequence ends the text", "<a/>\xE0\x80", true},
        {"a bad lead byte after the root", "<a/>\xC1", false},
        {"a whole bad sequence after the root", "<a/>\xE0\x80\x80", false},
        {"a cut sequence in the root", "<a>\xE2\x82", false},
        {"a zero byte in the declaration", std::string("<?xml version\0='1.0'?><a/>", 26), false},
        {"a mismatched end tag", "<a></b>", false},
        {"space after '</'", "<a></ a>", false},
        {"text after the root", "<a/>x", false},
        {"a reference after the root", "<a/>&amp;", false},
        {"a second root", "<a/><b/>", false},
        {"nothing", "", false},
        {"only a comment", "<!-- x -->", false},
        {"a name starting with a digit", "<1a/>", false},
        {"a name starting with a combining mark", "<\xCC\x80/>", false},
        {"an F5 form after 32 characters", "<a><!--" + x(25) + f5 + "--></a>", false},
        {"an F5 form after 33 characters", "<a><!--" + x(26) + f5 + "--></a>", false},
        {"an F5 form in a text", "<a>" + x(30) + f5 + "y</a>", false},
        {"an F6 form", "<a>" + x(30) + "\xF6\xAA\x80\x9A</a>", false},
        {"an F7 form", "<a>" + x(30) + "\xF7\xBF\xBF\xBF</a>", false},
        {"an F5 form with a bad last byte", "<a>" + x(30) + "\xF5\x80\x80\x41</a>", false},
        {"an F5 form cut by markup", "<a>" + x(30) + "\xF5\x80\x80</a>", false},
        {"five- and six-byte forms after 33 characters",
         "<a>" + x(30) + "\xF8\x80\x80\x80\x80\xFE\x80\x80\x80\x80\x80</a>", false},
        {"an F5 form counted from the declaration's end",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + x(29) + f5 + "</a>", false},
        {"an F5 form after the declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + x(30) + f5 + "</a>", false},
        {"an F5 form after the mark", "\xEF\xBB\xBF<a>" + x(30) + f5 + "</a>", false},
        {"a character beyond U+FFFF counts two",
         "<a>" + x(13) + "\xF0\x9F\x98\x80" + x(13) + f5 + "</a>", false},
        {"a line end counts as it stands", "<a>" + x(13) + "\r\n" + x(15) + f5 + "</a>", false},
        {"an F5 form in an attribute value", "<a b='" + x(30) + f5 + "'/>", false},
        {"an F5 form in a CDATA section", "<a><![CDATA[" + x(30) + f5 + "]]></a>", false},
        {"an F5 form in an instruction", "<a><?p " + x(30) + f5 + "?></a>", false},
        {"an F5 form before the root", "<!--" + x(30) + f5 + "--><a/>", false},
        {"an F5 form after the root", "<a/><!--" + x(30) + "-->" + f5, false},
        {"a name across such a form",
         "<a><!--" + x(26) + "--><b" + f5 + "c/><?p" + x(30) + f5 + "q?></a>", false},
        {"a reference across such a form", "<a>" + x(30) + "&am" + f5 + "p;</a>", false},
        {"\"--\" across such a form", "<a><!--" + x(30) + "-" + f5 + "-x--></a>", false},
        {"\"]]>\" across such a form", "<a>" + x(30) + "]" + f5 + "]>y</a>", false},
        {"an F5 form in a name after 32 characters", "<a" + x(30) + f5 + "b/>", false},
        {"two F5 forms in a row", "<a>" + x(30) + f5 + f5 + "</a>", false},
        {"the next F5 form after 32 characters more", "<a>" + x(30) + f5 + x(32) + f5 + "</a>",
         false},
        {"the next F5 form after 33 characters more", "<a>" + x(30) + f5 + x(33) + f5 + "</a>",
         false},
        {"a cut sequence after such a form", "<a/><!--" + x(30) + "-->" + f5 + "\xF8\x80\x80",
         false},
        {"a bad sequence after such a form", "<a/><!--" + x(30) + "-->" + f5 + "\xC1\x80", false},
        {"a byte from F5 up in a sequence the end cuts short", "<a/>\xF0\xF5", false},
        {"such a form after a zero byte",
         std::string("<a/><!--") + x(30) + "-->" + '\0' + f5 + "\xC1\x80" + f5, false},
        {"a bad sequence after a zero byte in the same pass",
         std::string("<a/><!--") + x(30) + "-->" + '\0' + "\xC1\x80", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        bool taken = false;
        EXPECT_NO_THROW(EXPECT_EQ("", kwd_reader::Difference(c.text, taken)));
        EXPECT_EQ(c.taken, taken);
    }
}

// Each character at the edges of the ranges of characters and of name
// characters, where they stand in a text, an attribute value, a name's
// first place and a later one, a comment and a CDATA section; raw and as a
// reference; in both versions.
TEST_F(KWDXmlReaderTest, CharactersAtTheEdgesOfTheirRangesAreTakenAsTheParserTakesThem) {
    char32_t const edges[] = {
        0x0,     0x9,     0xA,     0xD,     0x1F,   0x20,   0x2C,   0x2D,   0x2F,   0x30,   0x39,
        0x3A,    0x40,    0x5B,    0x5E,    0x60,   0x7B,   0x7E,   0x7F,   0x80,   0x84,   0x85,
        0x86,    0x9F,    0xA0,    0xB6,    0xB7,   0xB8,   0xBF,   0xC0,   0xD6,   0xD7,   0xD8,
        0xF6,    0xF7,    0xF8,    0x2FF,   0x300,  0x36F,  0x370,  0x37D,  0x37E,  0x37F,  0x1FFF,
        0x2000,  0x200B,  0x200C,  0x200D,  0x200E, 0x2027, 0x2028, 0x2029, 0x203E, 0x203F, 0x2040,
        0x2041,  0x206F,  0x2070,  0x218F,  0x2190, 0x2BFF, 0x2C00, 0x2FEF, 0x2FF0, 0x3000, 0x3001,
        0xD7FF,  0xE000,  0xF8FF,  0xF900,  0xFDCF, 0xFDD0, 0xFDEF, 0xFDF0, 0xFFFD, 0xFFFE, 0xFFFF,
        0x10000, 0xEFFFF, 0xF0000, 0x10FFFF};
    for (char const* declaration : {"", "<?xml version=\"1.1\"?>"}) {
        for (char32_t const code : edges) {
            char reference[16];
            std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(code));
            std::string const raw = Utf8(code);
            std::string const places[] = {
                "<a>" + raw + "</a>",
                "<a>" + std::string(reference) + "</a>",
                "<a b='" + raw + "'/>",
                "<a b='" + std::string(reference) + "'/>",
                "<" + raw + "/>",
                "<a" + raw + "/>",
                "<a><!--" + raw + "--></a>",
                "<a><![CDATA[" + raw + "]]></a>",
                "<a><?p " + raw + "?></a>",
            };
            for (std::string const& place : places) {
                SCOPED_TRACE(std::string(declaration) + place);
                bool taken = false;
                EXPECT_NO_THROW(EXPECT_EQ("", kwd_reader::Difference(declaration + place, taken)));
            }
        }
    }
}

// Every byte as a character of a text declared ISO-8859-1 (by a name the
// parser knows itself and by one its transcoding service knows) or
// US-ASCII, in the places of the test above, in both versions.
TEST_F(KWDXmlReaderTest, EveryByteOfTheOneByteEncodingsIsTakenAsTheParserTakesIt) {
    for (char const* encoding : {"ISO-8859-1", "ISO8859_1", "US-ASCII"}) {
        for (char const* version : {"1.0", "1.1"}) {
            std::string const declaration =
                std::string("<?xml version=\"") + version + "\" encoding=\"" + encoding + "\"?>";
            for (int byte = 1; byte < 256; ++byte) {
                std::string const raw(1, static_cast<char>(byte));
                std::string const places[] = {
                    "<a>" + raw + "</a>",
                    "<a b='" + raw + "'/>",
                    "<" + raw + "/>",
                    "<a" + raw + "/>",
                    "<a><!--" + raw + "--></a>",
                    "<a><![CDATA[" + raw + "]]></a>",
                    "<a/><?p " + raw + "?>",
                };
                for (std::string const& place : places) {
                    SCOPED_TRACE(declaration + place);
                    bool taken = false;
                    EXPECT_NO_THROW(
                        EXPECT_EQ("", kwd_reader::Difference(declaration + place, taken)));
                }
            }
        }
    }
}

// A text of printable ASCII, tabs and line feeds alone is read without the
// passes that decode and normalise it: every other byte and the sequences
// that normalise to a line feed, at each place of a long plain text (the look
// goes sixteen bytes at a time) and outside the root element, send the text
// through them and are taken or refused as the parser takes them.
TEST_F(KWDXmlReaderTest, WhatIsNotPlainIsReadAsTheParserReadsItWhereverItStands) {
    std::vector<std::string> raws;
    for (int byte = 0; byte < 256; ++byte)
        raws.emplace_back(1, static_cast<char>(byte));
    for (char const* sequence : {"\r\n", "\r\xC2\x85", "\xC2\x85", "\xE2\x80\xA8", "\xC3\xA9"})
        raws.emplace_back(sequence);
    std::string const plain(40, 'x');
    for (char const* declaration : {"", "<?xml version=\"1.1\"?>"}) {
        for (std::string const& raw : raws) {
            std::vector<std::string> places = {raw + "<a/>", "<a/>" + raw, "<a\n" + raw + "/>"};
            for (std::size_t at : {0, 1, 15, 16, 17, 31, 39, 40}) {
                std::string text = plain;
                text.insert(at, raw);
                places.push_back("<a>" + text + "</a>");
            }
            for (std::string const& place : places) {
                SCOPED_TRACE(std::string(declaration) + place);
                bool taken = false;
                EXPECT_NO_THROW(EXPECT_EQ("", kwd_reader::Difference(declaration + place, taken)));
            }
        }
    }
}

// An end tag matches its element's name exactly: a name it starts, one
// that goes on after it (by an ASCII or another name character), the same
// bytes in another case, blanks before its '>' and the end of the text.
TEST_F(KWDXmlReaderTest, EndTagsMatchAsTheParserMatchesThem) {
    char const* const texts[] = {
        "<ab></ab>",
        "<ab></abc>",
        "<abc></ab>",
        "<ab></AB>",
        "<ab></ab >",
        "<ab></ab\n\t>",
        "<ab></ab",
        "<ab></",
        "<a></a\xC3\xA9>",
        "<a\xC3\xA9></a>",
        "<a\xC3\xA9></a\xC3\xA9>",
        "<a></a\xC2\xB7>",
        "<a.b></a.b>",
        "<a></a.>",
        "<a></a->",
        "<a></a:>",
        "<a><b></a></b>",
        "<a:b></a:b>",
        "<a></a/>",
        "<x><a></a1></x>",
    };
    for (char const* declaration : {"", "<?xml version=\"1.1\"?>"}) {
        for (char const* text : texts) {
            SCOPED_TRACE(std::string(declaration) + text);
            bool taken = false;
            EXPECT_NO_THROW(
                EXPECT_EQ("", kwd_reader::Difference(declaration + std::string(text), taken)));
        }
    }
}

// The tree `text` makes, "" when it is refused: by the parser or by the
// reader.
std::string TreeByParser(std::string const& text) {
    CQZXMLDomParser parser;
    try {
        parser.Parse("", text, false);
    } catch (CQZXMLException const&) {
        return "";
    }
    return kwd_reader::Dump(parser.GetDocument().GetRootElement());
}

std::string TreeByReader(std::string const& text) {
    std::string why;
    std::unique_ptr<CKWDXmlTree> tree = KWDReadXml(text.data(), text.size(), why);
    return tree ? kwd_reader::Dump(static_cast<KWDXmlNode const*>(tree->Root())) : "";
}

// The names a declaration might give: every alias the XML library's
// transcoding service (ICU) knows, and forms of the aliases of the
// reader's three encodings with their punctuation dropped or changed, a
// mark between letters and digits, a zero before a number, in both cases.
std::set<std::string> EncodingNames() {
    std::set<std::string> names;
    for (int32_t i = 0; i < ucnv_countAvailable(); ++i) {
        UErrorCode error = U_ZERO_ERROR;
        char const* converter = ucnv_getAvailableName(i);
        uint16_t const count = ucnv_countAliases(converter, &error);
        for (uint16_t k = 0; U_SUCCESS(error) && k < count; ++k)
            names.insert(ucnv_getAlias(converter, k, &error));
    }
    std::set<std::string> forms;
    for (char const* encoding : {"ISO-8859-1", "US-ASCII", "UTF-8"}) {
        UErrorCode error = U_ZERO_ERROR;
        uint16_t const count = ucnv_countAliases(encoding, &error);
        for (uint16_t k = 0; U_SUCCESS(error) && k < count; ++k) {
            std::string const alias = ucnv_getAlias(encoding, k, &error);
            forms.insert(alias);
            auto const alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)); };
            auto const digit = [](char c) { return c >= '0' && c <= '9'; };
            for (std::size_t at = 0; at < alias.size(); ++at) {
                char const c = alias[at];
                bool const afterDigit = at > 0 && digit(alias[at - 1]);
                if (!alnum(c)) {
                    forms.insert(alias.substr(0, at) + alias.substr(at + 1));
                    for (char const mark : {'-', '_', '.'})
                        forms.insert(alias.substr(0, at) + mark + alias.substr(at + 1));
                } else if (at > 0 && alnum(alias[at - 1]) && digit(c) != afterDigit) {
                    for (char const mark : {'-', '_'})
                        forms.insert(alias.substr(0, at) + mark + alias.substr(at));
                }
                if (digit(c) && !afterDigit)
                    forms.insert(alias.substr(0, at) + '0' + alias.substr(at));
            }
        }
    }
    // Zeros the loose match drops or keeps, where the forms above have one.
    forms.insert({"L001", "ISO-8859-1001", "ISO-0088-59-1", "LATIN10", "LATIN-010", "ISO-IR-1-00",
                  "IBM-8190", "cp8-19", "ISO8859_1", "ISO-8859-1-", "-ISO-8859-1", "ISO 8859-1"});
    for (std::string const& form : forms) {
        std::string upper = form;
        std::string lower = form;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.insert({form, upper, lower});
    }
    return names;
}

// Every encoding name, asked of the parser itself: where it reads the
// declared text as ISO-8859-1 (each byte the character of its number), as
// US-ASCII (printable ASCII as it stands, every byte from 0x80 up refused)
// or as UTF-8 (refusing what is not UTF-8), the reader takes what the
// parser takes into the same tree, and refuses what it refuses; every
// other name it refuses.
TEST_F(KWDXmlReaderTest, EveryEncodingNameIsReadAsTheParserReadsIt) {
    std::string high;
    std::string highUtf8;
    for (int byte = 0x80; byte < 0x100; ++byte) {
        high += static_cast<char>(byte);
        highUtf8 += Utf8(static_cast<char32_t>(byte));
    }
    std::string printable;
    for (char c = 0x20; c < 0x7F; ++c)
        if (c != '<' && c != '&')
            printable += c;
    auto const element = [](std::string const& text) { return "<a>" + text + "</a>"; };
    // The last two: bytes no character of XML 1.0 has, which decoders that
    // shift or quote take as such a mark (ISO-2022's escape, SCSU's quote).
    std::string const probes[] = {element(printable),    element(high),      element("\x80"),
                                  element("\xC3\xA9"),   element("\xFF"),    element("\xC0\xAF"),
                                  element("\x1B-A\xE9"), element("\x01\x41")};
    std::size_t latin1 = 0;
    for (std::string const& name : EncodingNames()) {
        std::string const declaration = "<?xml version=\"1.0\" encoding=\"" + name + "\"?>";
        std::vector<std::string> parsed;
        for (std::string const& probe : probes)
            parsed.push_back(TreeByParser(declaration + probe));
        auto const holds = [&](std::size_t probe, std::string const& value) {
            return parsed[probe] == "E(a attributes 0)[T(#text=" + value + ")[]]";
        };
        auto const refusesEveryHighByte = [&] {
            for (int byte = 0x80; byte < 0x100; ++byte)
                if (!TreeByParser(declaration + element(std::string(1, static_cast<char>(byte))))
                         .empty())
                    return false;
            return true;
        };
        bool const ascii = holds(0, printable) && parsed[6].empty() && parsed[7].empty();
        bool const readsLatin1 = ascii && holds(1, highUtf8);
        bool const readsUtf8 = ascii && holds(3, "\xC3\xA9") && parsed[1].empty() &&
                               parsed[4].empty() && parsed[5].empty();
        bool const readsAscii =
            ascii && parsed[1].empty() && parsed[3].empty() && refusesEveryHighByte();
        latin1 += readsLatin1 ? 1 : 0;
        for (std::size_t i = 0; i < std::size(probes); ++i) {
            SCOPED_TRACE(declaration + probes[i]);
            EXPECT_EQ(readsLatin1 || readsAscii || readsUtf8 ? parsed[i] : "",
                      TreeByReader(declaration + probes[i]));
        }
    }
    // The names the parser knows itself and the ones it finds only by the
    // service's loose match, among them.
    for (char const* name : {"LATIN-1", "iso8859-1", "ISO8859_1", "ISO-88591", "ISO-8859-01"}) {
        std::string const text =
            "<?xml version=\"1.0\" encoding=\"" + std::string(name) + "\"?>" + probes[1];
        EXPECT_EQ(TreeByParser(text), TreeByReader(text)) << name;
        EXPECT_NE("", TreeByReader(text)) << name;
    }
    EXPECT_GT(latin1, 50u);
}

}  // namespace
