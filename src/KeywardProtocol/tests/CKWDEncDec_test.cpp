// The encryptors, the key-material array and the encryptor choice. The
// sealed form is checked against its definition with OpenSSL used directly
// (key by MGF1-SHA-1 written here, the cipher by the openssl command line),
// so that a mistake shared by the encryptor and the library cannot pass.

#include <regex>

#include "KeywardProtocol/CKWDEncDecConstKey.h"
#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/tests/KWDOpenSsl.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

using Kind = CKWDEncDecBase::EKind;

class CKWDEncDecTest : public KWDTest {
protected:
    // An encryptor keyed by the port alone. The first and the alternate material are the same, so
    // the retry after a failed opening derives the same key and a foreign text still fails. The
    // material is generated before the encryptor gets it.
    static CKWDEncDecVarKey PortEncryptor(std::string const& port) {
        auto* material = new KWDTestMaterial({port}, {port});
        material->generateFromMaterial();
        return CKWDEncDecVarKey(material);
    }
};

TEST_F(CKWDEncDecTest, PlainEncryptorLeavesEveryTextAlone) {
    CKWDEncDecPlain plain;
    for (char const* text : {"", "<Elements/>", "a\tb"}) {
        EXPECT_STREQ(text, plain.EncryptMessage(text).Cstr());
        EXPECT_STREQ(text, plain.DecryptMessage(text).Cstr());
    }
}

TEST_F(CKWDEncDecTest, SealedTextHasTheDefinedLengthAndAlphabetAndAFreshVector) {
    CKWDEncDecConstKey constKey;
    CKWDEncDecVarKey varKey = PortEncryptor("41234");
    for (CKWDEncDecBase* encryptor : std::vector<CKWDEncDecBase*>{&constKey, &varKey}) {
        // The sizes lie on both sides of a block edge: with the 20-byte digest, 27 bytes make 47
        // and still fit three blocks, while 28 make 48 and need a fourth for the padding.
        for (std::size_t n : {0u, 12u, 15u, 16u, 27u, 28u, 1000u, 5000u}) {
            std::string const text(n, 'x');
            Stringic const sealed = encryptor->EncryptMessage(text.c_str());
            // Two hex digits a byte for the 16-byte vector, the text, its 20-byte digest and 1 to
            // 16 bytes of padding. For n = 0, 36 / 16 + 1 = 3 blocks, 96 digits; for n = 12, text
            // and digest fill 32 bytes exactly, padding takes a block of its own, and 4 blocks
            // give 128 digits.
            std::size_t const expected = 32 * ((n + 36) / 16 + 1);
            EXPECT_EQ(expected, sealed.Length()) << n;
            EXPECT_TRUE(std::regex_match(sealed.Cstr(), std::regex("[0-9A-F]*"))) << n;
            EXPECT_STREQ(text.c_str(), encryptor->DecryptMessage(sealed).Cstr());
            Stringic const again = encryptor->EncryptMessage(text.c_str());
            // The qualified call compares by the base class's operator, whatever Stringic declares
            // itself. Equal texts here would mean that a vector was used twice under one key.
            EXPECT_FALSE(again.MuscleString::operator==(sealed));  // fresh vector
            // Lower-case digits are read too.
            EXPECT_STREQ(text.c_str(), encryptor->DecryptMessage(again.ToLowerCase()).Cstr());
        }
    }
    EXPECT_EQ(96u, constKey.EncryptMessage("").Length());
    EXPECT_EQ(128u, constKey.EncryptMessage("123456789012").Length());
}

