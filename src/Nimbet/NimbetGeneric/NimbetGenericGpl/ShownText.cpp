#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"

#include <cstddef>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

namespace {

// The length of the valid UTF-8 character that starts at `at` (2 to 4), or 0
// when none does: no overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    auto const byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    Utf8Lead const lead = Utf8LeadOf(byte(0));
    if (lead.length == 0 || byte(1) < lead.low || byte(1) > lead.high)
        return 0;
    for (std::size_t i = 2; i < lead.length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return lead.length;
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
