/*
 * Exercises sealing and unsealing of messages through symseal handles. The fixture's helpers
 * create a handle, seal into a roomy buffer and unseal, so a test can follow one message through
 * the library and back. Where the byte layout itself matters, OpenSSL decrypts the sealed text
 * independently and a locally built plaintext is compared with the result. Other tests feed in
 * damaged texts, wrong keys, small buffers, replayed counters and a failing generator, and check
 * the status and, for some, the output buffer. A hash provider wrapped in counters measures the
 * work of an unseal, and threads and a forked child check that IVs are not shared.
 */
#include "Cryptolib/vqcrypto_symseal.h"
#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "VqcryptoTestLibrary.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// 64 hex digits, so 32 key bytes. Handle passes the decoded size along with the key, so a
// replacement must keep the length that the chosen cipher expects.
const std::string kAes256Key = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

class VqcryptoSymsealTest : public VqcryptoLibraryTest {
protected:
    // The defaults give cipher number 2 with the AES-256 key. A test that wants triple DES must
    // override both the key and the number, since nothing here derives one from the other.
    vqcrypto_symseal_handle* Handle(int seal_alg, const std::string& keyHex = kAes256Key,
                                    int sym_alg = 2) {
        const auto key = VqcryptoFromHex(keyHex);
        vqcrypto_symseal_handle* h = nullptr;
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and cannot
        // stand in a function that returns one. A failed creation is therefore recorded and the
        // test runs on, which is why several callers assert that the handle is not null.
        EXPECT_EQ(vqcrypto_symseal_create_handle_from_key_material(
                      sym_alg, static_cast<int>(key.size()), key.data(), 1, 1, seal_alg, &h),
                  VQCRYPTO_OK);
        return h;
    }
    std::vector<unsigned char> Seal(vqcrypto_symseal_handle* h, const std::string& message) {
        // 128 spare bytes cover the overhead of the kinds sealed here. Kind 0 under AES adds at
        // most 16 for the IV, 20 for the digest and 16 for padding, 52 in all.
        std::vector<unsigned char> out(message.size() + 128);
        unsigned len = 0;
        EXPECT_EQ(vqcrypto_symseal_message(h, static_cast<unsigned>(message.size()), message.data(),
                                           static_cast<unsigned>(out.size()), &len, out.data()),
                  VQCRYPTO_OK);
        // Trims the buffer to the length the library reported, so that size checks and later
        // unseals see only sealed bytes. With a failed seal and an untouched length, the result is
        // empty.
        out.resize(len);
        return out;
    }
    // Hands the status back instead of checking it, because many tests expect a refusal. A caller
    // that needs to see what was written on a refusal passes its own buffer; its size is then the
    // capacity the library is told about.
    VQCRYPTO_STATUS Unseal(vqcrypto_symseal_handle* h, const std::vector<unsigned char>& sealed,
                           std::string* message, std::vector<unsigned char>* outBuffer = nullptr) {
        std::vector<unsigned char> local(sealed.size() + 64, 0xEE);
        std::vector<unsigned char>& out = outBuffer != nullptr ? *outBuffer : local;
        unsigned len = 0;
        const VQCRYPTO_STATUS rc =
            vqcrypto_symunseal_message(h, static_cast<unsigned>(sealed.size()), sealed.data(),
                                       static_cast<unsigned>(out.size()), &len, out.data());
        // The message is replaced only on success, so after a refusal the caller's string still
        // holds whatever it held before.
        if (rc == VQCRYPTO_OK && message != nullptr) {
            message->assign(reinterpret_cast<char*>(out.data()), len);
        }
        return rc;
    }
};

