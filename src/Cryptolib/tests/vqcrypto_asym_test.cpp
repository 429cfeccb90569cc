// Takes asymmetric keys through their whole life: creation, deriving the public half, sealing and
// opening, encoding and decoding, and destruction. Keys come from the library's own generator,
// from PEM texts that OpenSSL writes, or from exported components, and the match check ties the
// halves together. The tests own the handles they receive and give them back through a destroy
// call that takes the address of the pointer. Size limits are probed one byte to either side, and
// output variables start at values that would expose a call that wrote nothing.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "Cryptolib/vqcrypto_asym.h"
#include "Cryptolib/vqcpdef_providers.h"
#include "VqcryptoTestLibrary.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// File scope lets the plain callback function count without a context pointer. A test that reads
// the counter must reset it first.
int g_progressCalls = 0;
void CountProgress(int, int, void*) {
    ++g_progressCalls;
}

// PEM texts of an OpenSSL-made key, in the PKCS #1 forms the decoder takes.
struct PemTexts {
    std::string privateKey;
    std::string publicKey;
    // The same key as privateKey, encrypted under a pass phrase that the library is not given.
    std::string encryptedPrivateKey;
};

// Takes ownership of the BIO. The data pointer refers to the BIO's own buffer, which is not
// NUL-terminated, so the text is copied by length before the BIO is freed.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(len));
    BIO_free(bio);
    return text;
}

