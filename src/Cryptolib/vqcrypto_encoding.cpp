// Hexadecimal and base64 text forms.
#include "Cryptolib/vqcrypto_encoding.h"

#include <openssl/evp.h>

#include <cctype>
#include <climits>

void vqcrypto_encode_hex(const void* data, char* out, long len) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (long i = 0; i < len; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
}

namespace {

// The value of each byte as a hex digit, and whether it is one. Any other
// byte counts as its ASCII lower-case form's distance from 'a' plus 10
// (callers validate outside text first). A table: the locale's character
// functions cost a call per character, and messages are mostly hex.
struct HexTable {
    unsigned char nibble[256];
    bool digit[256];
    constexpr HexTable() : nibble(), digit() {
        for (int c = 0; c < 256; ++c) {
            int const lower = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
            nibble[c] = static_cast<unsigned char>(
                (c >= '0' && c <= '9' ? c - '0' : lower - 'a' + 10) & 0x0F);
            digit[c] = (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
        }
    }
};
constexpr HexTable kHex;

unsigned NibbleOf(char c) {
    return kHex.nibble[static_cast<unsigned char>(c)];
}

}  // namespace

void vqcrypto_decode_hex(const char* text, void* out, long len) {
    auto* bytes = static_cast<unsigned char*>(out);
    for (long i = 0; i < len; ++i) {
        bytes[i] =
            static_cast<unsigned char>((NibbleOf(text[2 * i]) << 4) | NibbleOf(text[2 * i + 1]));
    }
}

bool vqcrypto_is_hex_text(const char* text, unsigned long len) {
    if (text == nullptr) {
        return len == 0;
    }
    for (unsigned long i = 0; i < len; ++i) {
        if (!kHex.digit[static_cast<unsigned char>(text[i])]) {
            return false;
        }
    }
    return true;
}

int vqcrypto_base64_encode(const void* data, int len, char* out, int out_size) {
    if (len < 0) {
        return -1;
    }
    // Computed wide: for a length near INT_MAX the size does not fit an int.
    const long long wide = static_cast<long long>(len) / 3 * 4 + 5;
    if (wide > INT_MAX) {
        return -1;
    }
    const int needed = static_cast<int>(wide);
    if (out == nullptr) {
        return needed;
    }
    if (out_size < needed) {
        return -1;
    }
    return EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out),
                           static_cast<const unsigned char*>(data), len);
}

int vqcrypto_base64_decode(const char* text, int len, void* out, int out_size) {
    if (len < 0) {
        return -1;
    }
    const int needed = len / 4 * 3 + 4;
    if (out == nullptr) {
        return needed;
    }
    if (out_size < needed) {
        return -2;
    }
    return EVP_DecodeBlock(static_cast<unsigned char*>(out),
                           reinterpret_cast<const unsigned char*>(text), len);
}
