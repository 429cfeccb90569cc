/*
 * Tests the text encoders, the key sources and the sealing built on them, and last the file
 * signatures. A key is either built in or derived from caller texts; sealing appends a digest to
 * the message, encrypts the two and writes the result as hex, and opening reverses this and checks
 * the digest. One-shot calls and handles kept open across messages must give the same form. Stored
 * texts and a decryption by OpenSSL alone pin that form, so a change made alike to sealing and
 * opening is still caught. The encoder tests run without the library being started.
 */
#include "Cryptolib/vqcrypto_constkey.h"
#include "Cryptolib/vqcrypto_encoding.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_hmac.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Cryptolib/vqcrypto_symseal.h"
#include "VqcryptoTestLibrary.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts are in bytes, not digits: two bytes give four digits. The encoder writes upper case, as
// 171 = 10 * 16 + 11 gives AB, and the decoder takes both cases.
TEST(VqcryptoEncodingTest, HexBothWaysAndValidation) {
    const unsigned char bytes[2] = {0, 171};
    // Exactly four characters, with no room for a terminator: the encoder writes none, which is
    // why the string below is built with a length.
    char hex[4];
    vqcrypto_encode_hex(bytes, hex, 2);
    EXPECT_EQ(std::string(hex, 4), "00AB");
    // Starting from 1 shows that the decoded zero was really written.
    unsigned char back[2] = {1, 1};
    vqcrypto_decode_hex("00AB", back, 2);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 171);
    vqcrypto_decode_hex("00ab", back, 2);
    EXPECT_EQ(back[1], 171);
    EXPECT_TRUE(vqcrypto_is_hex_text("09afAF", 6));
    EXPECT_FALSE(vqcrypto_is_hex_text("0g", 2));
}

TEST(VqcryptoEncodingTest, Base64SizesAndResults) {
    char out[16];
    // A null buffer asks for the room needed: 4 bytes take two groups of four characters, and a
    // NUL makes 9. A successful call returns 8, leaving the NUL out.
    EXPECT_EQ(vqcrypto_base64_encode("abcd", 4, nullptr, 0), 9);
    EXPECT_EQ(vqcrypto_base64_encode("abcd", 4, out, 8), -1);
    EXPECT_EQ(vqcrypto_base64_encode("abcd", 4, out, 9), 8);
    EXPECT_STREQ(out, "YWJjZA==");
    // A size that an int cannot hold is refused, not wrapped.
    EXPECT_EQ(vqcrypto_base64_encode("", 2147483647, nullptr, 0), -1);
    unsigned char bytes[16];
    // The room asked for is 7, more than the 3 bytes that one group can yield, and a buffer of 6
    // is refused with -2.
    EXPECT_EQ(vqcrypto_base64_decode("QQ==", 4, nullptr, 0), 7);
    EXPECT_EQ(vqcrypto_base64_decode("QQ==", 4, bytes, 6), -2);
    // The result counts three bytes for a group of four characters, padding included, so it is 3
    // although 'A' is the one real byte. A caller that needs the exact length must look at the
    // padding itself.
    EXPECT_EQ(vqcrypto_base64_decode("QQ==", 4, bytes, 7), 3);
    EXPECT_EQ(bytes[0], 'A');
    // Three characters are no whole group; malformed text gives -1, distinct from the -2 of a
    // short buffer.
    EXPECT_EQ(vqcrypto_base64_decode("QQ=", 3, bytes, 7), -1);
}

class VqcryptoConstKeyTest : public VqcryptoLibraryTest {};

TEST_F(VqcryptoConstKeyTest, BuiltInKeyIsTwoDigestsAndNeedsSixtyFourBytes) {
    char key[64];
    // The key has a fixed size of 64 bytes, and a smaller buffer is refused instead of receiving a
    // cut key.
    EXPECT_EQ(GetConstKey(key, 63), -1);
    ASSERT_EQ(GetConstKey(key, 64), 0);
    char again[64];
    ASSERT_EQ(GetConstKey(again, 64), 0);
    // Two calls must agree, or a text sealed earlier could not be opened later.
    EXPECT_EQ(std::memcmp(key, again, 64), 0);
    // The two digests of 20 bytes fill the first 40 bytes and the other 24 are zero.
    EXPECT_EQ(std::string(key + 40, 24), std::string(24, '\0'));
    // OPENSSL_cleanse is used because the compiler may drop a plain memset on a buffer that is not
    // read again.
    OPENSSL_cleanse(key, sizeof(key));
    OPENSSL_cleanse(again, sizeof(again));
}

