#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;

// Whether some byte of `word` is below 0x20 or from 0x7F up. Exact: the
// carry of the sum only leaves a byte of 0xFF, which is counted itself.
bool OutsidePrintable(std::uint64_t word) {
    return ((((word - 0x20 * kOnes) & ~word) | (word + kOnes) | word) & kHighs) != 0;
}

// The high bit of each byte of `word` that is zero, and of no other byte.
std::uint64_t ZeroBytes(std::uint64_t word) {
    return ~(((word & kLows) + kLows) | word | kLows);
}

}  // namespace

bool ShownAsItIs(std::string_view text, bool noDoubleSpace) {
    // The first byte of the text is the word's lowest.
    static_assert(std::endian::native == std::endian::little);
    char const* p = text.data();
    char const* const end = p + text.size();
    bool space = false;  // the byte before `p` is a blank
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (OutsidePrintable(word))
            return false;
        if (noDoubleSpace) {
            std::uint64_t const blanks = ZeroBytes(word ^ (0x20 * kOnes));
            if ((blanks & (blanks << 8)) != 0 || (space && (blanks & 0x80) != 0))
                return false;
            space = (blanks >> 63) != 0;
        }
    }
    for (; p < end; ++p) {
        auto const c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F || (noDoubleSpace && c == ' ' && space))
            return false;
        space = c == ' ';
    }
    return true;
}

std::string ShownText(std::string_view text) {
    std::string shown(text);
    shown.resize(ShowTextInPlace(shown.data(), shown.size()));
    return shown;
}

namespace {

// The bytes a field writes as they are: printable ASCII but the escaped five.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x7F; ++c)
            plain[c] = c != '\\' && c != '[' && c != ']' && c != '(' && c != ')';
    }
};
constexpr PlainBytes kPlainBytes;

}  // namespace

std::string ShownField(std::string_view text, std::size_t most, std::size_t* taken) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(std::min(most, text.size() + 16));
    char const* const end = text.data() + text.size();
    char const* at = text.data();
    while (at < end) {
        // A run of bytes written as they are goes in one append (most texts
        // are one such run).
        char const* run = at;
        while (run < end && kPlainBytes.plain[static_cast<unsigned char>(*run)])
            ++run;
        if (run != at) {
            std::size_t const room = most - shown.size();
            std::size_t const length = std::min(static_cast<std::size_t>(run - at), room);
            shown.append(at, length);
            at += length;
            if (at != run)
                break;
            continue;
        }
        // The next character's form, and the bytes of the text it shows.
        char form[4];
        std::size_t formSize = 0;
        std::size_t size = 1;
        auto const c = static_cast<unsigned char>(*at);
        if (c < 0x80) {
            bool const escaped = c == '\\' || c == '[' || c == ']' || c == '(' || c == ')';
            if (escaped)
                form[formSize++] = '\\';
            form[formSize++] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
        } else if ((size = Utf8CharAt(at, end).length) == 0) {
            size = 1;
            form[formSize++] = '\\';
            form[formSize++] = 'x';
            form[formSize++] = kHex[c >> 4];
            form[formSize++] = kHex[c & 0xF];
        } else if (IsControl(at, size)) {
            form[formSize++] = '?';
        } else {
            std::memcpy(form, at, size);
            formSize = size;
        }
        if (most - shown.size() < formSize)
            break;
        shown.append(form, formSize);
        at += size;
    }
    if (taken != nullptr)
        *taken = static_cast<std::size_t>(at - text.data());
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
