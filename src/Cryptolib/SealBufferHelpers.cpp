#include "Cryptolib/SealBufferHelpers.h"

#include <limits>

VQCRYPTO_STATUS SealIntoVector(ISymmetricSeal& seal, const std::vector<unsigned char>& in,
                               std::vector<unsigned char>& out) {
    uint64_t size = seal.GetSealedSize(static_cast<uint32_t>(in.size()));
    if (size > std::numeric_limits<uint32_t>::max())
        return VQCRYPTO_ERR_SEAL_TOO_BIG;
    out.assign(size, 0);
    uint32_t written = 0;
    VQCRYPTO_STATUS status = seal.Seal(static_cast<uint32_t>(in.size()), in.data(),
                                       static_cast<uint32_t>(out.size()), &written, out.data());
    if (status == VQCRYPTO_OK)
        out.resize(written);
    return status;
}

VQCRYPTO_STATUS UnsealIntoVector(ISymmetricSeal& seal, const std::vector<unsigned char>& in,
                                 std::vector<unsigned char>& out) {
    out.assign(seal.GetMaxUnsealedSize(static_cast<uint32_t>(in.size())), 0);
    uint32_t written = 0;
    VQCRYPTO_STATUS status = seal.Unseal(static_cast<uint32_t>(in.size()), in.data(),
                                         static_cast<uint32_t>(out.size()), &written, out.data());
    if (status == VQCRYPTO_OK)
        out.resize(written);
    return status;
}
