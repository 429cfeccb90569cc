// Symmetric seals: IV || CBC(counter? || message || digest), and the keyless
// scrambling of kind 2.
#include "Cryptolib/vqcrypto_symseal.h"

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"

#include <openssl/crypto.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <new>

struct vqcrypto_symseal_handle {
    vqcrypto_sym_key* key;     // kind 2 may have none
    vqcrypto_rng_handle* rng;  // kinds 0 and 1
    int hash_alg;
    int seal_alg_id;
    uint64_t seal_counter;    // messages sealed so far (kind 1)
    uint64_t unseal_counter;  // the counter the unseal side expects next (kind 1)
    unsigned char nf_counter[8];
    unsigned enc_block_size;
    unsigned digest_len;
    unsigned scratch_size;
    unsigned char* scratch;
    // The cipher handles of the key, made at the first seal and unseal and
    // kept (with their key schedules) until the handle is released: each
    // message restarts them from its own IV.
    vqcrypto_sym_handle* sealer;
    vqcrypto_sym_handle* unsealer;
    // The hash of the messages, made at the first and started afresh after
    // each (its final leaves nothing of the message in it); dropped when a
    // message failed halfway.
    vqcrypto_hash_handle* hasher;
};

namespace {

constexpr unsigned kCounterSize = 8;
constexpr unsigned kMaxBlock = 32;
// Initial state of the kind-2 scrambling. Kind 2 only obscures; it protects
// nothing and must never carry a secret.
constexpr unsigned char kScrambleStart[8] = {0x5B, 0x1D, 0xC7, 0x39, 0x84, 0xE2, 0x6F, 0xA0};

// Forks of this process since it started (in a child, at least one more
// than in the parent at the fork).
std::atomic<unsigned long> g_forks{0};

void CountFork() {
    g_forks.fetch_add(1, std::memory_order_relaxed);
}

// The initialisation vectors of this thread's seals, drawn from the
// generator kDraw bytes at a time: a draw costs the generator's set-up (its
// reseed check and the update of its state) whatever its size, and a seal
// wants one block. The bytes are no secret (an IV travels in clear ahead of
// its message) but each must serve once: it is cleared as it is taken, the
// rest when the thread ends; a handle of another generator draws afresh, and
// so does a fork's child, which would otherwise take the same bytes as its
// parent.
class IvStore {
public:
    ~IvStore() { OPENSSL_cleanse(m_bytes, sizeof(m_bytes)); }

    // The next `n` bytes (at most kMaxBlock) of `rng`'s generator.
    VQCRYPTO_STATUS Take(vqcrypto_rng_handle* rng, unsigned n, unsigned char* iv) {
        static const bool counted = pthread_atfork(nullptr, nullptr, CountFork) == 0;
        const unsigned long forks = g_forks.load(std::memory_order_relaxed);
        // Where forks cannot be counted, every IV is drawn alone.
        if (!counted) {
            return vqcrypto_rng_get_random_bytes(rng, n, iv);
        }
        if (m_left < n || m_prov != rng->prov || m_get != rng->prov->get_bytes ||
            m_forks != forks) {
            OPENSSL_cleanse(m_bytes, sizeof(m_bytes));
            m_left = 0;
            const VQCRYPTO_STATUS rc = vqcrypto_rng_get_random_bytes(rng, kDraw, m_bytes);
            if (rc != VQCRYPTO_OK) {
                return rc;
            }
            m_left = kDraw;
            m_prov = rng->prov;
            m_get = rng->prov->get_bytes;
            m_forks = forks;
        }
        unsigned char* const from = m_bytes + (kDraw - m_left);
        std::memcpy(iv, from, n);
        OPENSSL_cleanse(from, n);
        m_left -= n;
        return VQCRYPTO_OK;
    }

private:
    static constexpr unsigned kDraw = 256;
    unsigned char m_bytes[kDraw] = {};
    unsigned m_left = 0;
    const vqcrypto_rng_prov* m_prov = nullptr;
    int (*m_get)(void*, unsigned, void*) = nullptr;
    unsigned long m_forks = 0;
};

VQCRYPTO_STATUS TakeIv(vqcrypto_rng_handle* rng, unsigned n, unsigned char* iv) {
    if (rng == nullptr || n > kMaxBlock) {
        return vqcrypto_rng_get_random_bytes(rng, n, iv);
    }
    thread_local IvStore store;
    return store.Take(rng, n, iv);
}

void PutBe64(unsigned char* out, uint64_t value) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value);
        value >>= 8;
    }
}

