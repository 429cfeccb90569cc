// The default HMAC provider: HMAC over SHA-512 (RFC 2104).
//
// While FIPS mode is off the MAC runs on OpenSSL's plain SHA-512 contexts, as
// the hash providers do: the key's two pad blocks are hashed once when the key
// is set, and a MAC is then the data's blocks and two final blocks, with
// nothing allocated (the one-shot keeps its state on the stack). OpenSSL's
// EVP_MAC allocates, copies and frees three digest contexts with their
// provider contexts for every key and every MAC, which costs more than the
// hashing of a short message. While FIPS mode is on the MAC is the FIPS
// provider's own (EVP_MAC), since its algorithms must run inside the module.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "Cryptolib/vqcpdef_common.h"
#include "Cryptolib/vqcpdef_fetched.h"
#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_library_context.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <cstring>
#include <new>

namespace {

constexpr unsigned kMacLen = SHA512_DIGEST_LENGTH;
// The size of the older HMAC context; kept as the record's constant.
constexpr unsigned kStateSize = 288;

// An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
const unsigned char kEmptyKey[1] = {0};

// An HMAC context with SHA-512 chosen and no key yet. Copying it is all a new
// MAC needs: naming the digest in a parameter would make OpenSSL fetch it
// again on every start.
EVP_MAC_CTX* FetchTemplate(const void* /*what*/) {
    EVP_MAC* mac = EVP_MAC_fetch(vqcrypto_library_context(), "HMAC", nullptr);
    if (mac == nullptr) {
        return nullptr;
    }
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac);  // the context holds its own reference
    char digest[] = "SHA512";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (ctx != nullptr && EVP_MAC_CTX_set_params(ctx, params) != 1) {
        EVP_MAC_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Fetched once per FIPS mode. Only ever copied (EVP_MAC_CTX_dup reads it),
// so threads share it without a lock.
VQCpdefFetched<EVP_MAC_CTX> g_template{FetchTemplate, EVP_MAC_CTX_free, nullptr};

EVP_MAC_CTX* NewContext(const unsigned char* key, unsigned keyLen) {
    EVP_MAC_CTX* unkeyed = g_template.Get();
    EVP_MAC_CTX* ctx = unkeyed != nullptr ? EVP_MAC_CTX_dup(unkeyed) : nullptr;
    if (ctx != nullptr && EVP_MAC_init(ctx, key, keyLen, nullptr) != 1) {
        EVP_MAC_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// One MAC under way. `evp` is set in FIPS mode only; otherwise `inner` has
// taken the key's inner pad block and then the data, and `outer` the key's
// outer pad block. Wiped before it is released: both hold key-derived state.
struct HmacState {
    EVP_MAC_CTX* evp;
    SHA512_CTX inner;
    SHA512_CTX outer;
};

void Wipe(HmacState& state) {
    EVP_MAC_CTX_free(state.evp);
    OPENSSL_cleanse(&state, sizeof state);
}

bool SetKey(HmacState& state, const void* key, unsigned keyLen) {
    const auto* bytes =
        key != nullptr && keyLen != 0 ? static_cast<const unsigned char*>(key) : kEmptyKey;
    keyLen = key != nullptr ? keyLen : 0;
    if (vqcrypto_get_FIPS_mode() != 0) {
        state.evp = NewContext(bytes, keyLen);
        return state.evp != nullptr;
    }
    // The key zero-padded to one block; a longer key is replaced by its digest.
    unsigned char block[SHA512_CBLOCK] = {};
    bool ok = true;
    if (keyLen > sizeof block) {
        SHA512_CTX digest;
        ok = SHA512_Init(&digest) == 1 && SHA512_Update(&digest, bytes, keyLen) == 1 &&
             SHA512_Final(block, &digest) == 1;
        OPENSSL_cleanse(&digest, sizeof digest);
    } else {
        std::memcpy(block, bytes, keyLen);
    }
    for (unsigned char& b : block) {
        b ^= 0x36;
    }
    ok = ok && SHA512_Init(&state.inner) == 1 &&
         SHA512_Update(&state.inner, block, sizeof block) == 1;
    for (unsigned char& b : block) {
        b ^= 0x36 ^ 0x5c;
    }
    ok = ok && SHA512_Init(&state.outer) == 1 &&
         SHA512_Update(&state.outer, block, sizeof block) == 1;
    OPENSSL_cleanse(block, sizeof block);
    return ok;
}

bool Add(HmacState& state, const void* data, unsigned length) {
    if (state.evp != nullptr) {
        return EVP_MAC_update(state.evp, static_cast<const unsigned char*>(data), length) == 1;
    }
    return SHA512_Update(&state.inner, data, length) == 1;
}

bool Finish(HmacState& state, unsigned char* out) {
    if (state.evp != nullptr) {
        size_t len = 0;
        return EVP_MAC_final(state.evp, out, &len, kMacLen) == 1 && len == kMacLen;
    }
    unsigned char inner[kMacLen];
    const bool ok = SHA512_Final(inner, &state.inner) == 1 &&
                    SHA512_Update(&state.outer, inner, sizeof inner) == 1 &&
                    SHA512_Final(out, &state.outer) == 1;
    OPENSSL_cleanse(inner, sizeof inner);
    return ok;
}

int Release(void** state) {
    if (state != nullptr && *state != nullptr) {
        auto* hmac = static_cast<HmacState*>(*state);
        Wipe(*hmac);
        delete hmac;
        *state = nullptr;
    }
    return 0;
}

int Init(void** state, const void* key, unsigned keyLen) {
    if (state == nullptr) {
        return -1;
    }
    auto* hmac = new (std::nothrow) HmacState{};
    *state = hmac;
    if (hmac == nullptr || !SetKey(*hmac, key, keyLen)) {
        Release(state);
        return -1;
    }
    return 0;
}

int Update(void* state, const void* data, unsigned length) {
    if (state == nullptr || (data == nullptr && length != 0)) {
        return -1;
    }
    return Add(*static_cast<HmacState*>(state), data, length) ? 0 : -1;
}

int Final(void* state, unsigned char* out) {
    if (state == nullptr || out == nullptr) {
        return -1;
    }
    return Finish(*static_cast<HmacState*>(state), out) ? 0 : -1;
}

// A real copy of the state, so that a duplicated handle can be used.
int Duplicate(void** copy, void* state) {
    if (copy == nullptr || state == nullptr) {
        return -1;
    }
    const auto& from = *static_cast<HmacState*>(state);
    auto* dup = new (std::nothrow) HmacState{nullptr, from.inner, from.outer};
    *copy = dup;
    if (dup != nullptr && from.evp != nullptr) {
        dup->evp = EVP_MAC_CTX_dup(from.evp);
        if (dup->evp == nullptr) {
            Release(copy);
        }
    }
    return *copy != nullptr ? 0 : -1;
}

int Message(const void* key, unsigned keyLen, const void* data, unsigned length, unsigned char* out,
            unsigned* outLen) {
    HmacState state{};
    const bool ok = SetKey(state, key, keyLen) && (data == nullptr || Add(state, data, length)) &&
                    Finish(state, out);
    Wipe(state);
    if (ok && outLen != nullptr) {
        *outLen = kMacLen;
    }
    return ok ? 0 : -1;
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
