#include "Owbglbl/HexConversion.h"

#include <cctype>
#include <cstddef>
#include <cstring>

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 87;
}

void Vec2Hex(const unsigned char* bytes, char* out, int count) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
}

int Hex2Vec(const char* hex, unsigned char* out, int count) {
    if (count <= 0)
        return 0;
    if (hex == nullptr || out == nullptr)
        return -1;
    const std::size_t digits = 2 * static_cast<std::size_t>(count);
    const std::size_t length = std::strlen(hex);
    // Validate everything before writing, so a refused text leaves `out` as it was.
    if (length < digits || length % 2 != 0)
        return -1;
    for (std::size_t i = 0; i < digits; ++i) {
        if (!IsHexDigit(hex[i]))
            return -1;
    }
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(16 * HexDigitValue(hex[2 * i]) +
                                            HexDigitValue(hex[2 * i + 1]));
    return 0;
}
