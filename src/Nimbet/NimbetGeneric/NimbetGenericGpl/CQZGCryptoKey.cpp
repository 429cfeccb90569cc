/*
 * Fixes the default key length and leaves storage, comparison and wiping to the base buffer.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCryptoKey.h"

CQZGCryptoKey::CQZGCryptoKey() : CQZGDestructableBuffer(kDefaultSize) {}

CQZGCryptoKey::CQZGCryptoKey(unsigned long n) : CQZGDestructableBuffer(n) {}

// A zero byte does not end the copy, so the source must have 40 readable bytes.
CQZGCryptoKey::CQZGCryptoKey(char const* bytes) : CQZGDestructableBuffer(bytes, kDefaultSize) {}

CQZGCryptoKey::CQZGCryptoKey(unsigned char const* bytes)
    : CQZGDestructableBuffer(reinterpret_cast<char const*>(bytes), kDefaultSize) {}

// Takes the other buffer's size, which need not be 40.
CQZGCryptoKey::CQZGCryptoKey(CQZGDestructableBuffer const& other) : CQZGDestructableBuffer(other) {}

CQZGCryptoKey::~CQZGCryptoKey() = default;

CQZGCryptoKey& CQZGCryptoKey::operator=(CQZGCryptoKey const& other) {
    CQZGDestructableBuffer::operator=(other);
    return *this;
}

bool CQZGCryptoKey::operator==(CQZGCryptoKey const& other) const {
    return CQZGDestructableBuffer::operator==(other);
}
