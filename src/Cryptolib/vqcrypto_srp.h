#pragma once
// SRP authentication: both sides of a Secure Remote Password exchange (SRP-6,
// multiplier k = 3) over the 2048-bit group of RFC 5054 (g = 2).
//
// Client: set_credentials, client_make_public (A), client_take_public (B),
// get_proof (M1), get_server_proof (expected M2), then the session key or the
// exported secret. Server: set_verifier, server_make_public (B),
// server_take_public (A), the proofs and the key. Every step checks that what
// it needs is present and what it makes is absent (1043 otherwise), so steps
// cannot be repeated or taken out of order.
//
// u = H(A | B) over the unpadded values; M1 = H(A | B | S); M2 = H(A | M1 | S);
// x = H(salt | H(lower(user ":") | password)); the session key is the MGF1
// mask of S. All exponentiations with secret exponents are constant-time;
// x and the secret exponent are wiped as soon as S is known, S with the
// context, and every digest buffer on every path. A peer value that makes
// u = 0 is refused (1044) on both sides.
//
// The context is owned by the caller (vqcrypto_srp_destroy nulls the
// pointer); the random handle is borrowed. One thread per context; the group
// is set up once per process under a lock.
// Failure: a status (vqcrypto_status.h): 8, 10, 22, 1041, 1042, 1043, 1044,
// or a status of the hash and random functions.

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_srp_context;
struct vqcrypto_rng_handle;
struct vqcrypto_sym_key;

enum : int { VQCRYPTO_SRP_EXPORT_KEY = 1, VQCRYPTO_SRP_EXPORT_SECRET = 2 };

VQCRYPTO_STATUS vqcrypto_srp_create(vqcrypto_rng_handle* rng, int hash_alg,
                                    vqcrypto_srp_context** out);
VQCRYPTO_STATUS vqcrypto_srp_destroy(vqcrypto_srp_context** ctx);
VQCRYPTO_STATUS vqcrypto_srp_set_credentials(vqcrypto_srp_context* ctx, unsigned user_len,
                                             const char* user, int password_len,
                                             const char* password, int salt_len, const void* salt);
// Public values are written right-aligned in the whole of `capacity`,
// zero-filled on the left; 8 when they do not fit.
VQCRYPTO_STATUS vqcrypto_srp_client_make_public(vqcrypto_srp_context* ctx, unsigned capacity,
                                                void* out);
VQCRYPTO_STATUS vqcrypto_srp_client_take_public(vqcrypto_srp_context* ctx, unsigned len,
                                                const void* B);
VQCRYPTO_STATUS vqcrypto_srp_server_make_public(vqcrypto_srp_context* ctx, unsigned capacity,
                                                void* out);
VQCRYPTO_STATUS vqcrypto_srp_server_take_public(vqcrypto_srp_context* ctx, unsigned len,
                                                const void* A);
VQCRYPTO_STATUS vqcrypto_srp_set_verifier(vqcrypto_srp_context* ctx, unsigned len, const void* v);
VQCRYPTO_STATUS vqcrypto_srp_get_verifier(vqcrypto_srp_context* ctx, unsigned capacity, void* out);
VQCRYPTO_STATUS vqcrypto_srp_get_proof(vqcrypto_srp_context* ctx, unsigned capacity, unsigned* len,
                                       void* out);
VQCRYPTO_STATUS vqcrypto_srp_get_server_proof(vqcrypto_srp_context* ctx, unsigned capacity,
                                              unsigned* len, void* out);
VQCRYPTO_STATUS vqcrypto_srp_create_session_key(vqcrypto_srp_context* ctx, int sym_alg,
                                                vqcrypto_sym_key** out);
// Form 1 writes the derived key bytes of `sym_alg`, form 2 S itself, any
// other form nothing (0). *out_len receives the length of S.
VQCRYPTO_STATUS vqcrypto_srp_export_secret(vqcrypto_srp_context* ctx, int sym_alg, int form,
                                           unsigned capacity, void* out, unsigned* out_len);
