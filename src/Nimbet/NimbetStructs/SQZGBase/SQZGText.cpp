#include "Nimbet/NimbetStructs/SQZGBase/SQZGText.h"

#include <cstring>

namespace {

std::size_t CodePageLength(CQZGI18NString const& text) {
    char const* form = text.GetAscii();
    return form != nullptr ? std::strlen(form) : 0;
}

bool IsHighSurrogate(unsigned short unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

MuscleString SQZGNarrowText(CQZGI18NString const& text, std::size_t maxBytes) {
    if (text.IsEmpty() || maxBytes == 0) {
        return MuscleString();
    }
    char const* whole = text.GetAscii();
    std::size_t const length = whole != nullptr ? std::strlen(whole) : 0;
    if (length <= maxBytes) {
        return MuscleString(whole != nullptr ? whole : "");
    }
    // The longest prefix of whole characters whose code-page form fits: the
    // form's length grows with the prefix, so a binary search over the
    // UTF-16 units finds it in a few conversions.
    int low = 0;
    int high = text.GetLength();
    while (low < high) {
        int const middle = low + (high - low + 1) / 2;
        if (CodePageLength(text.Mid(0, middle)) <= maxBytes) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    if (low > 0 && IsHighSurrogate(text.GetAt(low - 1))) {
        --low;
    }
    if (low == 0) {
        return MuscleString();
    }
    CQZGI18NString const prefix = text.Mid(0, low);
    return MuscleString(prefix.GetAscii());
}

void SQZGSetFromNarrow(CQZGI18NString& target, MuscleString const& narrow) {
    if (narrow.Length() == 0) {
        target.Clear();
        return;
    }
    target.SetAscii(narrow.Cstr(), -2);
}

void SQZGSetFromNarrow(CQZGI18NDestructibleString& target, MuscleString const& narrow) {
    if (narrow.Length() == 0) {
        target.Wipe();
        return;
    }
    target.SetAscii(narrow.Cstr(), -2);
}
