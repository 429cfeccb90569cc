// Whole messages: the written text against texts written out by hand, a
// message sealed by the openssl command line and loaded by the reader, the
// header rules, the masking of the trace lines and hostile texts.

#include <regex>

#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/tests/KWDOpenSsl.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

// Compared byte for byte with what the writer gives, including the space before the closing "?>",
// so a change in the writer's declaration shows up here.
char const kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
// Both sides derive the key from this one text: the fixture's encryptor through its material, and
// the openssl calls through KWDPortKeyHex. If they used different ports, nothing sealed by one
// side would open on the other.
char const kPort[] = "50123";

// The plain elements text of the password response built by Response().
char const kResponseElements[] =
    "<Elements><Element><ElementType>PasswordResponse</ElementType><ResponseBase>"
    "<ResponseId>1</ResponseId><PasswordResponse><Password>s3cr&lt;t</Password>"
    "<Flags>0</Flags><AlterPassword></AlterPassword><PassProps><Address>db1</Address>"
    "<Element>not an element</Element><User_x0020x_Name>bob</User_x0020x_Name></PassProps>"
    "<PasswordChangeInProcess>false</PasswordChangeInProcess></PasswordResponse>"
    "</ResponseBase></Element></Elements>";

// The values are picked for their effect on the text: the "<" in the password has to be escaped as
// "&lt;", the space in "User Name" becomes "_x0020x_" in the tag, and the property "Element" has
// the name of a structural node. The properties are given here as Address, User Name, Element but
// expected as Address, Element, User Name, in the order of their keys.
std::unique_ptr<CKWDPasswordResponse> Response() {
    return std::make_unique<CKWDPasswordResponse>(
        1, "s3cr<t", 0, "",
        CKWDStringMap{{"Address", "db1"}, {"User Name", "bob"}, {"Element", "not an element"}},
        false);
}

// Serves both as input for the reader and as the expected output of the writer, so its key order
// and its lack of white space matter. It also goes unescaped into a regular expression, which
// works because it holds no character that is special there.
std::string Header(int version, int info) {
    return "<Header><ProtocolVersion>" + std::to_string(version) + "</ProtocolVersion>" +
           "<ProtocolInfo>" + std::to_string(info) + "</ProtocolInfo></Header>";
}

// The elements text goes in as it is, either the digits of a sealed part or, for versions up to
// 500, clear markup. An empty text gives "<Elements></Elements>", a part that is present but has
// no content.
std::string MessageText(std::string const& header, std::string const& elements) {
    return std::string(kDeclaration) + "<Message>" + header + "<Elements>" + elements +
           "</Elements></Message>";
}

class CKWDMessageTest : public KWDTest {
protected:
    // The order matters: the base set-up runs before any key object is made, and the material is
    // generated before the encryptor is built from it. The fixture keeps no pointer to the
    // material after handing it over.
    void SetUp() override {
        KWDTest::SetUp();
        auto* material = new KWDTestMaterial({kPort}, {kPort});
        material->generateFromMaterial();
        m_encryptor = std::make_unique<CKWDEncDecVarKey>(material);
    }
    // An encryptor keeps its key in the cryptography library's objects: it
    // goes before the library stops.
    void TearDown() override {
        m_encryptor.reset();
        KWDTest::TearDown();
    }
    // `plain` sealed by openssl under the port key, as a current message.
    std::string Sealed(std::string const& plain) {
        // `plain` brings its own <Elements> root, so what comes out of the decryption is an XML
        // text that is parsed a second time. The library's encryptor has no part in making this
        // message, so a load that works shows agreement with openssl and not merely with itself.
        return MessageText(Header(980000, 3), KWDOpenSslSeal(plain, KWDPortKeyHex(kPort),
                                                             "0F0E0D0C0B0A09080706050403020100"));
    }
    // Gives the error text from its number on, or "loaded", which no expected prefix matches. An
    // exception that is not a protocol one is not caught here and fails the test.
    std::string LoadFailure(std::string const& text) {
        CKWDMessage message;
        message.SetEncryptorDecryptor(m_encryptor.get());
        try {
            message.LoadMessageFromXmlStr(text.c_str());
        } catch (CKWDProtocolExceptionBase const& e) {
            // The text is cut after the first "PR": in "UNKNOWNPR012E Failed to ..." that is found
            // at 7, so the result starts at 9 with "012E". A later "PR" inside the message does
            // not matter.
            return e.GetMessage().substr(e.GetMessage().find("PR") + 2);
        }
        return "loaded";
    }

    // Messages get this as a plain pointer and the fixture stays the owner, so one encryptor
    // serves several messages of a test, and they must not use it after TearDown.
    std::unique_ptr<CKWDEncDecVarKey> m_encryptor;
};

