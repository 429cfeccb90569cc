// Tests the provider records directly, below the key and handle API: a record is fetched by its
// numeric id and its function pointers are called with raw buffers. A cipher schedule goes through
// setup, use and release, and hash state through init and release. The fixture has to register the
// providers before a record can be fetched, while the weak-key test calls a plain function and
// does without it. Expected results come from OpenSSL, a published AES answer or literal
// constants.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "VqcryptoTestLibrary.h"

#include <openssl/des.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

class VqcpdefProvidersTest : public VqcryptoLibraryTest {};

// The built-in table against OpenSSL's own test: the 16 weak and semi-weak
// keys are the halves x y x y x' y' x' y' with x, y from 01 1F E0 FE (x' the
// same byte with the parity of the second half: 01 0E F1 FE).
TEST(VqcpdefWeakKeyTest, TableMatchesOpenSslAndChecksBothHalves) {
    // With x = 1 and y = 2 the loop builds 1F E0 1F E0 0E F1 0E F1, one of the semi-weak keys.
    const unsigned char first[4] = {0x01, 0x1F, 0xE0, 0xFE};
    const unsigned char second[4] = {0x01, 0x0E, 0xF1, 0xFE};
    const unsigned char strong[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const unsigned char half[8] = {first[x],  first[y],  first[x],  first[y],
                                           second[x], second[y], second[x], second[y]};
            DES_cblock block;
            std::memcpy(block, half, 8);
            // OpenSSL confirms the constructed half first, so a mistake in the two byte tables
            // stops the test here and is not blamed on the library.
            ASSERT_EQ(DES_is_weak_key(&block), 1) << x << y;
            unsigned char key[16];
            std::memcpy(key, half, 8);
            std::memcpy(key + 8, strong, 8);
            // The weak half is tried in front of and then behind a strong one; a check that looked
            // at one half would miss one of the two cases. The result is 9 in both positions.
            EXPECT_EQ(weak_key_3des_vq1_60(key), 9);
            std::memcpy(key, strong, 8);
            std::memcpy(key + 8, half, 8);
            EXPECT_EQ(weak_key_3des_vq1_60(key), 9);
            // One bit away from a weak key is an ordinary key for both checks.
            key[15] ^= 0x02;
            std::memcpy(block, key + 8, 8);
            // The first half is the strong key here, so the second half alone decides the result
            // and OpenSSL supplies the expectation. For y = 0 the last byte has gone from 01 to
            // 03.
            EXPECT_EQ(weak_key_3des_vq1_60(key), DES_is_weak_key(&block) == 1 ? 9 : 0);
        }
    }
    // Two equal halves reduce two-key triple DES to single DES, yet the expected result is 0: the
    // function reports weak halves, not repeated ones.
    unsigned char ordinary[16];
    std::memcpy(ordinary, strong, 8);
    std::memcpy(ordinary + 8, strong, 8);
    EXPECT_EQ(weak_key_3des_vq1_60(ordinary), 0);
}

TEST_F(VqcpdefProvidersTest, CbcContinuesTheChainAndDecryptKeepsTheLastInputBlock) {
    vqcrypto_sym_prov* aes = get_sym_interface_by_alg_id(1);
    ASSERT_NE(aes, nullptr);
    const auto key = VqcryptoFromHex("2b7e151628aed2a6abf7158809cf4f3c");
    vqcrypto_sym_schedule schedule{};
    ASSERT_EQ(aes->setup_encrypt(key.data(), &schedule), 0);
    std::vector<unsigned char> plain(64);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<unsigned char>(i);
    }
    // Separate IVs are needed because a call overwrites the IV it is given with its last cipher
    // block.
    unsigned char ivOne[16] = {};
    unsigned char ivTwo[16] = {};
    std::vector<unsigned char> one(64);
    std::vector<unsigned char> two(64);
    ASSERT_EQ(aes->cbc_encrypt(&schedule, plain.data(), 64, one.data(), ivOne), 0);
    // The same 64 bytes go through as 48 and then 16. The second call gets the right chain value
    // only because the first left cipher bytes 32 to 47 in ivTwo.
    ASSERT_EQ(aes->cbc_encrypt(&schedule, plain.data(), 48, two.data(), ivTwo), 0);
    ASSERT_EQ(aes->cbc_encrypt(&schedule, plain.data() + 48, 16, two.data() + 48, ivTwo), 0);
    EXPECT_EQ(one, two);
    EXPECT_EQ(std::memcmp(ivOne, one.data() + 48, 16), 0);
    // A length that is not a multiple of the 16-byte block is refused with -1, while zero is a
    // valid, empty request.
    EXPECT_EQ(aes->cbc_encrypt(&schedule, plain.data(), 15, two.data(), ivTwo), -1);
    EXPECT_EQ(aes->cbc_encrypt(&schedule, plain.data(), 0, two.data(), ivTwo), 0);
    aes->release_schedule(&schedule);

    ASSERT_EQ(aes->setup_decrypt(key.data(), &schedule), 0);
    unsigned char iv[16] = {};
    std::vector<unsigned char> back(64);
    ASSERT_EQ(aes->cbc_decrypt(&schedule, one.data(), 64, back.data(), iv, 1), 0);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(std::memcmp(iv, one.data() + 48, 16), 0);  // the input's last block, not the output's
    aes->release_schedule(&schedule);
}

