#pragma once
// HMAC functions over the registered HMAC providers (1 HMAC-SHA2-512).
//
// Handles are owned by the caller and end with vqcrypto_hmac_final (on
// success) or vqcrypto_hmac_destroy; both null the pointer. A duplicate is an
// independent handle with a copy of the state. One thread per handle.
// Failure: a status (vqcrypto_status.h).

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_hmac_handle;

VQCRYPTO_STATUS vqcrypto_hmac_init(int alg, vqcrypto_hmac_handle** out, const void* key,
                                   unsigned key_len);
VQCRYPTO_STATUS vqcrypto_hmac_update(vqcrypto_hmac_handle* h, unsigned len, const void* data);
VQCRYPTO_STATUS vqcrypto_hmac_final(vqcrypto_hmac_handle** h, unsigned capacity, unsigned* len,
                                    void* out);
VQCRYPTO_STATUS vqcrypto_hmac_destroy(vqcrypto_hmac_handle** h);
VQCRYPTO_STATUS vqcrypto_hmac_duplicate(vqcrypto_hmac_handle* h, vqcrypto_hmac_handle** copy);
// One shot; `out` must hold the MAC length (64 for algorithm 1).
VQCRYPTO_STATUS vqcrypto_hmac_message(int alg, const void* key, unsigned key_len, const void* data,
                                      unsigned len, void* out, unsigned* out_len);