// Writes one key three times, so that the private and public texts belong together. Each text
// needs a new BIO because BioText frees the one it is given.
PemTexts MakePem(int bits) {
    PemTexts out;
    EVP_PKEY* pkey = EVP_RSA_gen(static_cast<unsigned>(bits));
    EXPECT_NE(pkey, nullptr);
    BIO* bio = BIO_new(BIO_s_mem());
    // The traditional writer gives the PKCS #1 form; the ordinary PEM_write_bio_PrivateKey would
    // write PKCS #8.
    PEM_write_bio_PrivateKey_traditional(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    out.privateKey = BioText(bio);
    bio = BIO_new(BIO_s_mem());
    // The RSA pointer is borrowed from pkey and must not be freed on its own.
    PEM_write_bio_RSAPublicKey(bio, EVP_PKEY_get0_RSA(pkey));
    out.publicKey = BioText(bio);
    bio = BIO_new(BIO_s_mem());
    char phrase[] = "pass phrase";
    PEM_write_bio_PrivateKey_traditional(bio, pkey, EVP_aes_128_cbc(),
                                         reinterpret_cast<unsigned char*>(phrase),
                                         static_cast<int>(std::strlen(phrase)), nullptr, nullptr);
    out.encryptedPrivateKey = BioText(bio);
    EVP_PKEY_free(pkey);
    return out;
}

class VqcryptoAsymTest : public VqcryptoLibraryTest {};

TEST_F(VqcryptoAsymTest, GeneratedKeyEncryptsEncodesAndMatchesItsPublicHalf) {
    vqcrypto_asym_key* priv = nullptr;
    g_progressCalls = 0;
    ASSERT_EQ(vqcrypto_asym_create_private_key(2, 1, CountProgress, nullptr, &priv), VQCRYPTO_OK);
    EXPECT_GT(g_progressCalls, 0);
    vqcrypto_asym_key* pub = nullptr;
    ASSERT_EQ(vqcrypto_asym_create_public_key_from_private_key(priv, &pub), VQCRYPTO_OK);
    vqcrypto_asym_key* none = nullptr;
    // A public key cannot serve as the source; the call wants a private handle.
    EXPECT_EQ(vqcrypto_asym_create_public_key_from_private_key(pub, &none),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    int match = 0;
    ASSERT_EQ(vqcrypto_asym_check_public_private_match(priv, pub, &match), VQCRYPTO_OK);
    EXPECT_EQ(match, 1);

    const std::string message = "wrapped key bytes";
    // Under both paddings the sealed text fills the whole 128-byte modulus, while opening reports
    // the true message length, here 17.
    for (int padding : {1, 2}) {
        unsigned char sealed[128];
        unsigned len = 0;
        ASSERT_EQ(vqcrypto_asym_public_enc_ex(pub, padding, static_cast<unsigned>(message.size()),
                                              message.data(), sizeof(sealed), &len, sealed),
                  VQCRYPTO_OK);
        EXPECT_EQ(len, 128u);
        unsigned char opened[128];
        unsigned openedLen = 0;
        ASSERT_EQ(vqcrypto_asym_private_dec_ex(priv, padding, len, sealed, sizeof(opened),
                                               &openedLen, opened),
                  VQCRYPTO_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(opened), openedLen), message);
    }
    unsigned char signature[128];
    unsigned len = 0;
    // The signing direction: the private key seals and the public key recovers the 20 bytes
    // themselves, not just a yes or no.
    ASSERT_EQ(vqcrypto_asym_private_enc_ex(priv, 1, 20, "twenty bytes exactly", sizeof(signature),
                                           &len, signature),
              VQCRYPTO_OK);
    unsigned char recovered[128];
    unsigned recoveredLen = 0;
    ASSERT_EQ(vqcrypto_asym_public_dec_ex(pub, 1, len, signature, sizeof(recovered), &recoveredLen,
                                          recovered),
              VQCRYPTO_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(recovered), recoveredLen),
              "twenty bytes exactly");
    // An unsupported padding comes back as the RSA operation's error, unlike a wrong size, which
    // is an invalid argument.
    EXPECT_EQ(vqcrypto_asym_private_enc_ex(priv, 3, 20, "twenty bytes exactly", sizeof(signature),
                                           &len, signature),
              VQCRYPTO_ERR_RSA_OPERATION);

    // Encoded private key: flag 1, back to the same bytes.
    unsigned size = 0;
    // The caller asks for the size first. A buffer one byte short is refused, so the reported size
    // is the exact minimum.
    ASSERT_EQ(vqcrypto_asym_get_encode_buffer_size(priv, &size), VQCRYPTO_OK);
    std::vector<char> encoded(size);
    EXPECT_EQ(vqcrypto_asym_encode(priv, size - 1, encoded.data()), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(vqcrypto_asym_encode(priv, size, encoded.data()), VQCRYPTO_OK);
    // The blob starts with the provider id 2 and then the private flag 1, both as 4-byte
    // big-endian numbers. The explicit length 8 is needed because the literal begins with a NUL.
    EXPECT_EQ(std::string(encoded.data(), 8), std::string("\0\0\0\2\0\0\0\1", 8));
    vqcrypto_asym_key* decoded = nullptr;
    ASSERT_EQ(vqcrypto_asym_decode(size, encoded.data(), &decoded), VQCRYPTO_OK);
    int isPrivate = 0;
    vqcrypto_asym_is_private_key(decoded, &isPrivate);
    EXPECT_EQ(isPrivate, 1);
    std::vector<char> again(size);
    ASSERT_EQ(vqcrypto_asym_encode(decoded, size, again.data()), VQCRYPTO_OK);
    EXPECT_EQ(again, encoded);
    // The variable is reused for the public key below, so the private one has to be destroyed
    // first or it would leak.
    vqcrypto_asym_destroy_key(&decoded);
    // Public key blob: flag 0.
    ASSERT_EQ(vqcrypto_asym_get_encode_buffer_size(pub, &size), VQCRYPTO_OK);
    std::vector<char> publicBlob(size);
    ASSERT_EQ(vqcrypto_asym_encode(pub, size, publicBlob.data()), VQCRYPTO_OK);
    EXPECT_EQ(std::string(publicBlob.data() + 4, 4), std::string("\0\0\0\0", 4));
    ASSERT_EQ(vqcrypto_asym_decode(size, publicBlob.data(), &decoded), VQCRYPTO_OK);
    // isPrivate still holds 1 from the private key, so reading 0 proves that the call wrote it.
    vqcrypto_asym_is_private_key(decoded, &isPrivate);
    EXPECT_EQ(isPrivate, 0);
    vqcrypto_asym_destroy_key(&decoded);

    // A key of another pair does not match.
    vqcrypto_asym_key* other = nullptr;
    ASSERT_EQ(vqcrypto_asym_create_private_key(2, 1, nullptr, nullptr, &other), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_asym_check_public_private_match(other, pub, &match), VQCRYPTO_OK);
    EXPECT_EQ(match, 0);
    vqcrypto_asym_destroy_key(&other);
    vqcrypto_asym_destroy_key(&pub);
    vqcrypto_asym_destroy_key(&priv);
    EXPECT_EQ(priv, nullptr);
}

TEST_F(VqcryptoAsymTest, SizeChecksOfTheOperations) {
    vqcrypto_asym_key* priv = nullptr;
    ASSERT_EQ(vqcrypto_asym_create_private_key(1, 1, nullptr, nullptr, &priv), VQCRYPTO_OK);
    std::vector<unsigned char> in(256, 0x42);
    std::vector<unsigned char> out(256);
    unsigned len = 0;
    // Provider 1 has a 256-byte modulus and takes at most 214 bytes. The first call is one byte
    // over, the second has an output buffer one byte short, and the third sits on both limits and
    // passes, using a private handle for the public operation.
    EXPECT_EQ(vqcrypto_asym_public_enc_ex(priv, 2, 215, in.data(), 256, &len, out.data()),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(vqcrypto_asym_public_enc_ex(priv, 2, 214, in.data(), 255, &len, out.data()),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(vqcrypto_asym_public_enc_ex(priv, 2, 214, in.data(), 256, &len, out.data()),
              VQCRYPTO_OK);
    // Sealed input one byte shorter than the modulus is refused as an argument error.
    EXPECT_EQ(vqcrypto_asym_private_dec_ex(priv, 2, 255, in.data(), 256, &len, out.data()),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    unsigned size = 0;
    EXPECT_EQ(vqcrypto_asym_get_max_block_size(1, &size), VQCRYPTO_OK);
    EXPECT_EQ(size, 214u);
    EXPECT_EQ(vqcrypto_asym_get_max_block_size(3, &size), VQCRYPTO_ERR_UNKNOWN_ALG);
    vqcrypto_asym_key* none = nullptr;
    EXPECT_EQ(vqcrypto_asym_create_private_key(1, 5, nullptr, nullptr, &none),
              VQCRYPTO_ERR_UNKNOWN_ALG);
    // Three bytes cannot hold even the 4-byte provider id, which has an error code of its own.
    EXPECT_EQ(vqcrypto_asym_decode(3, "abc", &none), VQCRYPTO_ERR_ENCODED_ASYM_SHORT);
    EXPECT_EQ(none, nullptr);
    vqcrypto_asym_destroy_key(&priv);
}

// A 2048-bit PEM key is filed under provider 2 but sized from its modulus:
// its operations take and give 256 bytes, never the provider's 128.
TEST_F(VqcryptoAsymTest, PemKeysAreSizedFromTheirModulusAndNeverPromptForAPassPhrase) {
    const PemTexts pem = MakePem(2048);
    vqcrypto_asym_key* priv = nullptr;
    // PEM text carries no provider id in front; the same decode call recognises it and files the
    // key under provider 2.
    ASSERT_EQ(vqcrypto_asym_decode(static_cast<unsigned>(pem.privateKey.size()),
                                   pem.privateKey.data(), &priv),
              VQCRYPTO_OK);
    vqcrypto_asym_key* pub = nullptr;
    ASSERT_EQ(vqcrypto_asym_decode(static_cast<unsigned>(pem.publicKey.size()),
                                   pem.publicKey.data(), &pub),
              VQCRYPTO_OK);
    int alg = 0;
    int isPrivate = -1;
    vqcrypto_asym_get_alg_id(pub, &alg);
    vqcrypto_asym_is_private_key(pub, &isPrivate);
    EXPECT_EQ(alg, 2);
    EXPECT_EQ(isPrivate, 0);
    unsigned size = 0;
    ASSERT_EQ(vqcrypto_asym_key_get_key_size_in_bytes(pub, &size), VQCRYPTO_OK);
    EXPECT_EQ(size, 256u);
    // 200 bytes fit a 2048-bit key; an output buffer of 128 bytes is refused up front.
    std::vector<unsigned char> in(200, 7);
    // The 16 extra bytes and the 0xCC fill are guards: byte 128 shows that the refused call wrote
    // nothing there, and byte 256 that the accepted one stopped at the modulus size.
    std::vector<unsigned char> sealed(256 + 16, 0xCC);
    unsigned len = 0;
    EXPECT_EQ(vqcrypto_asym_public_enc_ex(pub, 2, 200, in.data(), 128, &len, sealed.data()),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(sealed[128], 0xCC);
    ASSERT_EQ(vqcrypto_asym_public_enc_ex(pub, 2, 200, in.data(), 256, &len, sealed.data()),
              VQCRYPTO_OK);
    EXPECT_EQ(len, 256u);
    EXPECT_EQ(sealed[256], 0xCC);
    std::vector<unsigned char> opened(256);
    unsigned openedLen = 0;
    ASSERT_EQ(
        vqcrypto_asym_private_dec_ex(priv, 2, 256, sealed.data(), 256, &openedLen, opened.data()),
        VQCRYPTO_OK);
    EXPECT_EQ(std::vector<unsigned char>(opened.begin(), opened.begin() + openedLen), in);
    int match = 0;
    ASSERT_EQ(vqcrypto_asym_check_public_private_match(priv, pub, &match), VQCRYPTO_OK);
    EXPECT_EQ(match, 1);

    // An encrypted PEM key fails at once (no terminal prompt, no pass phrase).
    vqcrypto_asym_key* encrypted = nullptr;
    // OpenSSL's default for an encrypted PEM without a pass phrase callback is to ask on the
    // terminal, which would hang an unattended caller.
    EXPECT_EQ(vqcrypto_asym_decode(static_cast<unsigned>(pem.encryptedPrivateKey.size()),
                                   pem.encryptedPrivateKey.data(), &encrypted),
              VQCRYPTO_ERR_RSA_KEY);
    EXPECT_EQ(encrypted, nullptr);
    vqcrypto_asym_destroy_key(&pub);
    vqcrypto_asym_destroy_key(&priv);
}

TEST_F(VqcryptoAsymTest, DirectImportAndExportOfComponents) {
    vqcrypto_asym_key* priv = nullptr;
    ASSERT_EQ(vqcrypto_asym_create_private_key(2, 1, nullptr, nullptr, &priv), VQCRYPTO_OK);
    void* native = nullptr;
    ASSERT_EQ(vqcrypto_asym_export_private_key_direct(priv, &native), VQCRYPTO_OK);
    auto* parts = static_cast<vqcpdef_rsa_private_components*>(native);
    // Part 0 is the modulus, 128 bytes for a 1024-bit key, and part 1 the public exponent,
    // big-endian without leading zeros.
    EXPECT_EQ(parts->part[0].len, 128u);
    EXPECT_EQ(parts->part[1].len, 3u);  // 65537
    EXPECT_EQ(VqcryptoToHex(parts->part[1].bytes, 3), "010001");
    // Modulus and exponent are what a public key consists of, so the first two private parts are
    // enough to rebuild the other half.
    vqcpdef_rsa_public_components publicParts{parts->part[0], parts->part[1]};
    vqcrypto_asym_key* pub = nullptr;
    ASSERT_EQ(vqcrypto_asym_import_public_key_direct(2, &publicParts, &pub), VQCRYPTO_OK);
    int match = 0;
    ASSERT_EQ(vqcrypto_asym_check_public_private_match(priv, pub, &match), VQCRYPTO_OK);
    EXPECT_EQ(match, 1);
    // The export is an untyped pointer, so the provider id has to be given again to free it. The
    // call also clears the caller's pointer.
    ASSERT_EQ(vqcrypto_asym_free_private_key_direct(2, &native), VQCRYPTO_OK);
    EXPECT_EQ(native, nullptr);
    vqcrypto_asym_destroy_key(&pub);
    vqcrypto_asym_destroy_key(&priv);
}

}  // namespace