TEST_F(CKWDMessageTest, WrittenMessageIsTheClearHeaderAndTheSealedHandWrittenElements) {
    CKWDMessage message;
    // Written with the current version but compared below with 980000, so this test has to be
    // changed together with the current version number.
    message.SetHeader(CKWDHeader(CKWDHeader::GetCurrentVersionNumber(), 3));
    message.AddMessageElement(Response());
    message.SetEncryptorDecryptor(m_encryptor.get());
    std::string const text = message.WriteMessageToXmlStr().Cstr();
    // The match refers to positions inside `text` and copies nothing, so `text` has to be a named
    // string that stays unchanged while the match is in use.
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        text, match,
        std::regex(std::string("^<\\?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" "
                               "\\?><Message>") +
                   Header(980000, 3) + "<Elements>([0-9A-F]+)</Elements></Message>$")))
        << text;
    std::string const plain = kResponseElements;
    std::string const sealed = KWDUnhex(match[1]);
    // The sealed part is a 16 byte IV followed by the encrypted plain text and its 20 byte SHA-1,
    // padded to whole blocks of 16, with two hex digits for each byte. For a plain text of 11
    // bytes, 11 + 36 = 47 gives 47 / 16 + 1 = 3 blocks, so 96 digits. The padding adds a full
    // block when the length is already a multiple of 16, hence the + 1 after the division.
    EXPECT_EQ(32 * ((plain.size() + 36) / 16 + 1), match[1].length());
    // The first 16 bytes serve as the IV and the rest as the cipher text, so openssl opens the
    // part with nothing but the port key.
    std::string const opened = KWDOpenSslEnc(
        {"-d", "-aes-128-cbc", "-K", KWDPortKeyHex(kPort), "-iv", KWDHex(sealed.substr(0, 16))},
        sealed.substr(16));
    // The digest is taken over the plain text and encrypted behind it, which gives the receiver a
    // means to check what it decrypted.
    EXPECT_EQ(plain + KWDSha1(plain), opened);
}

TEST_F(CKWDMessageTest, MessageSealedByOpenSslAloneLoads) {
    std::string const plain =
        "<Elements><Element><ElementType>passwordrequest</ElementType><RequestBase>"
        "<AppDescs><AppID>billing</AppID></AppDescs><SdkType>1</SdkType>"
        "<ExecPath>/opt/app</ExecPath><ConnectionTimeout>30</ConnectionTimeout><UUID>u-1</UUID>"
        "<PasswordRequest><RequiredProps><Prop>UserName</Prop></RequiredProps>"
        "<QueryType>1</QueryType><Query>Safe=S1;Object=O1</Query><LockTime>0</LockTime>"
        "<Reason>nightly_x0009x_run</Reason><QueryFormat>2</QueryFormat>"
        "<FailRequestOnPasswordChange>true</FailRequestOnPasswordChange></PasswordRequest>"
        "</RequestBase></Element></Elements>";
    std::string const text = Sealed(plain);
    // The header travels in clear and loads without a decryptor. That is what lets a receiver look
    // at version and info first and choose the decryptor by them: 980000 with 3 selects the port
    // key kind.
    CKWDMessage header;
    header.LoadMessageHeaderFromXmlStr(text.c_str());
    EXPECT_EQ(980000, header.GetProtocolVersion());
    EXPECT_EQ(
        CKWDEncDecBase::EKind::kVarKeyPort,
        CKWDEncDecBase::SelectEncryptor(header.GetProtocolVersion(), header.GetProtocolInfo()));
    // The whole load uses a new message and reads the header again from the same text, so it does
    // not depend on the header load above.
    CKWDMessage message;
    message.SetEncryptorDecryptor(m_encryptor.get());
    message.LoadMessageFromXmlStr(text.c_str());
    ASSERT_EQ(1u, message.GetMessageElementsList().size());
    // The pointer leads into the list the message owns and is valid while the message keeps the
    // element. The size is asserted first because front() on an empty list is undefined.
    auto* request =
        dynamic_cast<CKWDPasswordRequest*>(message.GetMessageElementsList().front().get());
    ASSERT_NE(nullptr, request);
    EXPECT_STREQ("Safe=S1;Object=O1", request->GetPasswordQuery().Cstr());
    EXPECT_STREQ("nightly_x0009x_run", request->GetRequestReason().Cstr());  // a tab stays
    EXPECT_EQ(CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_REGEXP_VALUE,
              request->GetPasswordQueryFormat());
    EXPECT_TRUE(request->GetFailRequestOnPasswordChange());
    EXPECT_STREQ("billing", request->GetApplicationAuthValue().front().Cstr());
    EXPECT_EQ(30, request->GetConnectionTimeout());
}

