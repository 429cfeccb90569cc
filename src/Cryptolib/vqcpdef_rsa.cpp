// The default RSA providers (2048 bits, and 1024 bits for older data) over
// OpenSSL EVP_PKEY keys.
#include "Cryptolib/vqcpdef_common.h"
#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_context.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_library_context.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <new>

namespace {

struct RsaSpec {
    int alg;
    const char* name;
    int bits;
    unsigned seedBytes;
};

const RsaSpec kSpecs[] = {
    {1, "RSA (2048 bit)", 2048, 256},
    {2, "RSA (1024 bit) Morvane v1.60 compatible", 1024, 128},
};

constexpr const char kPemPrivate[] = "-----BEGIN RSA PRIVATE KEY-----";  // 31 characters
constexpr const char kPemPublic[] = "-----BEGIN RSA PUBLIC KEY-----";    // 30 characters

EVP_PKEY* Key(void* key) {
    return static_cast<EVP_PKEY*>(key);
}

// Never asks anybody for a pass phrase: an encrypted key simply fails.
int NoPassPhrase(char* /*buf*/, int /*size*/, int /*rwflag*/, void* /*u*/) {
    return 0;
}

struct ProgressAdapter {
    vqcrypto_asym_progress_cb cb;
    void* arg;
};

int ReportProgress(EVP_PKEY_CTX* ctx) {
    auto* adapter = static_cast<ProgressAdapter*>(EVP_PKEY_CTX_get_app_data(ctx));
    if (adapter != nullptr && adapter->cb != nullptr) {
        adapter->cb(EVP_PKEY_CTX_get_keygen_info(ctx, 0), EVP_PKEY_CTX_get_keygen_info(ctx, 1),
                    adapter->arg);
    }
    return 1;
}

int CreatePrivate(const RsaSpec& spec, void* user, int rngAlg, vqcrypto_asym_progress_cb cb,
                  void* cbArg, void** key) {
    if (key == nullptr || user == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *key = nullptr;
    vqcrypto_context* context = *static_cast<vqcrypto_context**>(user);
    vqcrypto_rng_handle* rng = nullptr;
    VQCRYPTO_STATUS rc = context->vqcrypto_rng_init(rngAlg, &rng);
    if (rc != VQCRYPTO_OK) {
        return static_cast<int>(rc);
    }
    unsigned char seed[256] = {};
    rc = context->vqcrypto_rng_get_random_bytes(rng, spec.seedBytes, seed);
    const VQCRYPTO_STATUS closeRc = context->vqcrypto_rng_shutdown(&rng);
    if (rc == VQCRYPTO_OK) {
        rc = closeRc;
    }
    if (rc != VQCRYPTO_OK) {
        OPENSSL_cleanse(seed, sizeof(seed));
        return static_cast<int>(rc);
    }
    vqcrypto_library_add_seed(seed, static_cast<int>(spec.seedBytes));
    OPENSSL_cleanse(seed, sizeof(seed));

    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(vqcrypto_library_context(), "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    ProgressAdapter adapter{cb, cbArg};
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, spec.bits) == 1) {
        EVP_PKEY_CTX_set_app_data(ctx, &adapter);
        EVP_PKEY_CTX_set_cb(ctx, ReportProgress);
        if (EVP_PKEY_keygen(ctx, &pkey) != 1) {
            pkey = nullptr;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    if (pkey == nullptr) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    *key = pkey;
    return 0;
}

int DestroyKey(void* /*user*/, void** key) {
    if (key != nullptr) {
        EVP_PKEY_free(Key(*key));
        *key = nullptr;
    }
    return 0;
}

int DerSize(EVP_PKEY* key, int isPrivate) {
    return isPrivate ? i2d_PrivateKey(key, nullptr) : i2d_PublicKey(key, nullptr);
}

int PublicFromPrivate(void* /*user*/, void* priv, void** pub) {
    if (priv == nullptr || pub == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *pub = nullptr;
    const int len = i2d_PublicKey(Key(priv), nullptr);
    if (len <= 0) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    auto* der = static_cast<unsigned char*>(OPENSSL_malloc(static_cast<size_t>(len)));
    if (der == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    unsigned char* write = der;
    i2d_PublicKey(Key(priv), &write);
    const unsigned char* read = der;
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &read, len);
    OPENSSL_free(der);
    if (key == nullptr) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    *pub = key;
    return 0;
}

int CheckMatch(void* /*user*/, void* priv, void* pub, int* match) {
    if (match == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *match = 0;
    if (priv == nullptr || pub == nullptr) {
        return 0;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(vqcrypto_library_context(), Key(priv), nullptr);
    const bool consistent = ctx != nullptr && EVP_PKEY_check(ctx) == 1;
    EVP_PKEY_CTX_free(ctx);
    // EVP_PKEY_eq compares the public parts: modulus and public exponent.
    *match = consistent && EVP_PKEY_eq(Key(priv), Key(pub)) == 1 ? 1 : 0;
    return 0;
}

int EncodedSize(void* /*user*/, void* key, int isPrivate, unsigned* size) {
    if (key == nullptr || size == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const int len = DerSize(Key(key), isPrivate);
    if (len <= 0) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    *size = static_cast<unsigned>(len) + 8;
    return 0;
}

int Encode(void* /*user*/, void* key, int isPrivate, unsigned char* out) {
    if (key == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const int len = DerSize(Key(key), isPrivate);
    if (len <= 0) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    vqcrypto_put_be32(out, isPrivate ? 1 : 0);
    vqcrypto_put_be32(out + 4, static_cast<uint32_t>(len));
    unsigned char* write = out + 8;
    const int written =
        isPrivate ? i2d_PrivateKey(Key(key), &write) : i2d_PublicKey(Key(key), &write);
    return written == len ? 0 : static_cast<int>(VQCRYPTO_ERR_RSA_KEY);
}

bool StartsWith(unsigned length, const unsigned char* data, const char* marker, size_t markerLen) {
    return length >= markerLen && std::memcmp(data, marker, markerLen) == 0;
}

int DecodePem(unsigned length, const unsigned char* data, int isPrivate, void** key) {
    // A length that turns negative as an int would make the memory stream
    // measure the text up to a NUL instead of keeping to `length`.
    if (length > static_cast<unsigned>(INT_MAX)) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    BIO* bio = BIO_new_mem_buf(data, static_cast<int>(length));
    if (bio == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long derLen = 0;
    EVP_PKEY* pkey = nullptr;
    if (PEM_read_bio(bio, &name, &header, &der, &derLen) == 1) {
        EVP_CIPHER_INFO cipher;
        // An encrypted block needs a pass phrase, which is never asked for.
        if (PEM_get_EVP_CIPHER_INFO(header, &cipher) == 1 &&
            PEM_do_header(&cipher, der, &derLen, NoPassPhrase, nullptr) == 1) {
            const unsigned char* read = der;
            pkey = isPrivate ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &read, derLen)
                             : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &read, derLen);
        }
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    if (der != nullptr) {
        OPENSSL_clear_free(der, static_cast<size_t>(derLen > 0 ? derLen : 0));
    }
    BIO_free(bio);
    if (pkey == nullptr) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    *key = pkey;
    return 0;
}

int Decode(void* /*user*/, unsigned length, const unsigned char* data, void** key, int* isPrivate) {
    if (key == nullptr || isPrivate == nullptr || (data == nullptr && length != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *key = nullptr;
    if (StartsWith(length, data, kPemPrivate, sizeof(kPemPrivate) - 1)) {
        *isPrivate = 1;
        return DecodePem(length, data, 1, key);
    }
    if (StartsWith(length, data, kPemPublic, sizeof(kPemPublic) - 1)) {
        *isPrivate = 0;
        return DecodePem(length, data, 0, key);
    }
    if (length <= 7) {
        return VQCRYPTO_ERR_ENCODED_ASYM_SHORT;
    }
    const uint32_t flag = vqcrypto_get_be32(data);
    const uint64_t derLen = vqcrypto_get_be32(data + 4);
    if (flag > 1 || derLen + 8 > length) {
        return VQCRYPTO_ERR_ENCODED_ASYM_SHORT;
    }
    const unsigned char* read = data + 8;
    EVP_PKEY* pkey = flag == 1
                         ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &read, static_cast<long>(derLen))
                         : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &read, static_cast<long>(derLen));
    if (pkey == nullptr) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    *isPrivate = static_cast<int>(flag);
    *key = pkey;
    return 0;
}

int OpenSslPadding(int padding) {
    switch (padding) {
        case 1:
            return RSA_PKCS1_PADDING;
        case 2:
            return RSA_PKCS1_OAEP_PADDING;
        default:
            return padding;  // unknown to the provider; OpenSSL refuses it
    }
}

enum class RsaOp { PublicEncrypt, PrivateDecrypt, PrivateEncrypt, PublicDecrypt };

int Operate(RsaOp op, void* key, int padding, unsigned length, const unsigned char* in,
            unsigned capacity, unsigned* outLen, unsigned char* out) {
    if (key == nullptr || outLen == nullptr || out == nullptr || (in == nullptr && length != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(vqcrypto_library_context(), Key(key), nullptr);
    if (ctx == nullptr) {
        return VQCRYPTO_ERR_RSA_OPERATION;
    }
    int ok = 0;
    switch (op) {
        case RsaOp::PublicEncrypt:
            ok = EVP_PKEY_encrypt_init(ctx);
            break;
        case RsaOp::PrivateDecrypt:
            ok = EVP_PKEY_decrypt_init(ctx);
            break;
        case RsaOp::PrivateEncrypt:
            ok = EVP_PKEY_sign_init(ctx);
            break;
        case RsaOp::PublicDecrypt:
            ok = EVP_PKEY_verify_recover_init(ctx);
            break;
    }
    // OpenSSL wants room for a whole modulus even when the plaintext is
    // shorter, so the result goes through a buffer of that size and only
    // what fits the caller's capacity is copied out.
    const int keyBytes = EVP_PKEY_get_size(Key(key));
    unsigned char* buffer =
        keyBytes > 0 ? static_cast<unsigned char*>(OPENSSL_malloc(static_cast<size_t>(keyBytes)))
                     : nullptr;
    size_t written = keyBytes > 0 ? static_cast<size_t>(keyBytes) : 0;
    if (buffer != nullptr && ok == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx, OpenSslPadding(padding)) == 1) {
        switch (op) {
            case RsaOp::PublicEncrypt:
                ok = EVP_PKEY_encrypt(ctx, buffer, &written, in, length);
                break;
            case RsaOp::PrivateDecrypt:
                ok = EVP_PKEY_decrypt(ctx, buffer, &written, in, length);
                break;
            case RsaOp::PrivateEncrypt:
                ok = EVP_PKEY_sign(ctx, buffer, &written, in, length);
                break;
            case RsaOp::PublicDecrypt:
                ok = EVP_PKEY_verify_recover(ctx, buffer, &written, in, length);
                break;
        }
    } else {
        ok = 0;
    }
    EVP_PKEY_CTX_free(ctx);
    int rc = 0;
    if (ok != 1) {
        rc = VQCRYPTO_ERR_RSA_OPERATION;
    } else if (written > capacity) {
        rc = VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    } else {
        std::memcpy(out, buffer, written);
        *outLen = static_cast<unsigned>(written);
    }
    if (buffer != nullptr) {
        OPENSSL_clear_free(buffer, static_cast<size_t>(keyBytes));
    }
    return rc;
}

int PrivateEncrypt(void*, void* key, int padding, unsigned length, const unsigned char* in,
                   unsigned capacity, unsigned* outLen, unsigned char* out) {
    return Operate(RsaOp::PrivateEncrypt, key, padding, length, in, capacity, outLen, out);
}
int PublicEncrypt(void*, void* key, int padding, unsigned length, const unsigned char* in,
                  unsigned capacity, unsigned* outLen, unsigned char* out) {
    return Operate(RsaOp::PublicEncrypt, key, padding, length, in, capacity, outLen, out);
}
int PrivateDecrypt(void*, void* key, int padding, unsigned length, const unsigned char* in,
                   unsigned capacity, unsigned* outLen, unsigned char* out) {
    return Operate(RsaOp::PrivateDecrypt, key, padding, length, in, capacity, outLen, out);
}
int PublicDecrypt(void*, void* key, int padding, unsigned length, const unsigned char* in,
                  unsigned capacity, unsigned* outLen, unsigned char* out) {
    return Operate(RsaOp::PublicDecrypt, key, padding, length, in, capacity, outLen, out);
}

int ImportPublic(void* /*user*/, const void* native, void** key) {
    if (native == nullptr || key == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *key = nullptr;
    const auto* parts = static_cast<const vqcpdef_rsa_public_components*>(native);
    BIGNUM* n = BN_bin2bn(parts->modulus.bytes, static_cast<int>(parts->modulus.len), nullptr);
    BIGNUM* e = BN_bin2bn(parts->exponent.bytes, static_cast<int>(parts->exponent.len), nullptr);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(vqcrypto_library_context(), "RSA", nullptr);
    if (n != nullptr && e != nullptr && bld != nullptr && ctx != nullptr &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        pkey = nullptr;
    }
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    EVP_PKEY_CTX_free(ctx);
    BN_free(n);
    BN_free(e);
    if (pkey == nullptr) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    *key = pkey;
    return 0;
}

int FreePrivateDirect(void* /*user*/, void** native) {
    if (native == nullptr || *native == nullptr) {
        return 0;
    }
    auto* parts = static_cast<vqcpdef_rsa_private_components*>(*native);
    for (auto& part : parts->part) {
        if (part.bytes != nullptr) {
            OPENSSL_clear_free(part.bytes, part.len);
        }
    }
    delete parts;
    *native = nullptr;
    return 0;
}

int ExportPrivate(void* user, void* key, void** native) {
    if (key == nullptr || native == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *native = nullptr;
    static const char* const kNames[5] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E,
                                          OSSL_PKEY_PARAM_RSA_D, OSSL_PKEY_PARAM_RSA_FACTOR1,
                                          OSSL_PKEY_PARAM_RSA_FACTOR2};
    auto* parts = new (std::nothrow) vqcpdef_rsa_private_components{};
    if (parts == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    void* cell = parts;
    for (int i = 0; i < 5; ++i) {
        BIGNUM* bn = nullptr;
        if (EVP_PKEY_get_bn_param(Key(key), kNames[i], &bn) != 1) {
            FreePrivateDirect(user, &cell);
            return VQCRYPTO_ERR_NO_MEMORY;
        }
        const int len = BN_num_bytes(bn);
        parts->part[i].bytes =
            static_cast<unsigned char*>(OPENSSL_malloc(len > 0 ? static_cast<size_t>(len) : 1));
        const int written =
            parts->part[i].bytes != nullptr ? BN_bn2bin(bn, parts->part[i].bytes) : -1;
        BN_clear_free(bn);
        if (written != len) {
            FreePrivateDirect(user, &cell);
            return VQCRYPTO_ERR_NO_MEMORY;
        }
        parts->part[i].len = static_cast<uint32_t>(len);
    }
    *native = parts;
    return 0;
}

int KeySizeOf(void* /*user*/, void* key, unsigned* size) {
    if (key == nullptr || size == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const int bytes = EVP_PKEY_get_size(Key(key));
    if (bytes <= 0) {
        return VQCRYPTO_ERR_RSA_KEY;
    }
    *size = static_cast<unsigned>(bytes);
    return 0;
}

template <size_t I>
int CreateSpec(void* user, int rngAlg, vqcrypto_asym_progress_cb cb, void* cbArg, void** key) {
    return CreatePrivate(kSpecs[I], user, rngAlg, cb, cbArg, key);
}

template <size_t I>
int InitSpec(vqcrypto_context* context, vqcrypto_asym_prov* record) {
    const RsaSpec& spec = kSpecs[I];
    const int rc = vqcpdef_start_provider(&record->head, spec.alg, spec.name);
    if (rc != 0) {
        return rc;
    }
    auto* cell = new (std::nothrow) vqcrypto_context*(context);
    if (cell == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    record->user_data = cell;
    record->key_size = static_cast<uint32_t>(spec.bits / 8);
    record->max_block = record->key_size - 42;
    record->create_private_key = CreateSpec<I>;
    record->destroy_key = DestroyKey;
    record->public_from_private = PublicFromPrivate;
    record->check_match = CheckMatch;
    record->encoded_size = EncodedSize;
    record->encode = Encode;
    record->decode = Decode;
    record->private_encrypt = PrivateEncrypt;
    record->public_encrypt = PublicEncrypt;
    record->private_decrypt = PrivateDecrypt;
    record->public_decrypt = PublicDecrypt;
    record->import_public_direct = ImportPublic;
    record->export_private_direct = ExportPrivate;
    record->free_private_direct = FreePrivateDirect;
    record->key_size_of = KeySizeOf;
    vqcpdef_init_openssl();
    return 0;
}

int ShutdownRsa(void* user) {
    delete static_cast<vqcrypto_context**>(user);
    vqcpdef_shutdown_openssl();
    return 0;
}

}  // namespace

int init_rsa2048_provider(vqcrypto_context* c, vqcrypto_asym_prov* r) {
    return InitSpec<0>(c, r);
}
int init_rsa1024_vq1_60_provider(vqcrypto_context* c, vqcrypto_asym_prov* r) {
    return InitSpec<1>(c, r);
}
int shutdown_rsa2048_provider(void* user) {
    return ShutdownRsa(user);
}
int shutdown_rsa1024_vq1_60_provider(void* user) {
    return ShutdownRsa(user);
}