TEST_F(VqcryptoSymsealTest, SizesAndRoundTripsOfKindZero) {
    vqcrypto_symseal_handle* h = Handle(0);
    ASSERT_NE(h, nullptr);
    // IV 16 + CBC(message + 20-byte SHA1 digest, padded).
    const struct {
        unsigned len;
        // The lengths sit on both sides of a padding boundary. 11 + 20 = 31 bytes pad to 32,
        // giving 48 with the IV; 12 + 20 = 32 already fill two blocks, so a whole block of padding
        // follows and the total is 64.
        unsigned sealed;
    } sizes[] = {{0, 48}, {11, 48}, {12, 64}, {16, 64}, {100, 144}};
    for (const auto& s : sizes) {
        unsigned exact = 0;
        ASSERT_EQ(vqcrypto_symseal_get_exact_size(h, s.len, &exact), VQCRYPTO_OK);
        EXPECT_EQ(exact, s.sealed) << s.len;
        const std::string message(s.len, 'm');
        const auto sealed = Seal(h, message);
        EXPECT_EQ(sealed.size(), s.sealed);
        std::string back;
        EXPECT_EQ(Unseal(h, sealed, &back), VQCRYPTO_OK);
        EXPECT_EQ(back, message);
    }
    unsigned maxSize = 0;
    ASSERT_EQ(vqcrypto_symseal_get_max_size(h, 10, &maxSize), VQCRYPTO_OK);
    // The maximum is an upper bound, not the exact size: 94 is allowed for 10 bytes, while the
    // exact rule gives 16 + 32 = 48. Callers may allocate by it but must take the real length from
    // the seal.
    EXPECT_EQ(maxSize, 10u + 64u + 20u);
    ASSERT_EQ(vqcrypto_symunseal_get_max_size(h, 48, &maxSize), VQCRYPTO_OK);
    EXPECT_EQ(maxSize, 96u);
    // Two seals of one message differ: a fresh IV each time.
    EXPECT_NE(Seal(h, "same"), Seal(h, "same"));
    vqcrypto_symseal_destroy_handle(&h);
    // Destroying takes the address of the handle and nulls it, so the caller's variable does not
    // keep a stale pointer.
    EXPECT_EQ(h, nullptr);
}

// Opens a sealed text with OpenSSL alone: the first block is the IV, the
// rest is CBC with standard block padding.
std::vector<unsigned char> OpenWithOpenSsl(const EVP_CIPHER* cipher,
                                           const std::vector<unsigned char>& key,
                                           const std::vector<unsigned char>& sealed) {
    const int n = EVP_CIPHER_get_block_size(cipher);
    // One block larger than the ciphertext, because the IV is counted in too. That leaves
    // EVP_DecryptUpdate room for the block of slack OpenSSL may need while padding is on.
    std::vector<unsigned char> plain(sealed.size());
    int len = 0;
    int finalLen = 0;
    const int cipherLen = static_cast<int>(sealed.size()) - n;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The && chain stops at the first failing step, and the context is freed on either path.
    // EVP_DecryptFinal_ex checks and strips the padding, so its output length must be added to
    // that of the update.
    const bool ok = EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), sealed.data()) == 1 &&
                    EVP_DecryptUpdate(ctx, plain.data(), &len, sealed.data() + n, cipherLen) == 1 &&
                    EVP_DecryptFinal_ex(ctx, plain.data() + len, &finalLen) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok);
    // A failed decryption yields an empty vector, which also makes the caller's comparison with
    // the expected plaintext fail.
    plain.resize(ok ? static_cast<size_t>(len + finalLen) : 0);
    return plain;
}

std::vector<unsigned char> Sha1(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> digest(SHA_DIGEST_LENGTH);
    SHA1(data.data(), data.size(), digest.data());
    return digest;
}

