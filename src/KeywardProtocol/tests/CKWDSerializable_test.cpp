// The XML key writers and readers: value forms, the escaping of control
// characters and of map entry names, the reader contract and its failures.
// Expected XML is written out by hand from the wire format.

#include <cstdint>

#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/CKWDSerializable.h"
#include "KeywardProtocol/KWDXml.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "KeywardProtocol/KWDXmlWriter.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

using S = CKWDSerializable;

class CKWDSerializableTest : public KWDTest {
protected:
    // Writes keys under a root "K" with `write`, returns the writer's text.
    template <class Write>
    std::string Written(Write&& write) {
        CKWDXmlDocument doc = CKWDXmlDocument::Create("K");
        CKWDXmlNode root = doc.GetRootElement();
        write(doc, root);
        std::string text;
        KWDWriteXml(root, text);
        return text;
    }
    // The first child element of the root of `xml` (the fixture keeps its
    // tree).
    CKWDXmlNode Key(std::string const& xml) {
        std::string why;
        m_tree = KWDReadXml(xml.data(), xml.size(), why);
        EXPECT_TRUE(m_tree) << why;
        CKWDXmlNode root(m_tree ? m_tree->Root() : nullptr);
        CKWDXmlNode first;
        KWDForEachElementChild(root, [&](CKWDXmlNode& child) {
            if (first.IsEmpty())
                first = child;
        });
        return first;
    }
    Stringic Name(CKWDXmlNode& node) { return Stringic(node.GetName().c_str()); }

    std::unique_ptr<CKWDXmlTree> m_tree;
};

TEST_F(CKWDSerializableTest, ControlCharactersBelowBlankButTabLineFeedAndReturnAreEscaped) {
    for (int c = 1; c < 256; ++c) {
        bool const expected = c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D;
        EXPECT_EQ(expected, S::ShouldCharBeEscaped(static_cast<char>(c))) << c;
    }
    EXPECT_STREQ("_x0001x_\t_x001Fx_a", S::EscapeControlChars("\x01\t\x1F"
                                                              "a")
                                            .Cstr());
    EXPECT_STREQ("_x001Bx_[31m", S::EscapeControlChars("\x1B[31m").Cstr());
}

TEST_F(CKWDSerializableTest, UnescapingFollowsTheWireRules) {
    struct Case {
        char const* in;
        char const* out;
    } const cases[] = {
        {"_x0001x_", "\x01"},
        {"_x0009x_", "_x0009x_"},  // a tab is never escaped
        {"_x0041x_", "_x0041x_"},
        {"a_x1x_", "a_x1x_"},  // shorter than one escape: never unescaped
        {"abc_x1x_", "abc\x01"},
        {"_x0001x__x0002x_", "\x01\x02"},
        {"plain text", "plain text"},
        {"a_x001Bx_b",
         "a\x1B"
         "b"},
    };
    for (auto const& c : cases)
        EXPECT_STREQ(c.out, S::UnEscapeControlChars(c.in).Cstr()) << c.in;
}

TEST_F(CKWDSerializableTest, StringKeyIsEscapedOnWritingAndUnescapedOnReading) {
    std::string const xml = Written([](CKWDXmlDocument& doc, CKWDXmlNode& root) {
        S::WriteXmlKeyString(doc, "Reason", "a\x01<b>&\x1F", root);
        S::WriteXmlKeyString(doc, "Empty", "", root);
    });
    EXPECT_EQ("<K><Reason>a_x0001x_&lt;b&gt;&amp;_x001Fx_</Reason><Empty></Empty></K>", xml);
    CKWDXmlNode key = Key(xml);
    MuscleString out("old");
    S::LoadXmlKeyString(key, "REASON", "Reason", out);  // names match in any case
    EXPECT_STREQ("a\x01<b>&\x1F", out.Cstr());
    MuscleString untouched("kept");
    S::LoadXmlKeyString(key, "Other", "Reason", untouched);
    EXPECT_STREQ("kept", untouched.Cstr());
    CKWDXmlNode empty = Key("<K><Empty/></K>");
    S::LoadXmlKeyString(empty, "Empty", "Empty", out);
    EXPECT_STREQ("", out.Cstr());
}

