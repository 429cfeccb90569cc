#pragma once
// HashAndEncryptSymSeal (seal type 1): a thin object over a symmetric-seal
// handle (vqcrypto_symseal.h), used with Vaults that do not offer seal type 2.
//
// Ownership: owns its seal handle (destroyed by ClearKey, ResetKey and the
// destructor). One thread per object.
// Failure: the constructor throws SymSealException with the library's status;
// operations return the library's status; ResetKey with material shorter
// than the key size gives 8 (and leaves the seal without a key).

#include "Cryptolib/ISymmetricSeal.h"

struct vqcrypto_symseal_handle;

class HashAndEncryptSymSeal : public ISymmetricSeal {
public:
    // The material must hold at least the cipher's key size; the first
    // key-size bytes are used.
    HashAndEncryptSymSeal(int cipherAlg, const void* material, int rngAlg, int hashAlg,
                          int sealKind);
    ~HashAndEncryptSymSeal() override;
    HashAndEncryptSymSeal(const HashAndEncryptSymSeal&) = delete;
    HashAndEncryptSymSeal& operator=(const HashAndEncryptSymSeal&) = delete;

    VQCRYPTO_STATUS Seal(uint32_t len, const void* in, uint32_t capacity, uint32_t* outLen,
                         void* out) override;
    VQCRYPTO_STATUS Unseal(uint32_t len, const void* in, uint32_t capacity, uint32_t* outLen,
                           void* out) override;
    VQCRYPTO_STATUS SealBuffer(const std::vector<unsigned char>& in,
                               std::vector<unsigned char>& out) override;
    VQCRYPTO_STATUS UnsealBuffer(const std::vector<unsigned char>& in,
                                 std::vector<unsigned char>& out) override;
    uint64_t GetSealedSize(uint32_t len) override;
    uint32_t GetMaxUnsealedSize(uint32_t sealedLen) override;
    int GetSealType() override { return 1; }
    ISymmetricSeal* Clone(VQCRYPTO_STATUS* code) override;
    VQCRYPTO_STATUS DuplicateKey(vqcrypto_sym_key** key) override;
    void ClearKey() override;
    VQCRYPTO_STATUS ResetKey(const void* material, uint32_t len) override;

private:
    HashAndEncryptSymSeal(int cipherAlg, int rngAlg, int hashAlg, int sealKind, unsigned keySize,
                          vqcrypto_symseal_handle* handle);
    VQCRYPTO_STATUS MakeHandle(const void* material);

    vqcrypto_symseal_handle* m_handle = nullptr;
    int m_cipherAlg;
    int m_rngAlg;
    int m_hashAlg;
    int m_sealKind;
    unsigned m_keySize = 0;
};
