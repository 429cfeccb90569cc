#include "Owbui/Authentication/PasswordKeyAgreement.h"

#include "Cryptolib/vqcrypto_srp.h"
#include "Cryptolib/vqcrypto_sym.h"

#include <new>

PasswordKeyAgreement::~PasswordKeyAgreement() {
    vqcrypto_srp_destroy(&m_pContext);
}

VQCRYPTO_STATUS PasswordKeyAgreement::SetCredentials(unsigned userLength, char const* user,
                                                     int passwordLength, char const* password,
                                                     int saltLength, void const* salt) {
    return vqcrypto_srp_set_credentials(m_pContext, userLength, user, passwordLength, password,
                                        saltLength, salt);
}

VQCRYPTO_STATUS PasswordKeyAgreement::ComputeClientValue(unsigned capacity, void* out) {
    return vqcrypto_srp_client_make_public(m_pContext, capacity, out);
}

VQCRYPTO_STATUS PasswordKeyAgreement::SetServerValue(unsigned length, void const* value) {
    return vqcrypto_srp_client_take_public(m_pContext, length, value);
}

VQCRYPTO_STATUS PasswordKeyAgreement::ComputeClientProof(unsigned capacity, unsigned* length,
                                                         void* out) {
    return vqcrypto_srp_get_proof(m_pContext, capacity, length, out);
}

VQCRYPTO_STATUS PasswordKeyAgreement::ComputeServerProof(unsigned capacity, unsigned* length,
                                                         void* out) {
    return vqcrypto_srp_get_server_proof(m_pContext, capacity, length, out);
}

VQCRYPTO_STATUS PasswordKeyAgreement::DeriveSessionKey(int symmetricAlgorithm, int sealType,
                                                       unsigned capacity, void* key,
                                                       unsigned* keyLength) {
    unsigned secretLength = 0;
    if (sealType == 1) {
        unsigned keySize = 0;
        VQCRYPTO_STATUS const code =
            vqcrypto_sym_get_key_size_in_bytes(symmetricAlgorithm, &keySize);
        if (code != VQCRYPTO_OK)
            return code;
        VQCRYPTO_STATUS const exported = vqcrypto_srp_export_secret(
            m_pContext, symmetricAlgorithm, VQCRYPTO_SRP_EXPORT_KEY, capacity, key, &secretLength);
        if (exported == VQCRYPTO_OK)
            *keyLength = keySize;
        return exported;
    }
    VQCRYPTO_STATUS const exported = vqcrypto_srp_export_secret(
        m_pContext, symmetricAlgorithm, VQCRYPTO_SRP_EXPORT_SECRET, capacity, key, &secretLength);
    if (exported == VQCRYPTO_OK)
        *keyLength = secretLength;
    return exported;
}

VQCRYPTO_STATUS CreatePasswordKeyAgreement(vqcrypto_rng_handle* random, int hashAlgorithm,
                                           PasswordKeyAgreement** out) {
    *out = nullptr;
    vqcrypto_srp_context* context = nullptr;
    VQCRYPTO_STATUS const code = vqcrypto_srp_create(random, hashAlgorithm, &context);
    if (code != VQCRYPTO_OK)
        return code;
    *out = new (std::nothrow) PasswordKeyAgreement(context);
    if (*out == nullptr) {
        vqcrypto_srp_destroy(&context);
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS DestroyPasswordKeyAgreement(PasswordKeyAgreement** agreement) {
    if (agreement != nullptr) {
        delete *agreement;
        *agreement = nullptr;
    }
    return VQCRYPTO_OK;
}
