#pragma once
// The provider interface of the cryptography library: the records that a
// provider's init function fills for each of the five algorithm classes, and
// the init / shutdown function types that the registry (vqcrypto_registry.h)
// takes.
//
// A record is owned by the registry node that holds it; the provider fills it
// once in its init function and must keep every text it points to alive until
// its shutdown function has run. Operations return 0 or a status (the default
// providers return -1 for a failed OpenSSL step). Objects a provider makes
// (schedules, states, keys) belong to the API handle that asked for them and
// are used by one thread at a time.

#include <cstdarg>
#include <cstdint>

struct vqcrypto_context;  // the library's context table (vqcrypto_context.h)

// Algorithm classes: the `type` argument of the class-generic functions.
inline constexpr int VQCRYPTO_CLASS_SYM = 0;
inline constexpr int VQCRYPTO_CLASS_RNG = 1;
inline constexpr int VQCRYPTO_CLASS_HASH = 2;
inline constexpr int VQCRYPTO_CLASS_ASYM = 3;
inline constexpr int VQCRYPTO_CLASS_HMAC = 4;

// Algorithm numbers, stored in encoded keys and carried by the Vault protocol.
inline constexpr int VQCRYPTO_SYM_AES_128 = 1;
inline constexpr int VQCRYPTO_SYM_AES_256 = 2;
inline constexpr int VQCRYPTO_SYM_3DES_VQ16 = 3;
inline constexpr int VQCRYPTO_HASH_SHA1 = 1;
inline constexpr int VQCRYPTO_HASH_MD5 = 2;
inline constexpr int VQCRYPTO_HASH_SHA2_512 = 3;
inline constexpr int VQCRYPTO_HASH_SHA2_256 = 4;
inline constexpr int VQCRYPTO_ASYM_RSA_2048 = 1;
inline constexpr int VQCRYPTO_ASYM_RSA_1024 = 2;
inline constexpr int VQCRYPTO_HMAC_SHA2_512 = 1;
inline constexpr int VQCRYPTO_RNG_OPENSSL = 1;

// A provider's version, four 16-bit parts; reported as one 8-byte value.
struct vqcrypto_version {
    uint16_t part[4];
};

// Head of every provider record.
struct vqcrypto_prov_head {
    int alg_id;
    const char* alg_name;
    const char* provider_string;
    vqcrypto_version version;
};

// The 24-byte key-schedule area inside a cipher handle. A provider that needs
// more keeps its own allocation here and frees it in release_schedule.
struct vqcrypto_sym_schedule {
    void* slot[3];
};

struct vqcrypto_sym_prov {
    vqcrypto_prov_head head;
    uint32_t block_size;
    uint32_t key_size;
    int (*check_key)(const unsigned char* key);
    int (*setup_encrypt)(const unsigned char* key, vqcrypto_sym_schedule* schedule);
    int (*setup_decrypt)(const unsigned char* key, vqcrypto_sym_schedule* schedule);
    int (*encrypt_block)(vqcrypto_sym_schedule* schedule, const unsigned char* in,
                         unsigned char* out);
    int (*decrypt_block)(vqcrypto_sym_schedule* schedule, const unsigned char* in,
                         unsigned char* out);
    // `length` is a multiple of the block size; `iv` is updated so that the
    // next call continues the chain.
    int (*cbc_encrypt)(vqcrypto_sym_schedule* schedule, const unsigned char* in, unsigned length,
                       unsigned char* out, unsigned char* iv);
    int (*cbc_decrypt)(vqcrypto_sym_schedule* schedule, const unsigned char* in, unsigned length,
                       unsigned char* out, unsigned char* iv, int final);
    int (*release_schedule)(vqcrypto_sym_schedule* schedule);
};

// Progress of key generation: (stage, count, argument), as OpenSSL reports it.
using vqcrypto_asym_progress_cb = void (*)(int stage, int n, void* arg);

