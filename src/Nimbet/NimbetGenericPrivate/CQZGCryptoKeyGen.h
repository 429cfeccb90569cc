#pragma once
// CQZGCryptoKeyGen: a symmetric key kept both as a key handle of the
// cryptography library and, in this wiped buffer, in its encoded form
// (algorithm, key bytes, 8 bytes more than the key). The server-side sessions
// generate one, restore it from its hex form, and encrypt and decrypt their
// communication block with it (ECB without padding, the output as long as the
// input).
//
// A default generator holds 40 bytes, so Generate makes 32-byte keys of the
// preferred algorithm (AES-256). HexDeserialize leaves the key only in the
// handle (the buffer is zeroed) until HexSerialize or Generate writes its
// encoded form back.
//
// Owns its handle (destroyed by the next Generate, HexDeserialize and the
// destructor). One thread at a time. Failure: 0 or a code; QZSGE003E (no key)
// and QZSGE004E (the key cannot be encoded) go on the error stack.

#include <functional>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCryptoKey.h"

class CQZGBuffer;
class MuscleString;
struct vqcrypto_sym_key;

class CQZGCryptoKeyGen : public CQZGCryptoKey {
public:
    CQZGCryptoKeyGen();
    CQZGCryptoKeyGen(int symAlgorithm, int hashAlgorithm);
    // A copy of an encoded key; the handle is decoded from it (a failure
    // leaves no handle, and Encrypt/Decrypt then report QZSGE003E).
    explicit CQZGCryptoKeyGen(CQZGDestructableBuffer const& encoded);
    ~CQZGCryptoKeyGen() override;
    CQZGCryptoKeyGen(CQZGCryptoKeyGen const&) = delete;
    // Copies the bytes; the handle is not touched.
    CQZGCryptoKeyGen& operator=(CQZGDestructableBuffer const& other);

    // A random key of the buffer's length minus 8.
    long Generate();
    // A key derived from the text (empty when it holds none).
    long Generate(MuscleString const& text);
    long Encrypt(CQZGDestructableBuffer const& plain, CQZGBuffer& out);
    long Decrypt(CQZGBuffer const& encrypted, CQZGDestructableBuffer& out);

    using CQZGDestructableBuffer::HexSerialize;
    // Re-encodes the key into the buffer first; -1 when it cannot be encoded.
    int HexSerialize(destructablestring& out, bool append);
    // -1 when the hex cannot be read, else the code of decoding the key.
    int HexDeserialize(destructablestring const& in, unsigned long offset) override;

    bool HasKey() const { return m_pKey != nullptr; }

private:
    // Destroys the key, makes a new one of the buffer's length minus 8 and
    // writes its encoded form into the buffer.
    using KeyMaker = std::function<long(unsigned length)>;
    long MakeKey(KeyMaker const& make);
    long Encode();
    void DestroyKey();

    vqcrypto_sym_key* m_pKey = nullptr;
    int m_nSymAlgorithm;
    int m_nHashAlgorithm;
};
