#include "Keyward/KWDAuditText.h"

#include <openssl/evp.h>

#include <cstdio>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

namespace {

// The first 16 hex digits of the SHA-256 of `text`.
std::string ShortDigest(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return "unknown";
    char hex[17] = {};
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// "<n> bytes, SHA-256 <digest>": what stands for a text not shown whole.
std::string Measure(std::string_view text) {
    return std::to_string(text.size()) + " bytes, SHA-256 " + ShortDigest(text);
}

std::string CutMark(std::string_view text) {
    return "...(cut from " + Measure(text) + ")";
}

// The bytes of the unit at `at` of a text made of fields: an escape ("\x"
// and two digits, or "\" and one byte), a UTF-8 character, or one byte.
std::size_t UnitAt(char const* at, char const* end) {
    if (*at == '\\' && end - at >= 2)
        return at[1] == 'x' && end - at >= 4 ? 4 : 2;
    std::size_t const length = Utf8CharAt(at, end).length;
    return length == 0 ? 1 : length;
}

}  // namespace

std::string KWDAuditField(std::string_view text, std::size_t kept) {
    std::size_t taken = 0;
    std::string field = ShownField(text, kept, &taken);
    return taken == text.size() ? field : field + CutMark(text);
}

std::string KWDAuditCallerText(std::string_view text) {
    return KWDAuditField(text, kCallerTextKept);
}

std::string KWDAuditMeasuredText(std::string_view text) {
    // "(", the length's digits, " bytes, SHA-256 ", 16 digits and ")".
    std::size_t const measured = 1 + std::to_string(text.size()).size() + 16 + 16 + 1;
    std::size_t taken = 0;
    std::string field = ShownField(text, measured, &taken);
    return taken == text.size() ? field : "(" + Measure(text) + ")";
}

std::string KWDAuditKeptFields(std::string_view fields, std::size_t kept) {
    if (fields.size() <= kept)
        return std::string(fields);
    char const* const start = fields.data();
    char const* const end = start + fields.size();
    char const* at = start;
    for (std::size_t unit;
         at < end && (unit = UnitAt(at, end)) <= kept - static_cast<std::size_t>(at - start);)
        at += unit;
    return std::string(start, at) + CutMark(fields);
}
