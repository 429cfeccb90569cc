#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"

#include <cstddef>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

namespace {

// Whether the valid UTF-8 character of `length` bytes at `at` is a control:
// C1 (U+0080 to U+009F); the line and paragraph separators (U+2028,
// U+2029); or one that turns the direction in which the text after it is
// shown, so that a line reads otherwise than its bytes: the embeddings,
// overrides and their pop (U+202A to U+202E), the isolates (U+2066 to
// U+2069) and the marks U+200E, U+200F and U+061C.
bool IsControl(char const* at, std::size_t length) {
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    if (length == 2)
        return (byte(0) == 0xC2 && byte(1) <= 0x9F) || (byte(0) == 0xD8 && byte(1) == 0x9C);
    if (length != 3 || byte(0) != 0xE2)
        return false;
    if (byte(1) == 0x80)
        return byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xA8 && byte(2) <= 0xAE);
    return byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9;
}

}  // namespace

std::string ShownText(std::string_view text) {
    std::string shown(text);
    shown.resize(ShowTextInPlace(shown.data(), shown.size()));
    return shown;
}

std::size_t ShowTextInPlace(char* text, std::size_t length) {
    char const* const end = text + length;
    std::size_t kept = 0;
    for (char const* at = text; at < end;) {
        auto const c = static_cast<unsigned char>(*at);
        if (c < 0x80) {
            text[kept++] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
            ++at;
            continue;
        }
        std::size_t const size = Utf8CharAt(at, end).length;
        if (size == 0) {
            // A byte outside any valid character: a C1 control by itself
            // when 0x80 to 0x9F, else kept.
            text[kept++] = c <= 0x9F ? '?' : static_cast<char>(c);
            ++at;
            continue;
        }
        if (IsControl(at, size)) {
            text[kept++] = '?';
        } else {
            // Moved down over what the controls before it gave up
            // (memmove: the two may overlap).
            std::memmove(text + kept, at, size);
            kept += size;
        }
        at += size;
    }
    return kept;
}
