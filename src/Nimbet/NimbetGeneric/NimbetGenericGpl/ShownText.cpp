#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"

#include <cstddef>

namespace {

// The length of the valid UTF-8 character that starts at `at` (2 to 4), or 0
// when none does: no overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    auto const byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    auto const continuation = [](unsigned c) { return c >= 0x80 && c <= 0xBF; };
    unsigned const lead = byte(0);
    // The range the second byte must fall in, which rules out the overlong
    // forms, the surrogates and the values beyond U+10FFFF.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!continuation(byte(i)))
            return 0;
    return length;
}

}  // namespace

std::string ShownText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto const c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7F) {
            shown += '?';
            ++at;
            continue;
        }
        if (c < 0x80) {
            shown += static_cast<char>(c);
            ++at;
            continue;
        }
        std::size_t const length = Utf8Length(text, at);
        if (length == 0) {
            // A byte outside any valid character: a C1 control by itself
            // when 0x80 to 0x9F, else kept.
            shown += c <= 0x9F ? '?' : static_cast<char>(c);
            ++at;
            continue;
        }
        // U+0080 to U+009F: the C1 controls written in UTF-8.
        bool const control = c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (control)
            shown += '?';
        else
            shown.append(text.substr(at, length));
        at += length;
    }
    return shown;
}
