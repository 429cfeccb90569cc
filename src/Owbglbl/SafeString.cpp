#include "Owbglbl/SafeString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// A broken size contract would mean writing outside the caller's buffer:
// stop here rather than corrupt memory.
[[noreturn]] void AssertionFailed(const char* condition) {
    std::fprintf(stderr, "Assertion failed: %s\n", condition);
    std::abort();
}
}  // namespace

int SafeVsnprintf(char* buffer, unsigned int size, const char* format, va_list args) {
    if (size == 0)
        return -1;
    const int result = std::vsnprintf(buffer, size - 1, format, args);
    buffer[size - 1] = '\0';
    return result;
}

int SafeSnprintf(char* buffer, std::size_t size, const char* format, ...) {
    if (size == 0)
        return -1;
    va_list args;
    va_start(args, format);
    const int result = std::vsnprintf(buffer, size - 1, format, args);
    va_end(args);
    buffer[size - 1] = '\0';
    return result;
}

char* SafeStrncpy(char* dest, const char* source, std::size_t size) {
    if (size == 0)
        AssertionFailed("uiDestSize > 0");
    std::strncpy(dest, source, size - 1);
    dest[size - 1] = '\0';
    return dest;
}

char* SafeStrncat(char* dest, const char* source, std::size_t size) {
    if (size == 0)
        AssertionFailed("uiDestSize > 0 && iCopySize >= 0");
    const std::size_t length = strnlen(dest, size);
    if (length >= size)
        AssertionFailed("uiDestSize > 0 && iCopySize >= 0");
    std::strncat(dest, source, size - length - 1);
    dest[size - 1] = '\0';
    return dest;
}
