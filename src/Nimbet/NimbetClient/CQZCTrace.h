#pragma once
// The client layer's trace lines (category 8 of the log manager), with the
// product "Nimb" and the writing class and source.

#include <cstdarg>

void QZCTraceV(char const* className, char const* source, int line, char const* format,
               va_list args);
