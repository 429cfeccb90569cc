// The message form's reader and writer against the XML library's parser and
// writer: a table of texts in the form and beside it, the fuzz corpora of the
// message and XML readers, a table of texts and names for the writer, the
// tree rules of compact documents, and whole messages through both paths.

#include <xercesc/dom/DOMException.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/tests/KWDFormDifference.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

// Adds nothing to KWDTest. Each test builds its own trees and releases them by hand, so no test
// depends on another having run.
class KWDMessageFormTest : public KWDTest {};

// Opens `levels` elements and then closes them all, so the innermost one is empty: 2 gives two
// start tags followed by two end tags, and 0 gives an empty string. The table uses it to stand
// exactly on the depth limit and one level past it.
std::string Nested(unsigned levels) {
    std::string text;
    for (unsigned i = 0; i < levels; ++i)
        text += "<a>";
    for (unsigned i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

// One row of the reader's table. `text` is a std::string rather than a char pointer so that a row
// can hold zero bytes, and `inForm` is the answer expected from the reader, not whether the text
// is well-formed XML: a comment is fine XML and still false here.
struct ReadCase {
    char const* what;
    std::string text;
    bool inForm;
};

// Asks two separate things of each row: that the two sides show no difference, and that the reader
// took or left the text as the row says. The second matters because a text the reader leaves can
// also come back with no difference, so a reader grown too strict would pass the first check
// unnoticed.
TEST_F(KWDMessageFormTest, TheReaderTakesTheFormAndLeavesEverythingElseToTheParser) {
    std::string const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
    // Rows with a zero byte must pass their length, since a plain literal would end at the first
    // zero: the zero byte row counts 3 + 1 + 4 = 8 bytes. The two nesting rows follow kMaxDepth
    // and move with it when the limit changes.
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
        {"the deepest nesting", Nested(CQZXMLDomParser::kMaxDepth), true},
        {"a comment", "<a><!-- c --></a>", false},
        {"CDATA", "<a><![CDATA[x]]></a>", false},
        {"a processing instruction", "<a><?p x?></a>", false},
        {"an attribute", "<a b=\"c\"/>", false},
        {"a byte order mark", "\xEF\xBB\xBF<a/>", false},
        {"a name beyond ASCII", "<\xC3\xA9/>", false},
        {"a name with a colon", "<a:b/>", false},
        {"a C1 control", "<a>\xC2\x85</a>", false},
        {"DEL", "<a>\x7F</a>", false},
        {"a reference to a carriage return", "<a>&#13;</a>", false},
        {"version 1.1", "<?xml version=\"1.1\"?><a/>", false},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", false},
        {"UTF-16", std::string("<\0a\0/\0>\0", 8), false},
        {"a document type", "<?xml version=\"1.0\"?><!DOCTYPE a><a/>", false},
        {"one level too deep", Nested(CQZXMLDomParser::kMaxDepth + 1), false},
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
        bool inForm = false;
        // The outer macro turns an exception into a failure of this row alone, so the rows after
        // it still run.
        EXPECT_NO_THROW(EXPECT_EQ("", kwd_form::Difference(c.text, inForm)));
        EXPECT_EQ(c.inForm, inForm);
    }
}

TEST_F(KWDMessageFormTest, TheFuzzCorporaReadAndWriteAsThroughTheLibrary) {
    // Goes up two directories from the test data, to the one that holds fuzz/ and has QZXML and
    // QZProviderEngine beside it. The macro's value must not end in a slash: parent_path would
    // then take off only the slash the first time, and the result would lie one level too low.
    std::filesystem::path const here =
        std::filesystem::path(KEYWARD_TEST_DATA_DIR).parent_path().parent_path();
    std::filesystem::path const corpora[] = {
        here / "fuzz/corpus/provider_message_fuzz",
        here / "../QZXML/fuzz/corpus/xml_parse_fuzz",
        here / "../QZProviderEngine/fuzz/corpus/provider_request_fuzz",
        here / "fuzz/corpus/message_form_fuzz",
    };
    // These counts feed the check after the loops. The division there is integral, so 10 inputs
    // need at least 3 taken (more than 10 / 4 = 2), and corpora without a single file fail as
    // well, because 0 is not greater than 0.
    int inputs = 0;
    int taken = 0;
    for (auto const& corpus : corpora) {
        // Stops the whole test at a missing directory, naming it, before directory_iterator would
        // throw on it.
        ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
        for (auto const& entry : std::filesystem::directory_iterator(corpus)) {
            // Binary mode keeps the bytes as stored. Line ends are among the things compared, and
            // a text mode that rewrites them would test another input.
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first iterator are needed: without them the line
            // declares a function instead of a string. Reading through iterators also keeps zero
            // bytes and white space.
            std::string const text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            bool inForm = false;
            // No outcome is asked of a single file here, only agreement; whether it was taken goes
            // into the count. An exception is not caught at this point, so it ends the test at
            // that file.
            EXPECT_EQ("", kwd_form::Difference(text, inForm)) << entry.path();
            ++inputs;
            taken += inForm;
        }
    }
    // The corpora are mostly messages: a reader that took none would show
    // nothing.
    EXPECT_GT(taken, inputs / 4) << taken << " of " << inputs;
}

// Puts each text into a small compact tree and compares the writers on its root. The rows do not
// say whether a text is written or refused, only that no difference may show.
TEST_F(KWDMessageFormTest, TheWriterWritesWhatTheLibraryWrites) {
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
        std::string const name = "Name";
        CQZXMLDomDocument tree = CQZXMLDomDocument::CreateCompact("Message");
        CQZXMLDomNode root = tree.GetRootElement();
        // The middle element never gets a text node, while its neighbours do. This keeps apart two
        // cases that look alike: an element without children, and, in the row "empty", an element
        // whose text node has no characters.
        for (char const* element : {"Header", "Empty", "Password"}) {
            CQZXMLDomNode node = tree.CreateElement(element);
            if (std::string(element) != "Empty") {
                CQZXMLDomNode text = tree.CreateTextElement(c.text);
                node.AppendChild(text);
            }
            root.AppendChild(node);
        }
        EXPECT_EQ("", kwd_form::WriterDifference(root));
        // Comes after the comparison because `root` is a node of this document.
        tree.Release();
    }
}

