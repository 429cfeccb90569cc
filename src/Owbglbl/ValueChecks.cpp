/*
 * Checks and rewrites C strings without keeping any state. The character checks share two digit
 * predicates and a loop that applies one of them to a whole text. The mask check, the path
 * shortener and the separator converters write into the caller's buffer; their results need no
 * more room than the text already there. The other functions only read their argument.
 */
#include "Owbglbl/ValueChecks.h"

#include "VQOSLib/xpathsunix.h"
#include "VQOSLib/xstringsunix.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <typename Pred>
bool All(const char* text, Pred pred) {
    // An empty text passes, since no character fails the predicate. Callers that need a minimum
    // length must test it themselves, as isMACAddress does.
    for (const char* p = text; *p != '\0'; ++p) {
        if (!pred(*p))
            return false;
    }
    return true;
}

// Longest mask text: the mask is parsed from a copy of 520 bytes holding the
// text, an appended dot and the terminator.
constexpr std::size_t kMaxMaskText = 518;
}  // namespace

int isIPAddress(const char* text) {
    // 15 is four groups of three digits plus three dots.
    if (text == nullptr || std::strlen(text) > 15)
        return 0;
    int dots = 0;
    int digits = 0;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '.') {
            // Refuses a leading dot and two dots in a row. The last group has no dot after it, so
            // the final return checks its digits.
            if (digits == 0)
                return 0;
            ++dots;
            digits = 0;
            value = 0;
            continue;
        }
        if (!IsDigit(*p) || ++digits > 3)
            return 0;
        value = value * 10 + (*p - '0');
        if (value > 255)
            return 0;
    }
    return (dots == 3 && digits > 0) ? 1 : 0;
}

int ValidIPMask(char* text) {
    if (text == nullptr || std::strlen(text) > kMaxMaskText)
        return 0;
    const std::string copy = std::string(text) + ".";
    const char* p = copy.c_str();
    int parts[4];
    for (int& part : parts) {
        while (*p == ' ')
            ++p;
        if (!IsDigit(*p))
            return 0;
        int value = 0;
        while (IsDigit(*p)) {
            value = value * 10 + (*p++ - '0');
            // Tested after each digit, so a long run of digits is refused before the int can
            // overflow. Leading zeros are accepted: "007" gives 7.
            if (value >= 256)
                return 0;
        }
        while (*p == ' ')
            ++p;
        if (*p++ != '.')
            return 0;
        part = value;
    }
    while (*p == ' ')
        ++p;
    if (*p != '\0')
        return 0;
    // The normal form is never longer than the text it was read from.
    std::snprintf(text, std::strlen(text) + 1, "%d.%d.%d.%d", parts[0], parts[1], parts[2],
                  parts[3]);
    return 1;
}

int isMACAddress(const char* text) {
    return (text != nullptr && std::strlen(text) == 12 && All(text, IsHexDigit)) ? 1 : 0;
}

int isPortNumber(const char* text) {
    return (text != nullptr && All(text, IsDigit)) ? 1 : 0;
}

int IsHexadecimal(const char* text) {
    return (text != nullptr && All(text, IsHexDigit)) ? 1 : 0;
}

int IsNumeric(const char* text) {
    if (text == nullptr)
        return 0;
    const auto value = static_cast<int>(std::strtol(text, nullptr, 10));
    if (value != 0)
        return 1;
    // Separates a real zero from text without a number, for which strtol also gives 0. "12abc" has
    // already passed with 12, while "abc" and "00" end here with 0.
    return std::strcmp(text, "0") == 0 ? 1 : 0;
}

int IsValidRandomPassword(const char* text) {
    constexpr std::size_t kLength = 39;
    // strnlen looks at no more than 39 bytes, so a longer text is judged by its beginning alone.
    if (text == nullptr || strnlen(text, kLength) < kLength)
        return 0;
    for (std::size_t end = 3; end < kLength; ++end) {
        if (text[end] == text[end - 1] && text[end - 1] == text[end - 2])
            return 0;
    }
    bool seen[256] = {};
    int distinct = 0;
    for (std::size_t i = 0; i < kLength; ++i) {
        // Where char is signed, a byte above 127 would be a negative index without this cast.
        const auto b = static_cast<unsigned char>(text[i]);
        if (!seen[b]) {
            seen[b] = true;
            ++distinct;
        }
    }
    return distinct >= 5 ? 1 : 0;
}

int ShouldCompressFile(const char* fileName) {
    static const char* const kCompressed[] = {".zip",  ".cab", ".jar", ".chm", ".jpg",
                                              ".jpeg", ".gif", ".png", ".gz"};
    if (fileName == nullptr)
        return 1;
    const char* extension = XPathFindExtension(fileName);
    for (const char* kind : kCompressed) {
        if (strcasecmp(extension, kind) == 0)
            return 0;
    }
    return 1;
}

std::time_t DateTotime_t(const char* date) {
    int day = 0, month = 0, year = 0;
    if (date == nullptr || std::sscanf(date, "%d/%d/%d", &day, &month, &year) != 3)
        return static_cast<std::time_t>(-1);
    std::tm tm{};
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    // 2024 becomes 124, while 99 stays 99 and means 1999.
    tm.tm_year = year > 1900 ? year - 1900 : year;
    tm.tm_isdst = 0;
    // mktime carries days and months that are out of range into the next unit: 31/2/2023 becomes 3
    // March 2023.
    return std::mktime(&tm);
}

int TrimPathName(char* path, int maxLength, int minKept) {
    if (path == nullptr)
        return 0;
    const int length = static_cast<int>(std::strlen(path));
    if (length <= maxLength)
        return length;
    if (maxLength < 0)
        maxLength = 0;
    if (minKept < 0)
        minKept = 3;

    // The last backslash after the first character, or the start of the text.
    const char* last = length > 1 ? std::strrchr(path + 1, '\\') : nullptr;
    const int slash = last != nullptr ? static_cast<int>(last - path) : 0;
    const int cut = length - maxLength;
    // The 3 is the room for the dots. For "C:\projects\data\file.txt" (25 characters) and a
    // maximum of 20, slash is 16, cut is 5 and keep is 8, which gives "C:\proje...\file.txt",
    // exactly 20 characters.
    const int keep = slash - cut - 3;
    if (last != nullptr && keep >= minKept) {
        // The dots end at slash - cut, before the tail begins, so writing them first does not
        // damage it. The tail may overlap its new place, hence memmove, and the + 1 brings the
        // terminator along.
        std::memcpy(path + keep, "...", 3);
        std::memmove(path + keep + 3, path + slash, static_cast<std::size_t>(length - slash) + 1);
        return maxLength;
    }
    const char* name = last != nullptr ? last + 1 : path;
    int nameLength = static_cast<int>(std::strlen(name));
    if (nameLength > maxLength)
        nameLength = maxLength;
    // The name moves within the same buffer. It may have been cut, so the terminator is written
    // separately.
    std::memmove(path, name, static_cast<std::size_t>(nameLength));
    path[nameLength] = '\0';
    return nameLength;
}

namespace {
char* ReplaceSeparators(char* fileName, char to) {
    if (fileName == nullptr)
        return nullptr;
    for (char* p = fileName; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            *p = to;
    }
    return fileName;
}
}  // namespace

char* VQConvertFileName(char* fileName) {
    return ReplaceSeparators(fileName, '/');
}

char* VQConvertFileNameToVQ(char* fileName) {
    return Xstrlwr(ReplaceSeparators(fileName, '\\'));
}
