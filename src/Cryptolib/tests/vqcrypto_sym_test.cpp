/*
 * These tests check symmetric keys and cipher handles against published vectors, against OpenSSL's
 * own results and against refusals that must leave state intact. A key is made first, handles for
 * one direction and mode are made from it, and data then goes through in one or more calls, the
 * last one flagged as final. A CBC stream carries its IV in front, so an encrypting handle is
 * given an IV while a decrypting one reads it from the data. One-call ECB functions serve where a
 * test needs to craft or inspect a single block. The last test switches OpenSSL's FIPS property to
 * see that ciphers are fetched again.
 */
#include "Cryptolib/vqcrypto_sym.h"
#include "Cryptolib/vqcrypto_fips_switch.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "VqcryptoTestLibrary.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class VqcryptoSymTest : public VqcryptoLibraryTest {
protected:
    // Makes a key from hex; the caller owns it and must destroy it. EXPECT is used because ASSERT
    // needs a function returning void, so after a failure the caller may receive a null key.
    vqcrypto_sym_key* Key(int alg, const std::string& hex) {
        const auto bytes = VqcryptoFromHex(hex);
        vqcrypto_sym_key* key = nullptr;
        EXPECT_EQ(
            vqcrypto_sym_create_key(alg, static_cast<unsigned>(bytes.size()), bytes.data(), &key),
            VQCRYPTO_OK);
        return key;
    }
};

// One-block ECB and whole-message CBC known answers, padding off:
// FIPS 197 appendix C, SP 800-38A F.1.1 / F.1.5 / F.2.1 / F.2.5, and the
// FIPS 81 DES examples through two-key triple DES with K1 = K2.
struct CipherVector {
    // 1 is AES-128, 2 is AES-256 and 3 is two-key triple DES, which takes 16 key bytes.
    int alg;
    int mode;
    std::string key;
    // Empty for ECB; otherwise one block, 16 bytes for AES and 8 for triple DES.
    std::string iv;
    std::string plain;
    std::string cipher;
};

// Four 16-byte blocks, with blanks only for reading. This string must stay above the table: both
// are built at start-up in order of definition, and the table copies it.
const std::string k38aPlain =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51 "
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";