TEST_F(CKWDSerializableTest, IntegerTextsAreReadAsTheWireAllows) {
    struct Case {
        char const* text;
        bool accepted;
        int value;
    } const cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {" 42", true, 42},
        {"42abc", true, 42},
        {"-5", true, -5},
        {"999999999", true, 999999999},
        {"-999999999", true, -999999999},
        {"1000000000", true, 1000000000},
        {"007", true, 7},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"00", false, 0},
        {"-0", false, 0},
        {"+0", false, 0},
        {"0x10", false, 0},
        {"12345678901", false, 0},
        {"2147483648", false, 0},
        {"abc", false, 0},
    };
    for (auto const& c : cases) {
        CKWDXmlNode key = Key(std::string("<K><N>") + c.text + "</N></K>");
        int value = 7;
        if (c.accepted) {
            S::LoadXmlKeyInt(key, "N", "N", value);
            EXPECT_EQ(c.value, value) << c.text;
        } else {
            EXPECT_EQ(StFormatMsg(KWD_MSG_009E, c.text, "N"),
                      KWDRaisedText<CKWDProtocolInvalidAttrValException>(
                          [&] { S::LoadXmlKeyInt(key, "N", "N", value); }))
                << c.text;
            EXPECT_EQ(7, value);
        }
    }
    CKWDXmlNode none = Key("<K><N/></K>");
    int value = 0;
    EXPECT_EQ("005E XML key [N] has no appropriate value",
              KWDRaisedText<CKWDProtocolInvalidAttrValException>(
                  [&] { S::LoadXmlKeyInt(none, "N", "N", value); }));
}

TEST_F(CKWDSerializableTest, UnsignedAndBooleanTextsAreReadAsTheWireAllows) {
    struct Unsigned {
        char const* text;
        bool accepted;
        unsigned int value;
    } const numbers[] = {
        {"4294967295", true, 4294967295u},
        {"0", true, 0},
        {"123456789", true, 123456789},
        {"4294967296", false, 0},
        {"-1", false, 0},
        {"12345678901", false, 0},
        {"00", false, 0},
        {"-0", false, 0},
    };
    for (auto const& c : numbers) {
        CKWDXmlNode key = Key(std::string("<K><U>") + c.text + "</U></K>");
        unsigned int u = 1;
        if (c.accepted) {
            S::LoadXmlKeyUnsignedInt(key, "U", "U", u);
            EXPECT_EQ(c.value, u) << c.text;
        } else {
            EXPECT_THROW(S::LoadXmlKeyUnsignedInt(key, "U", "U", u),
                         CKWDProtocolInvalidAttrValException)
                << c.text;
            EXPECT_EQ(1u, u) << c.text;
        }
    }
    struct Case {
        char const* text;
        bool accepted;
        bool value;
    } const cases[] = {
        {"TRUE", true, true},    {"False", true, false}, {"true", true, true},
        {"yes", false, false},   {"1", false, false},    {" true", false, false},
        {"truex", false, false}, {"fals", false, false}, {"falsetrue", false, false}};
    for (auto const& c : cases) {
        CKWDXmlNode key = Key(std::string("<K><B>") + c.text + "</B></K>");
        bool value = !c.value;
        if (c.accepted) {
            S::LoadXmlKeyBool(key, "B", "B", value);
            EXPECT_EQ(c.value, value) << c.text;
        } else {
            EXPECT_THROW(S::LoadXmlKeyBool(key, "B", "B", value),
                         CKWDProtocolInvalidAttrValException)
                << c.text;
        }
    }
}

TEST_F(CKWDSerializableTest, MapNamesAndValuesThatXmlWouldRefuseAreEscapedAndReadBack) {
    // Before, a property named "User Name" or "1st", or a value holding a
    // control character, made the whole message impossible to write.
    CKWDStringMap map{
        {"User Name", "bob smith"}, {"1st", "x\x01y"},  {"a/b:c", "v"}, {"_x0020x_", "literal"},
        {"Plain", "_x0001x_"},      {"tab\there", "t"}, {"x:y", "c"}};
    std::string const xml = Written([&](CKWDXmlDocument& doc, CKWDXmlNode& root) {
        S::WriteXmlKeyMap(doc, "PassProps", map, root);
    });
    // Entries in the map's (case-insensitive) key order, written by hand.
    EXPECT_EQ(
        "<K><PassProps>"
        "<_x0031x_st>x_x0001x_y</_x0031x_st>"
        "<_x005Fx_x0020x_>literal</_x005Fx_x0020x_>"
        "<a_x002Fx_b_x003Ax_c>v</a_x002Fx_b_x003Ax_c>"
        "<Plain>_x0001x_</Plain>"
        "<tab_x0009x_here>t</tab_x0009x_here>"
        "<User_x0020x_Name>bob smith</User_x0020x_Name>"
        "<x_x003Ax_y>c</x_x003Ax_y>"
        "</PassProps></K>",
        xml);
    CKWDXmlNode key = Key(xml);
    CKWDStringMap read;
    S::LoadXmlKeyMap(key, "PassProps", "PassProps", read);
    ASSERT_EQ(map.size(), read.size());
    for (auto const& [name, value] : map) {
        auto const found = read.find(name);
        ASSERT_NE(read.end(), found) << name.Cstr();
        EXPECT_TRUE(found->first.MuscleString::operator==(name)) << name.Cstr();
        // A value already holding an escape's text comes back as the
        // character, as every string text of the protocol does.
        MuscleString const expected = S::UnEscapeControlChars(value);
        EXPECT_STREQ(expected.Cstr(), found->second.Cstr()) << name.Cstr();
    }  // A name read back drops a zero byte, escaped or not, and keeps what
    // follows it.
    EXPECT_STREQ("ab", S::UnEscapeXmlName(std::string("a\0b", 3)).Cstr());
    EXPECT_STREQ("a:b", S::UnEscapeXmlName(std::string("a\0_x003Ax_b", 11)).Cstr());
}

