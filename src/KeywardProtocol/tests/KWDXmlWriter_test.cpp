// The protocol's XML writer (with its reader) against the XML library's
// writer and parser: a table of texts read and written again, the fuzz
// corpora of the message and XML readers, a table of texts and names for the
// writer, the tree rules of built documents, and a message outside the
// fixed form.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <type_traits>

#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/tests/KWDFormDifference.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

class KWDXmlWriterTest : public KWDTest {};

// One text for the read test and the verdict expected of it. The verdict is checked apart from the
// difference, so a text that moves from taken to refused fails its row even when no difference is
// reported.
struct ReadCase {
    char const* what;
    // A std::string rather than a pointer, because two rows hold zero bytes and are built with an
    // explicit length of 8; a C string would end at the first zero.
    std::string text;
    bool taken;
};

TEST_F(KWDXmlWriterTest, TextsReadAndWrittenAgainAreWhatTheLibraryReadsAndWrites) {
    std::string const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
    // Rows to be taken come first, then those to be refused. Several stand as pairs on the two
    // sides of a limit: nesting of kXmlMaxDepth against one level more, &#13; against &#1;, and
    // the byte E9 under ISO-8859-1 against the same byte under ISO-8859-2. &#x110000; is one past
    // the last code point, and in C3 28 the second byte is no continuation byte.
    ReadCase const cases[] = {
        {"a written message",
         declaration + "<Message><Header><ProtocolVersion>980000</ProtocolVersion>"
                       "</Header><Elements>c2VhbGVk</Elements></Message>",
         true},
        {"no declaration", "<a>x<b/>y</a>", true},
        {"other declarations", "<?xml version='1.0'?>\n<a/>\n", true},
        {"lower-case encoding", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes'?><a/>",
         true},
        {"entities and references",
         "<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x20AC;&#128512;&#9;&#10;x</a>", true},
        {"line ends", "<a>x\r\ny\rz\r<b>\r\n</b> </a>", true},
        {"UTF-8", "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD</a>", true},
        {"space in tags", "<a ><b\n/></a\t>", true},
        {"the deepest nesting", KWDNested(kXmlMaxDepth), true},
        {"a comment", "<a><!-- c --></a>", true},
        {"CDATA", "<a><![CDATA[x]]></a>", true},
        {"a processing instruction", "<a><?p x?></a>", true},
        {"an attribute", "<a b=\"c\"/>", true},
        {"a byte order mark", "\xEF\xBB\xBF<a/>", true},
        {"a name beyond ASCII", "<\xC3\xA9/>", true},
        {"a name with a colon", "<a:b/>", true},
        {"a C1 control", "<a>\xC2\x85</a>", true},
        {"DEL", "<a>\x7F</a>", true},
        {"a reference to a carriage return", "<a>&#13;</a>", true},
        {"version 1.1", "<?xml version=\"1.1\"?><a/>", true},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", true},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xE9</a>", false},
        {"UTF-16", std::string("<\0a\0/\0>\0", 8), false},
        {"a document type", "<?xml version=\"1.0\"?><!DOCTYPE a><a/>", false},
        {"one level too deep", KWDNested(kXmlMaxDepth + 1), false},
        {"bad UTF-8", "<a>\xC3\x28</a>", false},
        {"an overlong sequence", "<a>\xC0\xAF</a>", false},
        {"a surrogate", "<a>\xED\xA0\x80</a>", false},
        {"U+FFFE", "<a>\xEF\xBF\xBE</a>", false},
        {"a cut sequence", "<a>\xE2\x82</a>", false},
        {"unbalanced tags", "<a><b></a></b>", false},
        {"an unclosed root", "<a>", false},
        {"an unknown entity", "<a>&nbsp;</a>", false},
        {"a reference to a control", "<a>&#1;</a>", false},
        {"a reference beyond Unicode", "<a>&#x110000;</a>", false},
        {"an empty reference", "<a>&#;</a>", false},
        {"text after the root", "<a/>x", false},
        {"a second root", "<a/><b/>", false},
        {"a CDATA end in text", "<a>]]></a>", false},
        {"a zero byte", std::string("<a>\0</a>", 8), false},
        {"a control", "<a>\x01</a>", false},
        {"nothing", "", false},
        {"white space only", " \n", false},
        {"space before the declaration", " <?xml version=\"1.0\"?><a/>", false},
        {"a start tag without a name", "< a/>", false},
        {"a declaration out of order",
         "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><a/>", false},
    };
    for (ReadCase const& c : cases) {
        SCOPED_TRACE(c.what);
        bool taken = false;
        // The outer check turns an exception into a failure of this row, so the rows after it
        // still run.
        EXPECT_NO_THROW(EXPECT_EQ("", kwd_form::Difference(c.text, taken)));
        EXPECT_EQ(c.taken, taken);
    }
}