// The triple-DES rows repeat one 8-byte key. With K1 = K2 the middle decryption undoes the first
// encryption, which leaves a single DES encryption that the DES examples can check.
const CipherVector kCipherVectors[] = {
    {1, VQCRYPTO_SYM_MODE_ECB, "000102030405060708090a0b0c0d0e0f", "",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {2, VQCRYPTO_SYM_MODE_ECB, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "", "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {1, VQCRYPTO_SYM_MODE_ECB, "2b7e151628aed2a6abf7158809cf4f3c", "", k38aPlain,
     "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf "
     "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
    {2, VQCRYPTO_SYM_MODE_ECB, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "", k38aPlain,
     "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870 "
     "b6ed21b99ca6f4f9f153e7b1beafed1d 23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {1, VQCRYPTO_SYM_MODE_CBC, "2b7e151628aed2a6abf7158809cf4f3c",
     "000102030405060708090a0b0c0d0e0f", k38aPlain,
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2 "
     "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
    {2, VQCRYPTO_SYM_MODE_CBC, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "000102030405060708090a0b0c0d0e0f", k38aPlain,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d "
     "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {3, VQCRYPTO_SYM_MODE_ECB, "0123456789abcdef0123456789abcdef", "",
     "4e6f772069732074 68652074696d6520 666f7220616c6c20",
     "3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53"},
    {3, VQCRYPTO_SYM_MODE_ECB, "133457799bbcdff1133457799bbcdff1", "", "0123456789abcdef",
     "85e813540f0ab405"},
    {3, VQCRYPTO_SYM_MODE_CBC, "0123456789abcdef0123456789abcdef", "1234567890abcdef",
     "4e6f772069732074 68652074696d6520 666f7220616c6c20",
     "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"},
};

TEST_F(VqcryptoSymTest, KnownAnswersOfEveryCipherAndMode) {
    for (const CipherVector& v : kCipherVectors) {
        SCOPED_TRACE(v.cipher);
        vqcrypto_sym_key* key = Key(v.alg, v.key);
        ASSERT_NE(key, nullptr);
        const auto plain = VqcryptoFromHex(v.plain);
        const auto iv = VqcryptoFromHex(v.iv);
        vqcrypto_sym_handle* enc = nullptr;
        vqcrypto_sym_handle* dec = nullptr;
        if (v.mode == VQCRYPTO_SYM_MODE_CBC) {
            // Only the encrypting side is handed the IV. The decrypting handle gets it as the
            // first block of the stream.
            ASSERT_EQ(vqcrypto_sym_create_cbc_enc_handle(key, 0, iv.data(), &enc), VQCRYPTO_OK);
            ASSERT_EQ(vqcrypto_sym_create_cbc_dec_handle(key, 0, &dec), VQCRYPTO_OK);
        } else {
            ASSERT_EQ(vqcrypto_sym_create_ecb_enc_handle(key, 0, &enc), VQCRYPTO_OK);
            ASSERT_EQ(vqcrypto_sym_create_ecb_dec_handle(key, 0, &dec), VQCRYPTO_OK);
        }
        // The spare 64 bytes leave room for the IV, which makes CBC output longer than the message
        // even with padding off.
        std::vector<unsigned char> out(plain.size() + 64);
        unsigned len = 0;
        ASSERT_EQ(vqcrypto_sym_enc(enc, 1, static_cast<unsigned>(plain.size()), plain.data(),
                                   static_cast<unsigned>(out.size()), &len, out.data()),
                  VQCRYPTO_OK);
        // A CBC stream starts with its IV.
        const std::string expected = VqcryptoToHex(iv) + VqcryptoToHex(VqcryptoFromHex(v.cipher));
        // In ECB the IV is empty and adds nothing to the expected text. For the AES CBC rows the
        // output is 16 + 64 = 80 bytes, for the triple-DES one 8 + 24 = 32.
        EXPECT_EQ(VqcryptoToHex(out.data(), len), expected);
        // An exact fit: with padding off, decryption must not demand more room than the message
        // itself takes.
        std::vector<unsigned char> back(plain.size());
        unsigned backLen = 0;
        ASSERT_EQ(vqcrypto_sym_dec(dec, 1, len, out.data(), static_cast<unsigned>(back.size()),
                                   &backLen, back.data()),
                  VQCRYPTO_OK);
        EXPECT_EQ(VqcryptoToHex(back.data(), backLen), VqcryptoToHex(plain));
        // Destroying takes the pointer's address and sets it to null, as checked below. The
        // handles are released before the key they were made from.
        vqcrypto_sym_destroy_handle(&enc);
        vqcrypto_sym_destroy_handle(&dec);
        EXPECT_EQ(enc, nullptr);
        vqcrypto_sym_destroy_key(&key);
        EXPECT_EQ(key, nullptr);
    }
}

// Two-key triple DES is E(K1) D(K2) E(K1): built here from single-DES runs
// (K1 = K2 keys, checked above against FIPS 81) to pin the key order.
TEST_F(VqcryptoSymTest, TwoKeyTripleDesIsEncryptDecryptEncrypt) {
    const std::string k1 = "0123456789abcdef";
    const std::string k2 = "fedcba9876543210";
    const auto block = VqcryptoFromHex("4e6f772069732074");
    // Runs one block through single DES by doubling the 8-byte key, in either direction. It makes
    // and destroys its own key each time, so the calls can be nested.
    auto single = [&](const std::string& k, bool encrypt, const std::vector<unsigned char>& in) {
        vqcrypto_sym_key* key = Key(3, k + k);
        std::vector<unsigned char> out(8);
        unsigned len = 0;
        EXPECT_EQ(encrypt ? vqcrypto_sym_ecb_encrypt(key, 0, 8, in.data(), 8, &len, out.data())
                          : vqcrypto_sym_ecb_decrypt(key, 0, 8, in.data(), 8, &len, out.data()),
                  VQCRYPTO_OK);
        vqcrypto_sym_destroy_key(&key);
        return out;
    };
    // Read from the inside out: encrypt with k1, decrypt with k2, encrypt with k1 again.
    const auto expected = single(k1, true, single(k2, false, single(k1, true, block)));
    // The first eight key bytes are K1 and the last eight K2. Taking them the other way round
    // would give E(K2) D(K1) E(K2), which the comparison would catch.
    vqcrypto_sym_key* key = Key(3, k1 + k2);
    std::vector<unsigned char> out(8);
    unsigned len = 0;
    ASSERT_EQ(vqcrypto_sym_ecb_encrypt(key, 0, 8, block.data(), 8, &len, out.data()), VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(out), VqcryptoToHex(expected));
    vqcrypto_sym_destroy_key(&key);
}

TEST_F(VqcryptoSymTest, KeyCreationRefusals) {
    const std::vector<unsigned char> zeros(16, 0);
    vqcrypto_sym_key* key = nullptr;
    EXPECT_EQ(vqcrypto_sym_create_key(1, 16, zeros.data(), &key), VQCRYPTO_ERR_ZERO_KEY);
    EXPECT_EQ(vqcrypto_sym_create_key(1, 15, zeros.data(), &key), VQCRYPTO_ERR_KEY_LENGTH);
    EXPECT_EQ(vqcrypto_sym_create_key(7, 16, zeros.data(), &key), VQCRYPTO_ERR_UNKNOWN_ALG);
    // Each half of a triple-DES key is checked by itself. Here a DES weak key is in the first
    // half; in the next case a semi-weak one is in the second. Both get the same status as a zero
    // key.
    const auto weak = VqcryptoFromHex("0101010101010101 0123456789abcdef");
    EXPECT_EQ(vqcrypto_sym_create_key(3, 16, weak.data(), &key), VQCRYPTO_ERR_ZERO_KEY);
    const auto weakSecond = VqcryptoFromHex("0123456789abcdef 01fe01fe01fe01fe");
    EXPECT_EQ(vqcrypto_sym_create_key(3, 16, weakSecond.data(), &key), VQCRYPTO_ERR_ZERO_KEY);
    // None of the refusals above may leave a key behind.
    EXPECT_EQ(key, nullptr);
    // Equal halves are accepted although they reduce the cipher to single DES; the DES vectors and
    // the key-order test depend on this.
    const auto equalHalves = VqcryptoFromHex("0123456789abcdef 0123456789abcdef");
    EXPECT_EQ(vqcrypto_sym_create_key(3, 16, equalHalves.data(), &key), VQCRYPTO_OK);
    vqcrypto_sym_destroy_key(&key);
}

TEST_F(VqcryptoSymTest, EncodedKeysAndTheOlderSixteenByteForm) {
    vqcrypto_sym_key* key = Key(1, "2b7e151628aed2a6abf7158809cf4f3c");
    unsigned size = 0;
    ASSERT_EQ(vqcrypto_sym_get_encode_buffer_size(key, &size), VQCRYPTO_OK);
    // 4 bytes of key number, 16 bytes of key and 4 zero bytes at the end make 24.
    EXPECT_EQ(size, 24u);
    char encoded[24];
    EXPECT_EQ(vqcrypto_sym_encode(key, 23, encoded), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(vqcrypto_sym_encode(key, sizeof(encoded), encoded), VQCRYPTO_OK);
    // The key number is written most significant byte first, so AES-128 starts with 00000001.
    EXPECT_EQ(VqcryptoToHex(reinterpret_cast<unsigned char*>(encoded), 24),
              "000000012b7e151628aed2a6abf7158809cf4f3c00000000");
    vqcrypto_sym_key* decoded = nullptr;
    ASSERT_EQ(vqcrypto_sym_decode(24, encoded, &decoded), VQCRYPTO_OK);
    unsigned alg = 0;
    vqcrypto_sym_get_alg_id(decoded, &alg);
    EXPECT_EQ(alg, 1u);
    vqcrypto_sym_destroy_key(&decoded);
    // 23 bytes name an AES-128 key but end one byte early, and 3 bytes do not even hold the
    // number. Both are refused as too short.
    EXPECT_EQ(vqcrypto_sym_decode(23, encoded, &decoded), VQCRYPTO_ERR_ENCODED_KEY_SHORT);
    EXPECT_EQ(vqcrypto_sym_decode(3, encoded, &decoded), VQCRYPTO_ERR_ENCODED_KEY_SHORT);
    const auto raw = VqcryptoFromHex("0123456789abcdeffedcba9876543210");
    // A length of exactly 16 is the exception: the bytes are taken as a bare triple-DES key with
    // no number in front, hence the 3 read back below.
    ASSERT_EQ(vqcrypto_sym_decode(16, raw.data(), &decoded), VQCRYPTO_OK);
    vqcrypto_sym_get_alg_id(decoded, &alg);
    EXPECT_EQ(alg, 3u);
    // The older triple-DES keys are identified by the digest of their bytes alone.
    unsigned char digest[20];
    unsigned len = 0;
    ASSERT_EQ(vqcrypto_sym_get_key_digest(decoded, 1, sizeof(digest), &len, digest), VQCRYPTO_OK);
    unsigned char expected[20];
    ASSERT_EQ(vqcrypto_hash_message(1, 16, raw.data(), sizeof(expected), &len, expected),
              VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(digest, 20), VqcryptoToHex(expected, 20));
    // A SHA-1 digest has 20 bytes, so 19 is one too few.
    EXPECT_EQ(vqcrypto_sym_get_key_digest(decoded, 1, 19, &len, digest),
              VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    vqcrypto_sym_destroy_key(&decoded);
    // Every other key: the digest of its number (4 bytes, most significant
    // first) followed by its bytes, that is of the first 20 encoded bytes.
    ASSERT_EQ(vqcrypto_sym_get_key_digest(key, 1, sizeof(digest), &len, digest), VQCRYPTO_OK);
    const auto numbered = VqcryptoFromHex("00000001 2b7e151628aed2a6abf7158809cf4f3c");
    // Computed by OpenSSL directly, so this expectation does not lean on the library's own hashing
    // as the triple-DES one above does.
    SHA1(numbered.data(), numbered.size(), expected);
    EXPECT_EQ(VqcryptoToHex(digest, 20), VqcryptoToHex(expected, 20));
    vqcrypto_sym_destroy_key(&key);
}

TEST_F(VqcryptoSymTest, EmptyPaddedCbcIsIvPlusOneBlockOfSixteens) {
    vqcrypto_sym_key* key = Key(1, "2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = VqcryptoFromHex("000102030405060708090a0b0c0d0e0f");
    vqcrypto_sym_handle* enc = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_cbc_enc_handle(key, 1, iv.data(), &enc), VQCRYPTO_OK);
    unsigned char out[64];
    unsigned len = 0;
    // A null data pointer is accepted with a length of 0, and the final flag still makes the
    // handle write its padding.
    ASSERT_EQ(vqcrypto_sym_enc(enc, 1, 0, nullptr, sizeof(out), &len, out), VQCRYPTO_OK);
    // 16 bytes of IV and one full block of padding. An empty message still gets a pad, since
    // without one the reader could not tell padding from data.
    ASSERT_EQ(len, 32u);
    // Decrypt the block by hand (padding off) to see the sixteen 0x10 bytes.
    vqcrypto_sym_handle* dec = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_cbc_dec_handle(key, 0, &dec), VQCRYPTO_OK);
    unsigned char plain[16];
    unsigned plainLen = 0;
    ASSERT_EQ(vqcrypto_sym_dec(dec, 1, len, out, sizeof(plain), &plainLen, plain), VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(plain, plainLen), "10101010101010101010101010101010");
    vqcrypto_sym_destroy_handle(&enc);
    vqcrypto_sym_destroy_handle(&dec);
    vqcrypto_sym_destroy_key(&key);
}

// Final blocks whose pad is wrong anywhere, not only in the last byte.
TEST_F(VqcryptoSymTest, EveryPadByteIsChecked) {
    vqcrypto_sym_key* key = Key(1, "2b7e151628aed2a6abf7158809cf4f3c");
    const struct {
        // The block as it stands before encryption. Its last byte n must be from 1 to 16 and the
        // last n bytes must all equal n. Ending in 04 calls for four such bytes, so 040404 after
        // 41 fails and 04040404 passes. 0x11 is 17, more than a block holds, while sixteen 0x10
        // bytes are a pad with no data before it.
        std::string lastBlock;
        VQCRYPTO_STATUS expected;
    } cases[] = {
        {"41414141414141414141414141414101", VQCRYPTO_OK},
        {"41414141414141414141414141040404", VQCRYPTO_ERR_BAD_PADDING},  // one pad byte short
        {"41414141414141414141414104040404", VQCRYPTO_OK},
        {"41414141414141414141414104050404",
         VQCRYPTO_ERR_BAD_PADDING},  // wrong byte inside the pad
        {"41414141414141414141414141414100", VQCRYPTO_ERR_BAD_PADDING},  // zero
        {"41414141414141414141414141414111", VQCRYPTO_ERR_BAD_PADDING},  // beyond the block
        {"10101010101010101010101010101010", VQCRYPTO_OK},
    };
    for (const auto& c : cases) {
        const auto block = VqcryptoFromHex(c.lastBlock);
        unsigned char cipher[16];
        unsigned len = 0;
        // Encrypting with padding off puts the crafted block in unchanged; with padding on, a
        // correct pad would be added after it. ECB does without an IV.
        ASSERT_EQ(vqcrypto_sym_ecb_encrypt(key, 0, 16, block.data(), sizeof(cipher), &len, cipher),
                  VQCRYPTO_OK);
        // Cleared beforehand, so that the refusal cases can prove no plaintext was written.
        unsigned char plain[16] = {};
        // 99 can't be a right answer for a 16-byte block, so a length that was never set would be
        // noticed.
        unsigned plainLen = 99;
        EXPECT_EQ(vqcrypto_sym_ecb_decrypt(key, 1, 16, cipher, sizeof(plain), &plainLen, plain),
                  c.expected)
            << c.lastBlock;
        if (c.expected == VQCRYPTO_OK) {
            // The pad length is the block's last byte: 01 leaves 15 bytes, 04 leaves 12 and 0x10
            // leaves 0.
            EXPECT_EQ(plainLen, 16u - block[15]);
        } else {
            EXPECT_EQ(VqcryptoToHex(plain, 16),
                      std::string(32, '0'));  // nothing of the block came out
        }
    }
    vqcrypto_sym_destroy_key(&key);
}

TEST_F(VqcryptoSymTest, StreamingAcrossCallsMatchesOneCall) {
    vqcrypto_sym_key* key =
        Key(2, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = VqcryptoFromHex("000102030405060708090a0b0c0d0e0f");
    std::string message;
    // 77 bytes is not a multiple of 16, so the last block is partly filled and gets 3 bytes of
    // padding.
    for (int i = 0; i < 77; ++i) {
        message.push_back(static_cast<char>(i * 7));
    }
    // Encrypts the message in pieces that end at the given offsets, which must rise and stay
    // within the message. There is one piece more than there are cuts: {5, 9, 40, 48} gives pieces
    // of 5, 4, 31, 8 and 29 bytes. A fresh handle with the same IV each time makes the results
    // comparable.
    auto sealAll = [&](const std::vector<size_t>& cuts) {
        vqcrypto_sym_handle* enc = nullptr;
        EXPECT_EQ(vqcrypto_sym_create_cbc_enc_handle(key, 1, iv.data(), &enc), VQCRYPTO_OK);
        std::vector<unsigned char> out(200);
        unsigned total = 0;
        size_t from = 0;
        for (size_t i = 0; i <= cuts.size(); ++i) {
            const size_t to = i < cuts.size() ? cuts[i] : message.size();
            unsigned len = 0;
            EXPECT_EQ(
                vqcrypto_sym_enc(enc, i == cuts.size(), static_cast<unsigned>(to - from),
                                 message.data() + from, static_cast<unsigned>(out.size() - total),
                                 &len, out.data() + total),
                VQCRYPTO_OK);
            // Output is joined by the length each call reports, because a call may write more or
            // less than it was given while a partial block is held back.
            total += len;
            from = to;
        }
        vqcrypto_sym_destroy_handle(&enc);
        out.resize(total);
        return out;
    };
    const auto whole = sealAll({});
    // 16 bytes of IV, then 77 + 3 bytes of padding.
    EXPECT_EQ(whole.size(), 16u + 80u);
    EXPECT_EQ(sealAll({5, 9, 40, 48}), whole);
    EXPECT_EQ(sealAll({16, 32, 33}), whole);
    // Decrypt in pieces of whole blocks as well.
    vqcrypto_sym_handle* dec = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_cbc_dec_handle(key, 1, &dec), VQCRYPTO_OK);
    std::vector<unsigned char> plain(200);
    unsigned got = 0;
    unsigned len = 0;
    // The first 48 bytes are the IV and two cipher blocks. How much comes out of each call is not
    // checked, only the joined text, since a padding handle can't know whether a block is the last
    // until the final call.
    ASSERT_EQ(vqcrypto_sym_dec(dec, 0, 48, whole.data(), 200, &len, plain.data()), VQCRYPTO_OK);
    got += len;
    ASSERT_EQ(vqcrypto_sym_dec(dec, 1, static_cast<unsigned>(whole.size() - 48), whole.data() + 48,
                               200 - got, &len, plain.data() + got),
              VQCRYPTO_OK);
    got += len;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.data()), got), message);
    vqcrypto_sym_destroy_handle(&dec);
    vqcrypto_sym_destroy_key(&key);
}

// One handle that seals message after message, each from an IV of its own
// (also the very block the chain went on to, and the IV before it), in
// pieces that cut blocks anywhere, writes what OpenSSL's own CBC writes for
// each; one decrypting handle reads them back in whole blocks.
TEST_F(VqcryptoSymTest, EveryMessageOfAKeptHandleIsOpenSslsCbcFromItsIv) {
    const auto keyBytes = VqcryptoFromHex("2b7e151628aed2a6abf7158809cf4f3c");
    vqcrypto_sym_key* key = Key(1, "2b7e151628aed2a6abf7158809cf4f3c");
    // The reference result. OpenSSL's EVP call pads by default and returns ciphertext only, so the
    // IV is put in front to give the same layout as the library's stream.
    auto opensslCbc = [&](const std::vector<unsigned char>& iv, const std::string& message) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        std::vector<unsigned char> out(message.size() + 32);
        int len = 0;
        int last = 0;
        EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, keyBytes.data(), iv.data()),
                  1);
        EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len,
                                    reinterpret_cast<const unsigned char*>(message.data()),
                                    static_cast<int>(message.size())),
                  1);
        // The final call writes the padded last block, so it must append after the bytes the
        // update produced.
        EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + len, &last), 1);
        EVP_CIPHER_CTX_free(ctx);
        out.resize(static_cast<size_t>(len + last));
        std::vector<unsigned char> whole(iv);
        whole.insert(whole.end(), out.begin(), out.end());
        return whole;
    };
    std::vector<unsigned char> iv = VqcryptoFromHex("000102030405060708090a0b0c0d0e0f");
    vqcrypto_sym_handle* enc = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_cbc_enc_handle(key, 1, iv.data(), &enc), VQCRYPTO_OK);
    vqcrypto_sym_handle* dec = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_cbc_dec_handle(key, 1, &dec), VQCRYPTO_OK);
    // Message lengths run from 3 to 80 bytes in steps of 7. Round 11, at 80 bytes, is the one that
    // fills its blocks exactly and so gets a whole block of padding.
    for (int round = 0; round < 12; ++round) {
        std::string message;
        for (int i = 0; i < 7 * round + 3; ++i)
            message.push_back(static_cast<char>(i * 13 + round));
        // The first two pieces have this length and the third takes the rest: 17 bytes are cut
        // into 5, 5 and 7.
        const size_t cut = message.size() / 3;
        std::vector<unsigned char> sealed(message.size() + 64);
        unsigned total = 0;
        for (int piece = 0; piece < 3; ++piece) {
            const size_t from = piece * cut;
            const size_t to = piece == 2 ? message.size() : from + cut;
            unsigned len = 0;
            ASSERT_EQ(vqcrypto_sym_enc(enc, piece == 2, static_cast<unsigned>(to - from),
                                       message.data() + from,
                                       static_cast<unsigned>(sealed.size() - total), &len,
                                       sealed.data() + total),
                      VQCRYPTO_OK);
            total += len;
        }
        sealed.resize(total);
        // Must be computed before iv is changed further down, as it has to use the IV this message
        // was sealed with.
        const auto expected = opensslCbc(iv, message);
        ASSERT_EQ(sealed, expected) << round;
        std::vector<unsigned char> plain(sealed.size());
        unsigned got = 0;
        // Restarted without an IV, the decrypting handle takes the next one from the head of the
        // stream it is given.
        ASSERT_EQ(vqcrypto_sym_restart(dec, nullptr), VQCRYPTO_OK);
        ASSERT_EQ(vqcrypto_sym_dec(dec, 1, total, sealed.data(),
                                   static_cast<unsigned>(plain.size()), &got, plain.data()),
                  VQCRYPTO_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.data()), got), message) << round;
        // The next IV: the block the chain went on to, the same IV again, or
        // another.
        if (round % 3 == 0)
            iv.assign(sealed.end() - 16, sealed.end());
        else if (round % 3 == 2)
            iv[round % 16] ^= 0x5A;
        // Rounds 0, 3, 6 and 9 pass on the last cipher block, rounds 1, 4, 7 and 10 keep the IV,
        // and rounds 2, 5, 8 and 11 alter the one byte whose index is the round number. The same
        // iv goes to OpenSSL in the next round, so both sides start alike.
        ASSERT_EQ(vqcrypto_sym_restart(enc, iv.data()), VQCRYPTO_OK);
    }
    vqcrypto_sym_destroy_handle(&dec);
    vqcrypto_sym_destroy_handle(&enc);
    vqcrypto_sym_destroy_key(&key);
}

