/*
 * Gives the 8-byte buffer its constructors and reads its bytes as one number; storage, copying and
 * release stay with the base class.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGToken.h"

#include <algorithm>
#include <cstring>

CQZGToken::CQZGToken() : CQZGDestructableBuffer(kSize) {}

CQZGToken::CQZGToken(char const* bytes) : CQZGDestructableBuffer(bytes, kSize) {}

CQZGToken::CQZGToken(CQZGDestructableBuffer const& other) : CQZGDestructableBuffer(other) {}

CQZGToken::~CQZGToken() = default;

CQZGToken& CQZGToken::operator=(CQZGDestructableBuffer const& other) {
    CQZGDestructableBuffer::operator=(other);
    return *this;
}

CQZGToken& CQZGToken::operator=(CQZGToken const& other) {
    CQZGDestructableBuffer::operator=(other);
    return *this;
}

uint64_t CQZGToken::GetValue() const {
    uint64_t value = 0;
    char const* bytes = *this;
    // A buffer shorter than 8 bytes fills the lowest addresses of value and leaves the rest zero;
    // a longer one is cut at 8.
    if (bytes != nullptr)
        memcpy(&value, bytes, std::min<unsigned long>(GetSize(), sizeof value));
    return value;
}
