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

unsigned NibbleOf(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    // Any other character counts as its lower-case form's distance from 'a'
    // plus 10; callers validate outside text first.
    return static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10) & 0x0F;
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
        if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0) {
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
