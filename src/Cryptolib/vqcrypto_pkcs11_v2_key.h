#pragma once
// Symmetric keys on a PKCS#11 token and the cipher operations the module does
// with them (the vqcrypto_pkcs11_v2_... key functions): AES-256 or triple-DES
// secret keys kept on the token under a label and a one-byte generation
// number (the first byte of CKA_ID; an empty CKA_ID is generation 0), ECB and
// CBC encryption, an IV-prefixed CBC form, a token seal (IV || CBC-with-padding
// of message || SHA-1 of the message) and randomness files protected by it.
//
// Every operation takes a provider handle (vqcrypto_pkcs11_v2.h) with an open,
// logged-on session, runs the recovery check (1119) and the handle check (11)
// first, and stores the return value of each PKCS#11 call in the handle. A key
// handle is made by vqcrypto_pkcs11_v2_key_init, owned by the caller, freed by
// vqcrypto_pkcs11_v2_key_free (which nulls the pointer) and attached to a
// token key only by vqcrypto_pkcs11_v2_find_key when exactly one key matches.
// Key values never leave the token; keys loaded from the caller are created
// sensitive and not extractable.
//
// Output lengths marked in/out carry the capacity in and the bytes written
// out. Codes: those of vqcrypto_pkcs11_v2.h, and 8 output too small; 16 input
// not of a usable length; 100 a randomness file of the wrong length; 1002 a
// token-sealed message that does not verify (its bytes never reach the
// output); 1020 to 1022 randomness file not opened, empty, not written; 1117
// more than one key matches; 1118 no key matches; 1122 key-pair generation,
// 1123 key generation, 1124 wrapping, 1125 unwrapping failed.
// One thread per provider handle; no state of its own. Nothing throws.

#include <p11-kit/pkcs11.h>

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_pkcs11_v2_provider;
struct vqcrypto_pkcs11_v2_key;
struct vqcrypto_rng_handle;

enum : VQCRYPTO_STATUS {
    VQCRYPTO_PKCS11_KEY_AMBIGUOUS = 1117,
    VQCRYPTO_PKCS11_KEY_NOT_FOUND = 1118,
    VQCRYPTO_PKCS11_KEY_PAIR_FAILED = 1122,
    VQCRYPTO_PKCS11_KEY_GEN_FAILED = 1123,
    VQCRYPTO_PKCS11_WRAP_FAILED = 1124,
    VQCRYPTO_PKCS11_UNWRAP_FAILED = 1125,
};

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_key_init(vqcrypto_pkcs11_v2_key** out);
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_key_free(vqcrypto_pkcs11_v2_key** key);
// 1 while a token key is attached; 0 otherwise and for null.
int vqcrypto_pkcs11_v2_is_valid_key_handle(vqcrypto_pkcs11_v2_key* key);
// 3 triple DES, 2 AES, -1 another key type (or none attached), 11 for null.
int vqcrypto_pkcs11_v2_get_key_alg_id(vqcrypto_pkcs11_v2_key* key);

// The largest generation among the secret keys of the label; *generation is
// only written on success.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_get_key_last_generation(vqcrypto_pkcs11_v2_provider* provider,
                                                           const char* label, CK_ULONG label_len,
                                                           unsigned char* generation);
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_find_key(vqcrypto_pkcs11_v2_provider* provider,
                                            const char* label, CK_ULONG label_len,
                                            unsigned char generation, vqcrypto_pkcs11_v2_key* key);
// A new token key of algorithm 2 (AES-256) or 3 (triple DES); attach it with
// vqcrypto_pkcs11_v2_find_key.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_generatekey(vqcrypto_pkcs11_v2_provider* provider, int alg,
                                               const char* label, CK_ULONG label_len,
                                               const unsigned char* id, CK_ULONG id_len);
// The caller's key value becomes a token key of generation 0.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_load_key(vqcrypto_pkcs11_v2_provider* provider, int alg,
                                            const char* label, CK_ULONG label_len,
                                            const unsigned char* key_bytes, CK_ULONG key_len);
// As load_key, for modules that take secret values only in wrapped form: the
// value is wrapped under a session RSA pair of the token and unwrapped into the
// token key; every transport object is a session object destroyed before the
// return. The code for an unreadable RSA mechanism is 1103.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_load_key_with_wrapping(vqcrypto_pkcs11_v2_provider* provider,
                                                          int alg, const char* label,
                                                          CK_ULONG label_len,
                                                          const unsigned char* key_bytes,
                                                          CK_ULONG key_len);
// Destroys the token key; the key handle itself is left as it is.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_delete_key(vqcrypto_pkcs11_v2_provider* provider,
                                              vqcrypto_pkcs11_v2_key* key);

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_ebc_encrypt(vqcrypto_pkcs11_v2_provider* provider,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* in,
                                               CK_ULONG in_len, unsigned char* out,
                                               CK_ULONG* out_len);
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_ebc_decrypt(vqcrypto_pkcs11_v2_provider* provider,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* in,
                                               CK_ULONG in_len, unsigned char* out,
                                               CK_ULONG* out_len);
// `padding` 1 selects the padded CBC mechanism.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_cbc_encrypt(vqcrypto_pkcs11_v2_provider* provider,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* iv,
                                               CK_ULONG iv_len, int padding,
                                               const unsigned char* in, CK_ULONG in_len,
                                               unsigned char* out, CK_ULONG* out_len);
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_cbc_decrypt(vqcrypto_pkcs11_v2_provider* provider,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* iv,
                                               CK_ULONG iv_len, int padding,
                                               const unsigned char* in, CK_ULONG in_len,
                                               unsigned char* out, CK_ULONG* out_len);
// IV || CBC(input) without padding, under a fresh random IV of one block.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_cbc_sym_enc(vqcrypto_pkcs11_v2_provider* provider,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* in,
                                               CK_ULONG in_len, unsigned char* out,
                                               CK_ULONG* out_len);
// The reverse; *out_len is in/out like every other output length here.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_cbc_sym_dec(vqcrypto_pkcs11_v2_provider* provider,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* in,
                                               CK_ULONG in_len, unsigned char* out,
                                               CK_ULONG* out_len);
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_symseal_message(vqcrypto_pkcs11_v2_provider* provider,
                                                   vqcrypto_pkcs11_v2_key* key,
                                                   const unsigned char* in, CK_ULONG in_len,
                                                   unsigned char* out, CK_ULONG* out_len);
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_symunseal_message(vqcrypto_pkcs11_v2_provider* provider,
                                                     vqcrypto_pkcs11_v2_key* key,
                                                     const unsigned char* in, CK_ULONG in_len,
                                                     unsigned char* out, CK_ULONG* out_len);

// Seeds the generator with the path's status record and the file's 1,024
// random bytes (token-unsealed with `key` when one is given).
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_io_rng_seed_from_file(vqcrypto_pkcs11_v2_provider* provider,
                                                         vqcrypto_rng_handle* rng,
                                                         vqcrypto_pkcs11_v2_key* key,
                                                         const char* path);
// Writes 1,024 bytes drawn from the generator (token-sealed with `key` when
// one is given); a failed draw writes nothing and is returned. The file is
// replaced as the library's key and randomness files are (vqcrypto_io.h:
// mode, owner and group of an existing file kept, 0600 for a new one; a link
// at the path refused; a failed write leaves the old file whole): 1020 when
// the new file cannot be made or the path is a link, 1022 when it cannot be
// written.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_io_rng_save_randomness(vqcrypto_pkcs11_v2_provider* provider,
                                                          vqcrypto_rng_handle* rng,
                                                          vqcrypto_pkcs11_v2_key* key,
                                                          const char* path);
