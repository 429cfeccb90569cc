/*
 * Seals are built in pairs from the same key material, one with role 1 and one with role 2, and
 * what one produces is handed to the other or taken apart directly with OpenSSL. Type 2 messages
 * carry a sequence number and the sender's previous number, so the order of the seal and unseal
 * calls decides which status a test expects. The fixture brings up the library and a random
 * generator for these tests, which destroy their seals before both are shut down. The last tests
 * cover the choice of seal type from a version number, and SymCipher without a seal around it.
 */
#include "Cryptolib/EncryptThenMacSymSeal.h"
#include "Cryptolib/ReplayWindow.h"
#include "Cryptolib/SymCipher.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Owbglbl/BinVersionInfo.h"

#include "VqcryptoTestLibrary.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Repeatable bytes for keys and messages: seed 1 gives 1, 8, 15 and so on, wrapping at 256. Equal
// arguments give equal bytes, which is how two separately made seals come to share a key.
Bytes Material(size_t n, unsigned char seed = 1) {
    Bytes m(n);
    for (size_t i = 0; i < n; ++i)
        m[i] = static_cast<unsigned char>(seed + i * 7);
    return m;
}

// D = SHA-512(material | counter 0) | SHA-512(material | counter 1) | ...,
// computed here with OpenSSL directly, as the seal format defines it.
Bytes DeriveByHand(const Bytes& material, size_t len) {
    Bytes d;
    // Each pass adds 64 bytes, so the loop may overshoot: for 144 bytes it runs three times,
    // gathers 192, and the resize drops the last 48.
    for (uint32_t counter = 0; d.size() < len; ++counter) {
        Bytes in = material;
        // The counter is appended as four bytes, most significant first, so counter 1 adds 0, 0,
        // 0, 1.
        for (int s = 24; s >= 0; s -= 8)
            in.push_back(static_cast<unsigned char>(counter >> s));
        unsigned char h[64];
        SHA512(in.data(), in.size(), h);
        d.insert(d.end(), h, h + 64);
    }
    d.resize(len);
    return d;
}

// The generator is opened after the library is up and shut down before it. Seals from Make draw on
// that generator, so they must not be used once the test body has ended.
class SessionSealTest : public VqcryptoLibraryTest {
protected:
    void SetUp() override {
        VqcryptoLibraryTest::SetUp();
        ASSERT_EQ(vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &m_rng), VQCRYPTO_OK);
    }
    void TearDown() override {
        vqcrypto_rng_shutdown(&m_rng);
        VqcryptoLibraryTest::TearDown();
    }
    ISymmetricSeal* Make(int role, const Bytes& material, int alg = VQCRYPTO_SYM_AES_128,
                         int type = 2) {
        // Preset to 99 so that the check below fails if the factory leaves the code unwritten on
        // success. The caller owns the returned seal and ends it with DestroySymmetricSeal. The
        // check does not stop the test, so callers compare the pointer with null themselves.
        VQCRYPTO_STATUS code = 99;
        ISymmetricSeal* seal = CreateSymmetricSeal(
            type, alg, static_cast<uint32_t>(material.size()), material.data(), m_rng, role, &code);
        EXPECT_EQ(code, VQCRYPTO_OK);
        return seal;
    }
    vqcrypto_rng_handle* m_rng = nullptr;
};

TEST_F(SessionSealTest, SealedSizes) {
    ISymmetricSeal* aes = Make(1, Material(80));
    ISymmetricSeal* des = Make(1, Material(80), VQCRYPTO_SYM_3DES_VQ16);
    ASSERT_NE(aes, nullptr);
    ASSERT_NE(des, nullptr);
    // A sealed message is the IV, then the 16-byte header and plaintext padded to whole blocks,
    // then a 64-byte MAC. With AES, 0 and 15 bytes both pad to 32, giving 16 + 32 + 64 = 112,
    // while 16 bytes fill the second block and force a third. With 3DES an empty message gives 8 +
    // 24 + 64 = 96.
    EXPECT_EQ(aes->GetSealedSize(0), 112u);
    EXPECT_EQ(aes->GetSealedSize(15), 112u);
    EXPECT_EQ(aes->GetSealedSize(16), 128u);
    EXPECT_EQ(des->GetSealedSize(0), 96u);
    // An upper bound that leaves the padding out of account: 112 - 16 - 16 - 64 = 16, although 15
    // bytes is the longest plaintext that seals to 112.
    EXPECT_EQ(aes->GetMaxUnsealedSize(112), 16u);
    EXPECT_EQ(aes->GetSealType(), 2);
    DestroySymmetricSeal(&aes);
    DestroySymmetricSeal(&des);
    EXPECT_EQ(aes, nullptr);
}

