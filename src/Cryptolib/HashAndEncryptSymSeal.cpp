/*
 * Implements a seal by handing the cryptographic work to a library handle that the object owns.
 * The public constructor and ResetKey build the handle from key material through MakeHandle, while
 * Clone duplicates it and wraps the copy in a new object. The algorithm choices and the key size
 * are kept so that the handle can be rebuilt later. ClearKey is the common way to give the handle
 * up, used by ResetKey and the destructor.
 */
#include "Cryptolib/HashAndEncryptSymSeal.h"

#include "Cryptolib/SealBufferHelpers.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Cryptolib/vqcrypto_symseal.h"

#include <new>

HashAndEncryptSymSeal::HashAndEncryptSymSeal(int cipherAlg, const void* material, int rngAlg,
                                             int hashAlg, int sealKind)
    : m_cipherAlg(cipherAlg), m_rngAlg(rngAlg), m_hashAlg(hashAlg), m_sealKind(sealKind) {
    // The key size has to be known first, because MakeHandle passes it on as the length of the
    // material.
    VQCRYPTO_STATUS status = vqcrypto_sym_get_key_size_in_bytes(cipherAlg, &m_keySize);
    if (status != VQCRYPTO_OK)
        throw SymSealException(status);
    status = MakeHandle(material);
    if (status != VQCRYPTO_OK)
        throw SymSealException(status);
}

// Used by Clone. Takes ownership of an already made handle and does nothing that can throw, so the
// handle cannot be lost on the way in.
HashAndEncryptSymSeal::HashAndEncryptSymSeal(int cipherAlg, int rngAlg, int hashAlg, int sealKind,
                                             unsigned keySize, vqcrypto_symseal_handle* handle)
    : m_handle(handle),
      m_cipherAlg(cipherAlg),
      m_rngAlg(rngAlg),
      m_hashAlg(hashAlg),
      m_sealKind(sealKind),
      m_keySize(keySize) {}

HashAndEncryptSymSeal::~HashAndEncryptSymSeal() {
    ClearKey();
}

// Gets no length, so the caller must guarantee at least m_keySize readable bytes. It also
// overwrites m_handle, which is why ResetKey clears the old handle first.
VQCRYPTO_STATUS HashAndEncryptSymSeal::MakeHandle(const void* material) {
    if (material == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    return vqcrypto_symseal_create_handle_from_key_material(
        m_cipherAlg, static_cast<int>(m_keySize), material, m_rngAlg, m_hashAlg, m_sealKind,
        &m_handle);
}

VQCRYPTO_STATUS HashAndEncryptSymSeal::Seal(uint32_t len, const void* in, uint32_t capacity,
                                            uint32_t* outLen, void* out) {
    return vqcrypto_symseal_message(m_handle, len, in, capacity, outLen, out);
}

VQCRYPTO_STATUS HashAndEncryptSymSeal::Unseal(uint32_t len, const void* in, uint32_t capacity,
                                              uint32_t* outLen, void* out) {
    return vqcrypto_symunseal_message(m_handle, len, in, capacity, outLen, out);
}

VQCRYPTO_STATUS HashAndEncryptSymSeal::SealBuffer(const std::vector<unsigned char>& in,
                                                  std::vector<unsigned char>& out) {
    return SealIntoVector(*this, in, out);
}

VQCRYPTO_STATUS HashAndEncryptSymSeal::UnsealBuffer(const std::vector<unsigned char>& in,
                                                    std::vector<unsigned char>& out) {
    return UnsealIntoVector(*this, in, out);
}

uint64_t HashAndEncryptSymSeal::GetSealedSize(uint32_t len) {
    // The status is not passed on; starting at 0 means the caller sees 0 if the library fails
    // without setting a size.
    unsigned size = 0;
    vqcrypto_symseal_get_exact_size(m_handle, len, &size);
    return size;
}

uint32_t HashAndEncryptSymSeal::GetMaxUnsealedSize(uint32_t sealedLen) {
    unsigned size = 0;
    vqcrypto_symunseal_get_max_size(m_handle, sealedLen, &size);
    return size;
}

ISymmetricSeal* HashAndEncryptSymSeal::Clone(VQCRYPTO_STATUS* code) {
    vqcrypto_symseal_handle* copy = nullptr;
    VQCRYPTO_STATUS status = vqcrypto_symseal_duplicate(m_handle, &copy);
    if (status == VQCRYPTO_OK) {
        // The nothrow form returns null instead of throwing, which keeps the duplicated handle
        // within reach for the cleanup below.
        auto* seal = new (std::nothrow)
            HashAndEncryptSymSeal(m_cipherAlg, m_rngAlg, m_hashAlg, m_sealKind, m_keySize, copy);
        if (seal != nullptr) {
            if (code != nullptr)
                *code = VQCRYPTO_OK;
            return seal;
        }
        // No object took over the duplicate, so it has to be destroyed here.
        vqcrypto_symseal_destroy_handle(&copy);
        status = VQCRYPTO_ERR_NO_MEMORY;
    }
    // Reached only on failure, with either the library's status or the out-of-memory code.
    if (code != nullptr)
        *code = status;
    return nullptr;
}

VQCRYPTO_STATUS HashAndEncryptSymSeal::DuplicateKey(vqcrypto_sym_key** key) {
    return vqcrypto_symseal_duplicate_key(m_handle, key);
}

void HashAndEncryptSymSeal::ClearKey() {
    // The handle may already be null, after an earlier ClearKey or a refused ResetKey, so repeated
    // calls do no harm.
    if (m_handle != nullptr)
        vqcrypto_symseal_destroy_handle(&m_handle);
    m_handle = nullptr;
}

VQCRYPTO_STATUS HashAndEncryptSymSeal::ResetKey(const void* material, uint32_t len) {
    // Clearing comes before the length check, so refused material also ends the use of the old
    // key. With a 32-byte key size, 31 bytes are refused, and of 40 bytes the first 32 count.
    ClearKey();
    // Key-size bytes are read from the material: a shorter buffer is refused.
    if (len < m_keySize)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    return MakeHandle(material);
}
