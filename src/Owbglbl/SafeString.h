// Formatting and copying that never write past the end of the destination.
// Plain functions, no state; thread-safe.
//
// A size that breaks the contract below is a programming error: the call
// stops the process with an assertion message on standard error.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into `buffer`, passing size - 1 as the limit to the formatter and
// then setting the byte at size - 1 to NUL: the buffer receives at most
// size - 2 characters of text. Returns the length of the complete formatted
// text (a result of size - 1 or more means the text was cut), the formatter's
// negative result on an encoding error, and -1 for size 0 (nothing written).
// `format` is always the caller's own constant: outside text goes in as an
// argument of "%s", never as the format.
int SafeSnprintf(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int SafeVsnprintf(char* buffer, unsigned int size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Copies at most size - 1 characters of `source`, fills the rest of the first
// size - 1 bytes with NULs and sets the byte at size - 1 to NUL. size must be
// at least 1 (assertion "uiDestSize > 0"). Returns `dest`.
char* SafeStrncpy(char* dest, const char* source, std::size_t size);

// Appends as much of `source` as fits before the last byte of `dest` (size
// bytes in all) and sets the byte at size - 1 to NUL. size must be at least 1
// and `dest` must hold a text shorter than size (assertion
// "uiDestSize > 0 && iCopySize >= 0"). Returns `dest`.
char* SafeStrncat(char* dest, const char* source, std::size_t size);