TEST_F(CKWDEncDecTest, SealIsAesCbcOverTextAndDigestUnderTheMgf1PortKey) {
    std::string const plain = "<Elements><Element>x</Element></Elements>";
    std::string const key = KWDPortKeyHex("41234");
    CKWDEncDecVarKey encryptor = PortEncryptor("41234");
    std::string const sealed = KWDUnhex(encryptor.EncryptMessage(plain.c_str()).Cstr());
    // The vector stands in clear in the first 16 bytes and the cipher text follows. Here 41 bytes
    // of text and 20 of digest pad to 64, so 80 bytes are expected; stopping here keeps the cuts
    // below within the string.
    ASSERT_GT(sealed.size(), 16u);
    std::string const iv = KWDHex(sealed.substr(0, 16));
    std::string const opened =
        KWDOpenSslEnc({"-d", "-aes-128-cbc", "-K", key, "-iv", iv}, sealed.substr(16));
    EXPECT_EQ(plain + KWDSha1(plain), opened);

    // And a text sealed by openssl alone opens with the encryptor.
    std::string const myIv = "000102030405060708090A0B0C0D0E0F";
    std::string const cipher =
        KWDOpenSslEnc({"-aes-128-cbc", "-K", key, "-iv", myIv}, plain + KWDSha1(plain));
    // An empty result would mean that the openssl command gave nothing, which is no finding about
    // the encryptor.
    ASSERT_FALSE(cipher.empty());
    EXPECT_STREQ(plain.c_str(),
                 encryptor.DecryptMessage(KWDHex(KWDUnhex(myIv) + cipher).c_str()).Cstr());
}

TEST_F(CKWDEncDecTest, DamagedOrForeignTextsFailWith013E) {
    CKWDEncDecVarKey encryptor = PortEncryptor("41234");
    std::string const good = encryptor.EncryptMessage("<Elements/>").Cstr();
    std::string flipped = good;
    // Digit 40 is in byte 20, which is byte 4 of the first cipher block. In CBC this garbles the
    // first plain block and changes byte 4 of the second, which lies in the digest; the last byte,
    // the padding, stays valid, so the digest has to catch the change. The choice of 'A' or 'B'
    // makes sure that the digit really differs.
    flipped[40] = flipped[40] == 'A' ? 'B' : 'A';  // inside the first cipher block
    std::string const key = KWDPortKeyHex("41234");
    std::string const iv = "00000000000000000000000000000000";
    // Valid padding and a wrong digest; a wrong final padding byte.
    std::string const badDigest = iv + KWDHex(KWDOpenSslEnc({"-aes-128-cbc", "-K", key, "-iv", iv},
                                                            "abc" + std::string(20, 'z')));
    // 3 + 20 + 8 + 1 = 32 bytes, whole blocks as -nopad requires. The last byte claims seven bytes
    // of padding, but those before it are 'x', so the padding is wrong although the digest is
    // right.
    std::string const badPadding =
        iv + KWDHex(KWDOpenSslEnc({"-aes-128-cbc", "-nopad", "-K", key, "-iv", iv},
                                  "abc" + KWDSha1("abc") + std::string(8, 'x') + '\x07'));
    struct Case {
        char const* what;
        std::string text;
    } const cases[] = {
        {"empty", ""},
        {"truncated hex", good.substr(0, good.size() - 1)},
        {"truncated block", good.substr(0, good.size() - 32)},
        {"not hex", std::string(96, 'G')},
        {"changed byte", flipped},
        {"wrong digest", badDigest},
        {"wrong padding", badPadding},
        {"other key", PortEncryptor("41235").EncryptMessage("<Elements/>").Cstr()},
    };
    for (auto const& c : cases) {
        std::string const message = KWDRaisedText<CKWDProtocolFailEncryptDecrypt>(
            [&] { encryptor.DecryptMessage(c.text.c_str()); });
        // Only the common start is compared, since the reason in the brackets may differ with the
        // kind of damage.
        EXPECT_EQ(0u, message.find("013E Failed to decrypt message (Reason: ")) << c.what;
    }
    std::string const digestMessage = KWDRaisedText<CKWDProtocolFailEncryptDecrypt>(
        [&] { encryptor.DecryptMessage(badDigest.c_str()); });
    EXPECT_EQ("013E Failed to decrypt message (Reason: Failed to unseal data, diagnostics: 1002)",
              digestMessage);
    // The refusals leave the encryptor's key as it was: its own text opens.
    EXPECT_STREQ("<Elements/>", encryptor.DecryptMessage(good.c_str()).Cstr());
    CKWDEncDecConstKey constKey;
    std::string const constGood = constKey.EncryptMessage("<Elements/>").Cstr();
    EXPECT_THROW(constKey.DecryptMessage(badDigest.c_str()), CKWDProtocolFailEncryptDecrypt);
    EXPECT_STREQ("<Elements/>", constKey.DecryptMessage(constGood.c_str()).Cstr());
}