// A schedule keeps its key for its life: every call, in any order of modes
// and directions and after a call that failed, gives what the same call on a
// schedule of its own gives.
TEST_F(VqcpdefProvidersTest, AScheduleGivesWhatAFreshOneGivesInEveryOrderOfCalls) {
    vqcrypto_sym_prov* aes = get_sym_interface_by_alg_id(1);
    ASSERT_NE(aes, nullptr);
    const auto key = VqcryptoFromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto input = VqcryptoFromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a"
        "0a52ef");
    enum class Op { kEcbEncrypt, kEcbDecrypt, kCbcEncrypt, kCbcDecrypt, kCbcEncryptShort };
    struct Result {
        int rc;
        std::vector<unsigned char> out;
        std::vector<unsigned char> iv;
    };
    // Output and IV start from the same values on every run, so two results of one operation can
    // differ only through the schedule. The ECB calls take no length and process one block.
    const auto run = [&](vqcrypto_sym_schedule* schedule, Op op) {
        Result r{0, std::vector<unsigned char>(input.size()),
                 VqcryptoFromHex("000102030405060708090a0b0c0d0e0f")};
        switch (op) {
            case Op::kEcbEncrypt:
                r.rc = aes->encrypt_block(schedule, input.data(), r.out.data());
                break;
            case Op::kEcbDecrypt:
                r.rc = aes->decrypt_block(schedule, input.data(), r.out.data());
                break;
            case Op::kCbcEncrypt:
                r.rc = aes->cbc_encrypt(schedule, input.data(), 48, r.out.data(), r.iv.data());
                break;
            case Op::kCbcDecrypt:
                r.rc = aes->cbc_decrypt(schedule, input.data(), 48, r.out.data(), r.iv.data(), 1);
                break;
            case Op::kCbcEncryptShort:
                r.rc = aes->cbc_encrypt(schedule, input.data(), 15, r.out.data(), r.iv.data());
                break;
        }
        return r;
    };
    // Setup is for encryption even when the operation decrypts, so one setup has to serve both
    // directions. EXPECT is used because ASSERT cannot return from a lambda that yields a value.
    const auto alone = [&](Op op) {
        vqcrypto_sym_schedule schedule{};
        EXPECT_EQ(aes->setup_encrypt(key.data(), &schedule), 0);
        Result r = run(&schedule, op);
        aes->release_schedule(&schedule);
        return r;
    };
    // The sequence repeats an operation, switches mode and direction, and puts the failing short
    // call right before two CBC encryptions, where a leftover chain value or error state would
    // show.
    const Op order[] = {Op::kEcbEncrypt, Op::kEcbEncrypt,      Op::kCbcEncrypt, Op::kEcbDecrypt,
                        Op::kCbcDecrypt, Op::kCbcEncryptShort, Op::kCbcEncrypt, Op::kCbcEncrypt,
                        Op::kEcbEncrypt, Op::kCbcDecrypt,      Op::kEcbDecrypt, Op::kCbcEncrypt};
    vqcrypto_sym_schedule schedule{};
    ASSERT_EQ(aes->setup_encrypt(key.data(), &schedule), 0);
    for (size_t i = 0; i < std::size(order); ++i) {
        const Result kept = run(&schedule, order[i]);
        const Result fresh = alone(order[i]);
        EXPECT_EQ(kept.rc, fresh.rc) << i;
        // The literal expectation catches the case where the kept and the fresh schedule are both
        // wrong in the same way.
        EXPECT_EQ(kept.rc, order[i] == Op::kCbcEncryptShort ? -1 : 0) << i;
        if (kept.rc == 0) {
            EXPECT_EQ(VqcryptoToHex(kept.out), VqcryptoToHex(fresh.out)) << i;
            EXPECT_EQ(VqcryptoToHex(kept.iv), VqcryptoToHex(fresh.iv)) << i;
        }
    }
    aes->release_schedule(&schedule);
    // The first block against the published AES-128 answer.
    const Result first = alone(Op::kEcbEncrypt);
    EXPECT_EQ(VqcryptoToHex(std::vector<unsigned char>(first.out.begin(), first.out.begin() + 16)),
              VqcryptoToHex(VqcryptoFromHex("3ad77bb40d7a3660a89ecaf32466ef97")));
}

