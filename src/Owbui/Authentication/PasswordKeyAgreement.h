#pragma once
// The password key agreement of a Vault logon, client side: a thin layer
// over the library's SRP exchange (vqcrypto_srp.h). The client value A is
// made before the Vault's value B is taken, so the order of the logon's
// records (B arrives first, A goes out with the proof) cannot change what
// the library computes.
//
// Values that travel are 256 bytes, right-aligned and zero-filled on the
// left. The scrambling value, both proofs and the key material are computed
// by the library over the values' shortened forms (no leading zero bytes).
//
// The object is owned by the caller: made by CreatePasswordKeyAgreement,
// released by DestroyPasswordKeyAgreement, which wipes every secret. One
// thread per object. Failure: a status of vqcrypto_status.h.

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_rng_handle;
struct vqcrypto_srp_context;

class PasswordKeyAgreement {
public:
    // Width of the public values on the wire.
    static constexpr unsigned kValueSize = 256;
    // Room for a proof (a digest of the hash algorithm, at most 64 bytes).
    static constexpr unsigned kProofCapacity = 64;

    explicit PasswordKeyAgreement(vqcrypto_srp_context* context) : m_pContext(context) {}
    PasswordKeyAgreement(PasswordKeyAgreement const&) = delete;
    PasswordKeyAgreement& operator=(PasswordKeyAgreement const&) = delete;
    ~PasswordKeyAgreement();

    VQCRYPTO_STATUS SetCredentials(unsigned userLength, char const* user, int passwordLength,
                                   char const* password, int saltLength, void const* salt);
    // A, 256 bytes into `out`.
    VQCRYPTO_STATUS ComputeClientValue(unsigned capacity, void* out);
    // B as it arrived (256 bytes); a value that is no usable B is refused.
    VQCRYPTO_STATUS SetServerValue(unsigned length, void const* value);
    VQCRYPTO_STATUS ComputeClientProof(unsigned capacity, unsigned* length, void* out);
    // The proof the Vault must send.
    VQCRYPTO_STATUS ComputeServerProof(unsigned capacity, unsigned* length, void* out);
    // The key material of the seal of `sealType`: type 1 the derived key of
    // `symmetricAlgorithm` (its key size), type 2 the shared secret itself.
    VQCRYPTO_STATUS DeriveSessionKey(int symmetricAlgorithm, int sealType, unsigned capacity,
                                     void* key, unsigned* keyLength);

private:
    vqcrypto_srp_context* m_pContext;
};

VQCRYPTO_STATUS CreatePasswordKeyAgreement(vqcrypto_rng_handle* random, int hashAlgorithm,
                                           PasswordKeyAgreement** out);
VQCRYPTO_STATUS DestroyPasswordKeyAgreement(PasswordKeyAgreement** agreement);
