// Asymmetric key functions over the registered asymmetric providers.
#include "Cryptolib/vqcrypto_asym.h"

#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr unsigned kHeaderSize = 4;
constexpr unsigned kOaepOverhead = 42;
constexpr const char kPemPrivate[] = "-----BEGIN RSA PRIVATE KEY-----";
constexpr const char kPemPublic[] = "-----BEGIN RSA PUBLIC KEY-----";
// PEM keys are filed under the older provider, as stored data expects.
constexpr int kPemAlg = 2;
// The pair check's test block; any fixed bytes serve.
constexpr unsigned char kTestBlock[10] = {'k', 'e', 'y', 'p', 'a', 'i', 'r', 0x5A, 0xA5, 0x01};

// Bytes of this key's modulus: from the key itself when the provider can
// tell, since a PEM key may be of any size.
unsigned KeySize(const vqcrypto_asym_key* key) {
    unsigned size = key->prov->key_size;
    if (key->prov->key_size_of != nullptr) {
        unsigned actual = 0;
        if (key->prov->key_size_of(key->prov->user_data, key->native, &actual) == 0) {
            size = actual;
        }
    }
    return size;
}

unsigned MaxBlock(const vqcrypto_asym_key* key) {
    const unsigned size = KeySize(key);
    if (key->prov->key_size_of == nullptr) {
        return key->prov->max_block;
    }
    return size > kOaepOverhead ? size - kOaepOverhead : 0;
}

vqcrypto_asym_key* NewKey(vqcrypto_asym_prov* prov) {
    return new (std::nothrow) vqcrypto_asym_key{prov, 0, nullptr};
}

void FreeKey(vqcrypto_asym_key* key) {
    if (key != nullptr) {
        if (key->native != nullptr) {
            key->prov->destroy_key(key->prov->user_data, &key->native);
        }
        delete key;
    }
}

