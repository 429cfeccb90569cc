#pragma once
// Hash functions over the registered hash providers (1 SHA1, 2 MD5,
// 3 SHA2-512, 4 SHA2-256): incremental and one-shot digests, the encoded
// (resumable) form of an unfinished state, the MGF1 mask and a file digest.
//
// Handles are owned by the caller and end with vqcrypto_hash_final (on
// success) or vqcrypto_hash_shutdown; both null the caller's pointer. A handle
// is used by one thread at a time; the functions keep no state of their own.
// Failure: a status (vqcrypto_status.h); a failed final leaves the handle.

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_hash_handle;

VQCRYPTO_STATUS vqcrypto_hash_get_digest_length_by_id(int alg, unsigned* out);
VQCRYPTO_STATUS vqcrypto_hash_get_encoded_buffer_size_by_id(int alg, unsigned* out);
VQCRYPTO_STATUS vqcrypto_hash_get_digest_length_by_handle(vqcrypto_hash_handle* h, unsigned* out);
VQCRYPTO_STATUS vqcrypto_hash_get_algid_by_handle(vqcrypto_hash_handle* h, int* out);
VQCRYPTO_STATUS vqcrypto_hash_get_encoded_buffer_size_by_handle(vqcrypto_hash_handle* h,
                                                                unsigned* out);

VQCRYPTO_STATUS vqcrypto_hash_init(int alg, vqcrypto_hash_handle** out);
VQCRYPTO_STATUS vqcrypto_hash_update(vqcrypto_hash_handle* h, unsigned len, const void* data);
VQCRYPTO_STATUS vqcrypto_hash_final(vqcrypto_hash_handle** h, unsigned capacity, unsigned* len,
                                    void* out);
VQCRYPTO_STATUS vqcrypto_hash_shutdown(vqcrypto_hash_handle** h);
// The digest as vqcrypto_hash_final writes it, the handle kept and started
// afresh for the next message (nothing of this one stays in its state). On a
// failure the caller shuts the handle down.
VQCRYPTO_STATUS vqcrypto_hash_final_restart(vqcrypto_hash_handle* h, unsigned capacity,
                                            unsigned* len, void* out);
VQCRYPTO_STATUS vqcrypto_hash_message(int alg, unsigned len, const void* data, unsigned capacity,
                                      unsigned* out_len, void* out);
VQCRYPTO_STATUS vqcrypto_hash_duplicate(vqcrypto_hash_handle* h, vqcrypto_hash_handle** copy);

// Encoded state: algorithm number (4 bytes, big-endian) and the provider's
// state text. The v2 form is the state text alone and exists for SHA1 only.
// A decoded state is checked for consistency by the provider before use.
VQCRYPTO_STATUS vqcrypto_hash_encode(vqcrypto_hash_handle* h, unsigned capacity, char* out);
VQCRYPTO_STATUS vqcrypto_hash_decode(unsigned len, const void* data, vqcrypto_hash_handle** out);
VQCRYPTO_STATUS vqcrypto_hash_v2_compatible_encode(vqcrypto_hash_handle* h, unsigned capacity,
                                                   void* out);
VQCRYPTO_STATUS vqcrypto_hash_v2_compatible_decode(unsigned len, const void* data,
                                                   vqcrypto_hash_handle** out);

// MGF1 of PKCS #1: Hash(seed || C) for C = 0, 1, ... truncated to out_len.
VQCRYPTO_STATUS vqcrypto_hash_generate_mask(int alg, unsigned seed_len, const void* seed,
                                            unsigned out_len, void* out);
// Digest of a whole file. Uses the registered provider of `alg`; only when
// none is registered does it register the default one (so it keeps working
// after registration has been closed). 11 null path, 1020 cannot open.
VQCRYPTO_STATUS vqcrypto_hash_file(int alg, const char* path, unsigned capacity, unsigned* len,
                                   void* out);
