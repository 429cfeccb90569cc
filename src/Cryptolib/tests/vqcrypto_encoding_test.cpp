// The hex forms take many bytes at a time where the processor allows it:
// each must give what a look at one byte at a time gives, for every length
// and every byte (decode's result for text that is not hex included).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Cryptolib/vqcrypto_encoding.h"

namespace {

std::string EncodeByteByByte(std::vector<unsigned char> const& data) {
    static char const kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char const b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

bool IsHexByteByByte(std::string const& text) {
    for (char const c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// A digit's value, else the lower-case form's distance from 'a' plus 10,
// its low four bits (what the byte-wise decoder gives any byte).
unsigned NibbleByByte(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    unsigned const lower = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return (lower - 'a' + 10) & 0x0F;
}

}  // namespace

TEST(VqcryptoHexText, EncodesDecodesAndJudgesAsAByteByByteLook) {
    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> byte(0, 255);
    char const kHexDigits[] = "0123456789abcdefABCDEF";
    for (int round = 0; round < 3000; ++round) {
        size_t const length = static_cast<size_t>(round % 70);
        std::vector<unsigned char> data(length);
        for (unsigned char& b : data)
            b = static_cast<unsigned char>(byte(random));
        std::string encoded(2 * length, '\0');
        vqcrypto_encode_hex(data.data(), encoded.data(), static_cast<long>(length));
        ASSERT_EQ(EncodeByteByByte(data), encoded);

        // Hex text of both cases, some of it with one byte that is not hex.
        std::string text(2 * length, '0');
        for (char& c : text)
            c = kHexDigits[random() % (sizeof kHexDigits - 1)];
        if (!text.empty() && round % 3 == 0)
            text[random() % text.size()] = static_cast<char>(byte(random));
        ASSERT_EQ(IsHexByteByByte(text), vqcrypto_is_hex_text(text.data(), text.size())) << text;
        std::vector<unsigned char> decoded(length);
        vqcrypto_decode_hex(text.data(), decoded.data(), static_cast<long>(length));
        for (size_t i = 0; i < length; ++i)
            ASSERT_EQ((NibbleByByte(static_cast<unsigned char>(text[2 * i])) << 4) |
                          NibbleByByte(static_cast<unsigned char>(text[2 * i + 1])),
                      decoded[i])
                << text << " at " << i;
        // The checking decoder: the same verdict, and the same bytes for hex.
        std::vector<unsigned char> checked(length);
        bool const hex = IsHexByteByByte(text);
        ASSERT_EQ(hex,
                  vqcrypto_decode_hex_text(text.data(), checked.data(), static_cast<long>(length)))
            << text;
        if (hex) {
            ASSERT_EQ(decoded, checked) << text;
        }
    }
}

// Every byte value, at each place of a block the fast forms take together.
TEST(VqcryptoHexText, EveryByteIsJudgedWhereverItStands) {
    for (int c = 0; c < 256; ++c)
        for (size_t at : {0u, 7u, 15u, 16u, 31u, 32u, 40u}) {
            std::string text(41, 'a');
            text[at] = static_cast<char>(c);
            ASSERT_EQ(IsHexByteByByte(text), vqcrypto_is_hex_text(text.data(), text.size()))
                << "byte " << c << " at " << at;
            std::vector<unsigned char> checked(20);
            ASSERT_EQ(IsHexByteByByte(text.substr(0, 40)),
                      vqcrypto_decode_hex_text(text.data(), checked.data(), 20))
                << "byte " << c << " at " << at;
            std::vector<unsigned char> decoded(20);
            vqcrypto_decode_hex(text.data(), decoded.data(), 20);
            if (at < 40) {
                ASSERT_EQ(at % 2 == 0 ? (NibbleByByte(static_cast<unsigned char>(c)) << 4) | 0x0A
                                      : 0xA0 | NibbleByByte(static_cast<unsigned char>(c)),
                          decoded[at / 2])
                    << "byte " << c << " at " << at;
            }
        }
}
