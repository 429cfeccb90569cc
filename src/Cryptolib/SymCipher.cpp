#include "Cryptolib/SymCipher.h"

namespace {

void ThrowIfFailed(VQCRYPTO_STATUS status) {
    if (status != VQCRYPTO_OK)
        throw SymCipherException(status);
}

// Runs one encryption or decryption step; a failure or the final step ends
// the handle so that no half-finished chain survives.
template <typename Step>
void RunStep(Step step, vqcrypto_sym_handle** handle, unsigned len, const void* in,
             unsigned* outLen, unsigned capacity, void* out, bool final) {
    if (handle == nullptr || *handle == nullptr)
        throw SymCipherException(VQCRYPTO_ERR_INVALID_ARGUMENT);
    VQCRYPTO_STATUS status = step(*handle, final ? 1 : 0, len, in, capacity, outLen, out);
    if (status != VQCRYPTO_OK || final)
        SymCipher::DestroyHandle(handle);
    ThrowIfFailed(status);
}

}  // namespace

SymCipher::SymCipher(int alg, const std::vector<unsigned char>& keyBytes) {
    SetKey(alg, keyBytes);
}

SymCipher::SymCipher(const SymCipher& other) {
    if (other.m_key != nullptr)
        ThrowIfFailed(vqcrypto_sym_duplicate_key(other.m_key, &m_key));
}

SymCipher& SymCipher::operator=(const SymCipher& other) {
    if (this == &other)
        return *this;
    DestroyKey();
    if (other.m_key != nullptr)
        ThrowIfFailed(vqcrypto_sym_duplicate_key(other.m_key, &m_key));
    return *this;
}

SymCipher::~SymCipher() {
    DestroyKey();
}

void SymCipher::SetKey(int alg, const std::vector<unsigned char>& keyBytes) {
    unsigned keySize = 0;
    ThrowIfFailed(vqcrypto_sym_get_key_size_in_bytes(alg, &keySize));
    if (keyBytes.size() < keySize)
        throw SymCipherException(VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    DestroyKey();
    ThrowIfFailed(vqcrypto_sym_create_key(alg, keySize, keyBytes.data(), &m_key));
}

VQCRYPTO_STATUS SymCipher::DuplicateKey(vqcrypto_sym_key** out) const {
    return vqcrypto_sym_duplicate_key(m_key, out);
}

void SymCipher::DestroyKey() {
    if (m_key != nullptr)
        vqcrypto_sym_destroy_key(&m_key);
    m_key = nullptr;
}

void SymCipher::CreateEncryptHandle(const unsigned char* iv, vqcrypto_sym_handle** handle) const {
    DestroyHandle(handle);
    ThrowIfFailed(vqcrypto_sym_create_cbc_enc_handle(m_key, 1, iv, handle));
}

void SymCipher::CreateDecryptHandle(vqcrypto_sym_handle** handle) const {
    DestroyHandle(handle);
    ThrowIfFailed(vqcrypto_sym_create_cbc_dec_handle(m_key, 1, handle));
}

void SymCipher::Encrypt(vqcrypto_sym_handle** handle, unsigned len, const void* in,
                        unsigned* outLen, unsigned capacity, void* out, bool final) const {
    RunStep(vqcrypto_sym_enc, handle, len, in, outLen, capacity, out, final);
}

void SymCipher::Decrypt(vqcrypto_sym_handle** handle, unsigned len, const void* in,
                        unsigned* outLen, unsigned capacity, void* out, bool final) const {
    RunStep(vqcrypto_sym_dec, handle, len, in, outLen, capacity, out, final);
}

void SymCipher::DecryptToVector(vqcrypto_sym_handle** handle, const std::vector<unsigned char>& in,
                                std::vector<unsigned char>& out, unsigned* outLen,
                                bool final) const {
    unsigned produced = 0;
    Decrypt(handle, static_cast<unsigned>(in.size()), in.data(), &produced,
            static_cast<unsigned>(out.size()), out.data(), final);
    out.resize(produced);
    if (outLen != nullptr)
        *outLen = produced;
}

void SymCipher::DestroyHandle(vqcrypto_sym_handle** handle) {
    if (handle != nullptr && *handle != nullptr)
        vqcrypto_sym_destroy_handle(handle);
    if (handle != nullptr)
        *handle = nullptr;
}
