#pragma once
// The key object of the certificate layer: a reference-counted envelope for a
// private key. Kind 1 holds a software RSA key as an OpenSSL key; other kinds
// are driven through their operations table (a key on a token, for instance),
// which the TLS functions (VQSSL.h) call for private operations.
//
// Ownership: VQPKI_KeyCreate gives one reference; slot 1 adds one;
// VQPKI_KeyRelease drops one and the last release calls slot 5 (release the
// key material), frees the object and nulls the caller's pointer. The
// reference count is atomic, so references may be dropped on any thread; the
// key itself is used by one thread at a time.
// Failure: result codes of VQPKICodes.h.

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <openssl/evp.h>

#include <cstdint>

struct VQPKI_KEY;

struct VQPKI_KEY_OPS {
    int (*key_size)(VQPKI_KEY* key);        // slot 0: bytes of the modulus
    VQPKI_KEY* (*add_ref)(VQPKI_KEY* key);  // slot 1: returns the same object
    int (*private_encrypt)(const unsigned char* in, int len, VQPKI_KEY* key,
                           unsigned char* out);  // slot 2
    int (*private_decrypt)(const unsigned char* in, int len, VQPKI_KEY* key,
                           unsigned char* out);  // slot 3
    int (*sign)(int mechanism, const unsigned char* in, int len, VQPKI_KEY* key, unsigned char* out,
                unsigned* out_len);  // slot 4
    int (*release)(VQPKI_KEY* key);  // slot 5: release the key material
};

struct VQPKI_KEY {
    int64_t kind;
    int64_t references;
    const VQPKI_KEY_OPS* ops;
    EVP_PKEY* key;
};

enum : int64_t { VQPKI_KEY_SOFTWARE = 1, VQPKI_KEY_DRIVEN = 2 };

// A new object with one reference; -20 without memory, -34 for a null out.
int VQPKI_KeyCreate(VQPKI_KEY** out, int64_t kind, const VQPKI_KEY_OPS* ops, EVP_PKEY* key);
// Drops one reference; the last one returns slot 5's result (1 without slot 5).
int VQPKI_KeyRelease(VQPKI_KEY** key);
// Slot 1 adds a reference; every other slot answers -16. Users of a table
// treat an unset (null) slot the same way.
const VQPKI_KEY_OPS* VQPKI_DefaultKeyOps();
// The table of kind-1 keys: the default table with slot 5 = VQPKIOS_PrvKeyFree.
const VQPKI_KEY_OPS* VQPKI_PrivateKeyOps();
// Frees the OpenSSL key of a kind-1 object; 1.
int VQPKIOS_PrvKeyFree(VQPKI_KEY* key);

// RSA-OAEP decryption with the private key. `len` must equal the key's size
// in bytes (-34); the output must hold the key's size (`capacity`, -19).
// Non-RSA -27, failure -35; *out_len receives the plaintext length.
int VQPKI_PrvKeyDecrypt(VQPKI_KEY* key, const unsigned char* data, int len, unsigned char* out,
                        int capacity, int* out_len);
