#pragma once
// The library's context table: one pointer per public function, in a fixed
// order. Every provider's init receives it, so that a provider in a separately
// loaded library can call back into the library (the default RSA providers use
// it to draw seed bytes). Filled once at start-up; read-only afterwards.

#include "Cryptolib/vqcrypto_asym.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_hmac.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"

// The 65 functions of the table, in their order.
// clang-format off
#define VQCRYPTO_CONTEXT_FUNCTIONS(X) \
    X(vqcrypto_get_alg_name_length) \
    X(vqcrypto_get_provider_string_length) \
    X(vqcrypto_get_alg_details) \
    X(vqcrypto_asym_get_max_block_size) \
    X(vqcrypto_asym_get_key_size_in_bytes) \
    X(vqcrypto_asym_generate_key_default_callback) \
    X(vqcrypto_asym_create_private_key) \
    X(vqcrypto_asym_create_public_key_from_private_key) \
    X(vqcrypto_asym_check_public_private_match) \
    X(vqcrypto_asym_destroy_key) \
    X(vqcrypto_asym_get_alg_id) \
    X(vqcrypto_asym_is_private_key) \
    X(vqcrypto_asym_get_encode_buffer_size) \
    X(vqcrypto_asym_encode) \
    X(vqcrypto_asym_decode) \
    X(vqcrypto_asym_private_enc_ex) \
    X(vqcrypto_asym_private_dec_ex) \
    X(vqcrypto_asym_public_enc_ex) \
    X(vqcrypto_asym_public_dec_ex) \
    X(vqcrypto_asym_import_public_key_direct) \
    X(vqcrypto_asym_export_private_key_direct) \
    X(vqcrypto_asym_free_private_key_direct) \
    X(vqcrypto_hash_get_digest_length_by_id) \
    X(vqcrypto_hash_get_encoded_buffer_size_by_id) \
    X(vqcrypto_hash_init) \
    X(vqcrypto_hash_shutdown) \
    X(vqcrypto_hash_get_digest_length_by_handle) \
    X(vqcrypto_hash_update) \
    X(vqcrypto_hash_final) \
    X(vqcrypto_hash_duplicate) \
    X(vqcrypto_hash_get_encoded_buffer_size_by_handle) \
    X(vqcrypto_hash_encode) \
    X(vqcrypto_hash_decode) \
    X(vqcrypto_rng_init) \
    X(vqcrypto_rng_shutdown) \
    X(vqcrypto_rng_get_random_bytes) \
    X(vqcrypto_rng_get_remaining_random_material_in_bytes) \
    X(vqcrypto_rng_load_new_random_material) \
    X(vqcrypto_rng_is_true_random) \
    X(vqcrypto_rng_get_engine_max_entropy_in_bytes) \
    X(vqcrypto_rng_add_seed) \
    X(vqcrypto_sym_get_key_size_in_bytes) \
    X(vqcrypto_sym_get_block_size) \
    X(vqcrypto_sym_create_key) \
    X(vqcrypto_sym_duplicate_key) \
    X(vqcrypto_sym_destroy_key) \
    X(vqcrypto_sym_get_alg_id) \
    X(vqcrypto_sym_get_encode_buffer_size) \
    X(vqcrypto_sym_encode) \
    X(vqcrypto_sym_decode) \
    X(vqcrypto_sym_create_ecb_enc_handle) \
    X(vqcrypto_sym_create_ecb_dec_handle) \
    X(vqcrypto_sym_create_cbc_enc_handle) \
    X(vqcrypto_sym_create_cbc_dec_handle) \
    X(vqcrypto_sym_get_max_size) \
    X(vqcrypto_sym_enc) \
    X(vqcrypto_sym_dec) \
    X(vqcrypto_sym_get_IV) \
    X(vqcrypto_sym_destroy_handle) \
    X(vqcrypto_hmac_init) \
    X(vqcrypto_hmac_destroy) \
    X(vqcrypto_hmac_update) \
    X(vqcrypto_hmac_final) \
    X(vqcrypto_hmac_duplicate) \
    X(vqcrypto_hmac_message)
// clang-format on

struct vqcrypto_context {
#define VQCRYPTO_CONTEXT_MEMBER(name) decltype(&::name) name;
    VQCRYPTO_CONTEXT_FUNCTIONS(VQCRYPTO_CONTEXT_MEMBER)
#undef VQCRYPTO_CONTEXT_MEMBER
};

// The table of the running library (filled by vqcrypto_init_ex).
vqcrypto_context* vqcrypto_get_context();