TEST_F(VqcryptoSymTest, HandleRefusals) {
    vqcrypto_sym_key* key = Key(1, "2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = VqcryptoFromHex("000102030405060708090a0b0c0d0e0f");
    // Input is read from the front of the buffer and output goes to its second half, so the cases
    // not meant to test overlap have none.
    unsigned char buf[128] = {};
    unsigned len = 0;
    vqcrypto_sym_handle* ecb = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_ecb_enc_handle(key, 0, &ecb), VQCRYPTO_OK);
    // With padding off the whole message must fill whole blocks, and 20 bytes do not.
    EXPECT_EQ(vqcrypto_sym_enc(ecb, 1, 20, buf, sizeof(buf), &len, buf + 64),
              VQCRYPTO_ERR_DATA_LENGTH);
    // ECB has no IV to hand out.
    EXPECT_EQ(vqcrypto_sym_get_IV(ecb, 16, buf), VQCRYPTO_ERR_INVALID_ARGUMENT);
    unsigned maxSize = 0;
    ASSERT_EQ(vqcrypto_sym_get_max_size(ecb, 10, &maxSize), VQCRYPTO_OK);
    EXPECT_EQ(maxSize, 42u);
    vqcrypto_sym_destroy_handle(&ecb);

    vqcrypto_sym_handle* cbc = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_cbc_enc_handle(key, 1, iv.data(), &cbc), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_sym_get_max_size(cbc, 10, &maxSize), VQCRYPTO_OK);
    // 16 more than ECB gave for the same 10 bytes, the size of the IV that starts the stream.
    EXPECT_EQ(maxSize, 58u);
    // 15 bytes can't even hold the IV. The refusal leaves the handle usable, as the same 10 bytes
    // are accepted next with more room.
    EXPECT_EQ(vqcrypto_sym_enc(cbc, 0, 10, buf, 15, &len, buf + 64), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(vqcrypto_sym_enc(cbc, 0, 10, buf, 64, &len, buf + 64), VQCRYPTO_OK);
    // A message has been started and its 10 bytes do not fill a block. Until it is finished, the
    // IV can be neither read nor replaced.
    EXPECT_EQ(vqcrypto_sym_get_IV(cbc, 16, buf), VQCRYPTO_ERR_IV_PENDING);
    EXPECT_EQ(vqcrypto_sym_set_IV(cbc, 16, iv.data()), VQCRYPTO_ERR_IV_PENDING);
    vqcrypto_sym_destroy_handle(&cbc);

    vqcrypto_sym_handle* dec = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_cbc_dec_handle(key, 1, &dec), VQCRYPTO_OK);
    // The input covers bytes 0 to 31 and the output would start at byte 16, so decrypting would
    // write over input.
    EXPECT_EQ(vqcrypto_sym_dec(dec, 1, 32, buf, 64, &len, buf + 16), VQCRYPTO_ERR_OVERLAP);
    EXPECT_EQ(vqcrypto_sym_dec(dec, 1, 31, buf, 64, &len, buf + 64), VQCRYPTO_ERR_DATA_LENGTH);
    // An AES IV is 16 bytes and a shorter one is refused, not filled up.
    EXPECT_EQ(vqcrypto_sym_set_IV(dec, 15, iv.data()), VQCRYPTO_ERR_IV_LENGTH);
    vqcrypto_sym_destroy_handle(&dec);
    vqcrypto_sym_destroy_key(&key);
}

