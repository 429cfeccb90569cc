#pragma once
// A source of key material for the variable-key encryptor: an array of
// fixed-size text slots that the cryptography library joins and expands
// into the key (GenerateKeyMaterialFromStrings). Each slot holds one text of
// at most 2,049 characters, stored lower-cased and ended by a zero byte
// (what follows it in the slot is not set: the library reads each text to
// its zero byte); an empty text adds no slot.
//
// The concrete sources belong to their users (the daemon's, over the port
// and host name of the accepted connection; the client kit's, over its own
// local port): generateFromMaterial fills the primary set, ErrorRebuild the
// alternate set after a failed first decryption.
//
// Owns its array (what was written into it wiped when it is freed). Growth doubles the allocated
// slots (2, 4, 8, ...); memory failure raises 508E (CKWDProtocolFailedToAllocate- MemoryException)
// and leaves the array as it was. Not synchronised: one exchange on one thread.

#include "Cryptolib/vqcrypto_constkey.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class IKWDMaterial {
public:
    using Slot = char[VQCRYPTO_KEY_TEXT_SLOT];
    // Longest text a slot keeps.
    static constexpr unsigned kMaxMaterialLength = 2049;

    virtual ~IKWDMaterial();
    IKWDMaterial(IKWDMaterial const&) = delete;
    IKWDMaterial& operator=(IKWDMaterial const&) = delete;

    // Empties the array and fills it with the primary material set.
    virtual void generateFromMaterial() = 0;
    // Empties the array and fills it with the alternate material set.
    virtual void ErrorRebuild() = 0;

    void addMaterial(MuscleString const& text);
    Slot const* GetMaterialArray() const { return m_pArray; }
    int GetSize() const { return m_count; }
    int GetAllocatedSize() const { return m_allocated; }
    // Room for one more slot.
    void AllocOrExpandKeyMaterialsArray();
    // Frees the array; count and allocated size become 0.
    void ResetKeyMaterialArray();

protected:
    IKWDMaterial() = default;

private:
    Slot* m_pArray = nullptr;
    int m_count = 0;
    int m_allocated = 0;
};