// The wire form, checked against OpenSSL directly: kind 0 is
// IV || CBC(message || SHA1(message)); kind 1 puts the counter in front, in
// the processor's order inside the ciphertext and big-endian under the digest.
TEST_F(VqcryptoSymsealTest, SealedLayoutMatchesAnIndependentDecryption) {
    const std::string message = "layout of a sealed message";
    const std::vector<unsigned char> bytes(message.begin(), message.end());

    vqcrypto_symseal_handle* h = Handle(0);
    const auto sealed = Seal(h, message);
    vqcrypto_symseal_destroy_handle(&h);
    std::vector<unsigned char> expected = bytes;
    const auto digest = Sha1(bytes);
    expected.insert(expected.end(), digest.begin(), digest.end());
    EXPECT_EQ(
        VqcryptoToHex(OpenWithOpenSsl(EVP_aes_256_cbc(), VqcryptoFromHex(kAes256Key), sealed)),
        VqcryptoToHex(expected));

    const std::string desKey = "0123456789abcdeffedcba9876543210";
    vqcrypto_symseal_handle* counted = Handle(1, desKey, 3);
    // Uses up counter 0, so that the next message carries 1. A zero counter would look the same in
    // both byte orders and could not tell them apart.
    Seal(counted, "first");
    const auto second = Seal(counted, message);
    vqcrypto_symseal_destroy_handle(&counted);
    // The second message carries the counter 1.
    const uint64_t counter = 1;
    // Copies the integer as it lies in memory. On a little-endian machine this is 01 00 00 00 00
    // 00 00 00, while the digest below is taken over 00 00 00 00 00 00 00 01, so the two forms
    // must be built separately.
    std::vector<unsigned char> hostOrder(8);
    std::memcpy(hostOrder.data(), &counter, 8);
    std::vector<unsigned char> hashed = {0, 0, 0, 0, 0, 0, 0, 1};
    hashed.insert(hashed.end(), bytes.begin(), bytes.end());
    std::vector<unsigned char> countedExpected = hostOrder;
    countedExpected.insert(countedExpected.end(), bytes.begin(), bytes.end());
    const auto countedDigest = Sha1(hashed);
    countedExpected.insert(countedExpected.end(), countedDigest.begin(), countedDigest.end());
    // Two-key triple DES: K1 K2 K1.
    auto desKey3 = VqcryptoFromHex(desKey + desKey.substr(0, 16));
    EXPECT_EQ(VqcryptoToHex(OpenWithOpenSsl(EVP_des_ede3_cbc(), desKey3, second)),
              VqcryptoToHex(countedExpected));
}