// An empty plaintext is a whole padding block; with 3DES the blocks are 8 bytes.
TEST_F(SessionSealTest, EmptyMessagesRoundTripForBothBlockSizes) {
    const struct {
        int alg;
        size_t sealedSize;
    } cases[] = {
        {VQCRYPTO_SYM_AES_128, 112}, {VQCRYPTO_SYM_AES_256, 112}, {VQCRYPTO_SYM_3DES_VQ16, 96}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alg);
        ISymmetricSeal* client = Make(1, Material(80), c.alg);
        ISymmetricSeal* server = Make(2, Material(80), c.alg);
        ASSERT_NE(client, nullptr);
        ASSERT_NE(server, nullptr);
        // The five bytes already in out show that unsealing an empty message empties the vector
        // instead of leaving it untouched.
        Bytes sealed, out(5, 0xEE);
        ASSERT_EQ(client->SealBuffer(Bytes{}, sealed), VQCRYPTO_OK);
        EXPECT_EQ(sealed.size(), c.sealedSize);
        ASSERT_EQ(server->UnsealBuffer(sealed, out), VQCRYPTO_OK);
        EXPECT_TRUE(out.empty());
        // The reply runs from role 2 to role 1 and ends in a partial block for both block sizes:
        // header and message make 37 bytes, padded to 48 with AES and to 40 with 3DES.
        Bytes msg = Material(21, 4);
        ASSERT_EQ(server->SealBuffer(msg, sealed), VQCRYPTO_OK);
        ASSERT_EQ(client->UnsealBuffer(sealed, out), VQCRYPTO_OK);
        EXPECT_EQ(out, msg);
        DestroySymmetricSeal(&client);
        DestroySymmetricSeal(&server);
    }
}

TEST_F(SessionSealTest, WireFormatMatchesTheLayout) {
    Bytes material = Material(80);
    ISymmetricSeal* seal = Make(1, material);
    ASSERT_NE(seal, nullptr);
    Bytes msg = {'h', 'e', 'l', 'l', 'o'}, sealed;
    for (int64_t round = 0; round < 2; ++round) {
        ASSERT_EQ(seal->SealBuffer(msg, sealed), VQCRYPTO_OK);
        ASSERT_EQ(sealed.size(), 16u + 32u + 64u);
        // The first 16 bytes are the AES-128 key, so K is 16, and the 128 after it hold two
        // 64-byte MAC keys. The key for role 1 therefore starts at 16 + 64 = 80.
        Bytes d = DeriveByHand(material, 16 + 128);
        // Role 1 sends with D[K + 64, K + 128).
        unsigned char mac[64];
        unsigned macLen = 0;
        // The MAC covers the IV and the ciphertext, that is, everything before its own 64 bytes.
        HMAC(EVP_sha512(), d.data() + 80, 64, sealed.data(), sealed.size() - 64, mac, &macLen);
        EXPECT_EQ(std::memcmp(mac, sealed.data() + sealed.size() - 64, 64), 0);

        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, d.data(), sealed.data());
        // With padding removal on, EVP_DecryptUpdate would hold back the last block and report 16
        // bytes; off, it returns all 32 and leaves the padding visible for the checks below.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        Bytes plain(32);
        int n = 0;
        EVP_DecryptUpdate(ctx, plain.data(), &n, sealed.data() + 16, 32);
        EVP_CIPHER_CTX_free(ctx);
        ASSERT_EQ(n, 32);
        Bytes header(plain.begin(), plain.begin() + 16);
        Bytes expected(16, 0);
        expected[7] = static_cast<unsigned char>(round);  // sequence number, big-endian
        for (int i = 8; i < 16; ++i)
            expected[i] = round == 0 ? 0xFF : 0x00;  // previous: -1, then 0
        EXPECT_EQ(header, expected) << "round " << round;
        EXPECT_EQ(Bytes(plain.begin() + 16, plain.begin() + 21), msg);
        // Header and message take 16 + 5 = 21 bytes of the 32, so 11 padding bytes remain, each
        // holding the value 11.
        for (int i = 21; i < 32; ++i)
            EXPECT_EQ(plain[i], 11) << "padding byte " << i;
    }
    DestroySymmetricSeal(&seal);
}

