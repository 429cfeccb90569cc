#include "Owbglbl/DNEscape.h"

#include "Owbglbl/SafeString.h"

namespace {
bool NeedsEscape(char c) {
    return c == ',' || c == '\\';
}

int Fail(const char* message, char* error, std::size_t errorSize) {
    if (error != nullptr && errorSize > 0)
        SafeStrncpy(error, message, errorSize);
    return -1;
}
}  // namespace

int MinimalEscapeDNElement(const char* text, char* out, std::size_t* pSize, char* error,
                           std::size_t errorSize) {
    if (text == nullptr)
        return Fail("Unescaped string parameter must not be NULL", error, errorSize);
    if (pSize == nullptr)
        return Fail("Escaped size parameter must not be NULL", error, errorSize);

    std::size_t needed = 1;
    for (const char* p = text; *p != '\0'; ++p)
        needed += NeedsEscape(*p) ? 2 : 1;

    if (out == nullptr) {
        *pSize = needed;
        return 0;
    }
    if (*pSize < needed) {
        *pSize = needed;
        return Fail("Escaped string buffer is too small", error, errorSize);
    }
    char* o = out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (NeedsEscape(*p))
            *o++ = '\\';
        *o++ = *p;
    }
    *o = '\0';
    return 0;
}

int MinimalUnescapeDNElement(const char* text, char* out, char* error, std::size_t errorSize) {
    if (text == nullptr || out == nullptr)
        return Fail("Parameters must not be NULL", error, errorSize);
    char* o = out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\\' && NeedsEscape(p[1]))
            ++p;
        *o++ = *p;
    }
    *o = '\0';
    return 0;
}
