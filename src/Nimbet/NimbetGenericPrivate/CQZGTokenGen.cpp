/*
 * Fills the token's bytes in place from the crypto services' instance and passes that call's code
 * on, so check it before using the token.
 */
#include "Nimbet/NimbetGenericPrivate/CQZGTokenGen.h"

#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"

CQZGTokenGen::~CQZGTokenGen() = default;

CQZGTokenGen& CQZGTokenGen::operator=(CQZGDestructableBuffer const& other) {
    CQZGToken::operator=(other);
    return *this;
}

long CQZGTokenGen::Generate() {
    return CQZGCryptoSvcs::GetInstance()->GetRandomBytes(static_cast<char*>(*this),
                                                         static_cast<unsigned>(GetSize()));
}