TEST_F(VqcryptoConstKeyTest, SealedTextRoundTripAndSizes) {
    const std::string plain = "eleven byte";
    char hex[256];
    unsigned hexLen = 0;
    // Eleven message bytes and a 20-byte digest make 31, padded to 32; a 16-byte IV brings it to
    // 48, which is 96 digits and a NUL. A limit of 96 is therefore one short.
    EXPECT_EQ(ConstEncrypt(plain.data(), 11, 96, 2, hex, &hexLen), -1);
    ASSERT_EQ(ConstEncrypt(plain.data(), 11, 97, 2, hex, &hexLen), 0);
    // The reported length includes the NUL, so it is one more than strlen.
    EXPECT_EQ(hexLen, 97u);
    EXPECT_EQ(std::strlen(hex), 96u);
    char out[256];
    unsigned outLen = 0;
    ASSERT_EQ(ConstDecrypt(hex, hexLen, sizeof(out), 2, out, &outLen), 0);
    EXPECT_EQ(std::string(out, outLen), plain);
    // Without the NUL in the count as well.
    ASSERT_EQ(ConstDecrypt(hex, 96, sizeof(out), 2, out, &outLen), 0);
    EXPECT_EQ(std::string(out, outLen), plain);
    // The older cipher with its own key size.
    ASSERT_EQ(ConstEncrypt(plain.data(), 11, sizeof(hex), 3, hex, &hexLen), 0);
    ASSERT_EQ(ConstDecrypt(hex, hexLen, sizeof(out), 3, out, &outLen), 0);
    EXPECT_EQ(std::string(out, outLen), plain);
}

TEST_F(VqcryptoConstKeyTest, ChangedOddOrForeignTextIsRefusedWithoutLeakingPlaintext) {
    const std::string plain = "a password";
    char hex[256];
    unsigned hexLen = 0;
    ASSERT_EQ(
        ConstEncrypt(plain.data(), static_cast<int>(plain.size()), sizeof(hex), 2, hex, &hexLen),
        0);
    char out[256];
    unsigned outLen = 0;
    std::string changed(hex);
    // Digit 40 lies in byte 20, inside the first cipher block after the 16-byte IV. In CBC this
    // garbles the first plain block and one byte of the second, offset 20. The 10-byte message and
    // its digest end at 30, so the two pad bytes stay intact and it is the digest check that has
    // to refuse the text.
    changed[40] = changed[40] == '0' ? '1' : '0';
    // The fill makes any write visible: the comparison below demands that a failed opening leaves
    // the whole buffer untouched.
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(ConstDecrypt(changed.c_str(), hexLen, sizeof(out), 2, out, &outLen),
              static_cast<int>(VQCRYPTO_ERR_DIGEST_MISMATCH));
    EXPECT_EQ(std::string(out, sizeof(out)), std::string(sizeof(out), 'x'));
    // A length beyond the text is bounded by its NUL; an odd count of digits
    // and a foreign character are refused.
    EXPECT_EQ(ConstDecrypt(hex, 4000, sizeof(out), 2, out, &outLen), 0);
    std::string odd(hex);
    odd.pop_back();
    EXPECT_EQ(
        ConstDecrypt(odd.c_str(), static_cast<unsigned>(odd.size()), sizeof(out), 2, out, &outLen),
        -1);
    std::string foreign(hex);
    foreign[10] = 'g';
    EXPECT_EQ(ConstDecrypt(foreign.c_str(), static_cast<unsigned>(foreign.size()), sizeof(out), 2,
                           out, &outLen),
              -1);
    // The actual message has 10 bytes and would fit in 20. The limit is tested against what a
    // sealed text of this size could hold, so callers must size the buffer for that.
    EXPECT_EQ(ConstDecrypt(hex, hexLen, 20, 2, out, &outLen), -1);  // below the largest message
}

