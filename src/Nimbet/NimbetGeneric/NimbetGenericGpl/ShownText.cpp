#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"

#include <cstddef>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

namespace {

// The length of the valid UTF-8 character that starts at `at` (2 to 4), or 0
// when none does: no overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    return Utf8CharAt(text.data() + at, text.data() + text.size()).length;
}

// Whether the valid UTF-8 character of `length` bytes at `at` is a control:
// C1 (U+0080 to U+009F), or one that turns the direction in which the text
// after it is shown, so that a line reads otherwise than its bytes: the
// embeddings, overrides and their pop (U+202A to U+202E), the isolates
// (U+2066 to U+2069) and the marks U+200E, U+200F and U+061C.
bool IsControl(std::string_view text, std::size_t at, std::size_t length) {
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 2)
        return (byte(0) == 0xC2 && byte(1) <= 0x9F) || (byte(0) == 0xD8 && byte(1) == 0x9C);
    if (length != 3 || byte(0) != 0xE2)
        return false;
    if (byte(1) == 0x80)
        return byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE);
    return byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9;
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
        if (IsControl(text, at, length))
            shown += '?';
        else
            shown.append(text.substr(at, length));
        at += length;
    }
    return shown;
}