TEST_F(VqcryptoSymTest, RandomIvFailureLeavesNoHandle) {
    ASSERT_EQ(VqcryptoRegisterFailingRng(9, false), VQCRYPTO_OK);
    vqcrypto_rng_handle* rng = nullptr;
    ASSERT_EQ(vqcrypto_rng_init(9, &rng), VQCRYPTO_OK);
    vqcrypto_sym_key* key = Key(1, "2b7e151628aed2a6abf7158809cf4f3c");
    vqcrypto_sym_handle* h = reinterpret_cast<vqcrypto_sym_handle*>(&rng);  // any non-null value
    EXPECT_EQ(vqcrypto_sym_create_cbc_enc_handle_random_iv(key, 1, rng, &h),
              VQCRYPTO_ERR_RANDOM_FAILED);
    // Starting from a non-null value shows that the failing call clears the pointer, so a caller
    // can't go on to use or destroy a stale handle.
    EXPECT_EQ(h, nullptr);
    vqcrypto_rng_shutdown(&rng);
    ASSERT_EQ(vqcrypto_rng_init(1, &rng), VQCRYPTO_OK);
    // The same key works with a generator that delivers, so the earlier failure did not harm it.
    ASSERT_EQ(vqcrypto_sym_create_cbc_enc_handle_random_iv(key, 1, rng, &h), VQCRYPTO_OK);
    vqcrypto_sym_destroy_handle(&h);
    vqcrypto_rng_shutdown(&rng);
    vqcrypto_sym_destroy_key(&key);
}