// The texts are joined without a separator, so "ab" and "c" give the same material as "abc". Where
// one text ends and the next begins does not influence the key.
TEST_F(VqcryptoConstKeyTest, KeyMaterialFromTextsIsTheMaskOfTheirConcatenation) {
    // A text sits in a slot of fixed size. Zero-filling the array leaves every slot terminated.
    char two[2][VQCRYPTO_KEY_TEXT_SLOT] = {};
    std::strcpy(two[0], "ab");
    std::strcpy(two[1], "c");
    char one[1][VQCRYPTO_KEY_TEXT_SLOT] = {};
    std::strcpy(one[0], "abc");
    unsigned lenTwo = 0;
    unsigned lenOne = 0;
    void* materialTwo = nullptr;
    void* materialOne = nullptr;
    char message[257] = {};
    ASSERT_EQ(
        GenerateKeyMaterialFromStrings(two, 2, &lenTwo, &materialTwo, sizeof(message), message), 0);
    ASSERT_EQ(
        GenerateKeyMaterialFromStrings(one, 1, &lenOne, &materialOne, sizeof(message), message), 0);
    ASSERT_EQ(lenTwo, 32u);
    ASSERT_EQ(lenOne, 32u);
    EXPECT_EQ(std::memcmp(materialTwo, materialOne, 32), 0);
    unsigned char mask[32];
    // The length 3 leaves out the terminating NUL, so the NUL is not part of the derived key.
    ASSERT_EQ(vqcrypto_hash_generate_mask(1, 3, "abc", 32, mask), VQCRYPTO_OK);
    EXPECT_EQ(std::memcmp(materialOne, mask, 32), 0);
    // The material is allocated by the call and owned by the caller. It is key data, so it is
    // wiped as it is freed.
    OPENSSL_clear_free(materialTwo, lenTwo);
    OPENSSL_clear_free(materialOne, lenOne);

    char empty[1][VQCRYPTO_KEY_TEXT_SLOT] = {};
    void* none = nullptr;
    // The start value 5 shows that the length is really set to 0.
    unsigned noneLen = 5;
    // An empty text is no error here: the call succeeds with a null pointer and length 0, and the
    // caller must check for that before using the material.
    EXPECT_EQ(GenerateKeyMaterialFromStrings(empty, 1, &noneLen, &none, sizeof(message), message),
              0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(noneLen, 0u);
}

TEST_F(VqcryptoConstKeyTest, ExFormsSealUnderTextMaterialAndReportMessages) {
    char texts[2][VQCRYPTO_KEY_TEXT_SLOT] = {};
    std::strcpy(texts[0], "first text");
    std::strcpy(texts[1], "second text");
    const std::string plain = "protected by texts";
    char hex[256];
    unsigned hexLen = 0;
    char message[257] = {};
    ASSERT_EQ(ConstEncryptEx(plain.data(), static_cast<int>(plain.size()), sizeof(hex), 2, texts, 2,
                             hex, &hexLen, sizeof(message), message),
              0);
    char out[256];
    unsigned outLen = 0;
    ASSERT_EQ(ConstDecryptEx(hex, hexLen, sizeof(out), 2, texts, 2, out, &outLen, sizeof(message),
                             message),
              0);
    EXPECT_EQ(std::string(out, outLen), plain);
    // The built-in key does not open it.
    EXPECT_EQ(ConstDecrypt(hex, hexLen, sizeof(out), 2, out, &outLen),
              static_cast<int>(VQCRYPTO_ERR_DIGEST_MISMATCH));
    // The message is 18 bytes long and the limit of 10 is refused up front, with a text that
    // explains the plain -1.
    EXPECT_EQ(ConstDecryptEx(hex, hexLen, 10, 2, texts, 2, out, &outLen, sizeof(message), message),
              -1);
    EXPECT_STREQ(message, "Maximum unsealed size too large, diagnostics: 1");
    char empty[1][VQCRYPTO_KEY_TEXT_SLOT] = {};
    // Sealing turns the empty material into an error of its own, so nothing gets encrypted under a
    // missing key.
    EXPECT_EQ(ConstEncryptEx(plain.data(), 5, sizeof(hex), 2, empty, 1, hex, &hexLen,
                             sizeof(message), message),
              static_cast<int>(VQCRYPTO_ERR_ZERO_KEY));
    EXPECT_STREQ(message, "Failed to create handle from key material, diagnostics: 9");
}

// Texts sealed by an earlier build of this library (under the built-in key
// and under the material of the text "41234"), for lengths on both sides of
// the block edges: stored caches and peers hold such texts. Each opens, one
// after another through one kept handle as well; and each new seal of the
// same message has the same length and opens with OpenSSL alone (key from
// the built-in key or the material, AES-128-CBC with its PKCS #7 pad checked)
// to the message and its SHA1 digest.
struct SealedBefore {
    // 0 selects the built-in key and 1 the derived material. The value also serves as the count of
    // texts and as the index of the kept handle.
    int withTexts;
    // The message itself is not stored; MessageOfLength rebuilds it from this number.
    int length;
    const char* hex;
};
// The 20-byte digest shifts the block edges: 11 + 20 = 31 pads to 32, while 12 + 20 = 32 is
// already full and needs a whole pad block, giving 48. With the IV these are 96 and 128 digits.
// The pairs 27 and 28, and 43 and 44, sit on the next two edges.
const SealedBefore kSealedBefore[] = {
    {0, 0,
     "921F6DB47BE83B2FC733A89D3C1802B56101118BBCB68708E0B1D1A9443A558FAEC4FC6249513888268418237823C"
     "215"},
    {0, 1,
     "1C558CD2E8A081003F12C9E8E76675BCB4EE0B20D423CAAC44CAB85AEBDE541B65DA2060D06008E54F918E8657F6C"
     "D99"},
    {0, 11,
     "790DC40CC484A56E7A86A03806B720796174F1726A08A1E5D599CB0CAF7D178ACDD25401F7B0060BB539C07BA82DD"
     "E8F"},
    {0, 12,
     "BE529DF9C3C59B94BAE9C577B991897B43988801A70AE51321B6BAF8E7106C3E6A8EA55A0461F6102B9F3B2F8FC85"
     "9E8CECD38D322D4163043F08D45A62613D3"},
    {0, 15,
     "613C4284B46636EA2EBC39960541B35FD3C4E242C500E46B3A5E37CBDBA2956EB8A4CE9D86029C9B7EE1D117A9C1D"
     "EEBB9D9307B812B5CA6D62628D819F0CEEC"},
    {0, 16,
     "893E4BAE42770597982C980BDC1369A74EE77E5A41917D040ABA90B25C84477C3EC5F49CEB1B886740E2F9411FB85"
     "CF6E3BC5C14596432D7DF4A80291301CBFB"},
    {0, 27,
     "D4AC6288A8B35BE40401393343ED21C29C33201CE1B2D7FFF237DFD660F8FE34C1B80609B9FD5DADE5CC60184DCEE"
     "C388124A840BDC1506944974279A7BE91A8"},
    {0, 28,
     "1A62FF8990C934A4E1FC7977FABAC39792A9A98A5F17EDA2B32CFE65EBB78E2991B33550A22F5E9BECEA6758B4337"
     "E38C9D28019F70CE8CF4EBE6B8083CAEA9C4F064749CEBA11902E25D0D49F833232"},
    {0, 43,
     "832D8E6DA61CBB152E6ED84AB445C1312517EF808546A877CCA0E27AC20059C7FA47D7D219D844F5351679AC9CC7E"
     "2FD23BCC48AE94F9B0FF5C55F5783EEED8D42E0396FD8A002E293F02B9046F94ACA"},
    {0, 44,
     "78662128E214901756EB5FDB20952D9D99BAEF9DC4A65A04B4072877BD46611DED4FFCBDFC849C6658B6A1E46FB63"
     "59054DFCC5FBA2417C006348AD98C95D5E6E80F442102E00752F248E99CC1547AD4D0BC98927632212BF28AFB5D8E"
     "5AA1B5"},
    {0, 45,
     "0BDDE5B57C4DF9500695AB641E8D69E0BBFCEBECE8F28D379C4234BD5C85CC75C92AAA79FB1B189B8956CC86C01FC"
     "0BB19A2A7273C70720AC9E26273F2573008E9B0121FF834E9368E4C2E9BE783E408380B510669EFF068D9959F94B7"
     "6899DF"},
    {0, 60,
     "634AC8CD2DEE5511C4C6F604D86C185E00209A28A9AE7643830A22970711574C587BC5873AC527DA84A988290D941"
     "A2CC13B8712394B2BBF3E9C8673DD56588C6D2D41F7D48DDB9EA8413A7F42263315937236393B46BF5ACBCD0BAE40"
     "48808333298394DCB56D671D8786548E46D438"},
    {0, 61,
     "6C9BEE226DCE2B25C036E01570C0BD4847BC90941CB0A5B99A456FAC087F72615E4C45D6CA9F902C3D73860D85723"
     "C9CA9C08A503D176DBB96C56994D60F50D24FBBE3B5C1B2B4775802324F55179637C4CB47613D1CF06FE98B00E359"
     "AD4BE389D3A994674D7C2B391C026C1F0A0AC3"},
    {0, 300,
     "F72BF98E04D292E74DC8A78F80FA3BC80AB1DD505C89D29D84D9BBFBE08CDE437BB9CB6F258F521B6E2D7E8EBA747"
     "0351728047F6E990C1D4B6DE0FDD057B12B6873F784982AB854E18A3DDA0974ADD8667A2E2C3F5231EF6A7CF2087F"
     "00FB5C5677AF1F3A0CC31039AE53F9BB75823DC6DA68B5473D00E955666260179AA617BB47C182B4DB0684E2FBD9C"
     "2F57EB8C6F25457CB25E6E8E60D2133ED121AB07F82BEE381CBA6194A33B84C5760F1FE41E86AFE44A7C3E6570B51"
     "37DC298510D6EF4C9BED526B0937E8ED3F07FA1AA52316FB28447A9EFE11306B52002AEA81DDC2EAAEB12C353DCE5"
     "D315B328A4C2004B49F1C10A215F27AA638923002A7D0E9786145A78F65E1EB3668E598E200DE96B0DF5C9DD9157C"
     "8C5CBEA2F7EF6B4A0B57179130C75E1AD76CC9C0EBE501E4E1D7815BFC019D0460D9948034C05F80F39DD8BEA6F95"
     "80C351FC58C6F7A919F5422763B774CB84A09EC8F2117D08EF910"},
    {1, 0,
     "0D3ECCA7C4C288BE170690A7B4DE219A8BA75E45AC119B3EAEB3D9EE70CE379E226E068AEDD5BD6004C0E75B3511D"
     "79F"},
    {1, 1,
     "F1B1B7F9737B3B184E6F408A3BC3BF3BE28BDBE2759FA29F5527D9126AE4BDF36E2C12297AEA807A7DF81E0784FF1"
     "6A5"},
    {1, 11,
     "5BE336403FC0A2B049764B3B241164BCC138EACD887AC461AF4A39B1DD4160D3D3EEDE0691793D040CFE4BC8516D4"
     "517"},
    {1, 12,
     "FD3B34C273206860209D2D13DAC52926793D550C5D9AC701A171E1C3EE5A69D83746225F9B8BFB58CD2CC0CC18C30"
     "E5AF4A308F783D6DA47F46B09A2F861DB03"},
    {1, 15,
     "C834EFF38D4AA8B166B37C97FA1E6D7A07C8A55B047A2A572B6EE14E10EEB3DCABC387DB9DDD5EBE5B483846C1D74"
     "F74D690D5C540A0CF20E93D142F624676AF"},
    {1, 16,
     "76BCF41340710F49A19728AA89C596800014F9F58D125B9815F383D87476BAF9897BDC69A4CE0323E293873AD6014"
     "BED79793A77B259724EE8B82B06D3B3E77A"},
    {1, 27,
     "9F04EA12586A50FAC5518214FB42F0C405CE6B8133D7C284A26BF1D55B929CAB5338A73CC0B8BDBC17DA8180E096A"
     "0CD40AB8EFF6877790253AEF33BBEC864CA"},
    {1, 28,
     "5C397F87CA802528C9ED399A8B240C51FE17AFD6CD0420FA3328FBA3771CC617AD38A0B4C1C920812179FF921B904"
     "6A14FED9F2D7ECD065FB9E9542FEBFA0607994EDC7230DC4F93C511BC73B9893EF9"},
    {1, 43,
     "D3B2FE7047DAF4727578BFFBB6F7D0A687F46DADDCA33E1025E0F0A02B80364387147FE8BE97C16B43E2AF2EB433B"
     "24CB891B95500B00CE425E291FDF31805D8ED29B0DBE4EDF4D917DC4C76E3742674"},
    {1, 44,
     "F4C14345F005CA4133BD8772137631F8ACBC04470D792255E6C4BB281D784DCEBD6D90E696BC6EDFC7729EA9B6CC5"
     "858BF8ACFE5E1ABCE3A630BF2C60BFC078B8701F81F5D853BA45EB7CAB3DFDD51F5E9AB5C7F03CBDA1C928B21773C"
     "BBDB11"},
    {1, 45,
     "56716E27432273BDD47143ABD838AA9FB13D258E5449C398D251D0AC30F09AF1822A6E8886BDD750CEF35A5F06698"
     "E7C1827C0A553B39E77E07B6F933923C1744EE53EB76F5A92D54BEA5C8A57C8170E353E7EA213D20F9725E955C041"
     "41EF13"},
    {1, 60,
     "FBC6E0FF19CF161D1FB5587DB8B1812299718BC5B05CBCE68ECF6CB143FC62CCFBA40F851441BA479581DE0A87CD6"
     "C1668FD424AA9271117798904BFE715D17566DEA126D9B9B44DBD2EBEA73947DFE2F8D17D02D9392F9862EDF3F590"
     "338E2B207B5D11879252986918E036DDBF424C"},
    {1, 61,
     "A6B107BC00D19FEA0403C9A887B457F638E63E500D64E4E21860445CCE49EF36B3CFDC69815679BF9316FD325E485"
     "163129F65E46C3DBAE4F3886895EBEBC953EA5AA2300141B3D899126BABCE73ACD107E7A0406EB28E5E921EB54AA0"
     "A46466C420A2D5D13A3D58B83E8BEA93599C80"},
    {1, 300,
     "EB85E2F925999A75CA378DFA24EDC469EC8CA2C0C7E33B63480B8373F44372B6E7B0DBF6141569D108EAD139E3B21"
     "0CFEA64FD390CAD6FBB8D18B9728190DC8CA0870461AA8DE55ED0A0FCA0790D4E5C7BAAB0E864985508079A678EFA"
     "69747338D5FCC99F2B4A10F2EC3520C99E8BABD392620D6AF96183C72F185F0359FFC480D3F8077E79C074FA94996"
     "F027717E7A0994C2BC583A9285F5E6A00F4B763779EDA4AC1F3660028A72500092BCCDCA3F6ACC13D8D4D2635FB2D"
     "1B98BDE8E48B5D84560EA90BEB0C5E751393CC7BB3AC82A51F63CC544BC5236B16A600201E66262B0C889653B0719"
     "D5FAE0F34FFCC241B934319F3D90CF703B045926E16090AC8D2A00CB7EEDE05743FCC18A1A4D9AC0121E9829C2BC0"
     "1A8F71E37C6283F14AD54DF075C3ED6F35A39C7A5F5420EB0091CC6100AC3EE1799DE3B5C1E1F2223993B9DF7726B"
     "6CC4A05110286EA3BD8535EDBF5E51BF23B1CA94C2E4209D5854C"},
};

// Steps through the alphabet by 7, giving a, h, o, v, c and so on; 7 and 26 share no factor, so
// the pattern repeats after 26 letters and not at a block edge. The stored texts depend on it, so
// the formula must not change.
std::string MessageOfLength(int n) {
    std::string message;
    for (int i = 0; i < n; ++i) {
        message += static_cast<char>('a' + (i * 7) % 26);
    }
    return message;
}

// Opens a sealed text without the library: the first 16 bytes are the IV and the rest is
// ciphertext. AES-128 reads 16 bytes of the key, so longer key buffers can be passed as they are.
std::string OpenAes128Cbc(const unsigned char* key, const std::vector<unsigned char>& sealed) {
    std::vector<unsigned char> plain(sealed.size());
    int len = 0;
    int finalLen = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The size test comes first, so that OpenSSL is not called with an empty or negative length.
    // The final step checks the padding and releases the last block, which the update call holds
    // back.
    const bool ok = sealed.size() > 16 &&
                    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, sealed.data()) == 1 &&
                    EVP_DecryptUpdate(ctx, plain.data(), &len, sealed.data() + 16,
                                      static_cast<int>(sealed.size() - 16)) == 1 &&
                    EVP_DecryptFinal_ex(ctx, plain.data() + len, &finalLen) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // The marker for a failure is 9 characters long and cannot equal an expected value, which
    // holds at least a 20-byte digest.
    return ok ? std::string(reinterpret_cast<char*>(plain.data()), len + finalLen) : "(refused)";
}

