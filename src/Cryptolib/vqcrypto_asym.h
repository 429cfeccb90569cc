#pragma once
// Asymmetric (RSA) key functions over the registered asymmetric providers
// (1 RSA-2048, 2 RSA-1024 of the older kind).
//
// Keys are owned by the caller and released with vqcrypto_asym_destroy_key
// (which nulls the pointer). Every size check uses the size of the key itself
// (a PEM key may be of any size; it is filed under provider 2 as the stored
// formats expect, but sized from its modulus). Encrypted PEM keys are never
// prompted for: they fail to decode. One thread per key object for writes;
// operations do not change a key.
// Failure: a status (vqcrypto_status.h); a failed creation or decode leaves
// *out null and nothing allocated.

#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_asym_key;

inline constexpr int VQCRYPTO_ASYM_PAD_PKCS1 = 1;
inline constexpr int VQCRYPTO_ASYM_PAD_OAEP = 2;

VQCRYPTO_STATUS vqcrypto_asym_get_max_block_size(int alg, unsigned* out);
VQCRYPTO_STATUS vqcrypto_asym_get_key_size_in_bytes(int alg, unsigned* out);
VQCRYPTO_STATUS vqcrypto_asym_key_get_key_size_in_bytes(vqcrypto_asym_key* key, unsigned* out);
// Writes ".", "+", "*", a line feed or "*" for stages 0, 1, 2, 3, other.
void vqcrypto_asym_generate_key_default_callback(int stage, int n, void* arg);
VQCRYPTO_STATUS vqcrypto_asym_create_private_key(int alg, int rng_alg, vqcrypto_asym_progress_cb cb,
                                                 void* cb_arg, vqcrypto_asym_key** out);
VQCRYPTO_STATUS vqcrypto_asym_create_public_key_from_private_key(vqcrypto_asym_key* priv,
                                                                 vqcrypto_asym_key** out);
VQCRYPTO_STATUS vqcrypto_asym_public_enc_ex(vqcrypto_asym_key* key, int padding, unsigned len,
                                            const void* in, unsigned capacity, unsigned* out_len,
                                            void* out);
VQCRYPTO_STATUS vqcrypto_asym_private_enc_ex(vqcrypto_asym_key* key, int padding, unsigned len,
                                             const void* in, unsigned capacity, unsigned* out_len,
                                             void* out);
VQCRYPTO_STATUS vqcrypto_asym_private_dec_ex(vqcrypto_asym_key* key, int padding, unsigned len,
                                             const void* in, unsigned capacity, unsigned* out_len,
                                             void* out);
VQCRYPTO_STATUS vqcrypto_asym_public_dec_ex(vqcrypto_asym_key* key, int padding, unsigned len,
                                            const void* in, unsigned capacity, unsigned* out_len,
                                            void* out);
// *match 1 only when the provider says the keys belong together and a test
// block encrypted with `pub` decrypts with `priv` to the same bytes.
VQCRYPTO_STATUS vqcrypto_asym_check_public_private_match(vqcrypto_asym_key* priv,
                                                         vqcrypto_asym_key* pub, int* match);
int vqcrypto_asym_encrypt_decrypt_with_keypair(vqcrypto_asym_key* priv, vqcrypto_asym_key* pub);
VQCRYPTO_STATUS vqcrypto_asym_destroy_key(vqcrypto_asym_key** key);
VQCRYPTO_STATUS vqcrypto_asym_get_alg_id(vqcrypto_asym_key* key, int* out);
VQCRYPTO_STATUS vqcrypto_asym_is_private_key(vqcrypto_asym_key* key, int* out);
// Encoded key: algorithm number (4 bytes, big-endian) and the provider's
// encoding (default RSA: flag, DER length, PKCS #1 DER).
VQCRYPTO_STATUS vqcrypto_asym_get_encode_buffer_size(vqcrypto_asym_key* key, unsigned* out);
VQCRYPTO_STATUS vqcrypto_asym_encode(vqcrypto_asym_key* key, unsigned capacity, char* out);
// Also takes a PEM text beginning with the PKCS #1 RSA private or public key line.
VQCRYPTO_STATUS vqcrypto_asym_decode(unsigned len, const void* data, vqcrypto_asym_key** out);
VQCRYPTO_STATUS vqcrypto_asym_import_public_key_direct(int alg, const void* native,
                                                       vqcrypto_asym_key** out);
VQCRYPTO_STATUS vqcrypto_asym_export_private_key_direct(vqcrypto_asym_key* key, void** native);
VQCRYPTO_STATUS vqcrypto_asym_free_private_key_direct(int alg, void** native);
