// Symmetric cipher functions: keys, encoded keys and ECB / CBC handles with
// block padding over the registered symmetric providers.
#include "Cryptolib/vqcrypto_sym.h"

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Turns raw bytes, encoded bytes or text into key objects, and runs ECB and CBC streams on handles
// that hold their own copy of the key. New key bytes pass the checks in MakeKey; CreateHandle then
// has the provider set up its schedule. The encrypt and decrypt calls carry chain, partial,
// pending and continuing from one call to the next, so a message may arrive in pieces and the last
// piece must be flagged final. A CBC stream carries its IV as its first block, written by
// encryption and read back by decryption. A nonzero result from a provider operation is handed to
// the caller as the status.
constexpr unsigned kEncodedHeader = 4;
constexpr unsigned kEncodedTrailer = 4;
constexpr unsigned kOldEncodedSize = 16;  // raw key bytes of algorithm 3
constexpr int kOldEncodedAlg = 3;
// Upper limit for a provider's block size, tied to the handle's work buffer, into which the last
// padded block is decrypted. CreateHandle refuses larger blocks, so later code copies block_size
// bytes without checking again.
constexpr unsigned kMaxBlock = sizeof(vqcrypto_sym_handle::work);

// The length to wipe comes from the provider record, so that record must outlive the keys made
// from it. Accepts null, and a key whose bytes were not allocated.
void FreeKey(vqcrypto_sym_key* key) {
    if (key != nullptr) {
        if (key->bytes != nullptr) {
            OPENSSL_clear_free(key->bytes, key->prov->key_size);
        }
        delete key;
    }
}

bool AllZero(const unsigned char* bytes, unsigned len) {
    // The bytes are ORed together with no early exit, so the running time does not show where the
    // first nonzero key byte stands. A length of 0 counts as all zero.
    unsigned char any = 0;
    for (unsigned i = 0; i < len; ++i) {
        any |= bytes[i];
    }
    return any == 0;
}

