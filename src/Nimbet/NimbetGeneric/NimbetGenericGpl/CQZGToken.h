#pragma once
// CQZGToken: the 8-byte session token value. Its bytes read as one unsigned
// 64-bit number in host byte order (GetValue) key the server side's session
// map. The bytes are wiped when released (CQZGDestructableBuffer).
//
// Owns its bytes. Not thread-safe: one owner at a time.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"

class CQZGToken : public CQZGDestructableBuffer {
public:
    static constexpr unsigned long kSize = 8;

    CQZGToken();                            // 8 zero bytes
    explicit CQZGToken(char const* bytes);  // a copy of the 8 bytes at the pointer
    CQZGToken(CQZGDestructableBuffer const& other);
    CQZGToken(CQZGToken const& other) = default;
    ~CQZGToken() override;

    CQZGToken& operator=(CQZGDestructableBuffer const& other);
    CQZGToken& operator=(CQZGToken const& other);

    // The bytes as a number; a buffer of another size never reads past its
    // bytes (missing bytes count as zero).
    uint64_t GetValue() const;
};