// A handle keeps its cipher handles from message to message: each message,
// also after a seal that ran out of room halfway and an unseal that was
// refused, is sealed under a vector of its own exactly as its definition
// says, and opens with the handle and with OpenSSL alone.
TEST_F(VqcryptoSymsealTest, AKeptHandleSealsEveryMessageAsItsFirst) {
    vqcrypto_symseal_handle* h = Handle(0);
    ASSERT_NE(h, nullptr);
    const auto key = VqcryptoFromHex(kAes256Key);
    const std::string first = "the first message of a connection";
    const auto sealedFirst = Seal(h, first);
    // 40 bytes: the vector and two blocks fit, the digest's blocks do not,
    // so the run stops with 8 bytes still waiting in the cipher handle.
    std::vector<unsigned char> small(48);
    unsigned len = 0;
    // The full result would need 16 + 64 = 80 bytes, since 40 + 20 pads to 64. The handle is
    // deliberately used again afterwards: leftover cipher state would show up in the seals that
    // follow.
    EXPECT_EQ(vqcrypto_symseal_message(h, 40, std::string(40, 'x').data(),
                                       static_cast<unsigned>(small.size()), &len, small.data()),
              VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    auto tampered = sealedFirst;
    // Byte 20 lies in the first ciphertext block after the IV. The change garbles that plaintext
    // block and one byte of the next, but leaves the last block and its padding intact, so the
    // digest is what gives it away.
    tampered[20] ^= 0x01;
    EXPECT_EQ(Unseal(h, tampered, nullptr), VQCRYPTO_ERR_DIGEST_MISMATCH);
    const std::string second = "and the second";
    const auto sealedSecond = Seal(h, second);
    const auto sealedThird = Seal(h, second);
    // Both texts hold the same message under the same handle, so their first 16 bytes show
    // directly whether a new IV was used.
    EXPECT_NE(
        VqcryptoToHex(std::vector<unsigned char>(sealedSecond.begin(), sealedSecond.begin() + 16)),
        VqcryptoToHex(std::vector<unsigned char>(sealedThird.begin(), sealedThird.begin() + 16)));
    vqcrypto_symseal_handle* fresh = Handle(0);
    const struct {
        const std::string& message;
        const std::vector<unsigned char>& sealed;
    } cases[] = {{first, sealedFirst}, {second, sealedSecond}, {second, sealedThird}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> bytes(c.message.begin(), c.message.end());
        std::vector<unsigned char> expected = bytes;
        const auto digest = Sha1(bytes);
        expected.insert(expected.end(), digest.begin(), digest.end());
        EXPECT_EQ(VqcryptoToHex(OpenWithOpenSsl(EVP_aes_256_cbc(), key, c.sealed)),
                  VqcryptoToHex(expected))
            << c.message;
        // The used handle and a new one must both open the text. A fault that the sealing and
        // opening sides of one handle shared could cancel out there, but not in the new handle or
        // in the OpenSSL check.
        for (vqcrypto_symseal_handle* opener : {h, fresh}) {
            std::string back;
            EXPECT_EQ(Unseal(opener, c.sealed, &back), VQCRYPTO_OK) << c.message;
            EXPECT_EQ(back, c.message);
        }
    }
    vqcrypto_symseal_destroy_handle(&fresh);
    vqcrypto_symseal_destroy_handle(&h);
}

// Every tampered byte, a truncated text and the wrong key give the same
// answer, and nothing of the plaintext reaches the caller's buffer.
TEST_F(VqcryptoSymsealTest, TamperedTruncatedAndWrongKeyInputsAreRefusedAlike) {
    vqcrypto_symseal_handle* h = Handle(0);
    const std::string message = "a secret message: 27 bytes.";
    ASSERT_EQ(message.size(), 27u);
    const auto sealed = Seal(h, message);
    // 27 + 20 = 47 leaves exactly one pad byte, so 48 bytes of ciphertext and 16 of IV. The loop
    // below thus reaches the IV, the message, the digest and the padding.
    ASSERT_EQ(sealed.size(), 64u);
    for (size_t i = 0; i < sealed.size(); ++i) {
        auto tampered = sealed;
        // Which check is hit depends on the position. Flipping byte 47, the end of the second
        // ciphertext block, turns the pad byte 0x01 into 0x00, while byte 0 changes only the first
        // message byte. The answer must not differ.
        tampered[i] ^= 0x01;
        std::vector<unsigned char> out(128, 0xEE);
        EXPECT_EQ(Unseal(h, tampered, nullptr, &out), VQCRYPTO_ERR_DIGEST_MISMATCH) << "byte " << i;
        // The 0xEE fill makes a write visible: even one decrypted byte left in the buffer after a
        // refusal would break the comparison.
        EXPECT_EQ(out, std::vector<unsigned char>(128, 0xEE)) << "byte " << i;
    }
    std::vector<unsigned char> truncated(sealed.begin(), sealed.end() - 1);
    // 63 bytes are not a whole number of 16-byte blocks. The length is public, so this refusal may
    // carry a status of its own, unlike a failure that depends on decrypted content.
    EXPECT_EQ(Unseal(h, truncated, nullptr), VQCRYPTO_ERR_DATA_LENGTH);
    std::vector<unsigned char> blockShort(sealed.begin(), sealed.end() - 16);
    // 48 bytes pass the length checks, but the end of the digest and the pad byte are gone, so the
    // refusal comes from the content.
    EXPECT_EQ(Unseal(h, blockShort, nullptr), VQCRYPTO_ERR_DIGEST_MISMATCH);
    std::vector<unsigned char> tooShort(sealed.begin(), sealed.begin() + 32);
    // Whole blocks, but after the IV only 16 bytes remain, too few for a 20-byte digest. The
    // shortest text kind 0 can produce here is 48 bytes.
    EXPECT_EQ(Unseal(h, tooShort, nullptr), VQCRYPTO_ERR_INVALID_ARGUMENT);
    std::vector<unsigned char> odd(47, 0);
    EXPECT_EQ(Unseal(h, odd, nullptr), VQCRYPTO_ERR_DATA_LENGTH);

    vqcrypto_symseal_handle* other =
        Handle(0, "0f0e0d0c0b0a09080706050403020100f0e0d0c0b0a090807060504030201000");
    std::vector<unsigned char> out(128, 0xEE);
    EXPECT_EQ(Unseal(other, sealed, nullptr, &out), VQCRYPTO_ERR_DIGEST_MISMATCH);
    EXPECT_EQ(out, std::vector<unsigned char>(128, 0xEE));
    vqcrypto_symseal_destroy_handle(&other);

    // One byte less than the 27-byte message. The text itself is sound, so the missing room is the
    // only ground for refusal.
    std::vector<unsigned char> small(message.size() - 1);
    unsigned len = 0;
    EXPECT_EQ(vqcrypto_symunseal_message(h, 64, sealed.data(), static_cast<unsigned>(small.size()),
                                         &len, small.data()),
              VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    vqcrypto_symseal_destroy_handle(&h);
}

// SHA1 under algorithm number 61, counting the digests it finishes and the
// bytes it was given: shows how much hashing an unseal did.
constexpr int kCountedSha1 = 61;
// The provider record holds plain function pointers, which cannot capture anything, so the real
// functions and the counts live in globals. InitCountedSha1 must run before either wrapper is
// called, because the pointers start out null.
int (*g_sha1Update)(void*, unsigned, const void*) = nullptr;
int (*g_sha1Final)(void*, unsigned char*) = nullptr;
unsigned g_finals = 0;
unsigned g_hashed = 0;

int CountedUpdate(void* state, unsigned length, const void* data) {
    g_hashed += length;
    return g_sha1Update(state, length, data);
}
int CountedFinal(void* state, unsigned char* out) {
    ++g_finals;
    return g_sha1Final(state, out);
}
// The real init fills the record first; then its update and final are saved before the wrappers
// replace them. Saving after the replacement would make each wrapper call itself without end.
// Everything else in the record stays as the real provider set it, apart from the number.
int InitCountedSha1(vqcrypto_context* context, vqcrypto_hash_prov* record) {
    const int rc = init_vqsha1_provider(context, record);
    record->head.alg_id = kCountedSha1;
    g_sha1Update = record->update;
    g_sha1Final = record->final;
    record->update = CountedUpdate;
    record->final = CountedFinal;
    return rc;
}

// CBC under the test key with a fixed IV and no padding of OpenSSL's own:
// the plaintext carries whatever pad the case wants.
std::vector<unsigned char> SealByHand(const std::vector<unsigned char>& plain) {
    const auto key = VqcryptoFromHex(kAes256Key);
    std::vector<unsigned char> sealed(16, 0x42);  // the IV
    sealed.resize(16 + plain.size());
    int len = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const bool ok =
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), sealed.data()) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_EncryptUpdate(ctx, sealed.data() + 16, &len, plain.data(),
                          static_cast<int>(plain.size())) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok);
    return sealed;
}

