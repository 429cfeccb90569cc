#pragma once
// Symmetric cipher functions: keys (key bytes bound to a registered symmetric
// provider), their encoded form, and cipher handles that stream data through
// the provider in ECB or CBC mode with optional block padding.
//
// Keys and handles are owned by the caller: made by a create / decode /
// duplicate function, released by the matching destroy function, which also
// nulls the caller's pointer. Key bytes are wiped before release. A handle is
// used by one thread at a time; distinct handles are independent.
//
// Streams: a CBC encryption run starts its output with the chaining value
// (the IV leads the stream); a CBC decryption run takes its first block as the
// chaining value. A final call ends the run. On a final call with padding the
// last block is checked in full (every pad byte, without branching on the
// data) and a bad pad gives 7 with nothing of that block written.
//
// Failure: a status (vqcrypto_status.h). A failing call leaves the handle as
// it was at the failure point; callers destroy it.

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_sym_key;
struct vqcrypto_sym_handle;
struct vqcrypto_rng_handle;

inline constexpr int VQCRYPTO_SYM_MODE_ECB = 0;
inline constexpr int VQCRYPTO_SYM_MODE_CBC = 1;

VQCRYPTO_STATUS vqcrypto_sym_create_key(int alg, unsigned len, const void* bytes,
                                        vqcrypto_sym_key** out);
VQCRYPTO_STATUS vqcrypto_sym_duplicate_key(vqcrypto_sym_key* key, vqcrypto_sym_key** out);
VQCRYPTO_STATUS vqcrypto_sym_destroy_key(vqcrypto_sym_key** key);
VQCRYPTO_STATUS vqcrypto_sym_get_key_size_in_bytes(int alg, unsigned* out);
VQCRYPTO_STATUS vqcrypto_sym_get_block_size(int alg, unsigned* out);
VQCRYPTO_STATUS vqcrypto_sym_key_get_key_size_in_bytes(vqcrypto_sym_key* key, unsigned* out);
VQCRYPTO_STATUS vqcrypto_sym_get_alg_id(vqcrypto_sym_key* key, unsigned* out);
VQCRYPTO_STATUS vqcrypto_sym_get_key_material(vqcrypto_sym_key* key, unsigned capacity, void* out);

// Encoded key: algorithm number (4 bytes, big-endian), key bytes, 4 zero bytes.
// A 16-byte encoding is the older form: raw key bytes of algorithm 3.
VQCRYPTO_STATUS vqcrypto_sym_get_encode_buffer_size(vqcrypto_sym_key* key, unsigned* out);
VQCRYPTO_STATUS vqcrypto_sym_encode(vqcrypto_sym_key* key, unsigned capacity, char* out);
VQCRYPTO_STATUS vqcrypto_sym_decode(unsigned len, const void* data, vqcrypto_sym_key** out);

// Key bytes from a text: the hash's digest (or its mask when the digest is
// shorter than the key). The key that identifies a key: hash of the number
// and the key bytes (algorithm 3: of the key bytes alone).
VQCRYPTO_STATUS vqcrypto_sym_create_key_from_string(int alg, int hash_alg, int len,
                                                    const char* text, vqcrypto_sym_key** out);
VQCRYPTO_STATUS vqcrypto_sym_get_key_digest(vqcrypto_sym_key* key, int hash_alg, unsigned capacity,
                                            unsigned* len, void* out);

// Handle creation duplicates the key; on failure nothing is left allocated
// and *out stays null.
VQCRYPTO_STATUS vqcrypto_sym_create_ecb_enc_handle(vqcrypto_sym_key* key, int padding,
                                                   vqcrypto_sym_handle** out);
VQCRYPTO_STATUS vqcrypto_sym_create_ecb_dec_handle(vqcrypto_sym_key* key, int padding,
                                                   vqcrypto_sym_handle** out);
VQCRYPTO_STATUS vqcrypto_sym_create_cbc_enc_handle(vqcrypto_sym_key* key, int padding,
                                                   const void* iv, vqcrypto_sym_handle** out);
VQCRYPTO_STATUS vqcrypto_sym_create_cbc_dec_handle(vqcrypto_sym_key* key, int padding,
                                                   vqcrypto_sym_handle** out);
// The chaining value is drawn from `rng`; when the draw fails the handle is
// destroyed again and the generator's status returned.
VQCRYPTO_STATUS vqcrypto_sym_create_cbc_enc_handle_random_iv(vqcrypto_sym_key* key, int padding,
                                                             vqcrypto_rng_handle* rng,
                                                             vqcrypto_sym_handle** out);

VQCRYPTO_STATUS vqcrypto_sym_get_max_size(vqcrypto_sym_handle* h, unsigned len, unsigned* out);
VQCRYPTO_STATUS vqcrypto_sym_enc(vqcrypto_sym_handle* h, int final, unsigned len, const void* in,
                                 unsigned capacity, unsigned* out_len, void* out);
VQCRYPTO_STATUS vqcrypto_sym_dec(vqcrypto_sym_handle* h, int final, unsigned len, const void* in,
                                 unsigned capacity, unsigned* out_len, void* out);
VQCRYPTO_STATUS vqcrypto_sym_get_IV(vqcrypto_sym_handle* h, unsigned capacity, void* out);
VQCRYPTO_STATUS vqcrypto_sym_set_IV(vqcrypto_sym_handle* h, unsigned len, const void* iv);
// A new run on the handle under the key it holds (its schedule kept): input
// still waiting is dropped (wiped) and a CBC encryption run starts from `iv`
// (required there; ignored otherwise). What a handle made again would be,
// without making one.
VQCRYPTO_STATUS vqcrypto_sym_restart(vqcrypto_sym_handle* h, const void* iv);
VQCRYPTO_STATUS vqcrypto_sym_destroy_handle(vqcrypto_sym_handle** h);

// One-shot ECB: a handle with `padding` and one final call (a tail that is not
// a whole block gives 16 without padding); the
// handle is destroyed on every path.
VQCRYPTO_STATUS vqcrypto_sym_ecb_encrypt(vqcrypto_sym_key* key, int padding, unsigned len,
                                         const void* in, unsigned capacity, unsigned* out_len,
                                         void* out);
VQCRYPTO_STATUS vqcrypto_sym_ecb_decrypt(vqcrypto_sym_key* key, int padding, unsigned len,
                                         const void* in, unsigned capacity, unsigned* out_len,
                                         void* out);
