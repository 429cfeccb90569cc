#pragma once
// The default algorithm providers over OpenSSL: three ciphers, four hashes,
// HMAC-SHA2-512, the OpenSSL generator and two RSA sizes. Each init fills its
// record (vqcrypto_provider.h) and counts one OpenSSL start-up; each shutdown
// counts one down.
//
// Inits refuse with 191 unless the running OpenSSL is of major version 3.
// Operations return 0, -1 for a failed OpenSSL step, or the codes of
// vqcrypto_status.h (9 weak 3DES key half, 10, 19, 100, 110, 111, 17; the RSA
// operations give 8 rather than write past the caller's output capacity).
// PEM keys are read without ever asking for a pass phrase.
// Provider objects belong to one API handle and one thread at a time.
//
// Hash states: the SHA providers keep OpenSSL's plain SHA contexts, whose
// fields are the resumable state text (192 / 224 / 432 letters). Those
// contexts bypass the provider layer, so while FIPS mode is on a SHA hash runs
// on an EVP context from the FIPS provider instead and its state cannot be
// encoded or decoded (-1). MD5 never encodes its state.

#include "Cryptolib/vqcrypto_provider.h"

#define VQCPDEF_PROVIDER_PAIR(cls, name) \
    int init_##name##_provider(vqcrypto_context* context, vqcrypto_##cls##_prov* record);

VQCPDEF_PROVIDER_PAIR(sym, aes_128)
VQCPDEF_PROVIDER_PAIR(sym, aes_256)
VQCPDEF_PROVIDER_PAIR(sym, 3des_vq1_60)
VQCPDEF_PROVIDER_PAIR(rng, opensslrng)
VQCPDEF_PROVIDER_PAIR(hash, vqsha1)
VQCPDEF_PROVIDER_PAIR(hash, vqmd5)
VQCPDEF_PROVIDER_PAIR(hash, vqsha2_512)
VQCPDEF_PROVIDER_PAIR(hash, vqsha2_256)
VQCPDEF_PROVIDER_PAIR(asym, rsa2048)
VQCPDEF_PROVIDER_PAIR(asym, rsa1024_vq1_60)
VQCPDEF_PROVIDER_PAIR(hmac, vqhmac_sha2_512)
#undef VQCPDEF_PROVIDER_PAIR

int shutdown_aes_128_provider();
int shutdown_aes_256_provider();
int shutdown_3des_vq1_60_provider();
int shutdown_opensslrng_provider(void* user);
int shutdown_vqsha1_provider();
int shutdown_vqmd5_provider();
int shutdown_vqsha2_512_provider();
int shutdown_vqsha2_256_provider();
int shutdown_rsa2048_provider(void* user);
int shutdown_rsa1024_vq1_60_provider(void* user);
int shutdown_vqhmac_sha2_512_provider();

// The 3DES key check: 9 when either 8-byte half is a DES weak or semi-weak key.
int weak_key_3des_vq1_60(const unsigned char* key);

// Whether a running OpenSSL version number (OpenSSL_version_num()) is one the
// providers are built for: major version 3.
bool vqcpdef_openssl_version_supported(unsigned long version);
// Test seam: where the providers read the running version (null restores
// OpenSSL_version_num).
void vqcpdef_set_openssl_version_source(unsigned long (*source)());

// The provider string and version of every default provider.
inline constexpr const char* VQCPDEF_PROVIDER_STRING =
    "Morvane v2.50 default cryptographic provider";
inline constexpr vqcrypto_version VQCPDEF_VERSION = {{9, 80, 0, 0}};

// Components of an RSA key handed across the direct import / export
// operations (big-endian, minimal form).
struct vqcpdef_rsa_component {
    uint32_t len;
    unsigned char* bytes;
};
// Import: modulus and public exponent; owned by the caller.
struct vqcpdef_rsa_public_components {
    vqcpdef_rsa_component modulus;
    vqcpdef_rsa_component exponent;
};
// Export: modulus, public exponent, private exponent, first and second prime;
// made by export_private_direct and freed by free_private_direct.
struct vqcpdef_rsa_private_components {
    vqcpdef_rsa_component part[5];
};
