// The default hash providers: SHA1, MD5, SHA2-512 and SHA2-256, with the
// resumable state text of the SHA providers.
//
// The state text is the plain SHA context's fields, each written most
// significant byte first, turned into letters 'A' + nibble. OpenSSL 3 still
// has the plain contexts with the same field layout, so states stay
// exchangeable with stored ones. Those contexts bypass the provider layer;
// while FIPS mode is on a SHA hash therefore runs on an EVP context from the
// FIPS provider and its state cannot leave it (encode / decode give -1).
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "Cryptolib/vqcpdef_common.h"
#include "Cryptolib/vqcpdef_fetched.h"
#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_fips_switch.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_library_context.h"
#include "Owbglbl/ByteOrderPackers.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstring>
#include <iterator>
#include <new>

namespace {

enum class Plain { None, Sha1, Sha256, Sha512 };

struct HashSpec {
    int alg;
    const char* name;
    const char* evpName;
    uint32_t digestLen;
    uint32_t stateSize;
    Plain plain;
    bool nonFips;
    // Layout of the state: `wide` 64-bit fields, then `narrow` 32-bit ones.
    int wide;
    int narrow;
};

const HashSpec kSpecs[] = {
    {1, "SHA1", "SHA1", 20, 96, Plain::Sha1, false, 0, 24},
    {2, "MD5", "MD5", 16, 92, Plain::None, true, 0, 0},
    {3, "SHA2-512", "SHA512", 64, 216, Plain::Sha512, false, 26, 2},
    {4, "SHA2-256", "SHA256", 32, 112, Plain::Sha256, false, 0, 28},
};

static_assert(sizeof(SHA_CTX) == 96, "SHA1 state layout");
static_assert(sizeof(SHA256_CTX) == 112, "SHA2-256 state layout");
static_assert(sizeof(SHA512_CTX) == 216, "SHA2-512 state layout");

struct HashState {
    const HashSpec* spec;
    EVP_MD_CTX* evp;  // null while the plain context is in use
    union {
        SHA_CTX sha1;
        SHA256_CTX sha256;
        SHA512_CTX sha512;
    } plain;
};

void FreeState(HashState* state) {
    if (state == nullptr) {
        return;
    }
    EVP_MD_CTX_free(state->evp);
    // A plain state writes no more than its own algorithm's context.
    OPENSSL_cleanse(&state->plain, state->spec != nullptr && state->spec->plain != Plain::None
                                       ? state->spec->stateSize
                                       : sizeof(state->plain));
    delete state;
}

int InitPlain(HashState* state) {
    switch (state->spec->plain) {
        case Plain::Sha1:
            return SHA1_Init(&state->plain.sha1) == 1 ? 0 : -1;
        case Plain::Sha256:
            return SHA256_Init(&state->plain.sha256) == 1 ? 0 : -1;
        case Plain::Sha512:
            return SHA512_Init(&state->plain.sha512) == 1 ? 0 : -1;
        case Plain::None:
            break;
    }
    return -1;
}

EVP_MD* FetchDigest(const void* what) {
    const auto& spec = *static_cast<const HashSpec*>(what);
    return EVP_MD_fetch(vqcrypto_library_context(), spec.evpName,
                        spec.nonFips ? vqcrypto_non_fips_properties() : nullptr);
}

// The digests, fetched once per FIPS mode (one cache per row of kSpecs).
VQCpdefFetched<EVP_MD> g_digests[] = {
    {FetchDigest, EVP_MD_free, &kSpecs[0]},
    {FetchDigest, EVP_MD_free, &kSpecs[1]},
    {FetchDigest, EVP_MD_free, &kSpecs[2]},
    {FetchDigest, EVP_MD_free, &kSpecs[3]},
};
static_assert(std::size(g_digests) == std::size(kSpecs), "one digest cache per hash");

int InitEvp(HashState* state) {
    EVP_MD* md = g_digests[state->spec - kSpecs].Get();
    state->evp = EVP_MD_CTX_new();
    const bool ok =
        md != nullptr && state->evp != nullptr && EVP_DigestInit_ex2(state->evp, md, nullptr) == 1;
    return ok ? 0 : -1;
}

int Init(const HashSpec& spec, void** out) {
    if (out == nullptr) {
        return -1;
    }
    *out = nullptr;
    auto* state = new (std::nothrow) HashState{};
    if (state == nullptr) {
        return -1;
    }
    state->spec = &spec;
    const bool usePlain = spec.plain != Plain::None && vqcrypto_get_FIPS_mode() == 0;
    const int rc = usePlain ? InitPlain(state) : InitEvp(state);
    if (rc != 0) {
        FreeState(state);
        return -1;
    }
    *out = state;
    return 0;
}

int vqsha_update(void* s, unsigned length, const void* data) {
    auto* state = static_cast<HashState*>(s);
    if (state == nullptr || (data == nullptr && length != 0)) {
        return -1;
    }
    if (state->evp != nullptr) {
        return EVP_DigestUpdate(state->evp, data, length) == 1 ? 0 : -1;
    }
    switch (state->spec->plain) {
        case Plain::Sha1:
            return SHA1_Update(&state->plain.sha1, data, length) == 1 ? 0 : -1;
        case Plain::Sha256:
            return SHA256_Update(&state->plain.sha256, data, length) == 1 ? 0 : -1;
        case Plain::Sha512:
            return SHA512_Update(&state->plain.sha512, data, length) == 1 ? 0 : -1;
        case Plain::None:
            break;
    }
    return -1;
}

int vqsha_final(void* s, unsigned char* out) {
    auto* state = static_cast<HashState*>(s);
    if (state == nullptr || out == nullptr) {
        return -1;
    }
    if (state->evp != nullptr) {
        unsigned len = 0;
        return EVP_DigestFinal_ex(state->evp, out, &len) == 1 ? 0 : -1;
    }
    switch (state->spec->plain) {
        case Plain::Sha1:
            return SHA1_Final(out, &state->plain.sha1) == 1 ? 0 : -1;
        case Plain::Sha256:
            return SHA256_Final(out, &state->plain.sha256) == 1 ? 0 : -1;
        case Plain::Sha512:
            return SHA512_Final(out, &state->plain.sha512) == 1 ? 0 : -1;
        case Plain::None:
            break;
    }
    return -1;
}

int vqsha_duplicate(void** copy, void* s) {
    auto* state = static_cast<HashState*>(s);
    if (copy == nullptr || state == nullptr) {
        return -1;
    }
    *copy = nullptr;
    auto* dup = new (std::nothrow) HashState{};
    if (dup == nullptr) {
        return -1;
    }
    dup->spec = state->spec;
    dup->plain = state->plain;
    if (state->evp != nullptr) {
        dup->evp = EVP_MD_CTX_new();
        if (dup->evp == nullptr || EVP_MD_CTX_copy_ex(dup->evp, state->evp) != 1) {
            FreeState(dup);
            return -1;
        }
    }
    *copy = dup;
    return 0;
}

// A plain state starts again in place, its context wiped first (not every
// initialisation or final of the plain contexts clears the message's last
// block), while the FIPS mode still asks for the plain context; any other
// is made anew by the library.
int vqsha_reset(void* s) {
    auto* state = static_cast<HashState*>(s);
    if (state == nullptr || state->evp != nullptr || state->spec->plain == Plain::None ||
        vqcrypto_get_FIPS_mode() != 0) {
        return -1;
    }
    OPENSSL_cleanse(&state->plain, state->spec->stateSize);
    return InitPlain(state);
}

int vqsha_destroy(void** s) {
    if (s != nullptr) {
        FreeState(static_cast<HashState*>(*s));
        *s = nullptr;
    }
    return 0;
}

int EncodeState(void* s, char* out) {
    auto* state = static_cast<HashState*>(s);
    if (state == nullptr || out == nullptr || state->evp != nullptr ||
        state->spec->plain == Plain::None) {
        return -1;
    }
    const HashSpec& spec = *state->spec;
    unsigned char packed[216] = {};
    size_t hostOffset = 0;
    size_t netOffset = 0;
    for (int i = 0; i < spec.wide; ++i) {
        VQ_hton0_int64(&state->plain, 0, packed, &hostOffset, &netOffset);
    }
    for (int i = 0; i < spec.narrow; ++i) {
        VQ_hton0_int(&state->plain, 0, packed, &hostOffset, &netOffset);
    }
    for (uint32_t i = 0; i < spec.stateSize; ++i) {
        out[2 * i] = static_cast<char>('A' + (packed[i] >> 4));
        out[2 * i + 1] = static_cast<char>('A' + (packed[i] & 0x0F));
    }
    OPENSSL_cleanse(packed, sizeof(packed));
    return 0;
}

// The pending-byte count and digest length of a decoded state: a count at or
// beyond the block size would make the next update write past the context.
bool DecodedStateIsSound(const HashState& state) {
    switch (state.spec->plain) {
        case Plain::Sha1:
            return state.plain.sha1.num < SHA_CBLOCK;
        case Plain::Sha256:
            return state.plain.sha256.num < SHA256_CBLOCK &&
                   state.plain.sha256.md_len == SHA256_DIGEST_LENGTH;
        case Plain::Sha512:
            return state.plain.sha512.num < SHA512_CBLOCK &&
                   state.plain.sha512.md_len == SHA512_DIGEST_LENGTH;
        case Plain::None:
            break;
    }
    return false;
}

int DecodeState(const char* in, void* s) {
    auto* state = static_cast<HashState*>(s);
    if (state == nullptr || in == nullptr || state->evp != nullptr ||
        state->spec->plain == Plain::None) {
        return -1;
    }
    const HashSpec& spec = *state->spec;
    unsigned char packed[216] = {};
    for (uint32_t i = 0; i < spec.stateSize; ++i) {
        const unsigned value =
            static_cast<unsigned char>(in[2 * i]) * 16u + static_cast<unsigned char>(in[2 * i + 1]);
        packed[i] = static_cast<unsigned char>((value - 81u) & 0xFFu);
    }
    HashState decoded = *state;
    size_t netOffset = 0;
    size_t hostOffset = 0;
    for (int i = 0; i < spec.wide; ++i) {
        VQ_ntoh0_int64(packed, 0, &decoded.plain, &netOffset, &hostOffset);
    }
    for (int i = 0; i < spec.narrow; ++i) {
        VQ_ntoh0_int(packed, 0, &decoded.plain, &netOffset, &hostOffset);
    }
    OPENSSL_cleanse(packed, sizeof(packed));
    if (!DecodedStateIsSound(decoded)) {
        OPENSSL_cleanse(&decoded.plain, sizeof(decoded.plain));
        return -1;
    }
    state->plain = decoded.plain;
    OPENSSL_cleanse(&decoded.plain, sizeof(decoded.plain));
    return 0;
}

template <size_t I>
int InitSpecState(void** out) {
    return Init(kSpecs[I], out);
}

template <size_t I>
int InitSpec(vqcrypto_context* /*context*/, vqcrypto_hash_prov* record) {
    const HashSpec& spec = kSpecs[I];
    const int rc = vqcpdef_start_provider(&record->head, spec.alg, spec.name);
    if (rc != 0) {
        return rc;
    }
    record->digest_len = spec.digestLen;
    record->state_size = spec.stateSize;
    record->encoded_state_size = 2 * spec.stateSize;
    record->init = InitSpecState<I>;
    record->update = vqsha_update;
    record->final = vqsha_final;
    record->encode_state = EncodeState;
    record->decode_state = DecodeState;
    record->duplicate = vqsha_duplicate;
    record->release = vqsha_destroy;
    record->reset = vqsha_reset;
    vqcpdef_init_openssl();
    return 0;
}

int ShutdownHash() {
    vqcpdef_shutdown_openssl();
    return 0;
}

}  // namespace

int init_vqsha1_provider(vqcrypto_context* c, vqcrypto_hash_prov* r) {
    return InitSpec<0>(c, r);
}
int init_vqmd5_provider(vqcrypto_context* c, vqcrypto_hash_prov* r) {
    return InitSpec<1>(c, r);
}
int init_vqsha2_512_provider(vqcrypto_context* c, vqcrypto_hash_prov* r) {
    return InitSpec<2>(c, r);
}
int init_vqsha2_256_provider(vqcrypto_context* c, vqcrypto_hash_prov* r) {
    return InitSpec<3>(c, r);
}
int shutdown_vqsha1_provider() {
    return ShutdownHash();
}
int shutdown_vqmd5_provider() {
    return ShutdownHash();
}
int shutdown_vqsha2_512_provider() {
    return ShutdownHash();
}
int shutdown_vqsha2_256_provider() {
    return ShutdownHash();
}