// A bad pad and a good pad under a wrong digest must cost the same work, or
// the time of the answer tells them apart (a padding oracle) although both
// answer 1002: each case finishes one digest over as many bytes as a one-byte
// pad leaves for the message.
TEST_F(VqcryptoSymsealTest, BadPadAndWrongDigestDoTheSameHashing) {
    ASSERT_EQ(vqcrypto_register_hash_prov(InitCountedSha1, shutdown_vqsha1_provider), VQCRYPTO_OK);
    const auto key = VqcryptoFromHex(kAes256Key);
    vqcrypto_symseal_handle* h = nullptr;
    ASSERT_EQ(
        vqcrypto_symseal_create_handle_from_key_material(2, 32, key.data(), 1, kCountedSha1, 0, &h),
        VQCRYPTO_OK);
    const std::string text = "a secret message: 27 bytes.";
    const std::vector<unsigned char> message(text.begin(), text.end());
    const auto digest = Sha1(message);
    auto wrongDigest = digest;
    wrongDigest[5] ^= 0x80;
    // 27 + 20 = 47 bytes: the last of the three blocks ends in the pad byte;
    // `previous` is the byte before it (the digest's last byte by default).
    const struct {
        const char* name;
        std::vector<unsigned char> digest;
        unsigned char pad;
        // -1 leaves the digest's last byte alone, and a value from 0 up replaces it. In the last
        // case the text ends in 03 02: the pad claims two bytes, but both would have to be 02.
        int previous;
        VQCRYPTO_STATUS expected;
    } cases[] = {
        {"sound", digest, 0x01, -1, VQCRYPTO_OK},
        {"good pad, wrong digest", wrongDigest, 0x01, -1, VQCRYPTO_ERR_DIGEST_MISMATCH},
        {"pad of zero", digest, 0x00, -1, VQCRYPTO_ERR_DIGEST_MISMATCH},
        {"pad beyond the block", digest, 0x11, -1, VQCRYPTO_ERR_DIGEST_MISMATCH},
        {"two-byte pad, one byte wrong", digest, 0x02, 0x03, VQCRYPTO_ERR_DIGEST_MISMATCH},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> plain = message;
        plain.insert(plain.end(), c.digest.begin(), c.digest.end());
        if (c.previous >= 0) {
            plain.back() = static_cast<unsigned char>(c.previous);
        }
        plain.push_back(c.pad);
        ASSERT_EQ(plain.size(), 48u);
        // Reset for each case. SealByHand does no hashing and the digests come from OpenSSL's SHA1
        // directly, so what is counted from here on is the unseal's own work.
        g_finals = 0;
        g_hashed = 0;
        std::string back;
        EXPECT_EQ(Unseal(h, SealByHand(plain), &back), c.expected) << c.name;
        EXPECT_EQ(g_finals, 1u) << c.name;
        // 48 bytes less one pad byte and 20 digest bytes leave 27. A bad pad must be treated as if
        // it had length one; skipping the hash or trusting a pad of 0x11 would give another count.
        EXPECT_EQ(g_hashed, message.size()) << c.name;
    }
    vqcrypto_symseal_destroy_handle(&h);
}