// Common path for new key material, both raw and decoded. The provider must not be null and *out
// is written on success only, so callers null it first. The new key owns a copy of the bytes.
VQCRYPTO_STATUS MakeKey(vqcrypto_sym_prov* prov, unsigned len, const void* bytes,
                        vqcrypto_sym_key** out) {
    // Must come first: the zero test and check_key read key_size bytes, which are there only if
    // the length matches exactly.
    if (len != prov->key_size) {
        return VQCRYPTO_ERR_KEY_LENGTH;
    }
    const auto* keyBytes = static_cast<const unsigned char*>(bytes);
    if (AllZero(keyBytes, len)) {
        return VQCRYPTO_ERR_ZERO_KEY;
    }
    // Optional provider check, for example for weak keys. Its nonzero result becomes the status
    // unchanged.
    if (prov->check_key != nullptr) {
        const int rc = prov->check_key(keyBytes);
        if (rc != 0) {
            return static_cast<VQCRYPTO_STATUS>(rc);
        }
    }
    auto* key = new (std::nothrow) vqcrypto_sym_key{prov, nullptr};
    if (key == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    key->bytes = static_cast<unsigned char*>(OPENSSL_malloc(len));
    if (key->bytes == nullptr) {
        delete key;
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    std::memcpy(key->bytes, keyBytes, len);
    *out = key;
    return VQCRYPTO_OK;
}

void FreeHandle(vqcrypto_sym_handle* h) {
    if (h == nullptr) {
        return;
    }
    // These buffers can hold plaintext, so they are wiped before the memory goes back to the heap.
    OPENSSL_cleanse(h->work, sizeof(h->work));
    OPENSSL_cleanse(h->partial, sizeof(h->partial));
    OPENSSL_cleanse(h->chain, sizeof(h->chain));
    // The schedule has to go before the key, because the provider is reached through h->key. After
    // a failed set-up this is called with an emptied schedule, so release_schedule has to accept
    // one.
    if (h->key != nullptr && h->key->prov->release_schedule != nullptr) {
        h->key->prov->release_schedule(&h->schedule);
    }
    FreeKey(h->key);
    delete h;
}

// Builds the handle behind the four public create functions. Only CBC encryption needs an IV here;
// a CBC decryption handle takes it from the first block of its input.
VQCRYPTO_STATUS CreateHandle(vqcrypto_sym_key* key, int mode, int padding, int encrypt,
                             const void* iv, vqcrypto_sym_handle** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    if (key == nullptr || (mode == VQCRYPTO_SYM_MODE_CBC && encrypt && iv == nullptr)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const unsigned n = key->prov->block_size;
    // A block size of 0 would make the divisions by n in the encrypt and decrypt calls undefined,
    // and one above kMaxBlock would overrun the work buffer.
    if (n == 0 || n > kMaxBlock) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    auto* h = new (std::nothrow) vqcrypto_sym_handle{};
    if (h == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    h->mode = mode;
    h->padding = padding != 0 ? 1 : 0;
    h->encrypt = encrypt;
    // The handle keeps a duplicate, so the caller may destroy its own key while the handle is
    // still in use.
    VQCRYPTO_STATUS rc = vqcrypto_sym_duplicate_key(key, &h->key);
    if (rc != VQCRYPTO_OK) {
        delete h;
        return rc;
    }
    vqcrypto_sym_prov* prov = h->key->prov;
    // Only one direction is set up, so a handle can either encrypt or decrypt; the two stream
    // functions refuse a handle of the other kind.
    const int setup = encrypt ? prov->setup_encrypt(h->key->bytes, &h->schedule)
                              : prov->setup_decrypt(h->key->bytes, &h->schedule);
    if (setup != 0) {
        // The provider cleans up after its own failed set-up.
        h->schedule = vqcrypto_sym_schedule{};
        FreeHandle(h);
        return static_cast<VQCRYPTO_STATUS>(setup);
    }
    // The IV waits in chain until the first encrypt call, which writes it out and chains the first
    // block from it.
    if (mode == VQCRYPTO_SYM_MODE_CBC && encrypt) {
        std::memcpy(h->chain, iv, n);
    }
    *out = h;
    return VQCRYPTO_OK;
}

// Encrypts the full partial block into `out` (CBC: chained).
VQCRYPTO_STATUS EncryptPartial(vqcrypto_sym_handle* h, unsigned char* out) {
    // The caller must have filled partial to exactly one block. The block is wiped and pending
    // reset only on success; after a provider failure both stay as they were.
    vqcrypto_sym_prov* prov = h->key->prov;
    const unsigned n = prov->block_size;
    int rc = 0;
    if (h->mode == VQCRYPTO_SYM_MODE_CBC) {
        // One block of the chain, as the whole blocks before it went: the
        // provider's chain goes on from them.
        rc = prov->cbc_encrypt(&h->schedule, h->partial, n, out, h->chain);
    } else {
        rc = prov->encrypt_block(&h->schedule, h->partial, out);
    }
    if (rc == 0) {
        OPENSSL_cleanse(h->partial, n);
        h->pending = 0;
    }
    return static_cast<VQCRYPTO_STATUS>(rc);
}

// Compares half-open ranges. Buffers at 100 and 116, both 16 long, only touch: 100 < 132 holds but
// 116 < 116 does not. With the second at 108, both tests hold and they overlap. An empty range
// overlaps nothing, which also covers a null pointer with length 0.
bool Overlaps(const void* a, unsigned aLen, const void* b, unsigned bLen) {
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    return aLen != 0 && bLen != 0 && pa < pb + bLen && pb < pa + aLen;
}

}  // namespace

// Returns 0 when the block ends in valid padding: the last byte gives a count from 1 to n, and
// that many final bytes all hold the count. n must be at least 1.
unsigned vqcrypto_bad_padding(const unsigned char* block, unsigned n) {
    const unsigned pad = block[n - 1];
    unsigned bad = static_cast<unsigned>(pad == 0) | static_cast<unsigned>(pad > n);
    // Visits the whole block and collects faults in bad instead of leaving early, so the work done
    // does not depend on which byte is wrong. With n = 8 and a last byte of 3, i + 3 >= 8 selects
    // bytes 5, 6 and 7 for comparison.
    for (unsigned i = 0; i < n; ++i) {
        const unsigned inPad = static_cast<unsigned>(i + pad >= n);
        bad |= inPad & static_cast<unsigned>(block[i] != pad);
    }
    return bad;
}

// The algorithm is looked up before the bytes are tested, so an unknown number gives 12 even when
// bytes is null. *out is null after any later failure.
VQCRYPTO_STATUS vqcrypto_sym_create_key(int alg, unsigned len, const void* bytes,
                                        vqcrypto_sym_key** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    vqcrypto_sym_prov* prov = get_sym_interface_by_alg_id(alg);
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    if (bytes == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return MakeKey(prov, len, bytes, out);
}

// Copies the bytes and shares the provider record. The zero and weak-key checks are not repeated,
// as the source key passed them when it was made.
VQCRYPTO_STATUS vqcrypto_sym_duplicate_key(vqcrypto_sym_key* key, vqcrypto_sym_key** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    if (key == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    auto* dup = new (std::nothrow) vqcrypto_sym_key{key->prov, nullptr};
    if (dup == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    dup->bytes = static_cast<unsigned char*>(OPENSSL_malloc(key->prov->key_size));
    if (dup->bytes == nullptr) {
        delete dup;
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    std::memcpy(dup->bytes, key->bytes, key->prov->key_size);
    *out = dup;
    return VQCRYPTO_OK;
}

// Nulls the caller's pointer, so a second call with the same variable does nothing.
VQCRYPTO_STATUS vqcrypto_sym_destroy_key(vqcrypto_sym_key** key) {
    if (key != nullptr) {
        FreeKey(*key);
        *key = nullptr;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_sym_get_key_size_in_bytes(int alg, unsigned* out) {
    return vqcrypto_report(get_sym_interface_by_alg_id(alg), VQCRYPTO_ERR_UNKNOWN_ALG, out,
                           [](const vqcrypto_sym_prov& p) { return p.key_size; });
}

VQCRYPTO_STATUS vqcrypto_sym_get_block_size(int alg, unsigned* out) {
    return vqcrypto_report(get_sym_interface_by_alg_id(alg), VQCRYPTO_ERR_UNKNOWN_ALG, out,
                           [](const vqcrypto_sym_prov& p) { return p.block_size; });
}

VQCRYPTO_STATUS vqcrypto_sym_key_get_key_size_in_bytes(vqcrypto_sym_key* key, unsigned* out) {
    return vqcrypto_report(key, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
                           [](const vqcrypto_sym_key& k) { return k.prov->key_size; });
}

VQCRYPTO_STATUS vqcrypto_sym_get_alg_id(vqcrypto_sym_key* key, unsigned* out) {
    return vqcrypto_report(key, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
                           [](const vqcrypto_sym_key& k) { return k.prov->head.alg_id; });
}

// Copies the bare key bytes with no header; any room beyond key_size is left untouched. The caller
// has to wipe the copy.
VQCRYPTO_STATUS vqcrypto_sym_get_key_material(vqcrypto_sym_key* key, unsigned capacity, void* out) {
    if (key == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (capacity < key->prov->key_size) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, key->bytes, key->prov->key_size);
    return VQCRYPTO_OK;
}

// The header and trailer add 8 bytes, so a 32-byte key needs a buffer of 40.
VQCRYPTO_STATUS vqcrypto_sym_get_encode_buffer_size(vqcrypto_sym_key* key, unsigned* out) {
    return vqcrypto_report(key, VQCRYPTO_ERR_INVALID_ARGUMENT, out, [](const vqcrypto_sym_key& k) {
        return k.prov->key_size + kEncodedHeader + kEncodedTrailer;
    });
}

// Layout: four bytes of algorithm number, the key bytes, then four zero bytes. vqcrypto_sym_decode
// reads the same layout back.
VQCRYPTO_STATUS vqcrypto_sym_encode(vqcrypto_sym_key* key, unsigned capacity, char* out) {
    if (key == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const unsigned keySize = key->prov->key_size;
    if (capacity < keySize + kEncodedHeader + kEncodedTrailer) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    // Clears the whole capacity, not just the encoded size. This is what writes the zero trailer,
    // and it leaves no old bytes behind it in a larger buffer.
    std::memset(out, 0, capacity);
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    vqcrypto_put_be32(bytes, static_cast<uint32_t>(key->prov->head.alg_id));
    std::memcpy(bytes + kEncodedHeader, key->bytes, keySize);
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_sym_decode(unsigned len, const void* data, vqcrypto_sym_key** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    if (len < kEncodedHeader || data == nullptr) {
        return VQCRYPTO_ERR_ENCODED_KEY_SHORT;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The length alone selects the old form: exactly 16 bytes are taken as a bare key of algorithm
    // 3, before any header is looked at.
    if (len == kOldEncodedSize) {
        return vqcrypto_sym_create_key(kOldEncodedAlg, len, bytes, out);
    }
    vqcrypto_sym_prov* prov =
        get_sym_interface_by_alg_id(static_cast<int>(vqcrypto_get_be32(bytes)));
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    // The trailer must be present but its content is not read. Longer input is accepted, which
    // fits an encoder that zero-fills all of the caller's buffer.
    if (len < prov->key_size + kEncodedHeader + kEncodedTrailer) {
        return VQCRYPTO_ERR_ENCODED_KEY_SHORT;
    }
    return MakeKey(prov, prov->key_size, bytes + kEncodedHeader, out);
}

// Derives the key from text in one of two ways, depending on whether a digest is long enough. The
// result still goes through vqcrypto_sym_create_key, so the provider's key check applies to
// derived keys too.
VQCRYPTO_STATUS vqcrypto_sym_create_key_from_string(int alg, int hash_alg, int len,
                                                    const char* text, vqcrypto_sym_key** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    unsigned keySize = 0;
    unsigned digestLen = 0;
    VQCRYPTO_STATUS rc = vqcrypto_sym_get_key_size_in_bytes(alg, &keySize);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    rc = vqcrypto_hash_get_digest_length_by_id(hash_alg, &digestLen);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    // A negative length has to be refused here, since it is cast to unsigned below and would
    // become a huge count. Empty text is accepted, even as a null pointer.
    if (len < 0 || (text == nullptr && len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // Sized for the larger of the two because the hash path writes a full digest even when the key
    // is shorter.
    const unsigned scratchSize = std::max(keySize, digestLen);
    auto* scratch = static_cast<unsigned char*>(OPENSSL_zalloc(scratchSize));
    if (scratch == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    // A 20-byte digest cannot fill a 32-byte key, so the mask function stretches it to 32. With a
    // 32-byte digest and a 16-byte key the text is hashed once and the first 16 bytes become the
    // key. Equal sizes take the hash path.
    if (digestLen < keySize) {
        rc = vqcrypto_hash_generate_mask(hash_alg, static_cast<unsigned>(len), text, keySize,
                                         scratch);
    } else {
        unsigned got = 0;
        rc = vqcrypto_hash_message(hash_alg, static_cast<unsigned>(len), text, scratchSize, &got,
                                   scratch);
    }
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_sym_create_key(alg, keySize, scratch, out);
    }
    // Reached on success and failure alike once scratch exists, so the derived bytes are wiped
    // either way.
    OPENSSL_clear_free(scratch, scratchSize);
    return rc;
}

// Hashes the algorithm number followed by the key bytes, so the same bytes used under two
// algorithms give different digests. Algorithm 3 leaves the number out.
VQCRYPTO_STATUS vqcrypto_sym_get_key_digest(vqcrypto_sym_key* key, int hash_alg, unsigned capacity,
                                            unsigned* len, void* out) {
    if (key == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    unsigned digestLen = 0;
    VQCRYPTO_STATUS rc = vqcrypto_hash_get_digest_length_by_id(hash_alg, &digestLen);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    if (capacity < digestLen) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    vqcrypto_hash_handle* h = nullptr;
    rc = vqcrypto_hash_init(hash_alg, &h);
    // The older triple-DES keys were identified by their bytes alone.
    if (rc == VQCRYPTO_OK && key->prov->head.alg_id != kOldEncodedAlg) {
        unsigned char number[4];
        vqcrypto_put_be32(number, static_cast<uint32_t>(key->prov->head.alg_id));
        rc = vqcrypto_hash_update(h, sizeof(number), number);
    }
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_update(h, key->prov->key_size, key->bytes);
    }
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_final(&h, capacity, len, out);
    }
    // Runs after a failed step as well as after the final one, so no path out of the hashing skips
    // it.
    vqcrypto_hash_shutdown(&h);
    return rc;
}

VQCRYPTO_STATUS vqcrypto_sym_create_ecb_enc_handle(vqcrypto_sym_key* key, int padding,
                                                   vqcrypto_sym_handle** out) {
    return CreateHandle(key, VQCRYPTO_SYM_MODE_ECB, padding, 1, nullptr, out);
}

VQCRYPTO_STATUS vqcrypto_sym_create_ecb_dec_handle(vqcrypto_sym_key* key, int padding,
                                                   vqcrypto_sym_handle** out) {
    return CreateHandle(key, VQCRYPTO_SYM_MODE_ECB, padding, 0, nullptr, out);
}

VQCRYPTO_STATUS vqcrypto_sym_create_cbc_enc_handle(vqcrypto_sym_key* key, int padding,
                                                   const void* iv, vqcrypto_sym_handle** out) {
    return CreateHandle(key, VQCRYPTO_SYM_MODE_CBC, padding, 1, iv, out);
}

// Takes no IV, because vqcrypto_sym_dec reads it from the start of the stream.
VQCRYPTO_STATUS vqcrypto_sym_create_cbc_dec_handle(vqcrypto_sym_key* key, int padding,
                                                   vqcrypto_sym_handle** out) {
    return CreateHandle(key, VQCRYPTO_SYM_MODE_CBC, padding, 0, nullptr, out);
}

VQCRYPTO_STATUS vqcrypto_sym_create_cbc_enc_handle_random_iv(vqcrypto_sym_key* key, int padding,
                                                             vqcrypto_rng_handle* rng,
                                                             vqcrypto_sym_handle** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    // The block size is tested here as well as in CreateHandle, because the draw below fills a
    // local array of kMaxBlock bytes first.
    if (key == nullptr || rng == nullptr || key->prov->block_size > kMaxBlock) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // Drawn before the handle exists, so a failed draw leaves nothing behind.
    unsigned char iv[kMaxBlock] = {};
    const VQCRYPTO_STATUS rc = vqcrypto_rng_get_random_bytes(rng, key->prov->block_size, iv);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    // The caller does not see the IV here; it goes out as the first block of the first encrypt
    // call.
    return CreateHandle(key, VQCRYPTO_SYM_MODE_CBC, padding, 1, iv, out);
}

// Upper bound for one encrypt call, not the exact size. One block allows for bytes held from
// earlier calls and one for padding; CBC adds a third for the IV. With 16-byte blocks and len = 5,
// CBC reports 5 + 48 = 53.
VQCRYPTO_STATUS vqcrypto_sym_get_max_size(vqcrypto_sym_handle* h, unsigned len, unsigned* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const uint64_t blocks = h->mode == VQCRYPTO_SYM_MODE_CBC ? 3 : 2;
    // Summed in 64 bits, so a length near the 32-bit limit is refused instead of wrapping to a
    // small size.
    const uint64_t size = uint64_t{len} + blocks * h->key->prov->block_size;
    if (size > UINT32_MAX) {
        return VQCRYPTO_ERR_RANGE;
    }
    *out = static_cast<unsigned>(size);
    return VQCRYPTO_OK;
}

// Writes in stream order: the IV, the completed held block, whole blocks, then padding. Example in
// ECB with 16-byte blocks and padding: 20 bytes, not final, write 16 and hold 4. A final call with
// 15 more completes one block with 12 of them, holds 3, adds 13 bytes of padding and writes 32.
// out_len is set on success only.
VQCRYPTO_STATUS vqcrypto_sym_enc(vqcrypto_sym_handle* h, int final, unsigned len, const void* in,
                                 unsigned capacity, unsigned* out_len, void* out) {
    if (h == nullptr || !h->encrypt || (in == nullptr && len != 0) ||
        (out == nullptr && capacity != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    vqcrypto_sym_prov* prov = h->key->prov;
    const unsigned n = prov->block_size;
    auto* dst = static_cast<unsigned char*>(out);
    const auto* src = static_cast<const unsigned char*>(in);
    unsigned written = 0;
    unsigned remaining = len;
    if (h->mode == VQCRYPTO_SYM_MODE_CBC && !h->continuing) {
        if (capacity < n) {
            return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(dst, h->chain, n);  // the stream starts with its IV
        written = n;
    }
    if (h->pending > 0 && h->pending + remaining >= n) {
        const unsigned need = n - h->pending;
        // written never exceeds capacity at this point, so the unsigned subtraction cannot wrap.
        // The later size checks rely on the same rule.
        if (capacity - written < n) {
            return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(h->partial + h->pending, src, need);
        h->pending = n;
        src += need;
        remaining -= need;
        const VQCRYPTO_STATUS rc = EncryptPartial(h, dst + written);
        if (rc != VQCRYPTO_OK) {
            return rc;
        }
        written += n;
    }
    // If bytes are still held here, the new input was too short to complete their block. It must
    // then join them below instead of being encrypted ahead of them.
    const unsigned whole = h->pending == 0 ? remaining / n * n : 0;
    if (whole > 0) {
        if (capacity - written < whole) {
            return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
        }
        if (h->mode == VQCRYPTO_SYM_MODE_CBC) {
            const int rc = prov->cbc_encrypt(&h->schedule, src, whole, dst + written, h->chain);
            if (rc != 0) {
                return static_cast<VQCRYPTO_STATUS>(rc);
            }
        } else {
            for (unsigned off = 0; off < whole; off += n) {
                const int rc = prov->encrypt_block(&h->schedule, src + off, dst + written + off);
                if (rc != 0) {
                    return static_cast<VQCRYPTO_STATUS>(rc);
                }
            }
        }
        written += whole;
        src += whole;
        remaining -= whole;
    }
    // Held and new bytes together are less than one block here, so the copy stays within one block
    // of partial.
    if (remaining > 0) {
        std::memcpy(h->partial + h->pending, src, remaining);
        h->pending += remaining;
    }
    if (final) {
        if (h->padding) {
            // The pad count runs from 1 to n. Input that ends on a block boundary gets a full
            // extra block, 16 bytes of value 16 for n = 16, so the decrypting side always finds a
            // count to remove.
            const unsigned pad = n - h->pending;
            if (capacity - written < n) {
                return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
            }
            std::memset(h->partial + h->pending, static_cast<int>(pad), pad);
            h->pending = n;
            const VQCRYPTO_STATUS rc = EncryptPartial(h, dst + written);
            if (rc != VQCRYPTO_OK) {
                return rc;
            }
            written += n;
        } else if (h->pending > 0) {
            // Without padding the message must end on a block boundary. The whole blocks of this
            // call have already been written, and the rest stays held until vqcrypto_sym_restart
            // or more input.
            return VQCRYPTO_ERR_DATA_LENGTH;
        }
    }
    // After a final call the next one opens a new stream, and in CBC it again starts by writing
    // the block in chain. vqcrypto_sym_set_IV or vqcrypto_sym_restart can replace that block
    // first.
    h->continuing = final ? 0 : 1;
    if (out_len != nullptr) {
        *out_len = written;
    }
    return VQCRYPTO_OK;
}

// Example for CBC with 16-byte blocks and padding, 48 bytes in one final call: 16 are the IV, 16
// are the body and go straight to the output, and the last 16 go through work. If their padding
// count is 5, 11 bytes are kept and out_len is 27.
VQCRYPTO_STATUS vqcrypto_sym_dec(vqcrypto_sym_handle* h, int final, unsigned len, const void* in,
                                 unsigned capacity, unsigned* out_len, void* out) {
    if (h == nullptr || h->encrypt || (in == nullptr && len != 0) ||
        (out == nullptr && capacity != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    vqcrypto_sym_prov* prov = h->key->prov;
    const unsigned n = prov->block_size;
    // The last block is read from the input after the body has been written, so overlapping
    // buffers could destroy it. The test uses the full capacity, not the bytes really written. ECB
    // is exempt.
    if (h->mode == VQCRYPTO_SYM_MODE_CBC && Overlaps(in, len, out, capacity)) {
        return VQCRYPTO_ERR_OVERLAP;
    }
    // Unlike encryption, decryption holds no partial block between calls, so each call must bring
    // whole blocks.
    if (len % n != 0) {
        return VQCRYPTO_ERR_DATA_LENGTH;
    }
    const auto* src = static_cast<const unsigned char*>(in);
    auto* dst = static_cast<unsigned char*>(out);
    unsigned remaining = len;
    if (h->mode == VQCRYPTO_SYM_MODE_CBC && !h->continuing) {
        if (remaining < n) {
            return VQCRYPTO_ERR_DATA_LENGTH;
        }
        std::memcpy(h->chain, src, n);  // the stream starts with its IV
        src += n;
        remaining -= n;
    }
    // The padded block must arrive with the final call. A call that is not final decrypts all its
    // blocks as data, and a later final call without input fails with 16.
    const bool unpad = final && h->padding;
    if (unpad && remaining < n) {
        return VQCRYPTO_ERR_DATA_LENGTH;  // a padded stream ends in a whole block
    }
    // The last block is kept out of the body, so padding bytes never reach the caller's buffer and
    // the buffer may be smaller than the input.
    const unsigned body = unpad ? remaining - n : remaining;
    if (capacity < body) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    if (body > 0) {
        if (h->mode == VQCRYPTO_SYM_MODE_CBC) {
            const int rc = prov->cbc_decrypt(&h->schedule, src, body, dst, h->chain, final);
            if (rc != 0) {
                return static_cast<VQCRYPTO_STATUS>(rc);
            }
        } else {
            for (unsigned off = 0; off < body; off += n) {
                const int rc = prov->decrypt_block(&h->schedule, src + off, dst + off);
                if (rc != 0) {
                    return static_cast<VQCRYPTO_STATUS>(rc);
                }
            }
        }
    }
    unsigned written = body;
    if (unpad) {
        const unsigned char* last = src + body;
        const int rc = prov->decrypt_block(&h->schedule, last, h->work);
        if (rc != 0) {
            return static_cast<VQCRYPTO_STATUS>(rc);
        }
        if (h->mode == VQCRYPTO_SYM_MODE_CBC) {
            // Undoes the chaining by hand. This depends on cbc_decrypt leaving the last ciphertext
            // block of the body in chain; without a body, chain still holds the IV or the block
            // before.
            for (unsigned i = 0; i < n; ++i) {
                h->work[i] = static_cast<unsigned char>(h->work[i] ^ h->chain[i]);
            }
            std::memcpy(h->chain, last, n);
        }
        // By now the body is already in the caller's buffer, but out_len is not set. A caller must
        // not use the output when the status is not 0.
        if (vqcrypto_bad_padding(h->work, n) != 0) {
            OPENSSL_cleanse(h->work, n);
            return VQCRYPTO_ERR_BAD_PADDING;
        }
        // The padding check has limited the count to 1 to n, so keep lies between 0 and n - 1 and
        // cannot wrap.
        const unsigned keep = n - h->work[n - 1];
        // Checked this late because the true length is known only after the last block is
        // decrypted. A buffer that fits the body can still be too small here.
        if (capacity - written < keep) {
            OPENSSL_cleanse(h->work, n);
            return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(dst + written, h->work, keep);
        OPENSSL_cleanse(h->work, n);
        written += keep;
    }
    h->continuing = final ? 0 : 1;
    if (out_len != nullptr) {
        *out_len = written;
    }
    return VQCRYPTO_OK;
}

// Returns the current chain value: the starting IV before any encryption, afterwards the block
// from which the next one will chain. Refused while bytes are held, as their block has not yet
// entered the chain.
VQCRYPTO_STATUS vqcrypto_sym_get_IV(vqcrypto_sym_handle* h, unsigned capacity, void* out) {
    if (h == nullptr || out == nullptr || h->mode != VQCRYPTO_SYM_MODE_CBC) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (h->pending > 0) {
        return VQCRYPTO_ERR_IV_PENDING;
    }
    const unsigned n = h->key->prov->block_size;
    if (capacity < n) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, h->chain, n);
    return VQCRYPTO_OK;
}

// The length must equal the block size exactly. On a decryption handle this matters only in
// mid-stream, since the first call of a stream overwrites chain with the first input block.
VQCRYPTO_STATUS vqcrypto_sym_set_IV(vqcrypto_sym_handle* h, unsigned len, const void* iv) {
    if (h == nullptr || iv == nullptr || h->mode != VQCRYPTO_SYM_MODE_CBC) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (h->pending > 0) {
        return VQCRYPTO_ERR_IV_PENDING;
    }
    if (len != h->key->prov->block_size) {
        return VQCRYPTO_ERR_IV_LENGTH;
    }
    std::memcpy(h->chain, iv, len);
    return VQCRYPTO_OK;
}

// Drops a stream at any point and makes the handle ready for a new message with the same key and
// schedule, which saves a new set-up. A new IV is required for CBC encryption; in the other cases
// iv is ignored.
VQCRYPTO_STATUS vqcrypto_sym_restart(vqcrypto_sym_handle* h, const void* iv) {
    if (h == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const bool chainsFromIv = h->mode == VQCRYPTO_SYM_MODE_CBC && h->encrypt;
    if (chainsFromIv && iv == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const unsigned n = h->key->prov->block_size;
    // Held bytes and the last decrypted block belong to the old message, so they are wiped as well
    // as forgotten.
    OPENSSL_cleanse(h->partial, n);
    OPENSSL_cleanse(h->work, n);
    h->pending = 0;
    h->continuing = 0;
    if (chainsFromIv) {
        std::memcpy(h->chain, iv, n);
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_sym_destroy_handle(vqcrypto_sym_handle** h) {
    if (h != nullptr) {
        FreeHandle(*h);
        *h = nullptr;
    }
    return VQCRYPTO_OK;
}

namespace {

// One ECB pass over a whole message through a handle of its own. Always
// final: a tail that is not a whole block is refused (16) instead of being
// dropped with the handle.
VQCRYPTO_STATUS EcbOneShot(VQCRYPTO_STATUS (*create)(vqcrypto_sym_key*, int, vqcrypto_sym_handle**),
                           VQCRYPTO_STATUS (*run)(vqcrypto_sym_handle*, int, unsigned, const void*,
                                                  unsigned, unsigned*, void*),
                           vqcrypto_sym_key* key, int padding, unsigned len, const void* in,
                           unsigned capacity, unsigned* out_len, void* out) {
    // Stays null when create fails; the destroy call below accepts that, so one exit serves both
    // outcomes.
    vqcrypto_sym_handle* h = nullptr;
    VQCRYPTO_STATUS rc = create(key, padding, &h);
    if (rc == VQCRYPTO_OK) {
        rc = run(h, 1, len, in, capacity, out_len, out);
    }
    vqcrypto_sym_destroy_handle(&h);
    return rc;
}

}  // namespace

// With padding, the output is always longer than the input: 16 bytes with 16-byte blocks need a
// capacity of 32. Without padding, len must be a multiple of the block size.
VQCRYPTO_STATUS vqcrypto_sym_ecb_encrypt(vqcrypto_sym_key* key, int padding, unsigned len,
                                         const void* in, unsigned capacity, unsigned* out_len,
                                         void* out) {
    return EcbOneShot(vqcrypto_sym_create_ecb_enc_handle, vqcrypto_sym_enc, key, padding, len, in,
                      capacity, out_len, out);
}

// With padding, an empty input is refused with 16, since even an empty message was encrypted to
// one block.
VQCRYPTO_STATUS vqcrypto_sym_ecb_decrypt(vqcrypto_sym_key* key, int padding, unsigned len,
                                         const void* in, unsigned capacity, unsigned* out_len,
                                         void* out) {
    return EcbOneShot(vqcrypto_sym_create_ecb_dec_handle, vqcrypto_sym_dec, key, padding, len, in,
                      capacity, out_len, out);
}