TEST_F(VqcpdefProvidersTest, Md5CannotEncodeItsStateWhileItsRecordReportsTheSize) {
    vqcrypto_hash_prov* md5 = get_hash_interface_by_alg_id(2);
    ASSERT_NE(md5, nullptr);
    // The encoded size is two characters for each state byte, 2 * 92 = 184. A reported size does
    // not mean that encoding works, so callers must check the result of encode_state.
    EXPECT_EQ(md5->state_size, 92u);
    EXPECT_EQ(md5->encoded_state_size, 184u);
    void* state = nullptr;
    ASSERT_EQ(md5->init(&state), 0);
    char text[184];
    EXPECT_EQ(md5->encode_state(state, text), -1);
    EXPECT_EQ(md5->decode_state(text, state), -1);
    md5->release(&state);
    EXPECT_EQ(state, nullptr);
}

TEST_F(VqcpdefProvidersTest, RsaDecodeRefusesMalformedBlobsAndBareMarkers) {
    vqcrypto_asym_prov* rsa = get_asym_interface_by_alg_id(2);
    ASSERT_NE(rsa, nullptr);
    void* key = nullptr;
    int isPrivate = -1;
    const std::string marker = "-----BEGIN RSA PUBLIC KEY-----";
    // The bare marker is taken as a key text and fails in parsing with 110. Code 19 is for a bad
    // blob frame: a 4-byte flag, a 4-byte big-endian length, then the key bytes.
    ASSERT_EQ(marker.size(), 30u);
    EXPECT_EQ(rsa->decode(rsa->user_data, 30, reinterpret_cast<const unsigned char*>(marker.data()),
                          &key, &isPrivate),
              110);
    const unsigned char seven[7] = {0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(rsa->decode(rsa->user_data, 7, seven, &key, &isPrivate), 19);
    const unsigned char flagTwo[12] = {0, 0, 0, 2, 0, 0, 0, 4, 1, 2, 3, 4};
    EXPECT_EQ(rsa->decode(rsa->user_data, 12, flagTwo, &key, &isPrivate), 19);
    // Adding the 8 header bytes to this length in 32 bits would wrap to 7 and appear to fit in 12,
    // so the length must be compared without such a sum.
    const unsigned char tooLong[12] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    EXPECT_EQ(rsa->decode(rsa->user_data, 12, tooLong, &key, &isPrivate), 19);
    const unsigned char garbage[12] = {0, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4};
    EXPECT_EQ(rsa->decode(rsa->user_data, 12, garbage, &key, &isPrivate), 110);
    // One check covers the five calls above, since nothing resets the pointer between them: a
    // failed decode hands out no key.
    EXPECT_EQ(key, nullptr);
}

TEST_F(VqcpdefProvidersTest, RecordConstantsOfTheRsaProviders) {
    vqcrypto_asym_prov* big = get_asym_interface_by_alg_id(1);
    vqcrypto_asym_prov* small = get_asym_interface_by_alg_id(2);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    // The largest block is the key size less the 42 bytes that OAEP takes with a 20-byte digest (2
    // * 20 + 2): 256 - 42 = 214 and 128 - 42 = 86.
    EXPECT_EQ(big->key_size, 256u);
    EXPECT_EQ(big->max_block, 214u);
    EXPECT_EQ(small->key_size, 128u);
    EXPECT_EQ(small->max_block, 86u);
    vqcrypto_hmac_prov* hmac = get_hmac_interface_by_alg_id(1);
    ASSERT_NE(hmac, nullptr);
    EXPECT_EQ(hmac->mac_len, 64u);
    EXPECT_EQ(hmac->state_size, 288u);
}

}  // namespace
