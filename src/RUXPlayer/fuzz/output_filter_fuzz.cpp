// Fuzz target of the filter of what a recording may send to the reviewer's
// terminal. The first byte sets how the rest is cut into records; whatever
// the bytes, what the filter lets through must hold:
//   - valid UTF-8 in its shortest form, without a C1 control (U+0080 to
//     U+009F) or DEL, and of the C0 controls only BEL, BS, HT, LF, VT, FF, CR
//     and ESC;
//   - every ESC starts a sequence that moves the cursor, erases or sets
//     colours: ESC 7, 8, D, E or M, or ESC [ with parameters of digits, ";"
//     and ":" and one of the final bytes listed below; so no string, no
//     answer request and no mode switch;
//   - the same output however the bytes are cut into records;
//   - what passed passes again unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RUXPlayer/CRUXOutputFilter.h"

namespace {

// The length of the valid UTF-8 character at `at`, 0 when there is none,
// with its code point.
size_t Utf8At(std::string const& text, size_t at, uint32_t& code) {
    unsigned char const lead = static_cast<unsigned char>(text[at]);
    size_t size = 0;
    uint32_t least = 0;
    if (lead < 0x80)
        return code = lead, 1;
    if ((lead & 0xE0) == 0xC0)
        size = 2, least = 0x80, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        size = 3, least = 0x800, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        size = 4, least = 0x10000, code = lead & 0x07;
    else
        return 0;
    if (at + size > text.size())
        return 0;
    for (size_t i = 1; i < size; ++i) {
        unsigned char const next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return size;
}

// The length of the passing escape or control sequence at `at` (an ESC).
size_t SequenceAt(std::string const& text, size_t at) {
    if (at + 1 >= text.size())
        return 0;
    char const second = text[at + 1];
    if (second != '[')
        return std::strchr("78DEM", second) != nullptr && second != '\0' ? 2 : 0;
    size_t end = at + 2;
    while (end < text.size() && std::strchr("0123456789;:", text[end]) != nullptr &&
           text[end] != '\0')
        ++end;
    size_t const parameters = end - at - 2;
    if (end >= text.size() || parameters > CRUXOutputFilter::kMaxParameters)
        return 0;
    char const last = text[end];
    bool const passing =
        (last != '\0' && std::strchr("ABCDEFGHIZ`adefJKX@PLMm", last) != nullptr) ||
        ((last == 's' || last == 'u') && parameters == 0);
    return passing ? end + 1 - at : 0;
}

void Check(std::string const& shown) {
    for (size_t at = 0; at < shown.size();) {
        unsigned char const b = static_cast<unsigned char>(shown[at]);
        if (b == 0x1B) {
            size_t const size = SequenceAt(shown, at);
            if (size == 0)
                std::abort();
            at += size;
            continue;
        }
        if (b < 0x20 && (b < 0x07 || b > 0x0D))
            std::abort();
        uint32_t code = 0;
        size_t const size = Utf8At(shown, at, code);
        if (size == 0 || code == 0x7F || (code >= 0x80 && code <= 0x9F))
            std::abort();
        at += size;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size == 0)
        return 0;
    size_t const cut = data[0] % 16 + 1;
    std::string const bytes(reinterpret_cast<char const*>(data) + 1, size - 1);
    std::string const whole = CRUXOutputFilter().Filter(bytes);
    CRUXOutputFilter records;
    std::string pieces;
    for (size_t at = 0; at < bytes.size(); at += cut)
        pieces += records.Filter(bytes.substr(at, cut));
    if (pieces != whole)
        std::abort();
    Check(whole);
    if (CRUXOutputFilter().Filter(whole) != whole)
        std::abort();
    return 0;
}
