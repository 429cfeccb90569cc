#include "Cryptolib/VQPKI/VQPKIKey.h"

#include <openssl/rsa.h>

#include <new>

namespace {

int Unsupported(VQPKI_KEY*) {
    return VQPKI_ERR_NOT_SUPPORTED;
}
int UnsupportedCipher(const unsigned char*, int, VQPKI_KEY*, unsigned char*) {
    return VQPKI_ERR_NOT_SUPPORTED;
}
int UnsupportedSign(int, const unsigned char*, int, VQPKI_KEY*, unsigned char*, unsigned*) {
    return VQPKI_ERR_NOT_SUPPORTED;
}

VQPKI_KEY* AddRef(VQPKI_KEY* key) {
    if (key != nullptr)
        __atomic_add_fetch(&key->references, 1, __ATOMIC_ACQ_REL);
    return key;
}

const VQPKI_KEY_OPS kDefaultOps = {Unsupported,       AddRef,          UnsupportedCipher,
                                   UnsupportedCipher, UnsupportedSign, Unsupported};
const VQPKI_KEY_OPS kPrivateKeyOps = {Unsupported,       AddRef,          UnsupportedCipher,
                                      UnsupportedCipher, UnsupportedSign, VQPKIOS_PrvKeyFree};

}  // namespace

const VQPKI_KEY_OPS* VQPKI_DefaultKeyOps() {
    return &kDefaultOps;
}
const VQPKI_KEY_OPS* VQPKI_PrivateKeyOps() {
    return &kPrivateKeyOps;
}

int VQPKI_KeyCreate(VQPKI_KEY** out, int64_t kind, const VQPKI_KEY_OPS* ops, EVP_PKEY* key) {
    if (out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = new (std::nothrow) VQPKI_KEY{kind, 1, ops, key};
    return *out == nullptr ? VQPKI_ERR_NO_MEMORY : VQPKI_OK;
}

int VQPKI_KeyRelease(VQPKI_KEY** pkey) {
    if (pkey == nullptr || *pkey == nullptr)
        return VQPKI_ERR_ARGUMENT;
    VQPKI_KEY* key = *pkey;
    *pkey = nullptr;
    if (__atomic_sub_fetch(&key->references, 1, __ATOMIC_ACQ_REL) > 0)
        return VQPKI_OK;
    int result = VQPKI_OK;
    if (key->ops != nullptr && key->ops->release != nullptr)
        result = key->ops->release(key);
    delete key;
    return result;
}

int VQPKIOS_PrvKeyFree(VQPKI_KEY* key) {
    if (key != nullptr) {
        EVP_PKEY_free(key->key);
        key->key = nullptr;
    }
    return VQPKI_OK;
}

int VQPKI_PrvKeyDecrypt(VQPKI_KEY* key, const unsigned char* data, int len, unsigned char* out,
                        int capacity, int* out_len) {
    if (key == nullptr || key->key == nullptr || data == nullptr || out == nullptr ||
        out_len == nullptr)
        return VQPKI_ERR_ARGUMENT;
    int size = EVP_PKEY_get_size(key->key);
    if (len != size)
        return VQPKI_ERR_ARGUMENT;
    if (EVP_PKEY_get_base_id(key->key) != EVP_PKEY_RSA)
        return VQPKI_ERR_NOT_RSA;
    if (capacity < size)
        return VQPKI_ERR_BUFFER_TOO_SMALL;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key->key, nullptr);
    size_t written = static_cast<size_t>(capacity);
    bool ok = ctx != nullptr && EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_decrypt(ctx, out, &written, data, static_cast<size_t>(len)) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        return VQPKI_ERR_RSA;
    *out_len = static_cast<int>(written);
    return VQPKI_OK;
}