// What the checks call carried is what the writer writes and the reader
// gives back unchanged; what they do not, the writer changes (U+FFFD) or
// refuses (005E).
TEST_F(CKWDSerializableTest, TheChecksSayWhichNamesAndTextsTravelAsTheyStand) {
    struct Case {
        char const* what;
        std::string name;
        std::string text;
        bool nameCarried;
        bool textCarried;
    } const cases[] = {
        {"plain", "UserName", "S3cr3t", true, true},
        {"escaped ASCII", "User Name/1", "a\x01\tb\r\n", true, true},
        {"UTF-8 beyond ASCII", "\xC3\xA9t\xC3\xA9", "caf\xC3\xA9 \xF0\x9F\x98\x80", true, true},
        {"ISO-8859-1 bytes", "caf\xE9", "caf\xE9", false, false},
        {"a cut sequence", "ab\xE2\x82", "ab\xE2\x82", false, false},
        {"NEL",
         "Us\xC2\x85"
         "er",
         "Us\xC2\x85"
         "er",
         false, true},
        {"a combining mark first", "\xCC\x80x", "\xCC\x80x", false, true},
        {"U+FFFE", "a\xEF\xBF\xBE", "a\xEF\xBF\xBE", false, false},
        {"a C1 control", "a\xC2\x9F", "a\xC2\x9F", false, true},
        {"empty", "", "", false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.nameCarried, S::WhyNameIsNotCarried(c.name) == nullptr);
        EXPECT_EQ(c.textCarried, S::WhyTextIsNotCarried(c.text) == nullptr);
        // The name as a map entry's, the text as its value.
        CKWDStringMap const map{
            {Stringic(c.nameCarried ? c.name.c_str() : "N"),
             Stringic(c.textCarried ? c.text.c_str() : "t")},
            {Stringic("Other"), Stringic(c.textCarried ? "t" : c.text.c_str())}};
        std::string xml;
        try {
            xml = Written([&](CKWDXmlDocument& doc, CKWDXmlNode& root) {
                S::WriteXmlKeyMap(doc, "PassProps", map, root);
            });
        } catch (CKWDProtocolInvalidXMLException const&) {
            EXPECT_FALSE(c.textCarried);  // U+FFFE in "Other"
            continue;
        }
        CKWDXmlNode key = Key(xml);
        CKWDStringMap read;
        S::LoadXmlKeyMap(key, "PassProps", "PassProps", read);
        for (auto const& [name, value] : map) {
            auto const found = read.find(name);
            ASSERT_NE(read.end(), found) << name.Cstr();
            bool const same = std::string(found->second.Cstr()) == value.Cstr();
            EXPECT_EQ(name == Stringic("Other") ? c.textCarried : true, same) << name.Cstr();
        }
    }
    // A name no XML name may hold is refused by the writer: the whole answer.
    EXPECT_THROW(Written([&](CKWDXmlDocument& doc, CKWDXmlNode& root) {
                     S::WriteXmlKeyMap(doc, "PassProps",
                                       CKWDStringMap{{Stringic("Us\xC2\x85"
                                                               "er"),
                                                      "x"}},
                                       root);
                 }),
                 CKWDProtocolInvalidXMLException);
}