// The reader and the writer pass over runs of plain text eight bytes at a
// time: a byte that needs a look is met at every place of such a run, and
// after runs of every length, in the reader's text and in the writer's.
TEST_F(KWDMessageFormTest, EveryByteThatNeedsALookIsSeenWhereverItStandsInALongRun) {
    // 32 plain bytes, four steps of eight. The first bytes of it go before the fragment, and all
    // of it follows, so the fragment is never the end of the text and the long steps have room to
    // resume.
    std::string const run = "0123456789ABCDEF0123456789ABCDEF";
    // A mix of fragments that may stand in a text and ones that may not, such as a lone ampersand
    // or a cut sequence. That is why the loop below checks only for agreement and leaves `inForm`
    // unchecked.
    char const* const readFragments[] = {"&amp;",    "&#65;", "\r\n", "\r",       "\t",   "\n",
                                         "\xC3\xA9", "]",     "]]>",  ">",        "\x01", "\x7F",
                                         "\xFF",     "\x80",  "\x1F", "\xE2\x82", "&",    "<b/>"};
    // Includes the plain neighbours of the special ranges: 0x20 next to 0x1F, and the tilde, 0x7E,
    // next to 0x7F. A range test that is off by one shows up there.
    char const* const writeFragments[] = {"&",    "<",    ">",        "]]>",  "\t",   "\n",
                                          "\r",   "\x01", "\x7F",     "\xFF", "\x80", "\x1F",
                                          "\x20", "~",    "\xC3\xA9", "\x00"};
    // 0 to 17 covers every offset within a step of eight twice over, and goes just past the second
    // step. With 11, the fragment begins at the fourth byte of the second group of eight, counted
    // from the start of the text.
    for (std::size_t before = 0; before <= 17; ++before) {
        std::string const head = run.substr(0, before);
        for (char const* fragment : readFragments) {
            SCOPED_TRACE("read: " + std::to_string(before) + " bytes, then " + fragment);
            bool inForm = false;
            std::string const text = "<a>" + head + fragment + run + "</a>";
            EXPECT_NO_THROW(EXPECT_EQ("", kwd_form::Difference(text, inForm)));
        }
        for (char const* fragment : writeFragments) {
            SCOPED_TRACE("written: " + std::to_string(before) + " bytes, then " + fragment);
            // As a C string the zero byte fragment is empty, so it is recognised by its first
            // character and built with an explicit length of one. Otherwise that round would test
            // only plain text.
            std::string const content =
                head + (*fragment != '\0' ? std::string(fragment) : std::string(1, '\0')) + run;
            CQZXMLDomDocument tree = CQZXMLDomDocument::CreateCompact("Message");
            CQZXMLDomNode root = tree.GetRootElement();
            CQZXMLDomNode node = tree.CreateElement("Password");
            CQZXMLDomNode text = tree.CreateTextElement(content);
            node.AppendChild(text);
            root.AppendChild(node);
            EXPECT_EQ("", kwd_form::WriterDifference(root));
            tree.Release();
        }
    }
}