TEST_F(SessionSealTest, OppositeRolesTalkAndTamperingIsCaught) {
    Bytes material = Material(80);
    ISymmetricSeal* client = Make(1, material);
    ISymmetricSeal* server = Make(2, material);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(server, nullptr);
    Bytes msg = Material(37, 9), sealed, out;
    ASSERT_EQ(client->SealBuffer(msg, sealed), VQCRYPTO_OK);
    // A seal cannot open its own output.
    EXPECT_EQ(client->UnsealBuffer(sealed, out), VQCRYPTO_ERR_DIGEST_MISMATCH);
    // Any flipped bit of IV, ciphertext or MAC is caught before decryption.
    for (size_t pos :
         {size_t{0}, size_t{15}, size_t{16}, size_t{40}, sealed.size() - 65, sealed.size() - 1}) {
        // A fresh copy for each position keeps it to one flipped bit at a time. The message is 16
        // + 64 + 64 = 144 bytes long, so the last two positions are 79, the final ciphertext byte,
        // and 143, the final MAC byte.
        Bytes bad = sealed;
        bad[pos] ^= 0x04;
        EXPECT_EQ(server->UnsealBuffer(bad, out), VQCRYPTO_ERR_DIGEST_MISMATCH) << pos;
    }
    // At 143 bytes the message is still long enough to be checked, so it fails on the MAC. The 95
    // bytes after it are one short of an IV, one block and a MAC, and are refused for their size.
    Bytes truncated(sealed.begin(), sealed.end() - 1);
    EXPECT_EQ(server->UnsealBuffer(truncated, out), VQCRYPTO_ERR_DIGEST_MISMATCH);
    EXPECT_EQ(server->UnsealBuffer(Bytes(16 + 16 + 63), out), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    // The intact message still opens after all the refusals, so a failed MAC check must not record
    // the sequence number; otherwise this call would report a replay.
    ASSERT_EQ(server->UnsealBuffer(sealed, out), VQCRYPTO_OK);
    EXPECT_EQ(out, msg);
    EXPECT_EQ(server->UnsealBuffer(sealed, out), VQCRYPTO_REPLAY_REPEATED);
    // And back the other way.
    ASSERT_EQ(server->SealBuffer(msg, sealed), VQCRYPTO_OK);
    ASSERT_EQ(client->UnsealBuffer(sealed, out), VQCRYPTO_OK);
    EXPECT_EQ(out, msg);
    // A capacity too small for the plaintext is refused.
    Bytes next;
    ASSERT_EQ(client->SealBuffer(msg, next), VQCRYPTO_OK);
    uint32_t got = 0;
    Bytes tiny(10);
    EXPECT_EQ(
        server->Unseal(static_cast<uint32_t>(next.size()), next.data(), 10, &got, tiny.data()),
        VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    // The capacity passed in is what counts, not the real size of the buffer: full has 200 bytes,
    // but 50 is stated and 144 are needed.
    Bytes full(200);
    EXPECT_EQ(client->Seal(static_cast<uint32_t>(msg.size()), msg.data(), 50, &got, full.data()),
              VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    DestroySymmetricSeal(&client);
    DestroySymmetricSeal(&server);
}

TEST_F(SessionSealTest, ReorderedMessagesAreRefused) {
    Bytes material = Material(80);
    ISymmetricSeal* client = Make(1, material);
    ISymmetricSeal* server = Make(2, material);
    Bytes m0, m1, m2, out;
    ASSERT_EQ(client->SealBuffer(Bytes{1}, m0), VQCRYPTO_OK);
    ASSERT_EQ(client->SealBuffer(Bytes{2}, m1), VQCRYPTO_OK);
    ASSERT_EQ(client->SealBuffer(Bytes{3}, m2), VQCRYPTO_OK);
    // The three messages carry the pairs (0, -1), (1, 0) and (2, 1). A refusal for a broken chain
    // records nothing, which is why m1 and m2 are accepted later, once their predecessors have
    // arrived, instead of counting as repeated.
    EXPECT_EQ(server->UnsealBuffer(m1, out), VQCRYPTO_REPLAY_BROKEN_CHAIN);  // 0 never arrived
    EXPECT_EQ(server->UnsealBuffer(m0, out), VQCRYPTO_OK);
    EXPECT_EQ(server->UnsealBuffer(m2, out), VQCRYPTO_REPLAY_BROKEN_CHAIN);
    EXPECT_EQ(server->UnsealBuffer(m1, out), VQCRYPTO_OK);
    EXPECT_EQ(server->UnsealBuffer(m2, out), VQCRYPTO_OK);
    EXPECT_EQ(out, Bytes{3});
    DestroySymmetricSeal(&client);
    DestroySymmetricSeal(&server);
}

TEST_F(SessionSealTest, ClonesShareTheWindowAndKeepTheirPreviousNumber) {
    Bytes material = Material(80);
    ISymmetricSeal* client = Make(1, material);
    ISymmetricSeal* server = Make(2, material);
    Bytes a, b, c, d, out;
    ASSERT_EQ(client->SealBuffer(Bytes{1}, a), VQCRYPTO_OK);  // 0, -1
    ASSERT_EQ(client->SealBuffer(Bytes{2}, b), VQCRYPTO_OK);  // 1, 0
    VQCRYPTO_STATUS code = 99;
    ISymmetricSeal* clone = client->Clone(&code);
    ASSERT_EQ(code, VQCRYPTO_OK);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(client->SealBuffer(Bytes{3}, c), VQCRYPTO_OK);  // 2, 1
    ASSERT_EQ(clone->SealBuffer(Bytes{4}, d),
              VQCRYPTO_OK);  // 3, 1: the clone's own previous number
    // c and d both name 1 as their predecessor. The window accepts both, because a predecessor has
    // to have been received but may be named more than once.
    for (Bytes* m : {&a, &b, &c, &d})
        EXPECT_EQ(server->UnsealBuffer(*m, out), VQCRYPTO_OK);
    // Destroying the original leaves the clone (and the shared window) working.
    DestroySymmetricSeal(&client);
    ASSERT_EQ(clone->SealBuffer(Bytes{5}, a), VQCRYPTO_OK);  // 4, 3
    EXPECT_EQ(server->UnsealBuffer(a, out), VQCRYPTO_OK);
    DestroySymmetricSeal(&clone);
    DestroySymmetricSeal(&server);
}

TEST_F(SessionSealTest, ResetKeyKeepsTheSequence) {
    ISymmetricSeal* client = Make(1, Material(80));
    ISymmetricSeal* server = Make(2, Material(80));
    Bytes m, out;
    ASSERT_EQ(client->SealBuffer(Bytes{1}, m), VQCRYPTO_OK);
    ASSERT_EQ(server->UnsealBuffer(m, out), VQCRYPTO_OK);
    Bytes fresh = Material(64, 77);
    ASSERT_EQ(client->ResetKey(fresh.data(), 64), VQCRYPTO_OK);
    ASSERT_EQ(client->SealBuffer(Bytes{2}, m), VQCRYPTO_OK);
    // The client already uses the new key and the server still the old one. The refusal leaves
    // number 1 unrecorded, so the very same bytes open after the server is re-keyed too.
    EXPECT_EQ(server->UnsealBuffer(m, out), VQCRYPTO_ERR_DIGEST_MISMATCH);
    ASSERT_EQ(server->ResetKey(fresh.data(), 64), VQCRYPTO_OK);
    EXPECT_EQ(server->UnsealBuffer(m, out), VQCRYPTO_OK);  // 1 follows 0 across the re-keying
    Bytes zeros(80, 0);
    EXPECT_EQ(client->ResetKey(zeros.data(), 80), VQCRYPTO_ERR_ZERO_KEY);
    vqcrypto_sym_key* key = nullptr;
    // The duplicate belongs to the caller and is destroyed separately from the seal, which is
    // still destroyed below.
    ASSERT_EQ(server->DuplicateKey(&key), VQCRYPTO_OK);
    vqcrypto_sym_destroy_key(&key);
    DestroySymmetricSeal(&client);
    DestroySymmetricSeal(&server);
}

TEST_F(SessionSealTest, FactoryRefusals) {
    VQCRYPTO_STATUS code = 0;
    Bytes material = Material(80), zeros(80, 0), shortOne = Material(16);
    EXPECT_EQ(CreateSymmetricSeal(3, VQCRYPTO_SYM_AES_128, 80, material.data(), m_rng, 1, &code),
              nullptr);
    EXPECT_EQ(code, VQCRYPTO_ERR_SEAL_TYPE);
    EXPECT_EQ(CreateSymmetricSeal(2, VQCRYPTO_SYM_AES_128, 80, zeros.data(), m_rng, 1, &code),
              nullptr);
    EXPECT_EQ(code, VQCRYPTO_ERR_ZERO_KEY);
    EXPECT_EQ(CreateSymmetricSeal(2, VQCRYPTO_SYM_AES_256, 16, shortOne.data(), m_rng, 1, &code),
              nullptr);
    EXPECT_EQ(code, VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    // For an unknown algorithm only the null result and some error are required; the exact code is
    // left open.
    EXPECT_EQ(CreateSymmetricSeal(2, 77, 80, material.data(), m_rng, 1, &code), nullptr);
    EXPECT_NE(code, VQCRYPTO_OK);
    // Hash-and-encrypt reads key-size bytes: a shorter buffer is refused rather than over-read.
    EXPECT_EQ(CreateSymmetricSeal(1, VQCRYPTO_SYM_AES_256, 16, shortOne.data(), m_rng, 1, &code),
              nullptr);
    EXPECT_EQ(code, VQCRYPTO_ERR_BUFFER_TOO_SMALL);
}

TEST_F(SessionSealTest, HashAndEncryptSealRoundTrip) {
    Bytes material = Material(32);
    ISymmetricSeal* a = Make(1, material, VQCRYPTO_SYM_AES_128, 1);
    ISymmetricSeal* b = Make(2, material, VQCRYPTO_SYM_AES_128, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetSealType(), 1);
    Bytes msg = Material(50, 3), sealed, out;
    ASSERT_EQ(a->SealBuffer(msg, sealed), VQCRYPTO_OK);
    EXPECT_EQ(sealed.size(), a->GetSealedSize(50));
    ASSERT_EQ(b->UnsealBuffer(sealed, out), VQCRYPTO_OK);
    EXPECT_EQ(out, msg);
    sealed[20] ^= 1;
    EXPECT_NE(b->UnsealBuffer(sealed, out), VQCRYPTO_OK);
    VQCRYPTO_STATUS code = 99;
    ISymmetricSeal* clone = a->Clone(&code);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->SealBuffer(msg, sealed), VQCRYPTO_OK);
    ASSERT_EQ(b->UnsealBuffer(sealed, out), VQCRYPTO_OK);
    EXPECT_EQ(out, msg);
    DestroySymmetricSeal(&clone);
    // AES-128 needs 16 bytes, so 15 are refused. The 16 bytes that follow are the start of the
    // original material and thus the key already in use, which is why b can open the next message
    // without a reset of its own.
    EXPECT_EQ(a->ResetKey(material.data(), 15), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(a->ResetKey(material.data(), 16), VQCRYPTO_OK);
    ASSERT_EQ(a->SealBuffer(msg, sealed), VQCRYPTO_OK);
    ASSERT_EQ(b->UnsealBuffer(sealed, out), VQCRYPTO_OK);
    EXPECT_EQ(out, msg);
    DestroySymmetricSeal(&a);
    DestroySymmetricSeal(&b);
}

// A generator that fails: the IV must never silently be left as zeros.
int FailingBytes(void*, unsigned, void*) {
    return -1;
}

TEST_F(SessionSealTest, ARandomFailureWhileMakingTheIvIsReported) {
    vqcrypto_rng_prov prov{};
    // Only the byte source is filled in; prov{} leaves the other callbacks null, so this path must
    // manage without them.
    prov.head.alg_id = VQCRYPTO_RNG_OPENSSL;
    prov.get_bytes = FailingBytes;
    vqcrypto_rng_handle failing{&prov};
    Bytes material = Material(80);
    VQCRYPTO_STATUS code = 0;
    ISymmetricSeal* seal =
        CreateSymmetricSeal(2, VQCRYPTO_SYM_AES_128, 80, material.data(), &failing, 1, &code);
    // Creation succeeds because the key comes from the given material. The generator's failure
    // surfaces only when sealing needs an IV.
    ASSERT_NE(seal, nullptr);
    Bytes sealed;
    EXPECT_NE(seal->SealBuffer(Bytes{1, 2, 3}, sealed), VQCRYPTO_OK);
    DestroySymmetricSeal(&seal);
}

TEST(SessionSealTypeTest, ChooseSealType) {
    BINVERSIONINFO v{};
    BinVersionInfoSet(&v, 9, 70, 0, 5);
    // Version 9.70 gets type 1 and 9.80 gets type 2. A second argument of 1 holds the result at
    // type 1 even for 9.80.
    EXPECT_EQ(ChooseSymmetricSealType(&v, 2), 1);
    BinVersionInfoSet(&v, 9, 80, 0, 0);
    EXPECT_EQ(ChooseSymmetricSealType(&v, 2), 2);
    EXPECT_EQ(ChooseSymmetricSealType(&v, 1), 1);
}

class SymCipherTest : public VqcryptoLibraryTest {};

TEST_F(SymCipherTest, KeyMaterialLengthAndCopies) {
    Bytes eighty = Material(80);
    SymCipher cipher(VQCRYPTO_SYM_AES_256, eighty);  // first 32 bytes used
    try {
        SymCipher tooShort(VQCRYPTO_SYM_AES_256, Material(31));
        // Reached only if the constructor does not throw; without it, accepting the short key
        // would pass unnoticed.
        ADD_FAILURE() << "31 bytes accepted";
    } catch (const SymCipherException& e) {
        EXPECT_EQ(e.Code(), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    }
    SymCipher empty;
    SymCipher emptyCopy(empty);
    EXPECT_FALSE(emptyCopy.HasKey());

    Bytes iv(16, 0x42), msg = Material(20, 5), out(64), back(64);
    SymCipher copy(cipher);
    cipher.DestroyKey();  // the copy's key is independent
    vqcrypto_sym_handle* h = nullptr;
    copy.CreateEncryptHandle(iv.data(), &h);
    unsigned n = 0;
    copy.Encrypt(&h, static_cast<unsigned>(msg.size()), msg.data(), &n, 64, out.data(), true);
    EXPECT_EQ(h, nullptr);  // the final call ends the handle
    // The output starts with the IV, and n counts it: 16 bytes, plus the 20-byte message padded to
    // 32.
    EXPECT_EQ(n, 16u + 32u);
    out.resize(n);

    // The same key bytes through OpenSSL directly decrypt it.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, eighty.data(), out.data());
    int a = 0, b = 0;
    // The update call yields the first 16 bytes and holds back the last block; the final call
    // strips its 12 padding bytes and yields 4, so a + b is 20.
    EVP_DecryptUpdate(ctx, back.data(), &a, out.data() + 16, 32);
    EVP_DecryptFinal_ex(ctx, back.data() + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    back.resize(a + b);
    EXPECT_EQ(back, msg);

    // Bad padding: code 7 and no handle left behind.
    Bytes tampered = out;
    // Changing the last ciphertext block scrambles the whole last plaintext block, padding
    // included. Key, IV and message are fixed, so the outcome is the same on every run.
    tampered[out.size() - 1] ^= 0x55;
    copy.CreateDecryptHandle(&h);
    Bytes plain(64);
    try {
        copy.DecryptToVector(&h, tampered, plain, &n, true);
        ADD_FAILURE() << "bad padding accepted";
    } catch (const SymCipherException& e) {
        EXPECT_EQ(e.Code(), VQCRYPTO_ERR_BAD_PADDING);
    }
    EXPECT_EQ(h, nullptr);
    // The failed call ended its handle, so decrypting again takes a new one.
    copy.CreateDecryptHandle(&h);
    copy.DecryptToVector(&h, out, plain, &n, true);
    EXPECT_EQ(plain, msg);
}

}  // namespace
