// The default symmetric providers: AES-128, AES-256 and two-key triple DES
// (EDE, K1 K2 K1), ECB and CBC over OpenSSL cipher contexts: whole blocks only, never padded.
#include "Cryptolib/vqcpdef_common.h"
#include "Cryptolib/vqcpdef_fetched.h"
#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_fips_switch.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_library_context.h"
#include "Cryptolib/vqcrypto_status.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <iterator>
#include <new>

namespace {

struct SymSpec {
    int alg;
    const char* name;
    const char* ecbCipher;
    const char* cbcCipher;
    bool nonFips;  // kept to read older data; not in the FIPS provider
    int (*checkKey)(const unsigned char*);
};

int AcceptEveryKey(const unsigned char*) {
    return 0;
}

const SymSpec kSpecs[] = {
    {1, "Advanced Encryption Standard (AES), 128 bit", "AES-128-ECB", "AES-128-CBC", false,
     AcceptEveryKey},
    {2, "Advanced Encryption Standard (AES), 256 bit", "AES-256-ECB", "AES-256-CBC", false,
     AcceptEveryKey},
    {3, "3DES (112 bit) v1.60 compatible", "DES-EDE-ECB", "DES-EDE-CBC", true,
     weak_key_3des_vq1_60},
};

EVP_CIPHER* Fetch(const SymSpec& spec, const char* name) {
    return EVP_CIPHER_fetch(vqcrypto_library_context(), name,
                            spec.nonFips ? vqcrypto_non_fips_properties() : nullptr);
}
EVP_CIPHER* FetchEcb(const void* what) {
    const auto& spec = *static_cast<const SymSpec*>(what);
    return Fetch(spec, spec.ecbCipher);
}
EVP_CIPHER* FetchCbc(const void* what) {
    const auto& spec = *static_cast<const SymSpec*>(what);
    return Fetch(spec, spec.cbcCipher);
}

// The ciphers, fetched once per FIPS mode: every cipher handle sets up a
// schedule of its own.
struct Ciphers {
    VQCpdefFetched<EVP_CIPHER> ecb;
    VQCpdefFetched<EVP_CIPHER> cbc;
};
Ciphers g_ciphers[] = {
    {{FetchEcb, EVP_CIPHER_free, &kSpecs[0]}, {FetchCbc, EVP_CIPHER_free, &kSpecs[0]}},
    {{FetchEcb, EVP_CIPHER_free, &kSpecs[1]}, {FetchCbc, EVP_CIPHER_free, &kSpecs[1]}},
    {{FetchEcb, EVP_CIPHER_free, &kSpecs[2]}, {FetchCbc, EVP_CIPHER_free, &kSpecs[2]}},
};
static_assert(std::size(g_ciphers) == std::size(kSpecs), "one cipher cache per cipher");

// What the provider keeps in the handle's schedule area (slot 0). It holds
// a reference of its own on each cipher of the cache. Each context is made
// and keyed at its first use in a direction (a decrypting CBC handle never
// makes the ECB one) and keeps its key schedule for the handle's life: a
// block or a run costs no key expansion, and a CBC run sets only its
// chaining value (an initialisation without cipher and key keeps both). A
// context used in the other direction, or left unsure by a failed call, is
// keyed again. A CBC run of whole blocks leaves the context chained from its
// last block, kept in cbcNext: a later run of whole blocks, from that value
// (the next part of one message) or any other (the next message's IV), goes
// on without being set again (see Chain).
struct SymState {
    EVP_CIPHER* ecb;
    EVP_CIPHER* cbc;
    EVP_CIPHER_CTX* ecbCtx;
    EVP_CIPHER_CTX* cbcCtx;
    unsigned char key[32];
    int block;
    int ecbDirection;  // -1: not keyed; else the direction it was keyed for
    int cbcDirection;
    // The chaining value the CBC context goes on from, where cbcGoesOn.
    unsigned char cbcNext[EVP_MAX_BLOCK_LENGTH];
    bool cbcGoesOn;
};

constexpr int kNotKeyed = -1;

// Makes `ctx` when there is none and keys it for `direction` unless it is
// keyed for it already; then only sets the chaining value `iv` when one is
// given. Only whole blocks ever reach a context and no run is finalised, so
// padding matters to a decrypting context alone (with it on, the last block
// of each call would be held back): only that one turns it off, and an
// encrypting context is spared the parameter call.
bool Ready(EVP_CIPHER_CTX*& ctx, EVP_CIPHER* cipher, const unsigned char* key,
           const unsigned char* iv, int direction, int& keyedFor) {
    if (ctx == nullptr) {
        keyedFor = kNotKeyed;
        ctx = EVP_CIPHER_CTX_new();
        if (ctx == nullptr) {
            return false;
        }
    }
    if (keyedFor == direction) {
        if (iv == nullptr ||
            EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, direction, nullptr) == 1) {
            return true;
        }
        keyedFor = kNotKeyed;
        return false;
    }
    keyedFor = kNotKeyed;
    if (EVP_CipherInit_ex2(ctx, cipher, key, iv, direction, nullptr) != 1 ||
        (direction == 0 && EVP_CIPHER_CTX_set_padding(ctx, 0) != 1)) {
        return false;
    }
    keyedFor = direction;
    return true;
}

