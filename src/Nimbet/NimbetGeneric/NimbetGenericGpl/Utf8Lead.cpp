/*
 * Checks UTF-8 one character at a time and decodes it. Utf8LeadOf gives the length and second-byte
 * range for a lead byte, Utf8CharAt applies them to the bytes present, and Utf8IsWellFormed steps
 * through a text by the lengths returned. Utf8CodeOf does no checking, so its input must already
 * be well-formed.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

Utf8Lead Utf8LeadOf(unsigned char lead) {
    Utf8Lead of;
    if (lead >= 0xC2 && lead <= 0xDF) {
        of.length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        of.length = 3;
        // E0 followed by 80 to 9F would be an overlong form, and ED followed by A0 to BF a
        // surrogate.
        of.low = lead == 0xE0 ? 0xA0 : 0x80;
        of.high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        of.length = 4;
        of.low = lead == 0xF0 ? 0x90 : 0x80;
        of.high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    return of;
}

Utf8At Utf8CharAt(char const* p, char const* end) {
    Utf8At at;
    auto const lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
        at.length = 1;
        return at;
    }
    Utf8Lead const form = Utf8LeadOf(lead);
    if (form.length == 0)
        return at;
    unsigned char low = form.low;
    unsigned char high = form.high;
    std::size_t got = 1;
    while (got < form.length && p + got < end) {
        auto const b = static_cast<unsigned char>(p[got]);
        if (b < low || b > high)
            break;
        ++got;
        // Only the second byte can have a narrowed range.
        low = 0x80;
        high = 0xBF;
    }
    at.start = got;
    // E2 82 at the end of the input gives start 2 and cut true; E2 41 gives start 1 and cut false.
    if (got == form.length)
        at.length = got;
    else
        at.cut = p + got == end;
    return at;
}

bool Utf8IsWellFormed(char const* text, std::size_t size) {
    char const* const end = text + size;
    for (char const* p = text; p < end;) {
        std::size_t const length = Utf8CharAt(p, end).length;
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

char32_t Utf8CodeOf(char const* p, std::size_t length) {
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // The length must be 1 to 4. For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
    char32_t code = static_cast<unsigned char>(p[0]) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i)
        code = code << 6 | (static_cast<unsigned char>(p[i]) & 0x3F);
    return code;
}

bool Utf8HoldsByteFromF5(char const* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0xF5)
            return true;
    return false;
}