// A receiver that chooses the decryptor by the header loads the message in
// one call: the choice sees the loaded header and nothing else happens before
// it; what it gives (or raises) decides the rest of the load.
TEST_F(CKWDMessageTest, TheHeaderChoosesTheDecryptorWithinOneLoad) {
    std::string const sealed = Sealed(
        "<Elements><Element><ElementType>AckResponse</ElementType><ResponseBase>"
        "<ResponseId>4</ResponseId><AckResponse/></ResponseBase></Element></Elements>");
    CKWDEncDecVarKey* const good = m_encryptor.get();
    // `choices` shows how far the load got. A text that does not parse or has no header fails
    // before the choice is asked, while a missing elements part and the unsupported version 500
    // are found after it. For version 500 even a working decryptor does not help.
    struct Case {
        char const* what;
        std::string text;
        CKWDEncDecBase* chosen;
        bool raise;           // the choice raises instead
        int choices;          // times the choice is asked
        char const* failure;  // null: one element loads
    } const cases[] = {
        {"chosen decryptor", sealed, good, false, 1, nullptr},
        {"no decryptor chosen", sealed, nullptr, false, 1,
         "013E Failed to decrypt message (Reason: Uninitialized decryptor)"},
        {"the choice refuses", sealed, good, true, 1, "300E refused"},
        {"not XML", "hello", good, false, 0, "017E Failed to parse message (Reason: "},
        {"no header", "<Message><Elements/></Message>", good, false, 0,
         "003E Expected XML key [Header] does not exist or exists more than once"},
        {"no elements part", "<Message>" + Header(980000, 3) + "</Message>", good, false, 1,
         "003E Expected XML key [Elements] does not exist or exists more than once"},
        {"version 500", MessageText(Header(500, 0), ""), good, false, 1,
         "013E Failed to decrypt message (Reason: SDK version not supported)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CKWDMessage message;
        int choices = 0;
        int seenVersion = 0;
        int seenInfo = 0;
        // The choice records what the header says at the moment it is asked. The counters are
        // declared inside the loop, so each case starts from 0.
        auto choose = [&](CKWDMessage const& header) -> CKWDEncDecBase* {
            ++choices;
            seenVersion = header.GetProtocolVersion();
            seenInfo = header.GetProtocolInfo();
            // This ends the choice by an exception, so the return below is not reached. The error
            // must leave the load with its own text "300E refused" and not be wrapped into a 013E.
            if (c.raise)
                KWDRaise<CKWDProtocolFailEncryptDecrypt>("CKWDProtocolFailEncryptDecrypt", "test",
                                                         "300E refused", -1, "test", __LINE__);
            return c.chosen;
        };
        std::string failure;
        try {
            message.LoadMessageFromXmlStr(c.text.c_str(), choose);
        } catch (CKWDProtocolExceptionBase const& e) {
            failure = e.GetMessage().substr(e.GetMessage().find("PR") + 2);
        }
        EXPECT_EQ(c.choices, choices);
        if (c.failure == nullptr) {
            EXPECT_EQ("", failure);
            // The seen values are checked for the loading case, whose header is known to be 980000
            // and 3. In the cases where the choice is never asked they would still be 0.
            EXPECT_EQ(980000, seenVersion);
            EXPECT_EQ(3, seenInfo);
            EXPECT_EQ(1u, message.GetMessageElementsList().size());
        } else {
            // Compared as a prefix, since what follows "(Reason: " in a parse error is the
            // parser's own wording. The message must also hold no element after a failed load.
            EXPECT_EQ(0u, failure.find(c.failure)) << failure;
            EXPECT_TRUE(message.GetMessageElementsList().empty());
        }
    }
}

TEST_F(CKWDMessageTest, PropertiesNamedLikeStructureStayProperties) {
    // Lookups at any depth took a property "Element" for a second element
    // and one named "PasswordResponse" for a second class node.
    CKWDMessage message;
    message.SetHeader(CKWDHeader(980000, 3));
    auto response = Response();
    // This is a copy, so the three added names reach the response only through
    // SetPasswordProperties below.
    CKWDStringMap props = response->GetPasswordProperties();
    props["PasswordResponse"] = "p";
    props["ResponseBase"] = "r";
    props["ElementType"] = "e";
    response->SetPasswordProperties(props);
    // The message takes over the response, and `response` is null from here on; the checks below
    // look at the element that was read back.
    message.AddMessageElement(std::move(response));
    message.SetEncryptorDecryptor(m_encryptor.get());
    destructablestring const text = message.WriteMessageToXmlStr();
    CKWDMessage read;
    read.SetEncryptorDecryptor(m_encryptor.get());
    read.LoadMessageFromXmlStr(text);
    ASSERT_EQ(1u, read.GetMessageElementsList().size());
    auto* loaded = dynamic_cast<CKWDPasswordResponse*>(read.GetMessageElementsList().front().get());
    ASSERT_NE(nullptr, loaded);
    // Three properties come from Response() and three were added. A name taken for structure would
    // have made the load fail with 003E or left a property out.
    EXPECT_EQ(6u, loaded->GetPasswordProperties().size());
    EXPECT_STREQ("s3cr<t", loaded->GetPasswordContent().Cstr());
}

// Texts beyond ASCII travel as their UTF-8 bytes both ways, whatever the
// calling program's locale; a byte that is not UTF-8 becomes U+FFFD (EF BF
// BD), as the library's local converter made it before the message layer
// kept its objects per thread: the bytes on the wire are the same as then.
TEST_F(CKWDMessageTest, TextsBeyondAsciiTravelAsTheirUtf8Bytes) {
    // Some escapes look odd because a hex escape takes in all hex digits that follow it. The two
    // digits 5 after the first umlaut are therefore written as \x35, and the literals are split
    // before a "c" or "b". In the last case the first two bytes of a three byte sequence become a
    // single U+FFFD, not one for each byte.
    struct Case {
        char const* what;
        char const* password;
        char const* written;  // the password's bytes in the sealed elements
        char const* loaded;   // and as the reader gives it
    } const cases[] = {
        {"Latin, euro and an emoji", "P\xC3\xA4\x35\x35w\xC3\xB6rd\xE2\x82\xAC\xF0\x9F\x98\x80",
         "P\xC3\xA4\x35\x35w\xC3\xB6rd\xE2\x82\xAC\xF0\x9F\x98\x80",
         "P\xC3\xA4\x35\x35w\xC3\xB6rd\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a byte that is no UTF-8",
         "ab\xFF"
         "c",
         "ab\xEF\xBF\xBD"
         "c",
         "ab\xEF\xBF\xBD"
         "c"},
        {"a cut sequence", "x\xE2\x82", "x\xEF\xBF\xBD", "x\xEF\xBF\xBD"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CKWDMessage message;
        message.SetHeader(CKWDHeader(980000, 3));
        message.AddMessageElement(std::make_unique<CKWDPasswordResponse>(
            1, c.password, 0, "", CKWDStringMap{{"UserName", "j\xC3\xBCrgen"}}, false));
        message.SetEncryptorDecryptor(m_encryptor.get());
        std::string const text = message.WriteMessageToXmlStr().Cstr();
        std::smatch match;
        ASSERT_TRUE(std::regex_search(text, match, std::regex("<Elements>([0-9A-F]+)</Elements>")));
        // The sealed part is decrypted here without the message reader, so the comparison sees the
        // bytes that were sealed, before any conversion the reader makes.
        EXPECT_EQ(std::string("<Elements><Element><ElementType>PasswordResponse</ElementType>"
                              "<ResponseBase><ResponseId>1</ResponseId><PasswordResponse>"
                              "<Password>") +
                      c.written +
                      "</Password><Flags>0</Flags><AlterPassword></AlterPassword><PassProps>"
                      "<UserName>j\xC3\xBCrgen</UserName></PassProps><PasswordChangeInProcess>"
                      "false</PasswordChangeInProcess></PasswordResponse></ResponseBase>"
                      "</Element></Elements>",
                  m_encryptor->DecryptMessage(match[1].str().c_str()).Cstr());
        CKWDMessage read;
        read.SetEncryptorDecryptor(m_encryptor.get());
        read.LoadMessageFromXmlStr(text.c_str());
        ASSERT_EQ(1u, read.GetMessageElementsList().size());
        auto* loaded =
            dynamic_cast<CKWDPasswordResponse*>(read.GetMessageElementsList().front().get());
        ASSERT_NE(nullptr, loaded);
        // The replacement cannot be undone: for the two broken texts the reader gives U+FFFD and
        // not the bytes the caller passed in.
        EXPECT_STREQ(c.loaded, loaded->GetPasswordContent().Cstr());
        EXPECT_STREQ("j\xC3\xBCrgen", loaded->GetPasswordProperties()["UserName"].Cstr());
    }
    // An object name beyond ASCII in a request sealed outside the layer.
    std::string const query =
        "Safe=S1;Folder=Root;Object=\xC3\x96"
        "bj-\xE2\x82\xAC";
    // This request is sealed by openssl, so the writer's conversion has no part in it and the
    // reader alone must keep the bytes of the name.
    CKWDMessage request;
    request.SetEncryptorDecryptor(m_encryptor.get());
    request.LoadMessageFromXmlStr(
        Sealed("<Elements><Element><ElementType>passwordrequest</ElementType><RequestBase>"
               "<AppDescs><AppID>billing</AppID></AppDescs><PasswordRequest><Query>" +
               query + "</Query></PasswordRequest></RequestBase></Element></Elements>")
            .c_str());
    ASSERT_EQ(1u, request.GetMessageElementsList().size());
    auto* loaded =
        dynamic_cast<CKWDPasswordRequest*>(request.GetMessageElementsList().front().get());
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(query, loaded->GetPasswordQuery().Cstr());
}

TEST_F(CKWDMessageTest, VersionsUpTo500TravelInClearAndAreNotLoadedWhole) {
    CKWDMessage message;
    // 500 is the last version written in clear: no encryptor is set here and the write still
    // succeeds, while 501 in the next test needs one.
    message.SetHeader(CKWDHeader(500, 0));
    message.AddMessageElement(std::make_unique<CKWDErrorResponse>(1, 7, "bad"));
    std::string const text = message.WriteMessageToXmlStr().Cstr();
    // In clear the <Element> nodes stand directly in the message's own <Elements>, without the
    // second <Elements> root that a sealed text carries.
    EXPECT_EQ(MessageText(Header(500, 0),
                          "<Element><ElementType>ErrorResponse</ElementType><ResponseBase>"
                          "<ResponseId>1</ResponseId><ErrorResponse><ErrorCode>7</ErrorCode>"
                          "<ErrorMsg>bad</ErrorMsg></ErrorResponse></ResponseBase></Element>"),
              text);
    CKWDMessage header;
    // The header of such a message can still be read, so a receiver can learn the version of a
    // sender whose elements it will not load.
    header.LoadMessageHeaderFromXmlStr(text.c_str());
    EXPECT_EQ(500, header.GetProtocolVersion());
    CKWDMessage whole;
    auto e = KWDThrown<CKWDProtocolFailEncryptDecrypt>(
        [&] { whole.LoadMessageFromXmlStr(text.c_str()); });
    // Searched for inside the message rather than compared whole, because the full text starts
    // with a prefix before the number.
    EXPECT_NE(std::string::npos,
              e.GetMessage().find("013E Failed to decrypt message (Reason: SDK version not "
                                  "supported)"));
    EXPECT_EQ(-1, e.GetCode());
    EXPECT_EQ(10, e.GetCodeEx());
}

TEST_F(CKWDMessageTest, AboveVersion500AnEncryptorIsNeededBothWays) {
    CKWDMessage message;
    message.SetHeader(CKWDHeader(501, 3));
    // KWDThrown hands the exception back, so its full message and both of its codes can be checked
    // after the call has ended.
    auto e = KWDThrown<CKWDProtocolFailEncryptDecrypt>([&] { message.WriteMessageToXmlStr(); });
    // The full text with its prefix, the part that LoadFailure cuts off. The missing encryptor
    // gives the same extended code 10 as the refused version in the test before.
    EXPECT_EQ("UNKNOWNPR012E Failed to encrypt message (Reason: Uninitialized encryptor)",
              e.GetMessage());
    EXPECT_EQ(10, e.GetCodeEx());
    CKWDMessage reader;
    EXPECT_EQ("013E Failed to decrypt message (Reason: Uninitialized decryptor)",
              KWDRaisedText<CKWDProtocolFailEncryptDecrypt>(
                  [&] { reader.LoadMessageFromXmlStr(Sealed("<Elements/>").c_str()); }));
}

// No elements is a valid state. The part is still sealed, as the 11 bytes "<Elements/>", and it
// loads to an empty list and not to an error.
TEST_F(CKWDMessageTest, MessageWithoutElementsSealsAnEmptyElementsPart) {
    CKWDMessage message;
    message.SetHeader(CKWDHeader(980000, 3));
    message.SetEncryptorDecryptor(m_encryptor.get());
    std::string const text = message.WriteMessageToXmlStr().Cstr();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex("<Elements>([0-9A-F]+)</Elements>")));
    EXPECT_STREQ("<Elements/>", m_encryptor->DecryptMessage(match[1].str().c_str()).Cstr());
    CKWDMessage read;
    read.SetEncryptorDecryptor(m_encryptor.get());
    read.LoadMessageFromXmlStr(text.c_str());
    EXPECT_TRUE(read.GetMessageElementsList().empty());
}

