#pragma once
// CQZGCryptoKey: a wiped byte buffer for key material, 40 bytes unless told
// otherwise. Everything else, including the wiping, is CQZGDestructableBuffer's.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"

class CQZGCryptoKey : public CQZGDestructableBuffer {
public:
    static constexpr unsigned long kDefaultSize = 40;

    CQZGCryptoKey();                          // 40 zero bytes
    explicit CQZGCryptoKey(unsigned long n);  // n zero bytes
    // Exactly 40 bytes from the pointer.
    explicit CQZGCryptoKey(char const* bytes);
    explicit CQZGCryptoKey(unsigned char const* bytes);
    CQZGCryptoKey(CQZGDestructableBuffer const& other);
    CQZGCryptoKey(CQZGCryptoKey const& other) = default;
    ~CQZGCryptoKey() override;

    CQZGCryptoKey& operator=(CQZGCryptoKey const& other);
    bool operator==(CQZGCryptoKey const& other) const;
};
