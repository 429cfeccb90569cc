#include "testvault/VaultCompression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Run-length blocks written out by hand: the 4-byte length (least
// significant byte first), then even headers for literals (h/2 bytes follow)
// and odd headers for repeats (the next byte h >> 1 times).
TEST(VaultRunLength, BlocksAsTheCodingDefinesThem) {
    struct Case {
        std::string plain;
        Bytes coded;
    } const cases[] = {
        {std::string(300, 'x'),
         {0x2C, 0x01, 0x00, 0x00, 0xFF, 'x', 0xFF, 'x', 0x5D, 'x'}},  // 127, 127, 46
        {"aabbcc", {0x06, 0x00, 0x00, 0x00, 0x0C, 'a', 'a', 'b', 'b', 'c', 'c'}},
        {"abcccd", {0x06, 0x00, 0x00, 0x00, 0x04, 'a', 'b', 0x07, 'c', 0x02, 'd'}},
        {"", {0x00, 0x00, 0x00, 0x00}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(testvault::RunLengthEncode(c.plain), c.coded) << c.plain.size();
}

TEST(VaultRunLength, ALiteralNeverPassesOneHundredAndTwentySevenBytes) {
    std::string plain;
    for (int i = 0; i < 200; ++i)
        plain += static_cast<char>(i % 2 == 0 ? 'a' : 'b');
    Bytes const coded = testvault::RunLengthEncode(plain);
    ASSERT_GE(coded.size(), 4u + 1 + 127 + 1 + 73);
    EXPECT_EQ(coded[4], 254);            // 127 bytes
    EXPECT_EQ(coded[4 + 1 + 127], 146);  // the other 73
    EXPECT_EQ(coded.size(), 4u + 1 + 127 + 1 + 73);
}

// The body's header: LONGBE length and, from 2.50, SHORTBE method, both in
// host order (least significant byte first).
TEST(VaultCompressionHeader, MethodByVersionAndSize) {
    BINVERSIONINFO const v980{{9, 80, 0, 0}};
    Bytes body;
    ASSERT_TRUE(testvault::CompressBody(&v980, "abc", body));
    Bytes const expected = {0x03, 0x00, 0x00, 0x00, 0x02, 0x00,  // length 3, method 2
                            0x03, 0x00, 0x00, 0x00, 0x06, 'a',  'b', 'c'};
    EXPECT_EQ(body, expected);

    ASSERT_TRUE(testvault::CompressBody(&v980, std::string(1001, 'q'), body));
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 6), (Bytes{0xE9, 0x03, 0x00, 0x00, 0x01, 0x00}));

    // Before logon (no version: the 1.41 header of 4 bytes) zlib only.
    ASSERT_TRUE(testvault::CompressBody(nullptr, "abc", body));
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 4), (Bytes{0x03, 0x00, 0x00, 0x00}));
    EXPECT_EQ(body[4], 0x78);  // a zlib stream
}

}  // namespace