unsigned CounterBytes(const vqcrypto_symseal_handle* h) {
    return h->seal_alg_id == VQCRYPTO_SYMSEAL_ALG_COUNTER ? kCounterSize : 0;
}

bool IsKeyed(const vqcrypto_symseal_handle* h) {
    return h->seal_alg_id != VQCRYPTO_SYMSEAL_ALG_SCRAMBLE;
}

void FreeHandle(vqcrypto_symseal_handle* h) {
    if (h == nullptr) {
        return;
    }
    vqcrypto_sym_destroy_handle(&h->sealer);
    vqcrypto_sym_destroy_handle(&h->unsealer);
    vqcrypto_hash_shutdown(&h->hasher);
    vqcrypto_sym_destroy_key(&h->key);
    vqcrypto_rng_shutdown(&h->rng);
    if (h->scratch != nullptr) {
        OPENSSL_clear_free(h->scratch, h->scratch_size);
    }
    OPENSSL_cleanse(h, sizeof(*h));
    delete h;
}

// Sealed size of a message of `len` bytes (kinds 0 and 1).
uint64_t ExactSize(const vqcrypto_symseal_handle* h, uint64_t len) {
    const uint64_t n = h->enc_block_size;
    const uint64_t m = CounterBytes(h) + len + h->digest_len;
    return n + (m / n + 1) * n;
}