TEST_F(CKWDEncDecTest, VariableKeyRetriesOnceWithTheAlternateSetAndKeepsIt) {
    // The daemon's host-and-port source: a client that used the marker.
    auto* daemonSide = new KWDTestMaterial({"Host", "5555"}, {"MARKER", "5555"});
    daemonSide->generateFromMaterial();
    CKWDEncDecVarKey daemon(daemonSide);
    // The marker is in lower case here and in upper case at the daemon; the keys agree because
    // material is lower-cased when it is added.
    auto* clientSide = new KWDTestMaterial({"marker", "5555"}, {});
    clientSide->generateFromMaterial();
    CKWDEncDecVarKey client(clientSide);
    // Opening this fails under "host" and "5555", makes the daemon's material rebuild once, and
    // succeeds under the alternate set. The rebuilt material stays in place, so the order of the
    // calls matters: the answer can be opened by the client only after the request was.
    Stringic const request = client.EncryptMessage("request");
    EXPECT_STREQ("request", daemon.DecryptMessage(request).Cstr());
    EXPECT_EQ(1, daemonSide->Rebuilds());
    // The answer is sealed under the alternate set, which the client holds.
    EXPECT_STREQ("answer", client.DecryptMessage(daemon.EncryptMessage("answer")).Cstr());
    // No rebuild at the client shows that its first key opened the answer; its alternate set is
    // empty and could not have helped.
    EXPECT_EQ(0, clientSide->Rebuilds());

    // A wrong key fails twice; the second reason passes out.
    CKWDEncDecVarKey portOnly = PortEncryptor("1");
    EXPECT_THROW(portOnly.DecryptMessage(request), CKWDProtocolFailEncryptDecrypt);
}

TEST_F(CKWDEncDecTest, MaterialSlotsAreLowerCasedCappedAndDoubled) {
    KWDTestMaterial material({}, {});
    material.addMaterial("");
    // An empty text takes no slot and does not even cause the array to be allocated.
    EXPECT_EQ(0, material.GetSize());
    EXPECT_EQ(nullptr, material.GetMaterialArray());
    std::vector<int> allocated;
    for (char const* text : {"HostA", "12", "c", "d", "e"}) {
        material.addMaterial(text);
        allocated.push_back(material.GetAllocatedSize());
    }
    // Room starts at two slots and doubles when a text finds it full: the third text brings 4, the
    // fifth 8. Slots filled earlier must survive the growth, which the two checks after this one
    // look at.
    EXPECT_EQ((std::vector<int>{2, 2, 4, 4, 8}), allocated);
    EXPECT_STREQ("hosta", material.GetMaterialArray()[0]);
    EXPECT_STREQ("d", material.GetMaterialArray()[3]);
    material.ResetKeyMaterialArray();
    material.addMaterial(std::string(3000, 'Q').c_str());
    // Of 3000 characters 2049 are kept, in lower case; the reset before puts this text into slot 0
    // again.
    EXPECT_EQ(std::string(2049, 'q'), material.GetMaterialArray()[0]);
}

// The rows stand at the version limits: plain up to 500 whatever the information, then the
// constant key up to 720, host and port up to 72020, and the port alone from 72021. Above 500 the
// low bits must be 3: 0x103 is taken like 3, while 1, 2 and 0x100 give no encryptor.
TEST_F(CKWDEncDecTest, EncryptorIsChosenFromVersionAndInformationBits) {
    struct Case {
        int version;
        int info;
        Kind kind;
    } const cases[] = {
        {-1, 0, Kind::kPlain},
        {500, 3, Kind::kPlain},
        {500, 0, Kind::kPlain},
        {501, 3, Kind::kConstKey},
        {720, 3, Kind::kConstKey},
        {721, 3, Kind::kVarKeyHostAndPort},
        {72020, 3, Kind::kVarKeyHostAndPort},
        {72021, 3, Kind::kVarKeyPort},
        {980000, 3, Kind::kVarKeyPort},
        {980000, 0x103, Kind::kVarKeyPort},
        {501, 1, Kind::kNone},
        {501, 2, Kind::kNone},
        {980000, 0x100, Kind::kNone},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.kind, CKWDEncDecBase::SelectEncryptor(c.version, c.info)) << c.version;
}

}  // namespace
