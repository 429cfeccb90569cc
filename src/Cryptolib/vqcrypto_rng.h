#pragma once
// Random-number functions over the registered random providers (1 the
// OpenSSL generator).
//
// A handle is owned by the caller and released with vqcrypto_rng_shutdown
// (which nulls the pointer). The crypto services share one handle across
// threads; the OpenSSL generator behind it does its own locking.
// Failure: a status (vqcrypto_status.h).

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_rng_handle;

VQCRYPTO_STATUS vqcrypto_rng_init(int alg, vqcrypto_rng_handle** out);
VQCRYPTO_STATUS vqcrypto_rng_shutdown(vqcrypto_rng_handle** h);
VQCRYPTO_STATUS vqcrypto_rng_get_alg_id(vqcrypto_rng_handle* h, int* out);
VQCRYPTO_STATUS vqcrypto_rng_get_random_bytes(vqcrypto_rng_handle* h, unsigned len, void* out);
VQCRYPTO_STATUS vqcrypto_rng_get_remaining_random_material_in_bytes(vqcrypto_rng_handle* h,
                                                                    unsigned* out);
VQCRYPTO_STATUS vqcrypto_rng_load_new_random_material(vqcrypto_rng_handle* h, ...);
VQCRYPTO_STATUS vqcrypto_rng_is_true_random(vqcrypto_rng_handle* h, int* out);
// 20 for a true random engine, else its maximum entropy in *out and 0.
VQCRYPTO_STATUS vqcrypto_rng_get_engine_max_entropy_in_bytes(vqcrypto_rng_handle* h, unsigned* out);
VQCRYPTO_STATUS vqcrypto_rng_add_seed(vqcrypto_rng_handle* h, unsigned len, const void* data);
// Seeds with the local time record and the microsecond time; the first failure.
VQCRYPTO_STATUS vqcrypto_rng_seed_time(vqcrypto_rng_handle* h);
