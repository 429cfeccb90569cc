#include "Cryptolib/vqcrypto_constkey.h"
#include "Cryptolib/vqcrypto_encoding.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_hmac.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "VqcryptoTestLibrary.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(VqcryptoEncodingTest, HexBothWaysAndValidation) {
    const unsigned char bytes[2] = {0, 171};
    char hex[4];
    vqcrypto_encode_hex(bytes, hex, 2);
    EXPECT_EQ(std::string(hex, 4), "00AB");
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
    EXPECT_EQ(vqcrypto_base64_encode("abcd", 4, nullptr, 0), 9);
    EXPECT_EQ(vqcrypto_base64_encode("abcd", 4, out, 8), -1);
    EXPECT_EQ(vqcrypto_base64_encode("abcd", 4, out, 9), 8);
    EXPECT_STREQ(out, "YWJjZA==");
    // A size that an int cannot hold is refused, not wrapped.
    EXPECT_EQ(vqcrypto_base64_encode("", 2147483647, nullptr, 0), -1);
    unsigned char bytes[16];
    EXPECT_EQ(vqcrypto_base64_decode("QQ==", 4, nullptr, 0), 7);
    EXPECT_EQ(vqcrypto_base64_decode("QQ==", 4, bytes, 6), -2);
    EXPECT_EQ(vqcrypto_base64_decode("QQ==", 4, bytes, 7), 3);
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(vqcrypto_base64_decode("QQ=", 3, bytes, 7), -1);
}

class VqcryptoConstKeyTest : public VqcryptoLibraryTest {};

TEST_F(VqcryptoConstKeyTest, BuiltInKeyIsTwoDigestsAndNeedsSixtyFourBytes) {
    char key[64];
    EXPECT_EQ(GetConstKey(key, 63), -1);
    ASSERT_EQ(GetConstKey(key, 64), 0);
    char again[64];
    ASSERT_EQ(GetConstKey(again, 64), 0);
    EXPECT_EQ(std::memcmp(key, again, 64), 0);
    EXPECT_EQ(std::string(key + 40, 24), std::string(24, '\0'));
    OPENSSL_cleanse(key, sizeof(key));
    OPENSSL_cleanse(again, sizeof(again));
}

TEST_F(VqcryptoConstKeyTest, SealedTextRoundTripAndSizes) {
    const std::string plain = "eleven byte";
    char hex[256];
    unsigned hexLen = 0;
    EXPECT_EQ(ConstEncrypt(plain.data(), 11, 96, 2, hex, &hexLen), -1);
    ASSERT_EQ(ConstEncrypt(plain.data(), 11, 97, 2, hex, &hexLen), 0);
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
    changed[40] = changed[40] == '0' ? '1' : '0';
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
    EXPECT_EQ(ConstDecrypt(hex, hexLen, 20, 2, out, &outLen), -1);  // below the largest message
}

TEST_F(VqcryptoConstKeyTest, KeyMaterialFromTextsIsTheMaskOfTheirConcatenation) {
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
    ASSERT_EQ(vqcrypto_hash_generate_mask(1, 3, "abc", 32, mask), VQCRYPTO_OK);
    EXPECT_EQ(std::memcmp(materialOne, mask, 32), 0);
    OPENSSL_clear_free(materialTwo, lenTwo);
    OPENSSL_clear_free(materialOne, lenOne);

    char empty[1][VQCRYPTO_KEY_TEXT_SLOT] = {};
    void* none = nullptr;
    unsigned noneLen = 5;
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
    EXPECT_EQ(ConstDecryptEx(hex, hexLen, 10, 2, texts, 2, out, &outLen, sizeof(message), message),
              -1);
    EXPECT_STREQ(message, "Maximum unsealed size too large, diagnostics: 1");
    char empty[1][VQCRYPTO_KEY_TEXT_SLOT] = {};
    EXPECT_EQ(ConstEncryptEx(plain.data(), 5, sizeof(hex), 2, empty, 1, hex, &hexLen,
                             sizeof(message), message),
              static_cast<int>(VQCRYPTO_ERR_ZERO_KEY));
    EXPECT_STREQ(message, "Failed to create handle from key material, diagnostics: 9");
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
    ASSERT_EQ(VQCreateFileSignature(digest, 3, key, sizeof(signature), &len, signature),
              VQCRYPTO_OK);
    unsigned char expected[64];
    unsigned expectedLen = 0;
    ASSERT_EQ(vqcrypto_hmac_message(1, keyBytes.data(), 16, digest, 64, expected, &expectedLen),
              VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(signature, len), VqcryptoToHex(expected, expectedLen));

    // Legacy form: the hash of the ECB-encrypted (padded) digest.
    ASSERT_EQ(vqcrypto_hash_message(1, 3, "abc", sizeof(digest), &digestLen, digest), VQCRYPTO_OK);
    EXPECT_EQ(VQCreateFileSignature(digest, 1, key, 19, &len, signature),
              VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(VQCreateFileSignature(digest, 1, key, sizeof(signature), &len, signature),
              VQCRYPTO_OK);
    unsigned char cipher[64];
    unsigned cipherLen = 0;
    ASSERT_EQ(vqcrypto_sym_ecb_encrypt(key, 1, 20, digest, sizeof(cipher), &cipherLen, cipher),
              VQCRYPTO_OK);
    EXPECT_EQ(cipherLen, 32u);
    ASSERT_EQ(vqcrypto_hash_message(1, cipherLen, cipher, sizeof(expected), &expectedLen, expected),
              VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(signature, len), VqcryptoToHex(expected, expectedLen));
    EXPECT_EQ(VQCreateFileSignature(digest, 6, key, sizeof(signature), &len, signature),
              VQCRYPTO_ERR_UNKNOWN_ALG);
    vqcrypto_sym_destroy_key(&key);
}

}  // namespace
