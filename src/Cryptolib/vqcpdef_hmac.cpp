// The default HMAC provider: HMAC over SHA-512 through OpenSSL's EVP_MAC.
#include "Cryptolib/vqcpdef_common.h"
#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_init.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace {

constexpr unsigned kMacLen = 64;
// The size of the older HMAC context; kept as the record's constant.
constexpr unsigned kStateSize = 288;

// An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
const unsigned char kEmptyKey[1] = {0};

EVP_MAC_CTX* NewContext(const void* key, unsigned keyLen) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) {
        return nullptr;
    }
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac);
    if (ctx == nullptr) {
        return nullptr;
    }
    char digest[] = "SHA512";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    const auto* keyBytes =
        key != nullptr && keyLen != 0 ? static_cast<const unsigned char*>(key) : kEmptyKey;
    if (EVP_MAC_init(ctx, keyBytes, key != nullptr ? keyLen : 0, params) != 1) {
        EVP_MAC_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

int Init(void** state, const void* key, unsigned keyLen) {
    if (state == nullptr) {
        return -1;
    }
    *state = NewContext(key, keyLen);
    return *state != nullptr ? 0 : -1;
}

int Update(void* state, const void* data, unsigned length) {
    if (state == nullptr || (data == nullptr && length != 0)) {
        return -1;
    }
    return EVP_MAC_update(static_cast<EVP_MAC_CTX*>(state), static_cast<const unsigned char*>(data),
                          length) == 1
               ? 0
               : -1;
}

int Final(void* state, unsigned char* out) {
    if (state == nullptr || out == nullptr) {
        return -1;
    }
    size_t len = 0;
    return EVP_MAC_final(static_cast<EVP_MAC_CTX*>(state), out, &len, kMacLen) == 1 &&
                   len == kMacLen
               ? 0
               : -1;
}

// A real copy of the context, so that a duplicated handle can be used.
int Duplicate(void** copy, void* state) {
    if (copy == nullptr || state == nullptr) {
        return -1;
    }
    *copy = EVP_MAC_CTX_dup(static_cast<EVP_MAC_CTX*>(state));
    return *copy != nullptr ? 0 : -1;
}

int Release(void** state) {
    if (state != nullptr) {
        EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(*state));
        *state = nullptr;
    }
    return 0;
}

int Message(const void* key, unsigned keyLen, const void* data, unsigned length, unsigned char* out,
            unsigned* outLen) {
    void* state = nullptr;
    int rc = Init(&state, key, keyLen);
    if (rc == 0) {
        rc = Update(state, data, length);
    }
    if (rc == 0) {
        rc = Final(state, out);
    }
    Release(&state);
    if (rc == 0 && outLen != nullptr) {
        *outLen = kMacLen;
    }
    return rc;
}

}  // namespace

int init_vqhmac_sha2_512_provider(vqcrypto_context* /*context*/, vqcrypto_hmac_prov* record) {
    const int rc = vqcpdef_start_provider(&record->head, 1, "HMAC-SHA2-512");
    if (rc != 0) {
        return rc;
    }
    record->mac_len = kMacLen;
    record->state_size = kStateSize;
    record->init = Init;
    record->update = Update;
    record->final = Final;
    record->duplicate = Duplicate;
    record->release = Release;
    record->message = Message;
    vqcpdef_init_openssl();
    return 0;
}

int shutdown_vqhmac_sha2_512_provider() {
    vqcpdef_shutdown_openssl();
    return 0;
}
