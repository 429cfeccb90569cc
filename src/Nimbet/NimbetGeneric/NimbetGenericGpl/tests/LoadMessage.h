#pragma once
// Test helper: the registry's formatting LoadErrorMessage with the given
// values, into a buffer of `size` bytes.

#include <cstdarg>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

inline std::string LoadMessage(unsigned size, char const* code, ...) {
    std::vector<char> buffer(size, 'x');
    va_list args;
    va_start(args, code);
    CQZGMessages::GetInstance()->LoadErrorMessage(buffer.data(), size, code, args);
    va_end(args);
    return buffer.data();
}