TEST_F(KWDXmlWriterTest, TheFuzzCorporaReadAndWriteAsThroughTheLibrary) {
    // Two steps up from the data directory: from a/b/c/d this gives a/b. A trailing slash in the
    // macro would use up one of the steps. The corpora of the sibling directories are reached from
    // here through "..".
    std::filesystem::path const here =
        std::filesystem::path(KEYWARD_TEST_DATA_DIR).parent_path().parent_path();
    std::filesystem::path const corpora[] = {
        here / "fuzz/corpus/provider_message_fuzz",
        here / "../QZXML/fuzz/corpus/xml_parse_fuzz",
        here / "../QZProviderEngine/fuzz/corpus/provider_request_fuzz",
        here / "fuzz/corpus/message_form_fuzz",
        here / "fuzz/corpus/xml_reader_fuzz",
    };
    // Both counts run over the corpora together. The division in the last check is a whole-number
    // one: of 10 inputs, 10 / 4 gives 2, so at least 3 must be taken. With no inputs the check is
    // 0 > 0 and fails, so empty directories can't pass unnoticed.
    int inputs = 0;
    int taken = 0;
    for (auto const& corpus : corpora) {
        // An assertion that ends the test, since the iterator below would throw on a directory
        // that isn't there.
        ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
        for (auto const& entry : std::filesystem::directory_iterator(corpus)) {
            // Binary, so that carriage returns and line feeds reach the reader as they are stored.
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses round the first argument keep this from being parsed as the
            // declaration of a function.
            std::string const text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            bool took = false;
            EXPECT_EQ("", kwd_form::Difference(text, took)) << entry.path();
            ++inputs;
            taken += took;
        }
    }
    // The corpora are mostly messages: a reader that took none would show
    // nothing.
    EXPECT_GT(taken, inputs / 4) << taken << " of " << inputs;
}