TEST_F(VqcryptoSymsealTest, CounterKindKeepsSealAndUnsealInStep) {
    // Triple DES: its 8-byte block holds the counter exactly.
    vqcrypto_symseal_handle* sealer = Handle(1, "0123456789abcdeffedcba9876543210", 3);
    // A separate handle with the same key. Each side keeps its own count, and the two agree only
    // as long as messages are opened in the order they were sealed.
    vqcrypto_symseal_handle* opener = Handle(1, "0123456789abcdeffedcba9876543210", 3);
    ASSERT_NE(sealer, nullptr);
    const auto first = Seal(sealer, "one");
    const auto second = Seal(sealer, "two");
    unsigned exact = 0;
    ASSERT_EQ(vqcrypto_symseal_get_exact_size(sealer, 3, &exact), VQCRYPTO_OK);
    EXPECT_EQ(first.size(), exact);
    EXPECT_EQ(exact, 8u + 32u);  // IV + (8 + 3 + 20 = 31, padded to 32)
    std::string back;
    // The opener still expects 0 and is given 1. The refusal must not move its count, or the first
    // message could not be opened on the next line.
    EXPECT_EQ(Unseal(opener, second, &back), VQCRYPTO_ERR_SEQ_HIGH);
    EXPECT_EQ(Unseal(opener, first, &back), VQCRYPTO_OK);
    EXPECT_EQ(back, "one");
    // The opener now expects 1, so the message with counter 0 is behind it. This refusal leaves
    // the count alone as well, since the second message opens right after.
    EXPECT_EQ(Unseal(opener, first, &back), VQCRYPTO_ERR_SEQ_LOW);  // a replay
    EXPECT_EQ(Unseal(opener, second, &back), VQCRYPTO_OK);
    EXPECT_EQ(back, "two");
    vqcrypto_symseal_destroy_handle(&sealer);
    vqcrypto_symseal_destroy_handle(&opener);
}

