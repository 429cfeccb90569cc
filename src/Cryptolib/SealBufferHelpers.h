#pragma once
// The vector forms of sealing and unsealing, shared by every seal kind: the
// sealed vector is sized exactly, the unsealed one is sized to the largest
// plaintext, then cut to the bytes produced (left at the larger size on failure).
// Plain functions; thread-safety is that of the seal passed in.

#include "Cryptolib/ISymmetricSeal.h"

VQCRYPTO_STATUS SealIntoVector(ISymmetricSeal& seal, const std::vector<unsigned char>& in,
                               std::vector<unsigned char>& out);
VQCRYPTO_STATUS UnsealIntoVector(ISymmetricSeal& seal, const std::vector<unsigned char>& in,
                                 std::vector<unsigned char>& out);