TEST_F(CKWDSerializableTest, MapEntriesDifferingInCaseAreTwoOnlyInTheCaseSensitiveMap) {
    CKWDXmlNode key = Key("<K><M><Path>1</Path><path>2</path></M></K>");
    CKWDCaseSensitiveMap sensitive;
    S::LoadXmlKeyMap(key, "M", "M", sensitive);
    EXPECT_EQ(2u, sensitive.size());
    CKWDStringMap insensitive;
    EXPECT_EQ("006E Failed to insert key [path] to map",
              KWDRaisedText<CKWDProtocolInternalException>(
                  [&] { S::LoadXmlKeyMap(key, "M", "M", insensitive); }));
    EXPECT_EQ(1u, insensitive.size());  // no roll back
    CKWDXmlNode spaced = Key("<K><M>\n  <A>1</A>\n  <B/>\n</M></K>");
    CKWDStringMap layout;
    S::LoadXmlKeyMap(spaced, "M", "M", layout);
    EXPECT_EQ(2u, layout.size());
    EXPECT_STREQ("", layout["B"].Cstr());
}

TEST_F(CKWDSerializableTest, MapListWithSeveralValuesIsWrittenNestedAndReadBack) {
    // Repeated elements of one name were refused by the reader as a repeated
    // entry: a descriptor with several values could not cross the wire.
    CKWDMapList map{{"AppID", {"app1"}}, {"Tags", {"a", "b\x02", "c"}}, {"None", {}}};
    std::string const xml = Written([&](CKWDXmlDocument& doc, CKWDXmlNode& root) {
        S::WriteXmlKeyMapList(doc, "AppDescs", map, root);
    });
    EXPECT_EQ(
        "<K><AppDescs><AppID>app1</AppID>"
        "<Tags><Value>a</Value><Value>b_x0002x_</Value><Value>c</Value></Tags>"
        "</AppDescs></K>",
        xml);
    CKWDXmlNode key = Key(xml);
    CKWDMapList read;
    S::LoadXmlKeyMapList(key, "AppDescs", "AppDescs", read);
    ASSERT_EQ(2u, read.size());
    EXPECT_EQ((std::list<Stringic>{"app1"}), read["appid"]);
    EXPECT_EQ((std::list<Stringic>{"a", "b\x02", "c"}), read["Tags"]);
    // Layout between the nested values is not a value.
    CKWDXmlNode spaced = Key("<K><D><Tags>\n  <V>x</V>\n  <V>y</V>\n</Tags></D></K>");
    CKWDMapList layout;
    S::LoadXmlKeyMapList(spaced, "D", "D", layout);
    EXPECT_EQ((std::list<Stringic>{"x", "y"}), layout["Tags"]);
    CKWDXmlNode twice = Key("<K><D><A>1</A><a>2</a></D></K>");
    CKWDMapList repeated;
    EXPECT_THROW(S::LoadXmlKeyMapList(twice, "D", "D", repeated), CKWDProtocolInternalException);
}

TEST_F(CKWDSerializableTest, ListItemsOfAnyNameAreReadAndAnEmptyItemReadsBackEmpty) {
    CKWDStringList list{"one", "", "three\x03"};
    std::string const xml = Written([&](CKWDXmlDocument& doc, CKWDXmlNode& root) {
        S::WriteXmlKeyList(doc, "CommandArgs", "Arg", list, root);
    });
    EXPECT_EQ("<K><CommandArgs><Arg>one</Arg><Arg></Arg><Arg>three_x0003x_</Arg></CommandArgs></K>",
              xml);
    CKWDXmlNode key = Key(xml);
    CKWDStringList read{"before"};
    S::LoadXmlKeyList(key, "commandargs", "CommandArgs", read);
    EXPECT_EQ((CKWDStringList{"before", "one", "", "three\x03"}), read);
    CKWDXmlNode other = Key("<K><L><X>a</X><Y>b</Y></L></K>");
    CKWDStringList named;
    S::LoadXmlKeyList(other, "L", "L", named);
    EXPECT_EQ((CKWDStringList{"a", "b"}), named);
}