TEST_F(VqcryptoSymsealTest, ScramblingKindIsReversibleAndLengthPreserving) {
    vqcrypto_symseal_handle* h = nullptr;
    // Kind 2 is created without a key, and with 0 for the generator and the hash. Kind 0 refuses a
    // null key, as the creation test shows.
    ASSERT_EQ(vqcrypto_symseal_create_handle(nullptr, 0, 0, 2, &h), VQCRYPTO_OK);
    const std::string message = "scrambled but not protected";
    std::vector<unsigned char> out(message.size());
    unsigned len = 0;
    // No IV, digest or padding is added, so the room needed is exactly the message length and one
    // byte less is already too little.
    EXPECT_EQ(vqcrypto_symseal_message(h, static_cast<unsigned>(message.size()), message.data(),
                                       static_cast<unsigned>(message.size() - 1), &len, out.data()),
              VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(vqcrypto_symseal_message(h, static_cast<unsigned>(message.size()), message.data(),
                                       static_cast<unsigned>(out.size()), &len, out.data()),
              VQCRYPTO_OK);
    EXPECT_EQ(len, message.size());
    EXPECT_NE(std::string(out.begin(), out.end()), message);
    std::vector<unsigned char> back(message.size());
    ASSERT_EQ(vqcrypto_symunseal_message(h, len, out.data(), static_cast<unsigned>(back.size()),
                                         &len, back.data()),
              VQCRYPTO_OK);
    EXPECT_EQ(std::string(back.begin(), back.end()), message);
    // Starts at -1 so that the 0 checked below must have been written by the call and cannot be a
    // leftover.
    int alg = -1;
    EXPECT_EQ(vqcrypto_symseal_get_sym_alg_id(h, &alg), VQCRYPTO_OK);
    EXPECT_EQ(alg, 0);
    vqcrypto_symseal_destroy_handle(&h);
}

TEST_F(VqcryptoSymsealTest, CreationRefusalsAndDuplicate) {
    vqcrypto_symseal_handle* h = nullptr;
    EXPECT_EQ(vqcrypto_symseal_create_handle(nullptr, 1, 1, 0, &h), VQCRYPTO_ERR_INVALID_ARGUMENT);
    const auto key = VqcryptoFromHex(kAes256Key);
    // Only one argument is off in each of these two calls: first the seal kind, 3, then the hash
    // number, 8. An unknown kind is an invalid argument, while an unregistered hash is an unknown
    // algorithm.
    EXPECT_EQ(vqcrypto_symseal_create_handle_from_key_material(2, 32, key.data(), 1, 1, 3, &h),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(vqcrypto_symseal_create_handle_from_key_material(2, 32, key.data(), 1, 8, 0, &h),
              VQCRYPTO_ERR_UNKNOWN_ALG);
    EXPECT_EQ(h, nullptr);
    h = Handle(0);
    vqcrypto_symseal_handle* dup = nullptr;
    ASSERT_EQ(vqcrypto_symseal_duplicate(h, &dup), VQCRYPTO_OK);
    std::string back;
    // The duplicate opens what the original sealed, which shows that it works with the same key.
    // Both handles are destroyed separately below.
    EXPECT_EQ(Unseal(dup, Seal(h, "shared key"), &back), VQCRYPTO_OK);
    EXPECT_EQ(back, "shared key");
    int alg = 0;
    vqcrypto_symseal_get_rng_alg_id(dup, &alg);
    EXPECT_EQ(alg, 1);
    vqcrypto_symseal_destroy_handle(&dup);
    vqcrypto_symseal_destroy_handle(&h);
}

}  // namespace

// The IVs a thread's seals draw ahead: threads sealing at once each take
// their own, none twice; a fork's child, which holds the bytes its parent
// drew, takes none of them; a seal under a generator that fails fails,
// whatever was drawn before under another.
TEST_F(VqcryptoSymsealTest, EveryIvDrawnAheadServesOneSealOnly) {
    constexpr int kThreads = 8;
    constexpr int kSeals = 100;
    // Sized before the threads start, so the outer vector never reallocates and each thread
    // appends only to its own element. That is why no lock is needed.
    std::vector<std::vector<std::string>> ivs(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // rest is captured by reference and outlives them thanks to the joins.
        threads.emplace_back([&, t] {
            vqcrypto_symseal_handle* h = Handle(0);
            for (int i = 0; i < kSeals; ++i) {
                const std::vector<unsigned char> sealed = Seal(h, "a message");
                ivs[t].emplace_back(sealed.begin(), sealed.begin() + 16);
            }
            vqcrypto_symseal_destroy_handle(&h);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> seen;
    for (const auto& ofThread : ivs)
        for (const std::string& iv : ofThread)
            EXPECT_TRUE(seen.insert(iv).second);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kSeals));

    // The parent's next IVs, beside those of a child forked with the same
    // bytes drawn ahead.
    vqcrypto_symseal_handle* h = Handle(0);
    // Must come before the fork: only then does the child inherit bytes that this thread has
    // already drawn and not yet used.
    Seal(h, "fills this thread's IVs");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child calls the library directly and reports by exit code, 2 for a failed seal and 3 for
    // a short write, because a GoogleTest failure recorded here would stay in the child's memory.
    // _exit keeps it from running the parent's exit handlers.
    if (child == 0) {
        close(pipeEnds[0]);
        std::string taken;
        for (int i = 0; i < 4; ++i) {
            std::vector<unsigned char> out(160);
            unsigned len = 0;
            if (vqcrypto_symseal_message(h, 9, "a message", static_cast<unsigned>(out.size()), &len,
                                         out.data()) != VQCRYPTO_OK)
                _exit(2);
            taken.append(reinterpret_cast<char*>(out.data()), 16);
        }
        _exit(write(pipeEnds[1], taken.data(), taken.size()) == 64 ? 0 : 3);
    }
    // The parent gives up its write end so that the read below sees end of file if the child dies
    // early, instead of waiting forever.
    close(pipeEnds[1]);
    std::string parents;
    for (int i = 0; i < 4; ++i) {
        const std::vector<unsigned char> sealed = Seal(h, "a message");
        parents.append(sealed.begin(), sealed.begin() + 16);
    }
    char childs[64];
    ASSERT_EQ(read(pipeEnds[0], childs, sizeof childs), 64);
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Compares all 16 pairs, not just equal positions, since the child could reach an inherited IV
    // at a different step than the parent.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NE(parents.substr(16 * i, 16), std::string(childs + 16 * j, 16));
    vqcrypto_symseal_destroy_handle(&h);

    // Creating a handle on this generator succeeds, so the error has to surface in the seal. This
    // thread has already drawn IVs under generator 1, and those must not be used to cover the
    // failure.
    ASSERT_EQ(VqcryptoRegisterFailingRng(77, false), VQCRYPTO_OK);
    const auto key = VqcryptoFromHex(kAes256Key);
    vqcrypto_symseal_handle* failing = nullptr;
    ASSERT_EQ(vqcrypto_symseal_create_handle_from_key_material(2, static_cast<int>(key.size()),
                                                               key.data(), 77, 1, 0, &failing),
              VQCRYPTO_OK);
    std::vector<unsigned char> out(160);
    unsigned len = 0;
    EXPECT_NE(vqcrypto_symseal_message(failing, 9, "a message", static_cast<unsigned>(out.size()),
                                       &len, out.data()),
              VQCRYPTO_OK);
    vqcrypto_symseal_destroy_handle(&failing);
}
