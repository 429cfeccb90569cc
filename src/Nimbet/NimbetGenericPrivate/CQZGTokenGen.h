#pragma once
// CQZGTokenGen: an 8-byte session token drawn from the crypto services'
// random generator. The session manager draws until it finds one not yet in
// use; a zero token is possible and is the caller's to refuse.
// One thread at a time; the bytes are wiped when released (CQZGToken).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGToken.h"

class CQZGTokenGen : public CQZGToken {
public:
    CQZGTokenGen() = default;  // 8 zero bytes
    ~CQZGTokenGen() override;
    CQZGTokenGen& operator=(CQZGDestructableBuffer const& other);

    // Fills all 8 bytes; the code of CQZGCryptoSvcs::GetRandomBytes.
    long Generate();
};
