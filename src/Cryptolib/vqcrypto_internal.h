#pragma once
// Layouts of the library's handles, shared by the library's own units only.
// Callers see the handles as opaque types (the public headers).

#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_status.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>

struct vqcrypto_sym_key {
    vqcrypto_sym_prov* prov;
    unsigned char* bytes;  // prov->key_size bytes, wiped before release
};

struct vqcrypto_sym_handle {
    vqcrypto_sym_key* key;  // own copy
    int mode;               // 0 ECB, 1 CBC
    int padding;
    int encrypt;
    int continuing;
    unsigned pending;  // bytes waiting in `partial`
    vqcrypto_sym_schedule schedule;
    // Buffers of one block (at most 32 bytes) in the handle itself, wiped
    // before its release; `chain` serves CBC only.
    unsigned char work[32];
    unsigned char partial[32];
    unsigned char chain[32];
};

struct vqcrypto_hash_handle {
    vqcrypto_hash_prov* prov;
    void* state;
};

struct vqcrypto_hmac_handle {
    vqcrypto_hmac_prov* prov;
    void* state;
};

struct vqcrypto_rng_handle {
    vqcrypto_rng_prov* prov;
};

struct vqcrypto_asym_key {
    vqcrypto_asym_prov* prov;
    int is_private;
    void* native;
};

// The shape of the library's small queries: `missing` when there is no
// source (12 for an unknown algorithm number, 11 for a null handle), 11 for a
// null output, else the value that `read` takes from the source.
template <class Source, class Out, class Read>
VQCRYPTO_STATUS vqcrypto_report(const Source* source, VQCRYPTO_STATUS missing, Out* out,
                                Read read) {
    if (source == nullptr) {
        return missing;
    }
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = static_cast<Out>(read(*source));
    return VQCRYPTO_OK;
}

// 0 when the n-byte block ends in a valid pad of p bytes of value p (1..n),
// else 1; every byte of the block is looked at and nothing branches on its
// contents, so the time does not depend on where a pad goes wrong.
unsigned vqcrypto_bad_padding(const unsigned char* block, unsigned n);

// Big-endian 32-bit helpers for the library's encoded forms.
inline void vqcrypto_put_be32(unsigned char* out, uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}
inline uint32_t vqcrypto_get_be32(const unsigned char* in) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) |
           uint32_t{in[3]};
}

// A message's work buffer of `size` bytes: in the frame up to kInline bytes
// (the messages of one exchange are short: no allocation for them), from the
// heap beyond; with `wipe` (it holds plaintext) wiped over its size at its
// end. Data() is null when the heap had no room.
template <size_t kInline>
class VqcryptoWorkBuffer {
public:
    VqcryptoWorkBuffer(size_t size, bool wipe) : m_size(size), m_wipe(wipe) {
        m_data = size <= kInline ? m_inline : static_cast<unsigned char*>(OPENSSL_malloc(size));
    }
    ~VqcryptoWorkBuffer() {
        if (m_data != nullptr && m_wipe) {
            OPENSSL_cleanse(m_data, m_size);
        }
        if (m_data != m_inline) {
            OPENSSL_free(m_data);
        }
    }
    VqcryptoWorkBuffer(const VqcryptoWorkBuffer&) = delete;
    VqcryptoWorkBuffer& operator=(const VqcryptoWorkBuffer&) = delete;

    unsigned char* Data() const { return m_data; }

private:
    size_t m_size;
    bool m_wipe;
    unsigned char* m_data;
    unsigned char m_inline[kInline];
};

// The frame room of one message's buffer.
inline constexpr size_t VQCRYPTO_INLINE_MESSAGE = 2048;