// The sealed part is the element's own texts joined: read where it lies when
// one text holds it, joined when a comment, a CDATA section or a reference
// splits it; a text below a child element is not part of it.
TEST_F(CKWDMessageTest, TheSealedPartIsTheElementsOwnTextsJoined) {
    CKWDMessage message;
    message.SetHeader(CKWDHeader(980000, 3));
    message.AddMessageElement(
        std::make_unique<CKWDPasswordResponse>(1, "secret", 0, "", CKWDStringMap{}, false));
    message.SetEncryptorDecryptor(m_encryptor.get());
    std::string const text = message.WriteMessageToXmlStr().Cstr();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex("<Elements>([0-9A-F]+)</Elements>")));
    std::string const sealed = match[1].str();
    // 40 digits are 20 bytes, so the cut falls after the 16 byte IV and inside the first encrypted
    // block. Neither half can be opened alone.
    std::string const head = sealed.substr(0, 40);
    std::string const tail = sealed.substr(40);
    // For the reference case the first character of the tail is written as its decimal code, since
    // std::to_string takes a char as an int: a tail that starts with "A" begins with "&#65;" and
    // the rest follows unchanged.
    struct Case {
        char const* what;
        std::string elements;
        bool loads;
    } const cases[] = {
        {"one text", sealed, true},
        {"a comment between", head + "<!-- between -->" + tail, true},
        {"a CDATA section", head + "<![CDATA[" + tail + "]]>", true},
        {"a reference", head + "&#" + std::to_string(tail[0]) + ";" + tail.substr(1), true},
        {"a child element between", head + "<x>" + tail + "</x>", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The digits are replaced by their position in the text and everything around them stays
        // as written, so the cases differ in nothing but how the sealed part is split.
        std::string const split =
            text.substr(0, static_cast<std::size_t>(match.position(1))) + c.elements +
            text.substr(static_cast<std::size_t>(match.position(1) + match.length(1)));
        CKWDMessage read;
        read.SetEncryptorDecryptor(m_encryptor.get());
        // The text inside <x> is not taken, which leaves the 20 bytes of the head: an IV and 4
        // more bytes, less than one block. The load must fail and not open a part of the message.
        if (!c.loads) {
            EXPECT_THROW(read.LoadMessageFromXmlStr(split.c_str()), CQZGException);
            continue;
        }
        read.LoadMessageFromXmlStr(split.c_str());
        ASSERT_EQ(1u, read.GetMessageElementsList().size());
        auto* loaded =
            dynamic_cast<CKWDPasswordResponse*>(read.GetMessageElementsList().front().get());
        ASSERT_NE(nullptr, loaded);
        EXPECT_STREQ("secret", loaded->GetPasswordContent().Cstr());
    }
}