TEST_F(VqcryptoSymTest, KeyFromTextUsesDigestOrMask) {
    // AES-128 from SHA1: the first 16 bytes of the digest.
    vqcrypto_sym_key* key = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_key_from_string(1, 1, 3, "abc", &key), VQCRYPTO_OK);
    unsigned char bytes[32];
    ASSERT_EQ(vqcrypto_sym_get_key_material(key, sizeof(bytes), bytes), VQCRYPTO_OK);
    // SHA-1 gives 20 bytes, of which AES-128 uses the first 16 and drops the last 4.
    EXPECT_EQ(VqcryptoToHex(bytes, 16), "a9993e364706816aba3e25717850c26c");
    EXPECT_EQ(vqcrypto_sym_get_key_material(key, 15, bytes), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    vqcrypto_sym_destroy_key(&key);
    // AES-256 from SHA1: the 32-byte mask.
    ASSERT_EQ(vqcrypto_sym_create_key_from_string(2, 1, 3, "abc", &key), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_sym_get_key_material(key, sizeof(bytes), bytes), VQCRYPTO_OK);
    unsigned char mask[32];
    // A 32-byte key is longer than the digest, so the mask is used instead. Comparing with the
    // library's own mask function pins down which derivation is chosen, not the mask bytes
    // themselves.
    ASSERT_EQ(vqcrypto_hash_generate_mask(1, 3, "abc", sizeof(mask), mask), VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(bytes, 32), VqcryptoToHex(mask, 32));
    vqcrypto_sym_destroy_key(&key);
}