TEST_F(KWDMessageFormTest, NamesAreTakenAndRefusedAsTheLibraryDoes) {
    char const* const names[] = {
        "Name", "User_x0020x_Name", "a.b-c", "\xC3\x9Cn\xC3\xAF", "1bad", "a b", "", "a:b", "\xFF"};
    for (char const* name : names) {
        SCOPED_TRACE(name);
        CQZXMLDomDocument library = CQZXMLDomDocument::Create("a");
        CQZXMLDomDocument compact = CQZXMLDomDocument::CreateCompact("a");
        // Gives "taken", or both codes and the message of the refusal as one string, so that one
        // comparison covers all three. The append stands inside the try as well, so a refusal at
        // that step counts too.
        auto outcome = [&](CQZXMLDomDocument& doc) {
            try {
                CQZXMLDomNode element = doc.CreateElement(name);
                CQZXMLDomNode root = doc.GetRootElement();
                root.AppendChild(element);
                return std::string("taken");
            } catch (CQZXMLException const& e) {
                return std::to_string(e.GetCode()) + "/" + std::to_string(e.GetCodeEx()) + " " +
                       e.GetMessage();
            }
        };
        EXPECT_EQ(outcome(library), outcome(compact));
        // This calls `outcome` on the compact document a second time, and each successful call
        // appends an element. For a name that is taken, the root written below therefore has two
        // children of that name.
        if (outcome(compact) == "taken") {
            EXPECT_EQ("", kwd_form::WriterDifference(compact.GetRootElement()));
        }
        library.Release();
        compact.Release();
    }
}