TEST_F(CKWDMessageTest, HeaderRules) {
    // The key names inside the header are matched in any case and unknown ones are skipped, but
    // <Header> itself is matched exactly and must be a direct child of the root. The root's own
    // name is not checked, as the <Other> case shows. A missing version reads as -1 and a missing
    // info as 0. In the failing cases the two numbers are fillers that are not compared.
    struct Case {
        char const* what;
        std::string text;
        char const* failure;  // null: loads
        int version;
        int info;
    } const cases[] = {
        {"keys in other case",
         std::string(kDeclaration) +
             "<Message><Header><protocolversion>721</protocolversion>"
             "<PROTOCOLINFO>3</PROTOCOLINFO><Extra>x</Extra></Header></Message>",
         nullptr, 721, 3},
        {"no ProtocolInfo", "<Other><Header><ProtocolVersion>5</ProtocolVersion></Header></Other>",
         nullptr, 5, 0},
        {"default version", "<Message><Header/></Message>", nullptr, -1, 0},
        {"header in lower case", "<Message><header/></Message>",
         "003E Expected XML key [Header] does not exist or exists more than once", 0, 0},
        {"two headers", "<Message><Header/><Header/></Message>",
         "003E Expected XML key [Header] does not exist or exists more than once", 0, 0},
        {"header one level deeper", "<Message><X><Header/></X></Message>",
         "003E Expected XML key [Header] does not exist or exists more than once", 0, 0},
        {"not a number",
         "<Message><Header><ProtocolVersion>v9</ProtocolVersion></Header></Message>",
         "009E The value [v9] is invalid for the attribute [ProtocolVersion]", 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CKWDMessage message;
        if (c.failure == nullptr) {
            message.LoadMessageHeaderFromXmlStr(c.text.c_str());
            EXPECT_EQ(c.version, message.GetProtocolVersion()) << c.what;
            EXPECT_EQ(c.info, message.GetProtocolInfo()) << c.what;
        } else {
            std::string const text = KWDRaisedText<CKWDProtocolExceptionBase>(
                [&] { message.LoadMessageHeaderFromXmlStr(c.text.c_str()); });
            EXPECT_EQ(c.failure, text) << c.what;
        }
    }
    // 980000 is 9 * 100000 + 80 * 1000, and the third part is added as it is, so 0, 0, 500 gives
    // 500, the last version that travels in clear.
    EXPECT_EQ(980000, CKWDHeader::GetVersionNumber(9, 80, 0));
    EXPECT_EQ(500, CKWDHeader::GetVersionNumber(0, 0, 500));
}

// A load adds to the list and does not clear it. Whoever uses one message for several loads finds
// the earlier elements in front of the new ones.
TEST_F(CKWDMessageTest, LoadingAppendsToTheElementsAlreadyHeld) {
    std::string const text = Sealed(
        "<Elements><Element><ElementType>AckResponse</ElementType><ResponseBase>"
        "<ResponseId>4</ResponseId><AckResponse/></ResponseBase></Element></Elements>");
    CKWDMessage message;
    message.SetEncryptorDecryptor(m_encryptor.get());
    message.LoadMessageFromXmlStr(text.c_str());
    message.LoadMessageFromXmlStr(text.c_str());
    EXPECT_EQ(2u, message.GetMessageElementsList().size());
}

TEST_F(CKWDMessageTest, SensitiveValuesAreMasked) {
    // The mask has five stars whatever the length of the value, so it does not give the length
    // away. The opening tag is rewritten in the spelling of the masked name while the closing tag
    // keeps its own: <P>pw</P> becomes <p>*****</P>. The whole tag is compared, so <pre> is left
    // alone although it starts with "<p". A value without a closing tag is masked to the end of
    // the text.
    struct Case {
        char const* in;
        char const* out;
    } const cases[] = {
        {"<Password>x</Password>", "<Password>*****</Password>"},
        {"<a><PASSWORD>x</PASSWORD><Password>y</Password></a>",
         "<a><Password>*****</PASSWORD><Password>*****</Password></a>"},
        {"<p>pw</p><P>pw</P><pre>x</pre>", "<p>*****</p><p>*****</P><pre>x</pre>"},
        {"<AlterPassword>a</AlterPassword><ProvisionedPassword>b</ProvisionedPassword>",
         "<AlterPassword>*****</AlterPassword><ProvisionedPassword>*****</ProvisionedPassword>"},
        {"<PamNssRequestPassword>c</PamNssRequestPassword><PamNssResponsePassword>d"
         "</PamNssResponsePassword>",
         "<PamNssRequestPassword>*****</PamNssRequestPassword><PamNssResponsePassword>*****"
         "</PamNssResponsePassword>"},
        {"<Password>open to the end", "<Password>*****"},
        {"<Query>Safe=S</Query>", "<Query>Safe=S</Query>"},
    };
    for (auto const& c : cases)
        EXPECT_STREQ(c.out, CKWDMessage::HideSensitiveInfo(c.in).Cstr()) << c.in;

    // The elements part gets four stars. Attributes of the tag are kept, a part without its
    // closing tag is masked to the end, and a text with <Elements/> or with no such node comes
    // back unchanged.
    struct Mask {
        char const* in;
        char const* out;
    } const masks[] = {
        {"<Message><Elements>ABCD</Elements></Message>",
         "<Message><Elements>****</Elements></Message>"},
        {"<Message><Elements/></Message>", "<Message><Elements/></Message>"},
        {"<Message><Elements a=\"1\">AB</Elements></Message>",
         "<Message><Elements a=\"1\">****</Elements></Message>"},
        {"<Message><Elements>AB", "<Message><Elements>****"},
        {"<Message/>", "<Message/>"},
    };
    for (auto const& m : masks)
        EXPECT_STREQ(m.out, CKWDMessage::MaskElementsPart(m.in).Cstr()) << m.in;
}

TEST_F(CKWDMessageTest, TraceLinesShowNeitherThePasswordNorTheSealedPart) {
    // The capture has to exist before the message is written, or the writer's two lines would be
    // missing from it.
    KWDLogCapture capture;
    CKWDMessage message;
    message.SetHeader(CKWDHeader(980000, 3));
    message.AddMessageElement(Response());
    message.SetEncryptorDecryptor(m_encryptor.get());
    destructablestring const text = message.WriteMessageToXmlStr();
    CKWDMessage read;
    read.SetEncryptorDecryptor(m_encryptor.get());
    read.LoadMessageFromXmlStr(text);
    std::vector<std::string> const lines = capture.Texts(8);
    // Two lines come from the write and two from the load, each time the header first and then the
    // content. The count is asserted because the checks below index into the list.
    ASSERT_EQ(4u, lines.size());
    std::string const maskedHeader = std::string("Write message header: ") + kDeclaration +
                                     "<Message>" + Header(980000, 3) +
                                     "<Elements>****</Elements></Message>";
    EXPECT_EQ(maskedHeader, lines[0]);
    EXPECT_EQ(0u, lines[1].find("Write message content before encryption: <Elements>"));
    EXPECT_NE(std::string::npos, lines[1].find("<Password>*****</Password>"));
    EXPECT_NE(std::string::npos, lines[1].find("<AlterPassword>*****</AlterPassword>"));
    // sizeof of a literal counts its closing zero, so one is taken off to get the length of the
    // prefix. What remains is the header text, which must be the same on both sides.
    EXPECT_EQ("Load message header: " + maskedHeader.substr(sizeof("Write message header: ") - 1),
              lines[2]);
    // Without their prefixes the content lines must be equal, so the reader traces the same masked
    // text as the writer.
    EXPECT_EQ(lines[1].substr(sizeof("Write message content before encryption: ") - 1),
              lines[3].substr(sizeof("Load message content after decryption: ") - 1));
    // The search is for the part of the password before its "<". That part looks the same escaped
    // and unescaped, so both forms of a leak would be found.
    for (auto const& line : lines)
        EXPECT_EQ(std::string::npos, line.find("s3cr")) << line;
}

TEST_F(CKWDMessageTest, TheVaultPasswordOfTheSuOptionsIsMaskedToo) {
    KWDLogCapture capture;
    CKWDMessage message;
    message.SetHeader(CKWDHeader(980000, 3));
    auto request = std::make_unique<CKWDExecCmdRequest>();
    // The dotted name reaches a value inside a child node: this one is written as <p> within
    // <DaxsuOptions>. The short tag "p" is why the masking has to know more than the names that
    // contain "Password".
    request->SetAttribute("DaxsuOptions.p", "vault-secret");
    request->SetAttribute("DaxsuOptions.u", "root");
    message.AddMessageElement(std::move(request));
    message.SetEncryptorDecryptor(m_encryptor.get());
    message.WriteMessageToXmlStr();
    std::vector<std::string> const lines = capture.Texts(8);
    // Nothing is loaded here, so there are two lines, and the second one holds the content. The
    // user name beside the password stays readable.
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[1].find("<DaxsuOptions><p>*****</p><u>root</u>"));
    EXPECT_EQ(std::string::npos, lines[1].find("vault-secret"));
}