// 22 for a size beyond 32 bits.
VQCRYPTO_STATUS StoreSize(uint64_t size, unsigned* out) {
    if (size > UINT32_MAX) {
        return VQCRYPTO_ERR_RANGE;
    }
    *out = static_cast<unsigned>(size);
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS Scramble(unsigned len, const void* in, unsigned capacity, unsigned* out_len,
                         void* out, bool unscramble) {
    if ((in == nullptr && len != 0) || (out == nullptr && len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (capacity < len) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    unsigned char state[8];
    std::memcpy(state, kScrambleStart, sizeof(state));
    const auto* src = static_cast<const unsigned char*>(in);
    auto* dst = static_cast<unsigned char*>(out);
    for (unsigned i = 0; i < len; ++i) {
        const unsigned char input = src[i];
        const auto output = static_cast<unsigned char>(input ^ state[i % 8]);
        dst[i] = output;
        state[i % 8] = static_cast<unsigned char>(state[i % 8] + (unscramble ? output : input));
    }
    if (out_len != nullptr) {
        *out_len = len;
    }
    return VQCRYPTO_OK;
}

// The handle's hasher, made when it has none.
VQCRYPTO_STATUS Hasher(vqcrypto_symseal_handle* h, vqcrypto_hash_handle** out) {
    VQCRYPTO_STATUS rc = VQCRYPTO_OK;
    if (h->hasher == nullptr) {
        rc = vqcrypto_hash_init(h->hash_alg, &h->hasher);
    }
    *out = h->hasher;
    return rc;
}

// The end of a message's hash: a hasher that may hold part of it is dropped.
void EndHash(vqcrypto_symseal_handle* h, VQCRYPTO_STATUS rc) {
    if (rc != VQCRYPTO_OK) {
        vqcrypto_hash_shutdown(&h->hasher);
    }
}

// The whole plaintext (counter, message, digest and pad) is laid out in
// `out` after the IV and encrypted there in one run: the cipher is set up
// and called once a message. Whatever of the plaintext lies in `out` is
// wiped again when a step fails; on success the run has overwritten it.
VQCRYPTO_STATUS Seal(vqcrypto_symseal_handle* h, unsigned len, const void* msg, unsigned capacity,
                     unsigned* out_len, void* out) {
    const unsigned n = h->enc_block_size;
    const unsigned k = CounterBytes(h);
    const uint64_t sealedSize = ExactSize(h, len);
    if (sealedSize > capacity) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    const auto padded = static_cast<unsigned>(sealedSize - n);
    auto* dst = static_cast<unsigned char*>(out);
    unsigned char* const plain = dst + n;
    vqcrypto_hash_handle* hash = nullptr;
    unsigned char iv[kMaxBlock] = {};
    VQCRYPTO_STATUS rc = Hasher(h, &hash);
    if (rc == VQCRYPTO_OK) {
        rc = TakeIv(h->rng, n, iv);
    }
    if (rc == VQCRYPTO_OK) {
        rc = h->sealer != nullptr ? vqcrypto_sym_restart(h->sealer, iv)
                                  : vqcrypto_sym_create_cbc_enc_handle(h->key, 0, iv, &h->sealer);
    }
    if (rc == VQCRYPTO_OK && k != 0) {
        PutBe64(h->nf_counter, h->seal_counter);
        rc = vqcrypto_hash_update(hash, kCounterSize, h->nf_counter);
        // The encrypted copy is in the processor's own order.
        std::memcpy(plain, &h->seal_counter, kCounterSize);
    }
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_update(hash, len, msg);
    }
    if (rc == VQCRYPTO_OK && len > 0) {
        std::memmove(plain + k, msg, len);
    }
    unsigned digestLen = 0;
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_final_restart(hash, padded - k - len, &digestLen, plain + k + len);
    }
    if (rc == VQCRYPTO_OK && digestLen != h->digest_len) {
        rc = VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (rc == VQCRYPTO_OK) {
        // PKCS #7: one to n bytes, each the count.
        const unsigned pad = padded - k - len - digestLen;
        std::memset(plain + k + len + digestLen, static_cast<int>(pad), pad);
        unsigned written = 0;
        rc = vqcrypto_sym_enc(h->sealer, 1, padded, plain, capacity, &written, dst);
        if (rc == VQCRYPTO_OK && written != n + padded) {
            rc = VQCRYPTO_ERR_DATA_LENGTH;
        }
    }
    if (rc == VQCRYPTO_OK && k != 0 && ++h->seal_counter == 0) {
        rc = VQCRYPTO_ERR_SEQ_WRAPPED;
    }
    if (rc != VQCRYPTO_OK) {
        OPENSSL_cleanse(plain, padded);
    }
    EndHash(h, rc);
    if (rc == VQCRYPTO_OK && out_len != nullptr) {
        *out_len = n + padded;
    }
    return rc;
}

// Decrypts into a private buffer and checks everything before a byte reaches
// `out`: a bad pad, a short plaintext and a digest mismatch all give 1002. The
// three also cost the same work, or the time of the answer would tell a bad pad
// from a wrong digest (a padding oracle): the pad is checked without branching
// on it, the digest is always computed (over as many bytes as a one-byte pad
// would leave when the pad is bad) and compared with CRYPTO_memcmp, and the
// verdict is taken once, at the end.
VQCRYPTO_STATUS Unseal(vqcrypto_symseal_handle* h, unsigned len, const void* sealed,
                       unsigned capacity, unsigned* out_len, void* out) {
    const unsigned n = h->enc_block_size;
    const unsigned k = CounterBytes(h);
    const unsigned d = h->digest_len;
    if (sealed == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (len % n != 0) {
        return VQCRYPTO_ERR_DATA_LENGTH;
    }
    // From here on plainLen > k + d: a whole block of pad follows k + d bytes
    // rounded down to blocks.
    if (len < ExactSize(h, 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const unsigned plainLen = len - n;  // every decrypted byte, the pad included
    const VqcryptoWorkBuffer<VQCRYPTO_INLINE_MESSAGE> plainBuffer(plainLen, true);
    unsigned char* const plain = plainBuffer.Data();
    if (plain == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    vqcrypto_hash_handle* hash = nullptr;
    unsigned written = 0;
    // No padding in the cipher: the pad is checked below, where a bad one
    // leaves the rest of the work to do.
    VQCRYPTO_STATUS rc = h->unsealer != nullptr
                             ? vqcrypto_sym_restart(h->unsealer, nullptr)
                             : vqcrypto_sym_create_cbc_dec_handle(h->key, 0, &h->unsealer);
    vqcrypto_sym_handle* const cipher = h->unsealer;
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_sym_dec(cipher, 1, len, sealed, plainLen, &written, plain);
    }
    if (rc == VQCRYPTO_OK && written != plainLen) {
        rc = VQCRYPTO_ERR_DATA_LENGTH;
    }
    unsigned sound = 0;  // 1 when the pad is good and leaves room for the digest
    unsigned messageLen = 0;
    if (rc == VQCRYPTO_OK) {
        const int64_t unpadded = int64_t{plainLen} - plain[plainLen - 1];
        sound = (vqcrypto_bad_padding(plain + plainLen - n, n) ^ 1u) &
                static_cast<unsigned>(unpadded >= int64_t{k} + d);
        const unsigned mask = 0u - sound;
        messageLen =
            (mask & static_cast<unsigned>(unpadded - k - d)) | (~mask & (plainLen - 1 - k - d));
    }
    uint64_t received = 0;
    if (rc == VQCRYPTO_OK) {
        rc = Hasher(h, &hash);
    }
    if (rc == VQCRYPTO_OK && k != 0) {
        std::memcpy(&received, plain, kCounterSize);
        PutBe64(h->nf_counter, received);
        rc = vqcrypto_hash_update(hash, kCounterSize, h->nf_counter);
    }
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_update(hash, messageLen, plain + k);
    }
    unsigned digestLen = 0;
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_final_restart(hash, h->scratch_size, &digestLen, h->scratch);
    }
    // Whatever the verdict, the hash itself went through or the hasher holds
    // part of the plaintext.
    EndHash(h, rc);
    if (rc == VQCRYPTO_OK) {
        sound &= static_cast<unsigned>(digestLen == d) &
                 static_cast<unsigned>(CRYPTO_memcmp(h->scratch, plain + k + messageLen, d) == 0);
        if (sound == 0) {
            rc = VQCRYPTO_ERR_DIGEST_MISMATCH;
        } else if (capacity < messageLen) {
            rc = VQCRYPTO_ERR_BUFFER_TOO_SMALL;
        } else if (k != 0) {
            if (received < h->unseal_counter) {
                rc = VQCRYPTO_ERR_SEQ_LOW;
            } else if (received > h->unseal_counter) {
                rc = VQCRYPTO_ERR_SEQ_HIGH;
            } else if (++h->unseal_counter == 0) {
                rc = VQCRYPTO_ERR_SEQ_WRAPPED;
            }
        }
    }
    if (rc == VQCRYPTO_OK) {
        if (messageLen > 0) {
            std::memcpy(out, plain + k, messageLen);
        }
        if (out_len != nullptr) {
            *out_len = messageLen;
        }
    }
    OPENSSL_cleanse(h->scratch, d);
    return rc;
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_symseal_PRIVATE_alloc_handle(vqcrypto_sym_key* key, int rng_alg,
                                                      int hash_alg, int seal_alg,
                                                      vqcrypto_symseal_handle** out) {
    if (out == nullptr) {
        vqcrypto_sym_destroy_key(&key);
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    if (seal_alg < 0 || seal_alg > VQCRYPTO_SYMSEAL_ALG_SCRAMBLE ||
        (seal_alg != VQCRYPTO_SYMSEAL_ALG_SCRAMBLE && key == nullptr)) {
        vqcrypto_sym_destroy_key(&key);
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    auto* h = new (std::nothrow) vqcrypto_symseal_handle{};
    if (h == nullptr) {
        vqcrypto_sym_destroy_key(&key);
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    h->key = key;
    h->hash_alg = hash_alg;
    h->seal_alg_id = seal_alg;
    h->enc_block_size = 1;
    if (seal_alg != VQCRYPTO_SYMSEAL_ALG_SCRAMBLE) {
        VQCRYPTO_STATUS rc = vqcrypto_hash_get_digest_length_by_id(hash_alg, &h->digest_len);
        unsigned algId = 0;
        if (rc == VQCRYPTO_OK) {
            rc = vqcrypto_sym_get_alg_id(key, &algId);
        }
        if (rc == VQCRYPTO_OK) {
            rc = vqcrypto_sym_get_block_size(static_cast<int>(algId), &h->enc_block_size);
        }
        if (rc == VQCRYPTO_OK && (h->enc_block_size == 0 || h->enc_block_size > kMaxBlock)) {
            rc = VQCRYPTO_ERR_INVALID_ARGUMENT;
        }
        if (rc == VQCRYPTO_OK) {
            rc = vqcrypto_rng_init(rng_alg, &h->rng);
        }
        h->scratch_size = 2 * h->digest_len + 2 * h->enc_block_size;
        if (rc == VQCRYPTO_OK) {
            h->scratch = static_cast<unsigned char*>(OPENSSL_zalloc(h->scratch_size));
            if (h->scratch == nullptr) {
                rc = VQCRYPTO_ERR_NO_MEMORY;
            }
        }
        if (rc != VQCRYPTO_OK) {
            FreeHandle(h);
            return rc;
        }
    }
    *out = h;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_symseal_create_handle(vqcrypto_sym_key* key, int rng_alg, int hash_alg,
                                               int seal_alg, vqcrypto_symseal_handle** out) {
    vqcrypto_sym_key* copy = nullptr;
    if (key != nullptr) {
        const VQCRYPTO_STATUS rc = vqcrypto_sym_duplicate_key(key, &copy);
        if (rc != VQCRYPTO_OK) {
            if (out != nullptr) {
                *out = nullptr;
            }
            return rc;
        }
    }
    return vqcrypto_symseal_PRIVATE_alloc_handle(copy, rng_alg, hash_alg, seal_alg, out);
}

namespace {

// The handle over a key that `makeKey` builds from (len, bytes); the handle
// takes the key. *out is null on every failure.
template <class MakeKey>
VQCRYPTO_STATUS CreateHandleOverNewKey(int len, MakeKey makeKey, int rng_alg, int hash_alg,
                                       int seal_alg, vqcrypto_symseal_handle** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (len < 0) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    vqcrypto_sym_key* key = nullptr;
    const VQCRYPTO_STATUS rc = makeKey(static_cast<unsigned>(len), &key);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    return vqcrypto_symseal_PRIVATE_alloc_handle(key, rng_alg, hash_alg, seal_alg, out);
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_symseal_create_handle_from_key_material(int sym_alg, int len,
                                                                 const void* bytes, int rng_alg,
                                                                 int hash_alg, int seal_alg,
                                                                 vqcrypto_symseal_handle** out) {
    return CreateHandleOverNewKey(
        len,
        [&](unsigned size, vqcrypto_sym_key** key) {
            return vqcrypto_sym_create_key(sym_alg, size, bytes, key);
        },
        rng_alg, hash_alg, seal_alg, out);
}

VQCRYPTO_STATUS vqcrypto_symseal_create_handle_from_encoded_key(int len, const void* encoded,
                                                                int rng_alg, int hash_alg,
                                                                int seal_alg,
                                                                vqcrypto_symseal_handle** out) {
    return CreateHandleOverNewKey(
        len,
        [&](unsigned size, vqcrypto_sym_key** key) {
            return vqcrypto_sym_decode(size, encoded, key);
        },
        rng_alg, hash_alg, seal_alg, out);
}

VQCRYPTO_STATUS vqcrypto_symseal_get_sym_alg_id(vqcrypto_symseal_handle* h, int* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    unsigned alg = 0;
    if (h->key != nullptr) {
        vqcrypto_sym_get_alg_id(h->key, &alg);
    }
    *out = static_cast<int>(alg);
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_symseal_get_rng_alg_id(vqcrypto_symseal_handle* h, int* out) {
    if (h == nullptr || out == nullptr || h->rng == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return vqcrypto_rng_get_alg_id(h->rng, out);
}

VQCRYPTO_STATUS vqcrypto_symseal_get_hash_alg_id(vqcrypto_symseal_handle* h, int* out) {
    return vqcrypto_report(h, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
                           [](const vqcrypto_symseal_handle& x) { return x.hash_alg; });
}

VQCRYPTO_STATUS vqcrypto_symseal_get_seal_alg_id(vqcrypto_symseal_handle* h, int* out) {
    return vqcrypto_report(h, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
                           [](const vqcrypto_symseal_handle& x) { return x.seal_alg_id; });
}

VQCRYPTO_STATUS vqcrypto_symseal_duplicate_key(vqcrypto_symseal_handle* h, vqcrypto_sym_key** out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return vqcrypto_sym_duplicate_key(h->key, out);
}

VQCRYPTO_STATUS vqcrypto_symseal_get_exact_size(vqcrypto_symseal_handle* h, unsigned len,
                                                unsigned* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return StoreSize(IsKeyed(h) ? ExactSize(h, len) : len, out);
}

VQCRYPTO_STATUS vqcrypto_symseal_get_max_size(vqcrypto_symseal_handle* h, unsigned len,
                                              unsigned* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return StoreSize(
        IsKeyed(h) ? uint64_t{len} + 4ull * h->enc_block_size + h->digest_len + CounterBytes(h)
                   : uint64_t{len},
        out);
}

VQCRYPTO_STATUS vqcrypto_symunseal_get_max_size(vqcrypto_symseal_handle* h, unsigned len,
                                                unsigned* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // The counter of kind 1 is not part of the message.
    return StoreSize(
        IsKeyed(h) ? uint64_t{len} + 3ull * h->enc_block_size - CounterBytes(h) : uint64_t{len},
        out);
}

VQCRYPTO_STATUS vqcrypto_symseal_message(vqcrypto_symseal_handle* h, unsigned len, const void* msg,
                                         unsigned capacity, unsigned* out_len, void* out) {
    if (h == nullptr || (msg == nullptr && len != 0) || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (!IsKeyed(h)) {
        return Scramble(len, msg, capacity, out_len, out, false);
    }
    return Seal(h, len, msg, capacity, out_len, out);
}

VQCRYPTO_STATUS vqcrypto_symunseal_message(vqcrypto_symseal_handle* h, unsigned len,
                                           const void* sealed, unsigned capacity, unsigned* out_len,
                                           void* out) {
    if (h == nullptr || (sealed == nullptr && len != 0) || (out == nullptr && capacity != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (!IsKeyed(h)) {
        return Scramble(len, sealed, capacity, out_len, out, true);
    }
    return Unseal(h, len, sealed, capacity, out_len, out);
}

VQCRYPTO_STATUS vqcrypto_symseal_PRIVATE_obfuscate(vqcrypto_symseal_handle* /*h*/, unsigned len,
                                                   const void* in, unsigned capacity,
                                                   unsigned* out_len, void* out) {
    return Scramble(len, in, capacity, out_len, out, false);
}

VQCRYPTO_STATUS vqcrypto_symseal_PRIVATE_deobfuscate(vqcrypto_symseal_handle* /*h*/, unsigned len,
                                                     const void* in, unsigned capacity,
                                                     unsigned* out_len, void* out) {
    return Scramble(len, in, capacity, out_len, out, true);
}

VQCRYPTO_STATUS vqcrypto_symseal_destroy_handle(vqcrypto_symseal_handle** h) {
    if (h != nullptr) {
        FreeHandle(*h);
        *h = nullptr;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_symseal_duplicate(vqcrypto_symseal_handle* h,
                                           vqcrypto_symseal_handle** out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    int rngAlg = 0;
    if (h->rng != nullptr) {
        vqcrypto_rng_get_alg_id(h->rng, &rngAlg);
    }
    vqcrypto_symseal_handle* dup = nullptr;
    const VQCRYPTO_STATUS rc =
        vqcrypto_symseal_create_handle(h->key, rngAlg, h->hash_alg, h->seal_alg_id, &dup);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    dup->seal_counter = h->seal_counter;
    dup->unseal_counter = h->unseal_counter;
    std::memcpy(dup->nf_counter, h->nf_counter, sizeof(dup->nf_counter));
    *out = dup;
    return VQCRYPTO_OK;
}