// Sets OpenSSL's FIPS default property and nothing else: with no FIPS
// provider loaded, every fetch under that property fails.
class PropertyOnlyFipsSwitch final : public VQCryptoFipsSwitch {
public:
    // Asks OpenSSL for the property instead of keeping a flag here, so the answer follows any
    // change made elsewhere. The null argument means the default library context.
    bool IsOn() override { return EVP_default_properties_is_fips_enabled(nullptr) == 1; }
    bool SwitchOn(std::string&) override {
        return EVP_default_properties_enable_fips(nullptr, 1) == 1;
    }
    bool SwitchOff(std::string&) override {
        return EVP_default_properties_enable_fips(nullptr, 0) == 1;
    }
};

class VqcryptoSymFipsTest : public VqcryptoSymTest {
protected:
    // The property belongs to the whole process, so it is turned off here even if the test stopped
    // halfway; left on, it would make fetches in later tests fail. The switch is then taken out of
    // the library before the base class clean-up.
    void TearDown() override {
        EVP_default_properties_enable_fips(nullptr, 0);
        vqcrypto_set_fips_switch(nullptr);
        VqcryptoSymTest::TearDown();
    }
    // The library is given a pointer to this member, so it must be taken out again before the
    // fixture is destroyed.
    PropertyOnlyFipsSwitch switch_;
};