SymState* StateOf(vqcrypto_sym_schedule* schedule) {
    return schedule != nullptr ? static_cast<SymState*>(schedule->slot[0]) : nullptr;
}

void FreeState(SymState* state) {
    if (state == nullptr) {
        return;
    }
    EVP_CIPHER_CTX_free(state->ecbCtx);
    EVP_CIPHER_CTX_free(state->cbcCtx);
    EVP_CIPHER_free(state->ecb);
    EVP_CIPHER_free(state->cbc);
    OPENSSL_cleanse(state->key, sizeof(state->key));
    delete state;
}

int Setup(const SymSpec& spec, const unsigned char* key, vqcrypto_sym_schedule* schedule) {
    if (key == nullptr || schedule == nullptr) {
        return -1;
    }
    auto* state = new (std::nothrow) SymState{};
    if (state == nullptr) {
        return -1;
    }
    Ciphers& ciphers = g_ciphers[&spec - kSpecs];
    EVP_CIPHER* ecb = ciphers.ecb.Get();
    EVP_CIPHER* cbc = ciphers.cbc.Get();
    state->ecb = ecb != nullptr && EVP_CIPHER_up_ref(ecb) == 1 ? ecb : nullptr;
    state->cbc = cbc != nullptr && EVP_CIPHER_up_ref(cbc) == 1 ? cbc : nullptr;
    if (state->ecb == nullptr || state->cbc == nullptr) {
        FreeState(state);
        return -1;
    }
    const int keyLen = EVP_CIPHER_get_key_length(state->ecb);
    state->block = EVP_CIPHER_get_block_size(state->ecb);
    if (keyLen <= 0 || keyLen > static_cast<int>(sizeof(state->key))) {
        FreeState(state);
        return -1;
    }
    std::memcpy(state->key, key, static_cast<size_t>(keyLen));
    state->ecbDirection = kNotKeyed;
    state->cbcDirection = kNotKeyed;
    schedule->slot[0] = state;
    return 0;
}

int OneBlock(vqcrypto_sym_schedule* schedule, const unsigned char* in, unsigned char* out,
             int encrypt) {
    SymState* state = StateOf(schedule);
    if (state == nullptr) {
        return -1;
    }
    // ECB keeps nothing between blocks: a whole block in is a whole block
    // out, and the context holds no input afterwards.
    int len = 0;
    if (!Ready(state->ecbCtx, state->ecb, state->key, nullptr, encrypt, state->ecbDirection)) {
        return -1;
    }
    if (EVP_CipherUpdate(state->ecbCtx, out, &len, in, state->block) != 1 || len != state->block) {
        state->ecbDirection = kNotKeyed;
        return -1;
    }
    return 0;
}

int Chain(vqcrypto_sym_schedule* schedule, const unsigned char* in, unsigned length,
          unsigned char* out, unsigned char* iv, int encrypt) {
    SymState* state = StateOf(schedule);
    if (state == nullptr || iv == nullptr) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    const unsigned block = static_cast<unsigned>(state->block);
    // Whole blocks only: a tail is refused before anything is written (an
    // encrypting context would pad it).
    if (length % block != 0) {
        return -1;
    }
    // The next chaining value is the last ciphertext block: the input when
    // decrypting (saved first, in case the output overwrites it).
    unsigned char nextIv[EVP_MAX_BLOCK_LENGTH] = {};
    if (!encrypt) {
        std::memcpy(nextIv, in + length - block, block);
    }
    // Whole blocks need no set-up where the context is keyed for the
    // direction and its chaining value is known: the first block alone is told the
    // difference between the value the run starts from and the context's.
    // CBC's first block is E(P1 ^ v) and D(C1) ^ v, so encrypting P1 ^ v ^ c
    // from c, or decrypting from c and adding c ^ v to the first block, gives
    // the block of v: a run from any value costs no initialisation.
    const bool chained = state->cbcGoesOn && state->cbcDirection == encrypt;
    unsigned char shift[EVP_MAX_BLOCK_LENGTH] = {};
    unsigned char any = 0;
    if (chained) {
        for (unsigned i = 0; i < block; ++i) {
            shift[i] = static_cast<unsigned char>(iv[i] ^ state->cbcNext[i]);
            any |= shift[i];
        }
    }
    state->cbcGoesOn = false;
    int len = 0;
    if (!chained &&
        !Ready(state->cbcCtx, state->cbc, state->key, iv, encrypt, state->cbcDirection)) {
        return -1;
    }
    bool ran = true;
    unsigned done = 0;
    if (chained && any != 0 && encrypt) {
        // The first block goes in shifted, from a copy (wiped: it is the
        // plaintext's block under a known mask).
        unsigned char first[EVP_MAX_BLOCK_LENGTH];
        for (unsigned i = 0; i < block; ++i) {
            first[i] = static_cast<unsigned char>(in[i] ^ shift[i]);
        }
        ran = EVP_CipherUpdate(state->cbcCtx, out, &len, first, static_cast<int>(block)) == 1 &&
              static_cast<unsigned>(len) == block;
        OPENSSL_cleanse(first, sizeof(first));
        done = block;
    }
    if (ran && done < length) {
        ran = EVP_CipherUpdate(state->cbcCtx, out + done, &len, in + done,
                               static_cast<int>(length - done)) == 1 &&
              static_cast<unsigned>(len) == length - done;
    }
    if (!ran) {
        state->cbcDirection = kNotKeyed;
        return -1;
    }
    if (chained && any != 0 && !encrypt) {
        for (unsigned i = 0; i < block; ++i) {
            out[i] = static_cast<unsigned char>(out[i] ^ shift[i]);
        }
    }
    std::memcpy(iv, encrypt ? out + length - block : nextIv, block);
    std::memcpy(state->cbcNext, iv, block);
    state->cbcGoesOn = true;
    return 0;
}

