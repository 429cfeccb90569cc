#include "VQOSLib/xstringsunix.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

namespace {

// Characters that pass the wide conversions unchanged.
bool IsSafeCharacter(unsigned c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    if (c == ' ' || c == '\\') {
        return true;
    }
    return c != 0 && c < 0x80 && std::strchr("_.,/)(*&^%$#@!~?", static_cast<int>(c)) != nullptr;
}

[[noreturn]] void AssertDecimal() {
    fputs("assertion failed: nBase == 10\n", stderr);
    abort();
}

// ASCII to EBCDIC (code page 037 for the ASCII half). Bytes above 0x7F have no
// single counterpart in that page and map to the EBCDIC substitute 0x3F.
constexpr unsigned char kAsciiToEbcdic[128] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x06, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
};
constexpr unsigned char kEbcdicSubstitute = 0x3F;

// Replaces each byte of the NUL-terminated `text` by `map` of it (a <cctype>
// case mapping, given the byte as unsigned char as it requires); null stays null.
char* MapText(char* text, int (*map)(int)) {
    if (text == nullptr) {
        return nullptr;
    }
    for (char* p = text; *p != '\0'; ++p) {
        *p = static_cast<char>(map(static_cast<unsigned char>(*p)));
    }
    return text;
}

}  // namespace

char* Xi64toa(int64_t value, char* buffer, int base) {
    if (buffer == nullptr) {
        return nullptr;
    }
    if (base < 2 || base > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    char digits[66];
    size_t n = 0;
    const bool negative = base == 10 && value < 0;
    // The magnitude of INT64_MIN does not fit a signed value; take it unsigned.
    uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        const unsigned digit = static_cast<unsigned>(rest % static_cast<unsigned>(base));
        digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        rest /= static_cast<unsigned>(base);
    } while (rest != 0);
    size_t out = 0;
    if (negative) {
        buffer[out++] = '-';
    }
    while (n > 0) {
        buffer[out++] = digits[--n];
    }
    buffer[out] = '\0';
    return buffer;
}

char* Xitoa(int value, char* buffer, int base) {
    if (base != 10) {
        AssertDecimal();
    }
    snprintf(buffer, 12, "%d", value);
    return buffer;
}

char* Xltoa(long value, char* buffer, int base) {
    if (base != 10) {
        AssertDecimal();
    }
    snprintf(buffer, 21, "%ld", value);
    return buffer;
}

int64_t Xatoi64(const char* text) {
    return text == nullptr ? 0 : strtoll(text, nullptr, 10);
}

char* Xstrrev(char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = strlen(text);
    for (size_t i = 0; i < length / 2; ++i) {
        const char c = text[i];
        text[i] = text[length - 1 - i];
        text[length - 1 - i] = c;
    }
    return text;
}

char* Xstrupr(char* text) {
    return MapText(text, [](int c) { return toupper(c); });
}

char* Xstrlwr(char* text) {
    return MapText(text, [](int c) { return tolower(c); });
}

signed char int2char(int value) {
    return static_cast<signed char>(value & 0xFF);
}

char* Xstrtok_r(char* text, const char* delimiters, char** save) {
    return strtok_r(text, delimiters, save);
}

int XMultiByteToWideChar(unsigned /*codePage*/, unsigned flags, const char* text, int length,
                         XWCHAR* wide, int count) {
    if (text == nullptr || static_cast<const void*>(text) == static_cast<const void*>(wide)) {
        errno = EPERM;
        return 0;
    }
    const bool withTerminator = length == -1;
    if (withTerminator) {
        length = static_cast<int>(strlen(text)) + 1;
    }
    if (length < 0) {
        errno = EINVAL;
        return 0;
    }
    if (count == 0) {
        return length;
    }
    if (wide == nullptr) {
        errno = EPERM;
        return 0;
    }
    if (count < length) {
        errno = ENOENT;
        return 0;
    }
    const int characters = withTerminator ? length - 1 : length;
    if ((flags & 1U) != 0) {
        for (int i = 0; i < characters; ++i) {
            if (!IsSafeCharacter(static_cast<unsigned char>(text[i]))) {
                errno = ESRCH;
                return 0;
            }
        }
    }
    for (int i = 0; i < characters; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        wide[i] = IsSafeCharacter(c) ? c : static_cast<XWCHAR>('?');
    }
    if (withTerminator) {
        wide[length - 1] = 0;
    }
    return length;
}

