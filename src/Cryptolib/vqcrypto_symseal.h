#pragma once
// Symmetric seals: whole messages encrypted together with a digest of them
// under a fresh random IV, and verified on unsealing.
//
// Kinds: 0 IV || CBC(message || digest); 1 as 0 with an 8-byte sequence
// counter in front of the message; 2 the library's own keyless scrambling
// (obscures, protects nothing).
//
// A handle owns its key (wiped on release) and, for kinds 0 and 1, a random
// handle and the cipher handles its first seal and unseal make, kept with
// their key schedules for the handle's life (each message restarts them from
// its own IV); it is released with vqcrypto_symseal_destroy_handle (nulls
// the pointer), which wipes and frees all of them. One thread per handle.
// The IVs come from the handle's generator, drawn ahead for each thread
// 256 bytes at a time (each byte serves once; a fork's child draws anew).
//
// Unsealing reports every failure of the check the same way: a bad pad, a
// digest that differs (compared in constant time) and a malformed tail all
// give 1002. The plaintext is checked in a private buffer (wiped afterwards)
// and reaches `out` only when it verified, so neither the result nor the
// output tells a forger which part was wrong.
// Failure: a status (vqcrypto_status.h).

#include "Cryptolib/vqcrypto_status.h"

#include <cstdint>

struct vqcrypto_sym_key;
struct vqcrypto_symseal_handle;

inline constexpr int VQCRYPTO_SYMSEAL_ALG_DIGEST = 0;
inline constexpr int VQCRYPTO_SYMSEAL_ALG_COUNTER = 1;
inline constexpr int VQCRYPTO_SYMSEAL_ALG_SCRAMBLE = 2;

// Takes over `key` (also on failure).
VQCRYPTO_STATUS vqcrypto_symseal_PRIVATE_alloc_handle(vqcrypto_sym_key* key, int rng_alg,
                                                      int hash_alg, int seal_alg,
                                                      vqcrypto_symseal_handle** out);
// Uses a duplicate of `key` (kind 2 accepts null).
VQCRYPTO_STATUS vqcrypto_symseal_create_handle(vqcrypto_sym_key* key, int rng_alg, int hash_alg,
                                               int seal_alg, vqcrypto_symseal_handle** out);
VQCRYPTO_STATUS vqcrypto_symseal_create_handle_from_key_material(int sym_alg, int len,
                                                                 const void* bytes, int rng_alg,
                                                                 int hash_alg, int seal_alg,
                                                                 vqcrypto_symseal_handle** out);
VQCRYPTO_STATUS vqcrypto_symseal_create_handle_from_encoded_key(int len, const void* encoded,
                                                                int rng_alg, int hash_alg,
                                                                int seal_alg,
                                                                vqcrypto_symseal_handle** out);
VQCRYPTO_STATUS vqcrypto_symseal_get_sym_alg_id(vqcrypto_symseal_handle* h, int* out);
VQCRYPTO_STATUS vqcrypto_symseal_get_rng_alg_id(vqcrypto_symseal_handle* h, int* out);
VQCRYPTO_STATUS vqcrypto_symseal_get_hash_alg_id(vqcrypto_symseal_handle* h, int* out);
VQCRYPTO_STATUS vqcrypto_symseal_get_seal_alg_id(vqcrypto_symseal_handle* h, int* out);
VQCRYPTO_STATUS vqcrypto_symseal_duplicate_key(vqcrypto_symseal_handle* h, vqcrypto_sym_key** out);
VQCRYPTO_STATUS vqcrypto_symseal_get_exact_size(vqcrypto_symseal_handle* h, unsigned len,
                                                unsigned* out);
VQCRYPTO_STATUS vqcrypto_symseal_get_max_size(vqcrypto_symseal_handle* h, unsigned len,
                                              unsigned* out);
VQCRYPTO_STATUS vqcrypto_symunseal_get_max_size(vqcrypto_symseal_handle* h, unsigned len,
                                                unsigned* out);
VQCRYPTO_STATUS vqcrypto_symseal_message(vqcrypto_symseal_handle* h, unsigned len, const void* msg,
                                         unsigned capacity, unsigned* out_len, void* out);
VQCRYPTO_STATUS vqcrypto_symunseal_message(vqcrypto_symseal_handle* h, unsigned len,
                                           const void* sealed, unsigned capacity, unsigned* out_len,
                                           void* out);
VQCRYPTO_STATUS vqcrypto_symseal_PRIVATE_obfuscate(vqcrypto_symseal_handle* h, unsigned len,
                                                   const void* in, unsigned capacity,
                                                   unsigned* out_len, void* out);
VQCRYPTO_STATUS vqcrypto_symseal_PRIVATE_deobfuscate(vqcrypto_symseal_handle* h, unsigned len,
                                                     const void* in, unsigned capacity,
                                                     unsigned* out_len, void* out);
VQCRYPTO_STATUS vqcrypto_symseal_destroy_handle(vqcrypto_symseal_handle** h);
VQCRYPTO_STATUS vqcrypto_symseal_duplicate(vqcrypto_symseal_handle* h,
                                           vqcrypto_symseal_handle** out);
