#include "Owbglbl/HexConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
TEST(HexConversionVec2Hex, UpperCaseWithoutTerminator) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    char out[8];
    std::memset(out, '#', sizeof out);
    Vec2Hex(bytes, out, 3);
    EXPECT_EQ("00AB7F##", std::string(out, 8));
}

// Each character's value as a digit: a decimal digit its value, any other
// character its lower-case code minus 87; only 0-9, a-f and A-F are digits.
TEST(HexConversionDigit, ValueOfEveryKindOfCharacter) {
    struct Digit {
        char c;
        int value;
        bool digit;
    };
    const Digit digits[] = {
        {'0', 0, true},   {'9', 9, true},        {'a', 10, true},
        {'F', 15, true},  {'g', 16, false},      {'G', 16, false},
        {'z', 35, false}, {'@', 64 - 87, false}, {' ', 32 - 87, false},
    };
    for (const Digit& d : digits) {
        EXPECT_EQ(d.value, HexDigitValue(d.c)) << d.c;
        EXPECT_EQ(d.digit, IsHexDigit(d.c)) << d.c;
    }
}

struct HexCase {
    const char* text;
    int count;
    int result;
    std::vector<unsigned char> bytes;  // expected when result is 0
};

TEST(HexConversionHex2Vec, AcceptsWholeEncodingsRefusesOthers) {
    const HexCase cases[] = {
        {"00ab7F", 3, 0, {0x00, 0xAB, 0x7F}},
        {"00AB7f", 3, 0, {0x00, 0xAB, 0x7F}},
        {"ffFF", 2, 0, {0xFF, 0xFF}},
        {"0102", 1, 0, {0x01}},  // even-length text decoded by its prefix
        {"00AB7", 3, -1, {}},    // ends inside the last byte
        {"00AB7F0", 3, -1, {}},  // odd length: a half byte would be dropped
        {"0", 0, 0, {}},         // count 0 reads nothing
        {"00AG7F", 3, -1, {}},   // G is no hex digit
        {"0x1234", 3, -1, {}},
        {" 1AB", 2, -1, {}},
        {"", 1, -1, {}},
    };
    for (const HexCase& c : cases) {
        unsigned char out[8];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(c.result, Hex2Vec(c.text, out, c.count)) << c.text;
        if (c.result == 0)
            EXPECT_EQ(c.bytes, std::vector<unsigned char>(out, out + c.bytes.size())) << c.text;
        else
            EXPECT_EQ(0xEE, out[0]) << "a refused text writes nothing: " << c.text;
    }
    EXPECT_EQ(-1, Hex2Vec(nullptr, nullptr, 1));
}

TEST(HexConversionRoundTrip, AllByteValues) {
    unsigned char all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    std::string hex(512, '\0');
    Vec2Hex(all, hex.data(), 256);
    unsigned char back[256] = {};
    ASSERT_EQ(0, Hex2Vec(hex.c_str(), back, 256));
    EXPECT_EQ(0, std::memcmp(all, back, 256));
}
}  // namespace