// The ciphers are fetched once and kept; a switch of FIPS mode must make
// them be fetched again under the new mode's properties. Here no FIPS
// provider can give AES, so a cipher kept from before the switch would wrongly
// go on working.
TEST_F(VqcryptoSymFipsTest, ASwitchOfFipsModeFetchesTheCiphersAgain) {
    vqcrypto_set_fips_switch(&switch_);
    const auto keyBytes = VqcryptoFromHex("2b7e151628aed2a6abf7158809cf4f3c");
    vqcrypto_sym_key* key = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_key(1, 16, keyBytes.data(), &key), VQCRYPTO_OK);
    std::vector<unsigned char> block(16, 0x5A);
    std::vector<unsigned char> out(16);
    unsigned len = 0;
    // This first run is needed: it makes the library fetch and keep the cipher, without which the
    // failure below would say nothing about one kept from before the switch.
    EXPECT_EQ(vqcrypto_sym_ecb_encrypt(key, 0, 16, block.data(), 16, &len, out.data()),
              VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_set_FIPS_mode(1), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_get_FIPS_mode(), 1);
    // Only success is ruled out; which error comes back is left open.
    EXPECT_NE(vqcrypto_sym_ecb_encrypt(key, 0, 16, block.data(), 16, &len, out.data()),
              VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_set_FIPS_mode(0), VQCRYPTO_OK);
    // Switching back must also fetch again, and the key made before the first switch still works.
    EXPECT_EQ(vqcrypto_sym_ecb_encrypt(key, 0, 16, block.data(), 16, &len, out.data()),
              VQCRYPTO_OK);
    vqcrypto_sym_destroy_key(&key);
}

}  // namespace