int XWideCharToMultiByte(unsigned /*codePage*/, unsigned /*flags*/, const XWCHAR* wide, int length,
                         char* buffer, int size) {
    if (wide == nullptr || static_cast<const void*>(wide) == static_cast<const void*>(buffer)) {
        errno = EPERM;
        return 0;
    }
    if (length == -1) {
        length = 0;
        while (wide[length] != 0) {
            ++length;
        }
        ++length;
    }
    if (length < 0) {
        errno = EINVAL;
        return 0;
    }
    if (size == 0) {
        return length;
    }
    if (buffer == nullptr) {
        errno = EPERM;
        return 0;
    }
    if (size < length + 1) {
        errno = ENOENT;
        return 0;
    }
    for (int i = 0; i < length; ++i) {
        const int narrow = wctob(static_cast<wint_t>(wide[i]));
        buffer[i] = narrow == EOF ? '?' : static_cast<char>(narrow);
    }
    buffer[length] = '\0';
    return length + 1;
}

namespace {

// Runs a text through the wide conversions; `withTerminator` converts the
// terminator on the way in (as the UTF-8 direction does). The codes are the
// caller's failure numbers for the three steps.
struct FilterCodes {
    int firstFailed;
    int noMemory;
    int secondFailed;
};

int FilterThroughWide(const char* text, bool withTerminator, char* buffer, int size,
                      const FilterCodes& codes, int* written) {
    if (text == nullptr) {
        errno = EPERM;
        return codes.firstFailed;
    }
    const int length = withTerminator ? -1 : static_cast<int>(strlen(text));
    const int needed = XMultiByteToWideChar(0, 0, text, length, nullptr, 0);
    if (needed <= 0 && !(needed == 0 && length == 0)) {
        return codes.firstFailed;
    }
    std::unique_ptr<XWCHAR[]> wide(new (std::nothrow) XWCHAR[static_cast<size_t>(needed) + 1]);
    if (!wide) {
        return codes.noMemory;
    }
    if (needed > 0 && XMultiByteToWideChar(0, 0, text, length, wide.get(), needed) != needed) {
        return codes.firstFailed;
    }
    // The wide values before the terminator go back; the second conversion adds its own.
    const int characters = withTerminator ? needed - 1 : needed;
    const int result = XWideCharToMultiByte(0, 0, wide.get(), characters, buffer, size);
    if (result == 0) {
        return codes.secondFailed;
    }
    *written = characters;
    return result;
}

}  // namespace

int XUTF8ToAscii(const char* text, char* buffer, int size) {
    int written = 0;
    return FilterThroughWide(text, true, buffer, size, FilterCodes{-5, -2, -4}, &written);
}

int XAsciiToUTF8(const char* text, char* buffer, int size) {
    int written = 0;
    const int result =
        FilterThroughWide(text, false, buffer, size, FilterCodes{-1, -2, -3}, &written);
    if (result < 0) {
        return result;
    }
    buffer[written] = '\0';
    return written;
}

void XAscii2Ebcdic(const unsigned char* data, unsigned char* buffer, size_t length) {
    if (data == nullptr || buffer == nullptr) {
        return;
    }
    for (size_t i = 0; i < length; ++i) {
        buffer[i] = data[i] < 0x80 ? kAsciiToEbcdic[data[i]] : kEbcdicSubstitute;
    }
}