struct vqcrypto_asym_prov {
    vqcrypto_prov_head head;
    void* user_data;
    uint32_t max_block;  // largest plaintext of one encryption (OAEP: key size - 42)
    uint32_t key_size;   // bytes of the modulus this provider makes
    int (*create_private_key)(void* user, int rng_alg, vqcrypto_asym_progress_cb cb, void* cb_arg,
                              void** key);
    int (*destroy_key)(void* user, void** key);
    int (*public_from_private)(void* user, void* priv, void** pub);
    int (*check_match)(void* user, void* priv, void* pub, int* match);
    int (*encoded_size)(void* user, void* key, int is_private, unsigned* size);
    int (*encode)(void* user, void* key, int is_private, unsigned char* out);
    int (*decode)(void* user, unsigned length, const unsigned char* data, void** key,
                  int* is_private);
    int (*private_encrypt)(void* user, void* key, int padding, unsigned length,
                           const unsigned char* in, unsigned capacity, unsigned* out_len,
                           unsigned char* out);
    int (*public_encrypt)(void* user, void* key, int padding, unsigned length,
                          const unsigned char* in, unsigned capacity, unsigned* out_len,
                          unsigned char* out);
    int (*private_decrypt)(void* user, void* key, int padding, unsigned length,
                           const unsigned char* in, unsigned capacity, unsigned* out_len,
                           unsigned char* out);
    int (*public_decrypt)(void* user, void* key, int padding, unsigned length,
                          const unsigned char* in, unsigned capacity, unsigned* out_len,
                          unsigned char* out);
    int (*import_public_direct)(void* user, const void* native, void** key);
    int (*export_private_direct)(void* user, void* key, void** native);
    int (*free_private_direct)(void* user, void** native);
    // Optional: the modulus size of this particular key in bytes. A key read
    // from PEM may be of any size, and every size check must use the real one.
    // Null: the record's key_size holds for every key.
    int (*key_size_of)(void* user, void* key, unsigned* size);
};

struct vqcrypto_hash_prov {
    vqcrypto_prov_head head;
    uint32_t digest_len;
    uint32_t state_size;
    uint32_t encoded_state_size;
    int (*init)(void** state);
    int (*update)(void* state, unsigned length, const void* data);
    int (*final)(void* state, unsigned char* out);
    int (*encode_state)(void* state, char* out);       // encoded_state_size bytes
    int (*decode_state)(const char* in, void* state);  // into a freshly initialised state
    int (*duplicate)(void** copy, void* state);
    int (*release)(void** state);
    // Optional: makes `state` a fresh one in place (0), or refuses (the
    // library then releases it and makes a new one). Null: never in place.
    int (*reset)(void* state);
};

struct vqcrypto_hmac_prov {
    vqcrypto_prov_head head;
    uint32_t mac_len;
    uint32_t state_size;
    int (*init)(void** state, const void* key, unsigned key_len);
    int (*update)(void* state, const void* data, unsigned length);
    int (*final)(void* state, unsigned char* out);
    int (*duplicate)(void** copy, void* state);
    int (*release)(void** state);
    int (*message)(const void* key, unsigned key_len, const void* data, unsigned length,
                   unsigned char* out, unsigned* out_len);
};

struct vqcrypto_rng_prov {
    vqcrypto_prov_head head;
    void* user_data;
    int (*get_bytes)(void* user, unsigned length, void* out);
    int (*remaining)(void* user);
    int (*load_new)(void* user, va_list args);
    int (*is_true_random)(void* user);
    int (*max_entropy)(void* user);
    int (*add_seed)(void* user, unsigned length, const void* data);
};

// Init functions fill the record and return a status; a nonzero status means
// the provider is not registered. Shutdown functions of the asymmetric and
// random classes receive the record's user data.
using vqcrypto_sym_init_fn = int (*)(vqcrypto_context* context, vqcrypto_sym_prov* record);
using vqcrypto_asym_init_fn = int (*)(vqcrypto_context* context, vqcrypto_asym_prov* record);
using vqcrypto_hash_init_fn = int (*)(vqcrypto_context* context, vqcrypto_hash_prov* record);
using vqcrypto_hmac_init_fn = int (*)(vqcrypto_context* context, vqcrypto_hmac_prov* record);
using vqcrypto_rng_init_fn = int (*)(vqcrypto_context* context, vqcrypto_rng_prov* record);
using vqcrypto_sym_shutdown_fn = int (*)();
using vqcrypto_asym_shutdown_fn = int (*)(void* user_data);
using vqcrypto_hash_shutdown_fn = int (*)();
using vqcrypto_hmac_shutdown_fn = int (*)();
using vqcrypto_rng_shutdown_fn = int (*)(void* user_data);
