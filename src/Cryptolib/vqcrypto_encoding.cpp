// Hexadecimal and base64 text forms.
#include "Cryptolib/vqcrypto_encoding.h"

#include <openssl/evp.h>

#include <cctype>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Whether each byte of `v`, taken as signed, lies in [low, high].
__m128i InRange(__m128i v, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
}

// The upper-case digit of each nibble of `v` (each byte 0 to 15).
__m128i Digits(__m128i v) {
    __m128i const letter = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8('0')), letter);
}

// Decodes the whole sixteen-byte blocks of the 2 * len characters, each
// character's value given by `nibbles`; returns the bytes written.
template <class Nibbles>
long DecodeBlocks(const char* text, unsigned char* bytes, long len, Nibbles const& nibbles) {
    // Each 16-bit lane holds a byte's two digits, the first in its low half.
    auto const join = [](__m128i v) {
        return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), 4),
                            _mm_srli_epi16(v, 8));
    };
    long i = 0;
    for (; len - i >= 16; i += 16) {
        __m128i const first =
            nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * i)));
        __m128i const second =
            nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * i + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i),
                         _mm_packus_epi16(join(first), join(second)));
    }
    return i;
}
#endif

}  // namespace

// Messages are mostly hex: where the processor has SSE2 the three functions
// below take sixteen bytes at a time, each giving what the byte-wise form
// after it gives (which does the rest).
void vqcrypto_encode_hex(const void* data, char* out, long len) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    long i = 0;
#if defined(__SSE2__)
    for (; len - i >= 16; i += 16) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i const mask = _mm_set1_epi8(0x0F);
        __m128i const high = Digits(_mm_and_si128(_mm_srli_epi16(v, 4), mask));
        __m128i const low = Digits(_mm_and_si128(v, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16),
                         _mm_unpackhi_epi8(high, low));
    }
#endif
    for (; i < len; ++i) {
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
    long i = 0;
#if defined(__SSE2__)
    // The table's value of a character: a digit's, else its lower-case
    // form's distance from 'a' plus 10, its low four bits.
    auto const nibbles = [](__m128i c) {
        __m128i const digit = InRange(c, '0', '9');
        __m128i const lower =
            _mm_add_epi8(c, _mm_and_si128(InRange(c, 'A', 'Z'), _mm_set1_epi8(32)));
        __m128i const value =
            _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                         _mm_andnot_si128(digit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
        return _mm_and_si128(value, _mm_set1_epi8(0x0F));
    };
    i = DecodeBlocks(text, bytes, len, nibbles);
#endif
    for (; i < len; ++i) {
        bytes[i] =
            static_cast<unsigned char>((NibbleOf(text[2 * i]) << 4) | NibbleOf(text[2 * i + 1]));
    }
}

bool vqcrypto_decode_hex_text(const char* text, void* out, long len) {
    auto* bytes = static_cast<unsigned char*>(out);
    long i = 0;
    unsigned char bad = 0;
#if defined(__SSE2__)
    // A digit's value is its distance from '0'; a letter's, either case, its
    // lower-case form's distance from 'a' plus 10. Any other byte is marked.
    __m128i invalid = _mm_setzero_si128();
    auto const nibbles = [&invalid](__m128i c) {
        __m128i const digit = InRange(c, '0', '9');
        __m128i const lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
        __m128i const letter = InRange(lower, 'a', 'f');
        invalid =
            _mm_or_si128(invalid, _mm_andnot_si128(_mm_or_si128(digit, letter), _mm_set1_epi8(-1)));
        return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                            _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
    };
    i = DecodeBlocks(text, bytes, len, nibbles);
    bad = static_cast<unsigned char>(_mm_movemask_epi8(invalid) != 0);
#endif
    for (; i < len; ++i) {
        const auto high = static_cast<unsigned char>(text[2 * i]);
        const auto low = static_cast<unsigned char>(text[2 * i + 1]);
        bad |= static_cast<unsigned char>(!kHex.digit[high] | !kHex.digit[low]);
        bytes[i] = static_cast<unsigned char>((kHex.nibble[high] << 4) | kHex.nibble[low]);
    }
    return bad == 0;
}

bool vqcrypto_is_hex_text(const char* text, unsigned long len) {
    if (text == nullptr) {
        return len == 0;
    }
    unsigned long i = 0;
#if defined(__SSE2__)
    for (; len - i >= 16; i += 16) {
        __m128i const c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // A letter of either case is one in lower case; a digit as it is.
        __m128i const digit = _mm_or_si128(InRange(c, '0', '9'),
                                           InRange(_mm_or_si128(c, _mm_set1_epi8(0x20)), 'a', 'f'));
        if (_mm_movemask_epi8(digit) != 0xFFFF) {
            return false;
        }
    }
#endif
    for (; i < len; ++i) {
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
