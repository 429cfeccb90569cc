#include "Owbglbl/FileTransferRecords.h"

#include "Owbglbl/tests/WireBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
using wire::V;

TEST(FileTransferRecords, GenerationsByVaultVersion) {
    struct {
        BINVERSIONINFO version;
        bool trailer, legacy;
        std::size_t blob;
        int digest;
    } cases[] = {
        {V(1, 39), false, true, 16, 1},   {V(1, 40), true, true, 16, 1},
        {V(1, 50), true, true, 16, 1},    {V(1, 60), true, false, 16, 1},
        {V(2, 0, 5), true, false, 16, 1}, {V(2, 50), true, false, 80, 1},
        {V(9, 60), true, false, 80, 1},   {V(9, 70), true, false, 80, 3},
        {V(9, 80), true, false, 80, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version.parts[0] << "." << c.version.parts[1]);
        EXPECT_EQ(c.trailer, VQ_TransferHasTrailer(&c.version));
        EXPECT_EQ(c.legacy, VQ_TransferIsLegacy(&c.version));
        EXPECT_EQ(c.blob, VQ_TransferKeyBlobLength(&c.version));
        EXPECT_EQ(c.digest, VQ_TransferDigestAlgorithm(&c.version));
    }
    EXPECT_TRUE(VQ_TransferIsLegacy(nullptr));
}

TEST(FileTransferRecords, SocketBufferFromChunkCount) {
    const struct {
        std::uint64_t chunks;
        std::size_t bytes;
    } cases[] = {{0, 8192},    {1, 8192},    {3, 8192},      {5, 9600},
                 {53, 101760}, {54, 102400}, {1000, 102400}, {~0ull, 102400}};
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, VQ_TransferSocketBufferSize(c.chunks)) << c.chunks;
}

// The image a store digests for each record: chaining value, the 480
// cipher bytes, zeros to 508.
TEST(FileTransferRecords, RecordImage) {
    std::vector<unsigned char> record(480);
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<unsigned char>(i % 251 + 1);
    const unsigned char iv[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                  0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    for (std::size_t block : {std::size_t{16}, std::size_t{8}}) {
        unsigned char image[508];
        std::memset(image, 0x5A, sizeof image);
        ASSERT_EQ(0, VQ_BuildTransferRecordImage(iv, block, record.data(), image));
        EXPECT_EQ(0, std::memcmp(image, iv, block));
        EXPECT_EQ(0, std::memcmp(image + block, record.data(), 480));
        for (std::size_t i = block + 480; i < 508; ++i)
            EXPECT_EQ(0, image[i]) << i;
    }
    unsigned char image[508] = {7};
    EXPECT_EQ(-1, VQ_BuildTransferRecordImage(iv, 29, record.data(), image));
    EXPECT_EQ(-1, VQ_BuildTransferRecordImage(iv, 0, record.data(), image));
    EXPECT_EQ(-1, VQ_BuildTransferRecordImage(nullptr, 16, record.data(), image));
    EXPECT_EQ(7, image[0]);
    EXPECT_EQ(28800u, VQ_TRANSFER_READ_BUFFER_SIZE);
    EXPECT_EQ(30u, VQ_TRANSFER_PAIRS_PER_RECORD);
}
}  // namespace