TEST_F(VqcryptoConstKeyTest, TextsSealedBeforeOpenAndNewSealsKeepTheirForm) {
    char texts[1][VQCRYPTO_KEY_TEXT_SLOT] = {};
    std::strcpy(texts[0], "41234");
    char constKey[64];
    ASSERT_EQ(GetConstKey(constKey, 64), 0);
    unsigned materialLen = 0;
    void* material = nullptr;
    // The message buffer is optional: a size of 0 with a null pointer is accepted.
    ASSERT_EQ(GenerateKeyMaterialFromStrings(texts, 1, &materialLen, &material, 0, nullptr), 0);
    ASSERT_EQ(materialLen, 32u);
    vqcrypto_symseal_handle* kept[2] = {};
    for (int withTexts = 0; withTexts < 2; ++withTexts) {
        // A null text pointer with a count of 0 opens a handle on the built-in key; otherwise the
        // handle holds the derived material.
        ASSERT_EQ(
            ConstOpenSeal(1, withTexts ? texts : nullptr, withTexts, &kept[withTexts], 0, nullptr),
            0);
    }
    for (const SealedBefore& row : kSealedBefore) {
        const std::string message = MessageOfLength(row.length);
        const auto* rowTexts = row.withTexts ? texts : nullptr;
        char out[512];
        unsigned outLen = 0;
        const auto hexLen = static_cast<unsigned>(std::strlen(row.hex));
        ASSERT_EQ(ConstDecryptEx(row.hex, hexLen, sizeof(out), 1, rowTexts, row.withTexts, out,
                                 &outLen, 0, nullptr),
                  0)
            << row.length;
        EXPECT_EQ(std::string(out, outLen), message);
        // Reset so that the length left by the one-shot call cannot pass for the result of the
        // kept handle.
        outLen = 0;
        // The same handle serves row after row, so anything it carried over from an earlier
        // message would spoil a later one.
        ASSERT_EQ(ConstUnsealWith(kept[row.withTexts], row.hex, hexLen, sizeof(out), out, &outLen,
                                  0, nullptr),
                  0)
            << row.length;
        EXPECT_EQ(std::string(out, outLen), message);

        char hex[1024];
        unsigned sealedLen = 0;
        for (int round = 0; round < 2; ++round) {
            // Round 0 seals with a one-shot call and round 1 with the kept handle, which has been
            // used for opening just before.
            const int rc =
                round == 0 ? ConstEncryptEx(message.data(), row.length, sizeof(hex), 1, rowTexts,
                                            row.withTexts, hex, &sealedLen, 0, nullptr)
                           : ConstSealWith(kept[row.withTexts], message.data(), row.length,
                                           sizeof(hex), hex, &sealedLen, 0, nullptr);
            ASSERT_EQ(rc, 0) << row.length;
            // The stored text is counted without its NUL and the new one with it, hence the 1. The
            // digits are not compared; the content is checked by opening the text below.
            ASSERT_EQ(sealedLen, hexLen + 1) << row.length;
            unsigned char digest[SHA_DIGEST_LENGTH];
            SHA1(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
            // OpenSSL gets the key bytes themselves, which proves that the cipher key is the start
            // of the built-in key or of the material, with no further derivation.
            const auto* key = row.withTexts ? static_cast<unsigned char*>(material)
                                            : reinterpret_cast<unsigned char*>(constKey);
            EXPECT_EQ(OpenAes128Cbc(key, VqcryptoFromHex(hex)),
                      message + std::string(reinterpret_cast<char*>(digest), sizeof(digest)))
                << row.length << " round " << round;
        }
    }
    // Messages beyond the frame room of the library's work buffers.
    for (int n : {2000, 2100, 5000}) {
        const std::string message = MessageOfLength(n);
        // IV, digest and padding add at most 16 + 20 + 16 = 52 bytes, so 64 is enough. For 2000
        // the sealed form has 16 + 2032 = 2048 bytes, which is 4096 digits and a NUL in a buffer
        // of 4129.
        std::vector<char> hex(2 * (n + 64) + 1);
        unsigned hexLen = 0;
        ASSERT_EQ(ConstSealWith(kept[1], message.data(), n, static_cast<unsigned>(hex.size()),
                                hex.data(), &hexLen, 0, nullptr),
                  0)
            << n;
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
        EXPECT_EQ(OpenAes128Cbc(static_cast<unsigned char*>(material), VqcryptoFromHex(hex.data())),
                  message + std::string(reinterpret_cast<char*>(digest), sizeof(digest)))
            << n;
        // The extra 100 bytes are needed because the limit is judged by the sealed size and not by
        // the message length: 2000 bytes travel in 2032 bytes of ciphertext.
        std::vector<char> out(n + 100);
        unsigned outLen = 0;
        ASSERT_EQ(ConstUnsealWith(kept[1], hex.data(), hexLen, static_cast<unsigned>(out.size()),
                                  out.data(), &outLen, 0, nullptr),
                  0)
            << n;
        EXPECT_EQ(std::string(out.data(), outLen), message);
    }
    // Taken by reference, because the destroy call needs the address of the array's own pointer
    // and not of a copy.
    for (vqcrypto_symseal_handle*& h : kept) {
        vqcrypto_symseal_destroy_handle(&h);
    }
    OPENSSL_clear_free(material, materialLen);
    OPENSSL_cleanse(constKey, sizeof(constKey));
}

TEST_F(VqcryptoConstKeyTest, FileSignatureFormsFollowTheHash) {
    const auto keyBytes = VqcryptoFromHex("2b7e151628aed2a6abf7158809cf4f3c");
    vqcrypto_sym_key* key = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_key(1, 16, keyBytes.data(), &key), VQCRYPTO_OK);
    unsigned char digest[64];
    unsigned digestLen = 0;
    ASSERT_EQ(vqcrypto_hash_message(3, 3, "abc", sizeof(digest), &digestLen, digest), VQCRYPTO_OK);
    unsigned char signature[64];
    unsigned len = 0;
    // The call receives no digest length; the hash id implies it, so the digest buffer must hold
    // the full output of that hash, 64 bytes for id 3.
    ASSERT_EQ(VQCreateFileSignature(digest, 3, key, sizeof(signature), &len, signature),
              VQCRYPTO_OK);
    unsigned char expected[64];
    unsigned expectedLen = 0;
    // The newer form is a plain HMAC over the digest, keyed with the 16 raw key bytes.
    ASSERT_EQ(vqcrypto_hmac_message(1, keyBytes.data(), 16, digest, 64, expected, &expectedLen),
              VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(signature, len), VqcryptoToHex(expected, expectedLen));

    // Legacy form: the hash of the ECB-encrypted (padded) digest.
    ASSERT_EQ(vqcrypto_hash_message(1, 3, "abc", sizeof(digest), &digestLen, digest), VQCRYPTO_OK);
    // The legacy signature is a 20-byte hash, so 19 is one byte short.
    EXPECT_EQ(VQCreateFileSignature(digest, 1, key, 19, &len, signature),
              VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(VQCreateFileSignature(digest, 1, key, sizeof(signature), &len, signature),
              VQCRYPTO_OK);
    unsigned char cipher[64];
    unsigned cipherLen = 0;
    // Retraces the legacy steps by hand: the 20-byte digest pads to two blocks, and it is those 32
    // cipher bytes that are hashed again.
    ASSERT_EQ(vqcrypto_sym_ecb_encrypt(key, 1, 20, digest, sizeof(cipher), &cipherLen, cipher),
              VQCRYPTO_OK);
    EXPECT_EQ(cipherLen, 32u);
    ASSERT_EQ(vqcrypto_hash_message(1, cipherLen, cipher, sizeof(expected), &expectedLen, expected),
              VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(signature, len), VqcryptoToHex(expected, expectedLen));
    // A hash id without a signature form is refused; there is no fallback to one of the two forms.
    EXPECT_EQ(VQCreateFileSignature(digest, 6, key, sizeof(signature), &len, signature),
              VQCRYPTO_ERR_UNKNOWN_ALG);
    vqcrypto_sym_destroy_key(&key);
}

}  // namespace