TEST_F(KWDMessageFormTest, CompactTreesRefuseWhatTheLibraryRefuses) {
    // Each step on a fresh document of each kind: the DOM error code it
    // raises, or 0.
    using Step = std::function<void(CQZXMLDomDocument&)>;
    struct Case {
        char const* what;
        Step step;
    } const cases[] = {
        {"a node below itself",
         [](CQZXMLDomDocument& doc) {
             CQZXMLDomNode root = doc.GetRootElement();
             CQZXMLDomNode child = doc.CreateElement("b");
             root.AppendChild(child);
             // The root is already the child's parent, so accepting this would close a cycle.
             child.AppendChild(root);
         }},
        {"a child of a text",
         [](CQZXMLDomDocument& doc) {
             CQZXMLDomNode text = doc.CreateTextElement("t");
             CQZXMLDomNode child = doc.CreateElement("b");
             text.AppendChild(child);
         }},
        {"a linked node released",
         [](CQZXMLDomDocument& doc) {
             CQZXMLDomNode root = doc.GetRootElement();
             CQZXMLDomNode child = doc.CreateElement("b");
             root.AppendChild(child);
             child.Release();
         }},
        {"a node of another document",
         [](CQZXMLDomDocument& doc) {
             CQZXMLDomDocument other = CQZXMLDomDocument::Create("o");
             CQZXMLDomNode foreign = other.CreateElement("f");
             CQZXMLDomNode root = doc.GetRootElement();
             // The other document has to be released on both ways out. The exception must go on to
             // the caller, which reads the code from it; swallowed here, it would count as 0, a
             // step that was accepted.
             try {
                 root.AppendChild(foreign);
             } catch (...) {
                 other.Release();
                 throw;
             }
             other.Release();
         }},
        {"a node moved",
         [](CQZXMLDomDocument& doc) {
             CQZXMLDomNode root = doc.GetRootElement();
             CQZXMLDomNode a = doc.CreateElement("a");
             CQZXMLDomNode b = doc.CreateElement("b");
             CQZXMLDomNode t = doc.CreateTextElement("t");
             root.AppendChild(a);
             root.AppendChild(b);
             // Appending a node that already has a parent moves it. The text goes from a to b,
             // then b, with the text in it, goes from the root to a, which leaves the chain r, a,
             // b, t that the dump below spells out.
             a.AppendChild(t);
             b.AppendChild(t);
             a.AppendChild(b);
             // Never linked to a parent, in contrast to the released child two cases above.
             CQZXMLDomNode loose = doc.CreateElement("loose");
             loose.Release();
             EXPECT_EQ("E(r attributes 0)[E(a attributes 0)[E(b attributes 0)[T(#text=t)[]]]]",
                       kwd_form::Dump(doc.GetRootElement()));
             EXPECT_EQ("r", b.GetParentNode().GetParentNode().GetName());
             // The text now lies three levels below the root, so this also checks that text is
             // gathered from the whole subtree.
             EXPECT_EQ("t", root.GetTextContent());
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the step and releases the document afterwards, whether or not a DOM error came. DOM
        // codes start at 1, so 0 can stand for no error. Only DOMException is turned into a
        // result; another exception leaves the test.
        auto code = [&](CQZXMLDomDocument doc) {
            int result = 0;
            try {
                c.step(doc);
            } catch (xercesc::DOMException const& e) {
                result = e.code;
            }
            doc.Release();
            return result;
        };
        // Each side gets a new document because the steps change the tree they are given.
        EXPECT_EQ(code(CQZXMLDomDocument::Create("r")),
                  code(CQZXMLDomDocument::CreateCompact("r")));
    }
}

// The element texts of a message, loaded from `text`.
std::string Loaded(std::string const& text, CKWDEncDecBase& seal) {
    CKWDMessage message;
    // Set before the load so that it is there when the elements are read. The object stays the
    // caller's: the test below lends the same one to three messages.
    message.SetEncryptorDecryptor(&seal);
    // Passing c_str() drops the length, so `text` must not contain a zero byte.
    message.LoadMessageFromXmlStr(MuscleString(text.c_str()));
    // Joins the texts in list order without a separator. The header is not part of the result, so
    // comparing two results says nothing about it.
    std::string out;
    for (auto const& element : message.GetMessageElementsList())
        out += KWDElementsText(*element);
    return out;
}

TEST_F(KWDMessageFormTest, AMessageOutsideTheFormLoadsAsTheSameMessageInIt) {
    auto* material = new KWDTestMaterial({"50123"}, {});
    material->generateFromMaterial();
    CKWDEncDecVarKey seal(material);
    CKWDMessage request;
    request.SetHeader(CKWDHeader(CKWDHeader::GetCurrentVersionNumber(), 3));
    request.SetEncryptorDecryptor(&seal);
    auto* password = new CKWDPasswordRequest();
    // One character of two bytes and one of three, so that the comparison also covers UTF-8 beyond
    // ASCII on both paths.
    password->SetPasswordQuery("Object=S\xC3\xA9sam\xE2\x82\xAC");
    request.AddMessageElement(password);
    destructablestring const written = request.WriteMessageToXmlStr();
    std::string const text(written.Cstr(), written.Length());
    std::string const inForm = Loaded(text, seal);
    // Makes sure the first load brought the query back. Without this, two loads that both gave
    // nothing would pass the comparison at the end.
    EXPECT_NE(std::string::npos, inForm.find("S\xC3\xA9sam\xE2\x82\xAC"));
    // The same text with a comment, which only the library's parser reads.
    std::string commented = text;
    // Relies on the writer giving the header's start tag without attributes or spaces. If it is
    // not found, insert throws out_of_range and the test ends here.
    commented.insert(commented.find("<Header>"), "<!-- c -->");
    // Starts as true so that the check below can pass only if Difference has set it to false.
    bool taken = true;
    EXPECT_EQ("", kwd_form::Difference(commented, taken));
    EXPECT_FALSE(taken);
    EXPECT_EQ(inForm, Loaded(commented, seal));
}

}  // namespace
