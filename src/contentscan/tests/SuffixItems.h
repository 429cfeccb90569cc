// Test helper: a suffix list item as a user interface hands it over (names
// of up to 10 characters, no terminator needed).
#pragma once

#include "contentscan/KnownFileTypes.h"

#include <algorithm>
#include <cstring>

inline FileTypeSuffixItem Item(const char* name, const char* second, int kind) {
    FileTypeSuffixItem item{};
    std::memcpy(item.name, name, std::min<std::size_t>(std::strlen(name), 10));
    std::memcpy(item.secondName, second, std::min<std::size_t>(std::strlen(second), 10));
    item.kind = kind;
    return item;
}