int EncryptBlock(vqcrypto_sym_schedule* s, const unsigned char* in, unsigned char* out) {
    return OneBlock(s, in, out, 1);
}
int DecryptBlock(vqcrypto_sym_schedule* s, const unsigned char* in, unsigned char* out) {
    return OneBlock(s, in, out, 0);
}
int CbcEncrypt(vqcrypto_sym_schedule* s, const unsigned char* in, unsigned length,
               unsigned char* out, unsigned char* iv) {
    return Chain(s, in, length, out, iv, 1);
}
int CbcDecrypt(vqcrypto_sym_schedule* s, const unsigned char* in, unsigned length,
               unsigned char* out, unsigned char* iv, int /*final*/) {
    return Chain(s, in, length, out, iv, 0);
}
int ReleaseSchedule(vqcrypto_sym_schedule* schedule) {
    if (schedule != nullptr) {
        FreeState(StateOf(schedule));
        schedule->slot[0] = nullptr;
    }
    return 0;
}

template <size_t I>
int SetupSpec(const unsigned char* key, vqcrypto_sym_schedule* schedule) {
    return Setup(kSpecs[I], key, schedule);
}

template <size_t I>
int InitSpec(vqcrypto_context* /*context*/, vqcrypto_sym_prov* record) {
    const SymSpec& spec = kSpecs[I];
    const int rc = vqcpdef_start_provider(&record->head, spec.alg, spec.name);
    if (rc != 0) {
        return rc;
    }
    // Sizes come from OpenSSL's own cipher definitions.
    EVP_CIPHER* cipher = Fetch(spec, spec.ecbCipher);
    if (cipher == nullptr) {
        return -1;
    }
    record->block_size = static_cast<uint32_t>(EVP_CIPHER_get_block_size(cipher));
    record->key_size = static_cast<uint32_t>(EVP_CIPHER_get_key_length(cipher));
    EVP_CIPHER_free(cipher);
    record->check_key = spec.checkKey;
    record->setup_encrypt = SetupSpec<I>;
    record->setup_decrypt = SetupSpec<I>;
    record->encrypt_block = EncryptBlock;
    record->decrypt_block = DecryptBlock;
    record->cbc_encrypt = CbcEncrypt;
    record->cbc_decrypt = CbcDecrypt;
    record->release_schedule = ReleaseSchedule;
    vqcpdef_init_openssl();
    return 0;
}

int ShutdownSym() {
    vqcpdef_shutdown_openssl();
    return 0;
}

// The DES weak and semi-weak keys, parity bits included.
const unsigned char kWeakDesKeys[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
    {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
    {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
    {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
    {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
    {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
    {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

bool IsWeakHalf(const unsigned char* half) {
    for (const auto& weak : kWeakDesKeys) {
        if (std::memcmp(half, weak, 8) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int weak_key_3des_vq1_60(const unsigned char* key) {
    if (key == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return IsWeakHalf(key) || IsWeakHalf(key + 8) ? VQCRYPTO_ERR_ZERO_KEY : 0;
}

int init_aes_128_provider(vqcrypto_context* c, vqcrypto_sym_prov* r) {
    return InitSpec<0>(c, r);
}
int init_aes_256_provider(vqcrypto_context* c, vqcrypto_sym_prov* r) {
    return InitSpec<1>(c, r);
}
int init_3des_vq1_60_provider(vqcrypto_context* c, vqcrypto_sym_prov* r) {
    return InitSpec<2>(c, r);
}
int shutdown_aes_128_provider() {
    return ShutdownSym();
}
int shutdown_aes_256_provider() {
    return ShutdownSym();
}
int shutdown_3des_vq1_60_provider() {
    return ShutdownSym();
}
