// Hash functions over the registered hash providers.
#include "Cryptolib/vqcrypto_hash.h"

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_state_handle.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Encoded states open with this many bytes: the provider's algorithm id, big-endian.
// vqcrypto_hash_encode writes them and vqcrypto_hash_decode reads them to pick the provider; the
// v2-compatible pair has no such header. Changing the size would make stored states unreadable.
constexpr unsigned kHeaderSize = 4;
constexpr unsigned kFileChunk = 1024;

// Pairs a provider with a state that its init has just made. Returns null with the reason in *rc,
// or a handle the caller owns with *rc set to VQCRYPTO_OK. `prov` must not be null.
vqcrypto_hash_handle* NewHandle(vqcrypto_hash_prov* prov, VQCRYPTO_STATUS* rc) {
    auto* h = new (std::nothrow) vqcrypto_hash_handle{prov, nullptr};
    if (h == nullptr) {
        *rc = VQCRYPTO_ERR_NO_MEMORY;
        return nullptr;
    }
    const int init = prov->init(&h->state);
    if (init != 0) {
        // A plain delete is enough here: init failed, so there is no state for the provider to
        // release.
        delete h;
        *rc = static_cast<VQCRYPTO_STATUS>(init);
        return nullptr;
    }
    *rc = VQCRYPTO_OK;
    return h;
}