TEST_F(CKWDSerializableTest, CallStackFramesAreReadAndCheckedAndLayoutIsIgnored) {
    CKWDXmlNode key =
        Key("<K><AppCallStack>\n"
            "  <Frame><Level>1</Level><ExecutablePath>/bin/b</ExecutablePath>"
            "<AttributeExists>YES</AttributeExists><Method>_x0001x_</Method>"
            "<ExecutableHash>AB</ExecutableHash></Frame>\n"
            "  <F><ExecutablePath>/bin/a</ExecutablePath><Level>0</Level></F>\n"
            "  <F><Level>1</Level><ExecutablePath>/bin/second</ExecutablePath></F>\n"
            "</AppCallStack></K>");
    CKWDCallStack stack;
    S::LoadXmlKeyStackTrace(key, "AppCallStack", "AppCallStack", stack);
    ASSERT_EQ(2u, stack.size());
    EXPECT_STREQ("/bin/a", stack[0].GetExecutablePath().Cstr());
    EXPECT_FALSE(stack[0].GetAttributeExists());
    EXPECT_STREQ("", stack[0].GetMethod().Cstr());
    EXPECT_STREQ("/bin/b", stack[1].GetExecutablePath().Cstr());  // the first of level 1
    EXPECT_TRUE(stack[1].GetAttributeExists());
    EXPECT_STREQ("_x0001x_", stack[1].GetMethod().Cstr());  // not unescaped
    EXPECT_STREQ("AB", stack[1].GetExecutableHash().Cstr());

    struct Case {
        char const* frame;
        char const* message;
    } const cases[] = {
        {"<F><Level>0</Level></F>", "005E XML key [AppCallStack] has no appropriate value"},
        {"<F><Level>-1</Level><ExecutablePath>/x</ExecutablePath></F>",
         "005E XML key [AppCallStack] has no appropriate value"},
        {"<F><level>0</level></F>", "005E XML key [level] has no appropriate value"},
        {"<F><Level/></F>", "005E XML key [Level] has no appropriate value"},
        {"<F><Level>00</Level></F>", "009E The value [00] is invalid for the attribute [Level]"},
        {"<F><AttributeExists>true</AttributeExists></F>",
         "009E The value [true] is invalid for the attribute [AttributeExists]"},
    };
    for (auto const& c : cases) {
        CKWDXmlNode bad = Key(std::string("<K><AppCallStack>") + c.frame + "</AppCallStack></K>");
        CKWDCallStack frames;
        try {
            S::LoadXmlKeyStackTrace(bad, "AppCallStack", "AppCallStack", frames);
            ADD_FAILURE() << c.frame;
        } catch (CKWDProtocolExceptionBase const& e) {
            EXPECT_NE(std::string::npos, e.GetMessage().find(c.message)) << e.GetMessage();
        }
    }
    CKWDXmlNode spaced =
        Key("<K><AppCallStack><F><Level> 3</Level><ExecutablePath>p"
            "</ExecutablePath></F></AppCallStack></K>");
    CKWDCallStack three;
    S::LoadXmlKeyStackTrace(spaced, "AppCallStack", "AppCallStack", three);
    EXPECT_EQ(1u, three.count(3));
}

TEST_F(CKWDSerializableTest, CommandAclItemsAreCheckedAndUnknownPartsTraced) {
    KWDLogCapture capture;
    CKWDXmlNode key =
        Key("<K><CommandACLs>"
            "<CommandACL><Type>Allow</Type><Command>/bin/ls</Command><Comment>x</Comment>"
            "<type>ignored</type><Restrictions><Tty>1</Tty><tty>2</tty></Restrictions></CommandACL>"
            "<Any><Type>Deny</Type><Command>/bin/rm</Command></Any>"
            "</CommandACLs></K>");
    CKWDCommandACLList acls;
    S::LoadXmlKeyCommandACLs(key, "CommandACLs", "CommandACLs", acls);
    ASSERT_EQ(2u, acls.size());
    EXPECT_STREQ("Allow", acls.front()->GetType().Cstr());
    EXPECT_EQ(2u, acls.front()->GetRestrictions().size());
    EXPECT_STREQ("", acls.back()->GetCommandGroup().Cstr());
    EXPECT_EQ((std::vector<std::string>{"018W Unexpected XML key [Comment]",
                                        "018W Unexpected XML key [type]"}),
              capture.Texts(8));
    for (auto const& record : capture.Records()) {
        EXPECT_FALSE(record.productPrefix);
        EXPECT_FALSE(record.componentPrefix);
    }
    CKWDXmlNode invalid =
        Key("<K><L><I><Type>A</Type><Command>c</Command></I><I><Type></Type><Command>c</Command>"
            "</I></L></K>");
    CKWDCommandACLList partial;
    EXPECT_EQ("005E XML key [L] has no appropriate value",
              KWDRaisedText<CKWDProtocolInvalidXMLException>(
                  [&] { S::LoadXmlKeyCommandACLs(invalid, "L", "L", partial); }));
    EXPECT_EQ(1u, partial.size());  // the ACL read before the failing one stays
}

}  // namespace