TEST_F(CKWDMessageTest, HostileTextsGiveTheProtocolsErrors) {
    // A flat run of 200000 characters that are not hex digits, used for the "huge text" case. The
    // nesting is built separately below.
    std::string const deep = std::string(200000, 'x');
    // 100000 levels deep. The expected answer is the parse error 017E; a reader that went down by
    // one call for each level could run out of stack before it gave any.
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    for (int i = 0; i < 100000; ++i)
        nested += "</a>";
    // Each entity repeats the one before it ten times, so &e; stands for 10000 copies of the first
    // text and the five references for 50000. The load must end in a parse error and not in a text
    // of that size.
    std::string const bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;"
        "&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;"
        "&d;&d;&d;\">]><Message>" +
        Header(980000, 3) + "<Elements>&e;&e;&e;&e;&e;</Elements></Message>";
    std::string const good = Sealed("<Elements/>");
    // The 10 skips the tag "<Elements>" itself, and the 96 digits are the whole sealed part: 11
    // bytes of plain text and 20 of digest are padded to 32, and the IV makes it 48 bytes. Taking
    // 95 of them in the "truncated hex" case leaves an odd number of digits.
    std::string const hexPart = good.substr(good.find("<Elements>") + 10, 96);
    // The prefixes tell at which stage a text is refused. "huge hex" has 8388608 valid digits,
    // which are 4194304 bytes and so whole blocks, and it gets as far as the unsealing. "plain
    // text not XML" decrypts well and fails in the second parse, with the same 017E as a message
    // that is no XML at all. The cases after it are sealed correctly too and fail on their
    // content.
    struct Case {
        char const* what;
        std::string text;
        char const* prefix;
    } const cases[] = {
        {"not XML", "hello", "017E Failed to parse message (Reason: "},
        {"cut short", good.substr(0, good.size() / 2), "017E Failed to parse message (Reason: "},
        {"no elements", "<Message>" + Header(980000, 3) + "</Message>",
         "003E Expected XML key [Elements] does not exist or exists more than once"},
        {"two elements parts",
         "<Message>" + Header(980000, 3) + "<Elements>" + hexPart + "</Elements><Elements/>" +
             "</Message>",
         "003E Expected XML key [Elements] does not exist or exists more than once"},
        {"empty elements part", MessageText(Header(980000, 3), ""),
         "013E Failed to decrypt message (Reason: "},
        {"truncated hex", MessageText(Header(980000, 3), hexPart.substr(0, 95)),
         "013E Failed to decrypt message (Reason: "},
        {"huge hex", MessageText(Header(980000, 3), std::string(8 << 20, 'A')),
         "013E Failed to decrypt message (Reason: Failed to unseal data"},
        {"huge text", MessageText(Header(980000, 3), deep),
         "013E Failed to decrypt message (Reason: "},
        {"deep nesting", MessageText(Header(980000, 3), nested),
         "017E Failed to parse message (Reason: "},
        {"entity bomb", bomb, "017E Failed to parse message (Reason: "},
        {"plain text not XML", Sealed("<Elements><Element>"),
         "017E Failed to parse message (Reason: "},
        {"unknown element type",
         Sealed("<Elements><Element><ElementType>ShellRequest</ElementType></Element></Elements>"),
         "002E Message element type [ShellRequest] is unknown"},
        {"abstract element type",
         Sealed("<Elements><Element><ElementType>RequestBase</ElementType></Element></Elements>"),
         "002E Message element type [RequestBase] is unknown"},
        {"no element type", Sealed("<Elements><Element/></Elements>"),
         "003E Expected XML key [ElementType] does not exist or exists more than once"},
        {"no class node",
         Sealed("<Elements><Element><ElementType>AckResponse</ElementType></Element></Elements>"),
         "003E Expected XML key [ResponseBase] does not exist or exists more than once"},
        {"bad number",
         Sealed("<Elements><Element><ElementType>AckResponse</ElementType><ResponseBase>"
                "<ResponseId>-1</ResponseId><AckResponse/></ResponseBase></Element></Elements>"),
         "009E The value [-1] is invalid for the attribute [ResponseId]"},
    };
    for (auto const& c : cases) {
        // One exception is expected for each text, and the next case starts with a new message.
        // The printed failure is cut to 300 characters because some of these texts are megabytes
        // long.
        std::string const failure = LoadFailure(c.text);
        EXPECT_EQ(0u, failure.find(c.prefix)) << c.what << ": " << failure.substr(0, 300);
    }
}

}  // namespace
