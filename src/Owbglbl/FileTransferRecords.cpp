#include "Owbglbl/FileTransferRecords.h"

#include <cstring>

namespace {
constexpr BINVERSIONINFO kVersion1_40 = {{1, 40, BINVERSION_ANY_PART, BINVERSION_ANY_PART}};

const BINVERSIONINFO* OrOldest(const BINVERSIONINFO* version) {
    return version != nullptr ? version : &VERSION_UNINITIALIZED;
}
}  // namespace

bool VQ_TransferHasTrailer(const BINVERSIONINFO* vaultVersion) {
    return BinVersionIsLess(OrOldest(vaultVersion), &kVersion1_40) == 0;
}

bool VQ_TransferIsLegacy(const BINVERSIONINFO* vaultVersion) {
    return BinVersionIsLess(OrOldest(vaultVersion), &VERSION_1_60) != 0;
}

std::size_t VQ_TransferKeyBlobLength(const BINVERSIONINFO* vaultVersion) {
    return BinVersionIsGreater(OrOldest(vaultVersion), &VERSION_2_00) != 0 ? 80 : 16;
}

int VQ_TransferDigestAlgorithm(const BINVERSIONINFO* vaultVersion) {
    return BinVersionIsLess(OrOldest(vaultVersion), &VERSION_9_70) != 0 ? 1 : 3;
}

int VQ_BuildTransferRecordImage(const unsigned char* chainingValue, std::size_t blockSize,
                                const unsigned char* record, unsigned char* image) {
    constexpr std::size_t kRoom = VQ_TRANSFER_RECORD_IMAGE_SIZE - VQ_TRANSFER_RECORD_SIZE;
    if (chainingValue == nullptr || record == nullptr || image == nullptr || blockSize == 0 ||
        blockSize > kRoom)
        return -1;
    std::memcpy(image, chainingValue, blockSize);
    std::memcpy(image + blockSize, record, VQ_TRANSFER_RECORD_SIZE);
    std::memset(image + blockSize + VQ_TRANSFER_RECORD_SIZE, 0, kRoom - blockSize);
    return 0;
}
