#pragma once
// ISymmetricSeal: the interface of a session seal. A seal turns a plaintext
// into a sealed buffer that only the holder of the same key material can
// open, and proves on opening that the buffer is untouched (and, for seal
// type 2, neither replayed nor out of its sender's order).
//
// Ownership: seals are made by CreateSymmetricSeal or Clone and released by
// DestroySymmetricSeal (SymmetricSealFactory.h). A seal object is used by one
// thread at a time; parallel connections use clones.
// Failure: operations return 0 or a status (vqcrypto_status.h; among them 29
// unknown seal type, 1004 sealed size beyond 32 bits) and never throw; constructors of
// the implementations throw SymSealException, which the factory and Clone
// turn into codes.

#include "Cryptolib/vqcrypto_status.h"

#include <cstdint>
#include <exception>
#include <vector>

struct vqcrypto_sym_key;

class SymSealException : public std::exception {
public:
    explicit SymSealException(VQCRYPTO_STATUS code) : m_code(code) {}
    VQCRYPTO_STATUS Code() const { return m_code; }
    const char* what() const noexcept override { return "SymSealException"; }

private:
    VQCRYPTO_STATUS m_code;
};

class ISymmetricSeal {
public:
    virtual ~ISymmetricSeal() = default;
    virtual VQCRYPTO_STATUS Seal(uint32_t len, const void* in, uint32_t capacity, uint32_t* outLen,
                                 void* out) = 0;
    virtual VQCRYPTO_STATUS Unseal(uint32_t len, const void* in, uint32_t capacity,
                                   uint32_t* outLen, void* out) = 0;
    // The output vector is sized exactly (sealing) or cut to the plaintext
    // (unsealing; on failure it keeps the larger size).
    virtual VQCRYPTO_STATUS SealBuffer(const std::vector<unsigned char>& in,
                                       std::vector<unsigned char>& out) = 0;
    virtual VQCRYPTO_STATUS UnsealBuffer(const std::vector<unsigned char>& in,
                                         std::vector<unsigned char>& out) = 0;
    virtual uint64_t GetSealedSize(uint32_t len) = 0;
    virtual uint32_t GetMaxUnsealedSize(uint32_t sealedLen) = 0;
    virtual int GetSealType() = 0;
    // A new seal, or null with *code set.
    virtual ISymmetricSeal* Clone(VQCRYPTO_STATUS* code) = 0;
    virtual VQCRYPTO_STATUS DuplicateKey(vqcrypto_sym_key** key) = 0;
    virtual void ClearKey() = 0;
    virtual VQCRYPTO_STATUS ResetKey(const void* material, uint32_t len) = 0;
};
