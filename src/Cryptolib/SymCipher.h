#pragma once
// SymCipher: one symmetric key (vqcrypto_sym.h) and the CBC encryption and
// decryption runs made with it, padding on. Every non-zero status of a library
// call becomes a SymCipherException carrying that status.
//
// Ownership: the object owns its key (destroyed, and so wiped, with the object
// or by DestroyKey); copies duplicate the key. Cipher handles are not members:
// the caller keeps a handle variable and passes its address. A handle
// variable is either null or a live handle; it is destroyed before a new one
// is made in it, after any failed call and after the final call of a message,
// so a broken chain is never continued.
// Thread-safety: none of its own; the key is only read while handles are made.

#include "Cryptolib/vqcrypto_sym.h"

#include <exception>
#include <vector>

class SymCipherException : public std::exception {
public:
    explicit SymCipherException(VQCRYPTO_STATUS code) : m_code(code) {}
    VQCRYPTO_STATUS Code() const { return m_code; }
    const char* what() const noexcept override { return "SymCipherException"; }

private:
    VQCRYPTO_STATUS m_code;
};

class SymCipher {
public:
    SymCipher() = default;
    SymCipher(int alg, const std::vector<unsigned char>& keyBytes);
    SymCipher(const SymCipher& other);
    SymCipher& operator=(const SymCipher& other);
    virtual ~SymCipher();

    // Uses the first key-size bytes; fewer bytes throw 8, a refused key
    // (for instance 9 for an all-zero or weak key) throws the library's code.
    void SetKey(int alg, const std::vector<unsigned char>& keyBytes);
    // A copy of the own key; returns the status, never throws.
    VQCRYPTO_STATUS DuplicateKey(vqcrypto_sym_key** out) const;
    void DestroyKey();
    bool HasKey() const { return m_key != nullptr; }

    void CreateEncryptHandle(const unsigned char* iv, vqcrypto_sym_handle** handle) const;
    // The chaining value is the first block of the ciphertext stream.
    void CreateDecryptHandle(vqcrypto_sym_handle** handle) const;
    void Encrypt(vqcrypto_sym_handle** handle, unsigned len, const void* in, unsigned* outLen,
                 unsigned capacity, void* out, bool final) const;
    void Decrypt(vqcrypto_sym_handle** handle, unsigned len, const void* in, unsigned* outLen,
                 unsigned capacity, void* out, bool final) const;
    // Decrypts all of `in` into `out` (capacity: its current size) and then
    // cuts `out` to the bytes produced.
    void DecryptToVector(vqcrypto_sym_handle** handle, const std::vector<unsigned char>& in,
                         std::vector<unsigned char>& out, unsigned* outLen, bool final) const;
    static void DestroyHandle(vqcrypto_sym_handle** handle);

private:
    vqcrypto_sym_key* m_key = nullptr;
};
