#pragma once
// EncryptThenMacSymSeal (seal type 2): CBC encryption of a 16-byte sequence
// header and the payload under a random IV, then HMAC-SHA2-512 over IV and
// ciphertext; replay protection through a ReplayWindow shared with every clone.
//
// Sealed message (B = block size, L = plaintext length, P = B - ((16 + L) mod B)):
//   IV (B) | CBC(seq (8, BE) | previous seq (8, BE) | plaintext | P bytes of P) | HMAC (64)
// Key material of M bytes gives D = MGF1-SHA2-512(material) of K + 128 bytes:
// the cipher key D[0,K) and two MAC keys; role 1 receives with D[K,K+64) and
// sends with D[K+64,K+128), any other role the other way round.
//
// Ownership: owns its cipher key and MAC keys (wiped when cleared, re-keyed or
// destroyed) and one reference of the window; borrows the random handle.
// Thread-safety: one thread per object (its previous number changes on every
// Seal); the shared window is safe across clones and threads.
// Failure: the constructor throws SymSealException; every operation returns a
// status: 8 too small, 9 all-zero material or refused derived key, 25-28
// window refusals, 1002 MAC mismatch, 1004 size overflow, or the status of the
// cipher, HMAC, hash or random function. Nothing is decrypted before the MAC
// has been verified, and an RNG failure while making the IV is reported.

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymCipher.h"

class ReplayWindow;
struct vqcrypto_rng_handle;

class EncryptThenMacSymSeal : public ISymmetricSeal {
public:
    static constexpr uint32_t kMacSize = 64;
    static constexpr uint32_t kHeaderSize = 16;

    EncryptThenMacSymSeal(int cipherAlg, uint32_t materialLen, const void* material,
                          vqcrypto_rng_handle* rng, int role);
    ~EncryptThenMacSymSeal() override;
    EncryptThenMacSymSeal& operator=(const EncryptThenMacSymSeal&) = delete;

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
    int GetSealType() override { return 2; }
    ISymmetricSeal* Clone(VQCRYPTO_STATUS* code) override;
    VQCRYPTO_STATUS DuplicateKey(vqcrypto_sym_key** key) override;
    void ClearKey() override;
    VQCRYPTO_STATUS ResetKey(const void* material, uint32_t len) override;

private:
    EncryptThenMacSymSeal(const EncryptThenMacSymSeal& other);  // Clone only
    void DeriveKeys(const void* material, uint32_t len);        // throws SymSealException
    void WipeMacKeys();

    SymCipher m_cipher;
    ReplayWindow* m_window = nullptr;
    int64_t m_previous = -1;
    std::vector<unsigned char> m_recvMacKey;
    std::vector<unsigned char> m_sendMacKey;
    vqcrypto_rng_handle* m_rng;
    uint32_t m_blockSize = 0;
    int m_role;
    int m_cipherAlg;
};