TEST_F(KWDXmlWriterTest, TheWriterWritesWhatTheLibraryWrites) {
    struct Case {
        char const* what;
        std::string text;
    } const cases[] = {
        {"plain", "plain"},
        {"escapes", "a<b>&\"c' ]]>"},
        {"tab and line feed", "t\tn\n"},
        {"carriage return", "c\rr"},
        {"UTF-8", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"bad UTF-8", "bad \xFF utf8"},
        {"a cut sequence", "cut \xE2\x82"},
        {"a C1 control", "\xC2\x85"},
        {"DEL", "\x7F"},
        {"U+FFFE", "\xEF\xBF\xBE"},
        {"a control", "\x01"},
        {"a zero byte", std::string("zero\0after", 10)},
        {"empty", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The text goes in twice, round an element that is given no value. That nullopt is a
        // different input from the "" of the last row, so both kinds of emptiness are met.
        EXPECT_EQ("", kwd_form::BuiltDifference(
                          "Message",
                          {{"Header", c.text}, {"Empty", std::nullopt}, {"Password", c.text}}));
    }
}

// A byte that needs a look, met at every place of a run of plain text and
// after runs of every length, in the reader's text and in the writer's.
TEST_F(KWDXmlWriterTest, EveryByteThatNeedsALookIsSeenWhereverItStandsInALongRun) {
    // 32 bytes of plain text. A prefix of it goes before the fragment and the whole of it after,
    // so the fragment is never the last thing in the text.
    std::string const run = "0123456789ABCDEF0123456789ABCDEF";
    // Well-formed and malformed pieces mixed: "&" runs into the digits that follow, and E2 82 is
    // cut off by them. No verdict is listed here; the flag is passed because the call takes one,
    // and agreement is what counts.
    char const* const readFragments[] = {"&amp;",    "&#65;", "\r\n", "\r",       "\t",   "\n",
                                         "\xC3\xA9", "]",     "]]>",  ">",        "\x01", "\x7F",
                                         "\xFF",     "\x80",  "\x1F", "\xE2\x82", "&",    "<b/>"};
    // Raw content, not markup, so "&" is a character to be written. Space and "~" are the
    // neighbours of the controls 1F and 7F. The last entry reads as an empty C string and is
    // turned into one zero byte below.
    char const* const writeFragments[] = {"&",    "<",    ">",        "]]>",  "\t",   "\n",
                                          "\r",   "\x01", "\x7F",     "\xFF", "\x80", "\x1F",
                                          "\x20", "~",    "\xC3\xA9", "\x00"};
    // From 0 to 17 the fragment passes over a 16-byte boundary, with places on both sides of it.
    // In the reader's text "<a>" shifts it by 3: with 16 bytes before it, it starts at offset 19,
    // while in the writer's content it starts at 16.
    for (std::size_t before = 0; before <= 17; ++before) {
        std::string const head = run.substr(0, before);
        for (char const* fragment : readFragments) {
            SCOPED_TRACE("read: " + std::to_string(before) + " bytes, then " + fragment);
            bool taken = false;
            std::string const text = "<a>" + head + fragment + run + "</a>";
            EXPECT_NO_THROW(EXPECT_EQ("", kwd_form::Difference(text, taken)));
        }
        for (char const* fragment : writeFragments) {
            SCOPED_TRACE("written: " + std::to_string(before) + " bytes, then " + fragment);
            std::string const content =
                head + (*fragment != '\0' ? std::string(fragment) : std::string(1, '\0')) + run;
            EXPECT_EQ("", kwd_form::BuiltDifference("Message", {{"Password", content}}));
        }
    }
}

TEST_F(KWDXmlWriterTest, NamesAreTakenAndRefusedAsTheLibraryDoes) {
    // No expected verdicts, just the same outcome on both sides. C3 97 is the multiplication sign,
    // which can't begin a name; CC 80 is a combining mark, allowed after the first character; E2
    // 82 is a cut sequence.
    char const* const names[] = {
        "Name", "User_x0020x_Name", "a.b-c",     "\xC3\x9Cn\xC3\xAF", "1bad",     "a b", "", "a:b",
        "\xFF", "\xC3\x97x",        "x\xCC\x80", "\xEF\xBF\xBE",      "a\xE2\x82"};
    for (char const* name : names) {
        SCOPED_TRACE(name);
        // The name is tried as a child's here and as the root's in the next check.
        EXPECT_EQ("", kwd_form::BuiltDifference("a", {{name, "t"}}));
        EXPECT_EQ("", kwd_form::BuiltDifference(name, {}));
    }
}

TEST_F(KWDXmlWriterTest, BuiltTreesRefuseWhatTheLibraryRefuses) {
    // Each step on a fresh document of each kind (the two have the same
    // operations): whether it was refused, and what it built.
    auto const check = [](char const* what, auto const& step) {
        SCOPED_TRACE(what);
        CQZXMLDomDocument library = CQZXMLDomDocument::Create("r");
        // The step is a generic lambda, so one body runs on both document types and the two
        // outcomes can be compared as strings.
        std::string const byLibrary = kwd_form::Outcome([&] { return step(library); });
        library.Release();
        CKWDXmlDocument own = CKWDXmlDocument::Create("r");
        EXPECT_EQ(byLibrary, kwd_form::Outcome([&] { return step(own); }));
    };
    check("a node below itself", [](auto& doc) {
        auto root = doc.GetRootElement();
        auto child = doc.CreateElement("b");
        root.AppendChild(child);
        // The child already hangs below the root, so this append would close a circle.
        child.AppendChild(root);
        return std::string();
    });
    check("a child of a text", [](auto& doc) {
        auto text = doc.CreateTextElement("t");
        auto child = doc.CreateElement("b");
        text.AppendChild(child);
        return std::string();
    });
    check("a node of another document", [](auto& doc) {
        using Document = std::decay_t<decltype(doc)>;
        Document other = Document::Create("o");
        auto foreign = other.CreateElement("f");
        auto root = doc.GetRootElement();
        // Caught here rather than in the caller, so that a refusal still reaches the release of
        // the second document below.
        std::string const outcome = kwd_form::Outcome([&] {
            root.AppendChild(foreign);
            return std::string();
        });
        if constexpr (std::is_same_v<Document, CQZXMLDomDocument>)
            other.Release();
        return outcome;
    });
    check("a node moved", [](auto& doc) {
        auto root = doc.GetRootElement();
        auto a = doc.CreateElement("a");
        auto b = doc.CreateElement("b");
        auto t = doc.CreateTextElement("t");
        root.AppendChild(a);
        root.AppendChild(b);
        a.AppendChild(t);
        b.AppendChild(t);
        // By now the text has been appended under a and then under b. Where an append moves a
        // node, this last one leaves r holding a, a holding b and b holding the text.
        a.AppendChild(b);
        // The dump makes the comparison cover the shape of the tree, not just whether a step was
        // refused.
        return kwd_reader::Dump(root);
    });
}

// The element texts of a message, loaded from `text`.
std::string Loaded(std::string const& text, CKWDEncDecBase& seal) {
    CKWDMessage message;
    message.SetEncryptorDecryptor(&seal);
    message.LoadMessageFromXmlStr(MuscleString(text.c_str()));
    std::string out;
    for (auto const& element : message.GetMessageElementsList())
        out += KWDElementsText(*element);
    return out;
}

TEST_F(KWDXmlWriterTest, AMessageOutsideTheFormLoadsAsTheSameMessageInIt) {
    auto* material = new KWDTestMaterial({"50123"}, {});
    material->generateFromMaterial();
    CKWDEncDecVarKey seal(material);
    CKWDMessage request;
    request.SetHeader(CKWDHeader(CKWDHeader::GetCurrentVersionNumber(), 3));
    request.SetEncryptorDecryptor(&seal);
    auto* password = new CKWDPasswordRequest();
    // Characters of two and three bytes in UTF-8, so the comparison covers more than ASCII.
    password->SetPasswordQuery("Object=S\xC3\xA9sam\xE2\x82\xAC");
    request.AddMessageElement(password);
    destructablestring const written = request.WriteMessageToXmlStr();
    std::string const text(written.Cstr(), written.Length());
    std::string const inForm = Loaded(text, seal);
    // Without this, two loads that both gave an empty text would compare equal at the end.
    EXPECT_NE(std::string::npos, inForm.find("S\xC3\xA9sam\xE2\x82\xAC"));
    // The same text with a comment, outside the fixed form.
    std::string commented = text;
    // If the tag weren't found, insert would throw for a position past the end, so the test can't
    // go on with an unchanged text.
    commented.insert(commented.find("<Header>"), "<!-- c -->");
    bool taken = false;
    EXPECT_EQ("", kwd_form::Difference(commented, taken));
    EXPECT_TRUE(taken);
    EXPECT_EQ(inForm, Loaded(commented, seal));
}

}  // namespace