// A fresh handle of `prov` with `text` decoded into its state.
VQCRYPTO_STATUS DecodeInto(vqcrypto_hash_prov* prov, const char* text, vqcrypto_hash_handle** out) {
    VQCRYPTO_STATUS rc = VQCRYPTO_OK;
    vqcrypto_hash_handle* h = NewHandle(prov, &rc);
    if (h == nullptr) {
        return rc;
    }
    const int decoded = prov->decode_state(text, h->state);
    if (decoded != 0) {
        // The state exists by now, so the handle goes through the shared free instead of a plain
        // delete. *out is untouched on failure; both callers have already set it to null.
        vqcrypto_state_handle_free(h);
        return static_cast<VQCRYPTO_STATUS>(decoded);
    }
    *out = h;
    return VQCRYPTO_OK;
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_hash_get_digest_length_by_id(int alg, unsigned* out) {
    return vqcrypto_report(get_hash_interface_by_alg_id(alg), VQCRYPTO_ERR_UNKNOWN_ALG, out,
                           [](const vqcrypto_hash_prov& p) { return p.digest_len; });
}

// Counts the header as well: a provider whose encoded state takes 100 bytes reports 104, which is
// the least capacity vqcrypto_hash_encode accepts.
VQCRYPTO_STATUS vqcrypto_hash_get_encoded_buffer_size_by_id(int alg, unsigned* out) {
    return vqcrypto_report(
        get_hash_interface_by_alg_id(alg), VQCRYPTO_ERR_UNKNOWN_ALG, out,
        [](const vqcrypto_hash_prov& p) { return p.encoded_state_size + kHeaderSize; });
}

VQCRYPTO_STATUS vqcrypto_hash_get_digest_length_by_handle(vqcrypto_hash_handle* h, unsigned* out) {
    return vqcrypto_report(h, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
                           [](const vqcrypto_hash_handle& x) { return x.prov->digest_len; });
}

VQCRYPTO_STATUS vqcrypto_hash_get_algid_by_handle(vqcrypto_hash_handle* h, int* out) {
    return vqcrypto_report(h, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
                           [](const vqcrypto_hash_handle& x) { return x.prov->head.alg_id; });
}

VQCRYPTO_STATUS vqcrypto_hash_get_encoded_buffer_size_by_handle(vqcrypto_hash_handle* h,
                                                                unsigned* out) {
    return vqcrypto_report(
        h, VQCRYPTO_ERR_INVALID_ARGUMENT, out,
        [](const vqcrypto_hash_handle& x) { return x.prov->encoded_state_size + kHeaderSize; });
}

// *out is cleared before the lookup, so after a failure the caller holds null and not a stale
// pointer.
VQCRYPTO_STATUS vqcrypto_hash_init(int alg, vqcrypto_hash_handle** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    vqcrypto_hash_prov* prov = get_hash_interface_by_alg_id(alg);
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    VQCRYPTO_STATUS rc = VQCRYPTO_OK;
    *out = NewHandle(prov, &rc);
    return rc;
}

VQCRYPTO_STATUS vqcrypto_hash_update(vqcrypto_hash_handle* h, unsigned len, const void* data) {
    // Null data is accepted with a zero length, so an empty message can be hashed without a dummy
    // buffer.
    if (h == nullptr || (data == nullptr && len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return static_cast<VQCRYPTO_STATUS>(h->prov->update(h->state, len, data));
}

VQCRYPTO_STATUS vqcrypto_hash_final(vqcrypto_hash_handle** h, unsigned capacity, unsigned* len,
                                    void* out) {
    // The digest length is read through the handle before the shared final receives its address; a
    // null handle gives 0 here instead of being dereferenced.
    const unsigned digestLen = h != nullptr && *h != nullptr ? (*h)->prov->digest_len : 0;
    return vqcrypto_state_handle_final(h, digestLen, capacity, len, out);
}

// Writes the digest and leaves the same handle ready for a new message, which saves an allocation
// per message. The arguments and capacity are checked before the provider's final runs, so a
// buffer that is too small leaves the running hash untouched and the call can be repeated.
VQCRYPTO_STATUS vqcrypto_hash_final_restart(vqcrypto_hash_handle* h, unsigned capacity,
                                            unsigned* len, void* out) {
    if (h == nullptr || h->state == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    vqcrypto_hash_prov* const prov = h->prov;
    if (capacity < prov->digest_len) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    int rc = prov->final(h->state, static_cast<unsigned char*>(out));
    if (rc != 0) {
        return static_cast<VQCRYPTO_STATUS>(rc);
    }
    if (len != nullptr) {
        *len = prov->digest_len;
    }
    // A provider may have no reset, or its reset may fail; either way the state is released and
    // made anew. The status returned is then that of init, so an error can come back although the
    // digest and *len are already written.
    if (prov->reset == nullptr || prov->reset(h->state) != 0) {
        prov->release(&h->state);
        // Keeps the handle from holding the released pointer should init fail without storing a
        // new one; the check at the top then refuses a further restart.
        h->state = nullptr;
        rc = prov->init(&h->state);
    }
    return static_cast<VQCRYPTO_STATUS>(rc);
}

VQCRYPTO_STATUS vqcrypto_hash_shutdown(vqcrypto_hash_handle** h) {
    return vqcrypto_state_handle_destroy(h);
}

VQCRYPTO_STATUS vqcrypto_hash_message(int alg, unsigned len, const void* data, unsigned capacity,
                                      unsigned* out_len, void* out) {
    vqcrypto_hash_handle* h = nullptr;
    VQCRYPTO_STATUS rc = vqcrypto_hash_init(alg, &h);
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_update(h, len, data);
    }
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_final(&h, capacity, out_len, out);
    }
    // Runs on every path, including a failed init, where h is still null.
    vqcrypto_hash_shutdown(&h);
    return rc;
}

VQCRYPTO_STATUS vqcrypto_hash_duplicate(vqcrypto_hash_handle* h, vqcrypto_hash_handle** copy) {
    return vqcrypto_state_handle_duplicate(h, copy);
}

VQCRYPTO_STATUS vqcrypto_hash_encode(vqcrypto_hash_handle* h, unsigned capacity, char* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (capacity < h->prov->encoded_state_size + kHeaderSize) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    // Clears the whole capacity, not just the encoded size, so the bytes after the state are zero.
    // `capacity` must therefore be no more than the real size of the buffer.
    std::memset(out, 0, capacity);
    // Algorithm id 1, for example, is stored as the bytes 00 00 00 01.
    vqcrypto_put_be32(reinterpret_cast<unsigned char*>(out),
                      static_cast<uint32_t>(h->prov->head.alg_id));
    return static_cast<VQCRYPTO_STATUS>(h->prov->encode_state(h->state, out + kHeaderSize));
}

VQCRYPTO_STATUS vqcrypto_hash_decode(unsigned len, const void* data, vqcrypto_hash_handle** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    // The four id bytes must be present before they are read; the full length can be checked only
    // once the id has named a provider.
    if (len <= 3 || data == nullptr) {
        return VQCRYPTO_ERR_ENCODED_HASH_SHORT;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    vqcrypto_hash_prov* prov =
        get_hash_interface_by_alg_id(static_cast<int>(vqcrypto_get_be32(bytes)));
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    // decode_state is given no length, so this is the place where short input is stopped. Longer
    // input is accepted, since encode may have padded it with zeros.
    if (len < prov->encoded_state_size + kHeaderSize) {
        return VQCRYPTO_ERR_ENCODED_HASH_SHORT;
    }
    return DecodeInto(prov, reinterpret_cast<const char*>(bytes + kHeaderSize), out);
}

VQCRYPTO_STATUS vqcrypto_hash_v2_compatible_encode(vqcrypto_hash_handle* h, unsigned capacity,
                                                   void* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // This form carries no algorithm id, and the matching decode assumes algorithm 1, so a state
    // of another algorithm could not be recognised when read back.
    if (h->prov->head.alg_id != 1) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (capacity < h->prov->encoded_state_size) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    std::memset(out, 0, capacity);
    return static_cast<VQCRYPTO_STATUS>(h->prov->encode_state(h->state, static_cast<char*>(out)));
}

VQCRYPTO_STATUS vqcrypto_hash_v2_compatible_decode(unsigned len, const void* data,
                                                   vqcrypto_hash_handle** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    vqcrypto_hash_prov* prov = get_hash_interface_by_alg_id(1);
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    if (data == nullptr || len < prov->encoded_state_size) {
        return VQCRYPTO_ERR_ENCODED_HASH_SHORT;
    }
    return DecodeInto(prov, static_cast<const char*>(data), out);
}

// Fills `out` with hash(seed + counter) blocks, the counter being four big-endian bytes that start
// at 0, as in MGF1. The seed is hashed once and its state duplicated for the blocks. With a
// 20-byte digest and out_len 50, counters 0 and 1 give 20 bytes each and counter 2 gives the last
// 10. An out_len of 0 succeeds and writes nothing.
VQCRYPTO_STATUS vqcrypto_hash_generate_mask(int alg, unsigned seed_len, const void* seed,
                                            unsigned out_len, void* out) {
    if (seed_len == 0 || seed == nullptr || (out == nullptr && out_len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    vqcrypto_hash_prov* prov = get_hash_interface_by_alg_id(alg);
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    const unsigned digestLen = prov->digest_len;
    // Added in 64 bits because the 32-bit sum could wrap: out_len 4294967280 with a 32-byte digest
    // makes 4294967312, which is refused.
    if (static_cast<uint64_t>(out_len) + digestLen > UINT32_MAX) {
        return VQCRYPTO_ERR_RANGE;
    }
    unsigned char scratch[64] = {};
    // A cut-off last block is first written whole into scratch, so the digest has to fit there.
    if (digestLen > sizeof(scratch)) {
        return VQCRYPTO_ERR_RANGE;
    }
    vqcrypto_hash_handle* seeded = nullptr;
    VQCRYPTO_STATUS rc = vqcrypto_hash_init(alg, &seeded);
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_update(seeded, seed_len, seed);
    }
    auto* dst = static_cast<unsigned char*>(out);
    unsigned written = 0;
    for (uint32_t counter = 0; rc == VQCRYPTO_OK && written < out_len; ++counter) {
        // The last block goes on from the seed's own state: only the blocks
        // before it need a copy of that state to go on from.
        vqcrypto_hash_handle* piece = nullptr;
        if (out_len - written <= digestLen) {
            piece = seeded;
            // Ownership has moved to piece, which is shut down at the end of this pass; without
            // the null the closing shutdown would release the same handle again.
            seeded = nullptr;
        } else {
            rc = vqcrypto_hash_duplicate(seeded, &piece);
        }
        unsigned char c[4];
        vqcrypto_put_be32(c, counter);
        if (rc == VQCRYPTO_OK) {
            rc = vqcrypto_hash_update(piece, sizeof(c), c);
        }
        unsigned len = 0;
        // A whole block fits in what remains, so it goes straight to the output. With a 20-byte
        // digest and out_len 40, both blocks take this branch and scratch stays unused.
        if (rc == VQCRYPTO_OK && out_len - written >= digestLen) {
            rc = vqcrypto_hash_final(&piece, digestLen, &len, dst + written);
            written += digestLen;
        } else if (rc == VQCRYPTO_OK) {
            rc = vqcrypto_hash_final(&piece, sizeof(scratch), &len, scratch);
            if (rc == VQCRYPTO_OK) {
                std::memcpy(dst + written, scratch, out_len - written);
                written = out_len;
            }
        }
        vqcrypto_hash_shutdown(&piece);
    }
    // Scratch may hold digest bytes beyond the part handed out. OPENSSL_cleanse is used because a
    // compiler may drop a memset on a buffer that is about to go out of scope.
    OPENSSL_cleanse(scratch, sizeof(scratch));
    vqcrypto_hash_shutdown(&seeded);
    return rc;
}

VQCRYPTO_STATUS vqcrypto_hash_file(int alg, const char* path, unsigned capacity, unsigned* len,
                                   void* out) {
    if (path == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // Register the default provider only when none is registered: once
    // registration is closed a registration would always fail.
    if (get_hash_interface_by_alg_id(alg) == nullptr) {
        const VQCRYPTO_STATUS rc = vqcpdef_register_alg(2, alg);
        if (rc != VQCRYPTO_OK) {
            return rc;
        }
    }
    // Opened before the hash handle is made, so each later path runs through the one fclose at the
    // end.
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return VQCRYPTO_ERR_FILE_OPEN;
    }
    vqcrypto_hash_handle* h = nullptr;
    VQCRYPTO_STATUS rc = vqcrypto_hash_init(alg, &h);
    unsigned char chunk[kFileChunk];
    while (rc == VQCRYPTO_OK) {
        const size_t got = std::fread(chunk, 1, sizeof(chunk), file);
        if (got > 0) {
            rc = vqcrypto_hash_update(h, static_cast<unsigned>(got), chunk);
        }
        // A short read means end of file or an error, and only ferror tells them apart; without it
        // a failed read would yield the digest of a truncated file. A 2048-byte file takes three
        // reads, the last returning 0, and an empty file gives the digest of no data.
        if (got < sizeof(chunk)) {
            if (std::ferror(file) != 0) {
                rc = VQCRYPTO_ERR_FILE_READ;
            }
            break;
        }
    }
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_final(&h, capacity, len, out);
    }
    vqcrypto_hash_shutdown(&h);
    std::fclose(file);
    return rc;
}