// A new key of `prov` that `fill` completes (its native part, and its private
// flag where the provider tells it): `fill` returns 0 or the provider's status.
// A key that fails is freed; *out receives the key only on success.
template <class Fill>
VQCRYPTO_STATUS MakeKey(vqcrypto_asym_prov* prov, Fill fill, vqcrypto_asym_key** out) {
    vqcrypto_asym_key* key = NewKey(prov);
    if (key == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    const int rc = fill(*key);
    if (rc != 0) {
        FreeKey(key);
        return static_cast<VQCRYPTO_STATUS>(rc);
    }
    *out = key;
    return VQCRYPTO_OK;
}

using Operation = int (*)(void*, void*, int, unsigned, const unsigned char*, unsigned, unsigned*,
                          unsigned char*);

VQCRYPTO_STATUS Encrypt(vqcrypto_asym_key* key, Operation op, int padding, unsigned len,
                        const void* in, unsigned capacity, unsigned* out_len, void* out) {
    if (key == nullptr || out == nullptr || out_len == nullptr || (in == nullptr && len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (len > MaxBlock(key) || capacity < KeySize(key)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return static_cast<VQCRYPTO_STATUS>(op(key->prov->user_data, key->native, padding, len,
                                           static_cast<const unsigned char*>(in), capacity, out_len,
                                           static_cast<unsigned char*>(out)));
}

VQCRYPTO_STATUS Decrypt(vqcrypto_asym_key* key, Operation op, int padding, unsigned len,
                        const void* in, unsigned capacity, unsigned* out_len, void* out) {
    if (key == nullptr || out == nullptr || out_len == nullptr || in == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (len != KeySize(key)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return static_cast<VQCRYPTO_STATUS>(op(key->prov->user_data, key->native, padding, len,
                                           static_cast<const unsigned char*>(in), capacity, out_len,
                                           static_cast<unsigned char*>(out)));
}

bool StartsWith(unsigned len, const void* data, const char* marker, size_t markerLen) {
    return len >= markerLen && std::memcmp(data, marker, markerLen) == 0;
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_asym_get_max_block_size(int alg, unsigned* out) {
    return vqcrypto_report(get_asym_interface_by_alg_id(alg), VQCRYPTO_ERR_UNKNOWN_ALG, out,
                           [](const vqcrypto_asym_prov& p) { return p.max_block; });
}

VQCRYPTO_STATUS vqcrypto_asym_get_key_size_in_bytes(int alg, unsigned* out) {
    return vqcrypto_report(get_asym_interface_by_alg_id(alg), VQCRYPTO_ERR_UNKNOWN_ALG, out,
                           [](const vqcrypto_asym_prov& p) { return p.key_size; });
}

VQCRYPTO_STATUS vqcrypto_asym_key_get_key_size_in_bytes(vqcrypto_asym_key* key, unsigned* out) {
    return vqcrypto_report(key, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
                           [](const vqcrypto_asym_key& k) { return KeySize(&k); });
}

void vqcrypto_asym_generate_key_default_callback(int stage, int /*n*/, void* /*arg*/) {
    static const char kMarks[] = {'.', '+', '*', '\n'};
    std::fputc(stage >= 0 && stage < 4 ? kMarks[stage] : '*', stdout);
    std::fflush(stdout);
}

VQCRYPTO_STATUS vqcrypto_asym_create_private_key(int alg, int rng_alg, vqcrypto_asym_progress_cb cb,
                                                 void* cb_arg, vqcrypto_asym_key** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    vqcrypto_asym_prov* prov = get_asym_interface_by_alg_id(alg);
    if (prov == nullptr || get_rng_interface_by_alg_id(rng_alg) == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    return MakeKey(
        prov,
        [&](vqcrypto_asym_key& key) {
            const int rc =
                prov->create_private_key(prov->user_data, rng_alg, cb, cb_arg, &key.native);
            if (rc == 0) {
                key.is_private = 1;
            }
            return rc;
        },
        out);
}

VQCRYPTO_STATUS vqcrypto_asym_create_public_key_from_private_key(vqcrypto_asym_key* priv,
                                                                 vqcrypto_asym_key** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    if (priv == nullptr || priv->is_private == 0) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return MakeKey(
        priv->prov,
        [&](vqcrypto_asym_key& key) {
            return priv->prov->public_from_private(priv->prov->user_data, priv->native,
                                                   &key.native);
        },
        out);
}

VQCRYPTO_STATUS vqcrypto_asym_public_enc_ex(vqcrypto_asym_key* key, int padding, unsigned len,
                                            const void* in, unsigned capacity, unsigned* out_len,
                                            void* out) {
    return Encrypt(key, key != nullptr ? key->prov->public_encrypt : nullptr, padding, len, in,
                   capacity, out_len, out);
}

VQCRYPTO_STATUS vqcrypto_asym_private_enc_ex(vqcrypto_asym_key* key, int padding, unsigned len,
                                             const void* in, unsigned capacity, unsigned* out_len,
                                             void* out) {
    return Encrypt(key, key != nullptr ? key->prov->private_encrypt : nullptr, padding, len, in,
                   capacity, out_len, out);
}

VQCRYPTO_STATUS vqcrypto_asym_private_dec_ex(vqcrypto_asym_key* key, int padding, unsigned len,
                                             const void* in, unsigned capacity, unsigned* out_len,
                                             void* out) {
    return Decrypt(key, key != nullptr ? key->prov->private_decrypt : nullptr, padding, len, in,
                   capacity, out_len, out);
}

VQCRYPTO_STATUS vqcrypto_asym_public_dec_ex(vqcrypto_asym_key* key, int padding, unsigned len,
                                            const void* in, unsigned capacity, unsigned* out_len,
                                            void* out) {
    return Decrypt(key, key != nullptr ? key->prov->public_decrypt : nullptr, padding, len, in,
                   capacity, out_len, out);
}

int vqcrypto_asym_encrypt_decrypt_with_keypair(vqcrypto_asym_key* priv, vqcrypto_asym_key* pub) {
    unsigned char sealed[470] = {};
    unsigned sealedLen = 0;
    if (vqcrypto_asym_public_enc_ex(pub, 2, sizeof(kTestBlock), kTestBlock, sizeof(sealed),
                                    &sealedLen, sealed) != VQCRYPTO_OK) {
        return 0;
    }
    unsigned char opened[sizeof(kTestBlock)] = {};
    unsigned openedLen = 0;
    if (vqcrypto_asym_private_dec_ex(priv, 2, sealedLen, sealed, sizeof(opened), &openedLen,
                                     opened) != VQCRYPTO_OK) {
        return 0;
    }
    return openedLen == sizeof(kTestBlock) &&
                   std::memcmp(opened, kTestBlock, sizeof(kTestBlock)) == 0
               ? 1
               : 0;
}

VQCRYPTO_STATUS vqcrypto_asym_check_public_private_match(vqcrypto_asym_key* priv,
                                                         vqcrypto_asym_key* pub, int* match) {
    if (match == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *match = 0;
    if (priv == nullptr || pub == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const int rc = priv->prov->check_match(priv->prov->user_data, priv->native, pub->native, match);
    if (rc != 0) {
        *match = 0;
        return static_cast<VQCRYPTO_STATUS>(rc);
    }
    if (*match != 0) {
        *match = vqcrypto_asym_encrypt_decrypt_with_keypair(priv, pub);
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_asym_destroy_key(vqcrypto_asym_key** key) {
    if (key != nullptr) {
        FreeKey(*key);
        *key = nullptr;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_asym_get_alg_id(vqcrypto_asym_key* key, int* out) {
    return vqcrypto_report(key, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
                           [](const vqcrypto_asym_key& k) { return k.prov->head.alg_id; });
}

VQCRYPTO_STATUS vqcrypto_asym_is_private_key(vqcrypto_asym_key* key, int* out) {
    return vqcrypto_report(key, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
                           [](const vqcrypto_asym_key& k) { return k.is_private; });
}

VQCRYPTO_STATUS vqcrypto_asym_get_encode_buffer_size(vqcrypto_asym_key* key, unsigned* out) {
    if (key == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    unsigned size = 0;
    const int rc =
        key->prov->encoded_size(key->prov->user_data, key->native, key->is_private, &size);
    if (rc != 0) {
        return static_cast<VQCRYPTO_STATUS>(rc);
    }
    *out = size + kHeaderSize;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_asym_encode(vqcrypto_asym_key* key, unsigned capacity, char* out) {
    if (key == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    unsigned size = 0;
    const VQCRYPTO_STATUS rc = vqcrypto_asym_get_encode_buffer_size(key, &size);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    if (capacity < size) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    std::memset(out, 0, capacity);
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    vqcrypto_put_be32(bytes, static_cast<uint32_t>(key->prov->head.alg_id));
    return static_cast<VQCRYPTO_STATUS>(
        key->prov->encode(key->prov->user_data, key->native, key->is_private, bytes + kHeaderSize));
}

VQCRYPTO_STATUS vqcrypto_asym_decode(unsigned len, const void* data, vqcrypto_asym_key** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    if (data == nullptr) {
        return VQCRYPTO_ERR_ENCODED_ASYM_SHORT;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    vqcrypto_asym_prov* prov = nullptr;
    const unsigned char* body = bytes;
    unsigned bodyLen = len;
    if (StartsWith(len, data, kPemPrivate, sizeof(kPemPrivate) - 1) ||
        StartsWith(len, data, kPemPublic, sizeof(kPemPublic) - 1)) {
        prov = get_asym_interface_by_alg_id(kPemAlg);
    } else {
        if (len < kHeaderSize) {
            return VQCRYPTO_ERR_ENCODED_ASYM_SHORT;
        }
        prov = get_asym_interface_by_alg_id(static_cast<int>(vqcrypto_get_be32(bytes)));
        body = bytes + kHeaderSize;
        bodyLen = len - kHeaderSize;
    }
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    return MakeKey(
        prov,
        [&](vqcrypto_asym_key& key) {
            return prov->decode(prov->user_data, bodyLen, body, &key.native, &key.is_private);
        },
        out);
}

VQCRYPTO_STATUS vqcrypto_asym_import_public_key_direct(int alg, const void* native,
                                                       vqcrypto_asym_key** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    vqcrypto_asym_prov* prov = get_asym_interface_by_alg_id(alg);
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    return MakeKey(
        prov,
        [&](vqcrypto_asym_key& key) {
            return prov->import_public_direct(prov->user_data, native, &key.native);
        },
        out);
}

VQCRYPTO_STATUS vqcrypto_asym_export_private_key_direct(vqcrypto_asym_key* key, void** native) {
    if (key == nullptr || native == nullptr || key->is_private == 0) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return static_cast<VQCRYPTO_STATUS>(
        key->prov->export_private_direct(key->prov->user_data, key->native, native));
}

VQCRYPTO_STATUS vqcrypto_asym_free_private_key_direct(int alg, void** native) {
    vqcrypto_asym_prov* prov = get_asym_interface_by_alg_id(alg);
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    return static_cast<VQCRYPTO_STATUS>(prov->free_private_direct(prov->user_data, native));
}
