// Number and text conversions of the OS layer: number texts, in-place case and
// order changes, the narrow/wide conversions over a fixed safe character set and
// the ASCII to EBCDIC table.
//
// All functions work on caller-owned buffers and hold no state, so they may run
// on any thread. Failures are reported by the result (0 or a negative code) with
// errno set as stated per function; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

// A 16-bit wide character as the wide conversions produce and read it.
using XWCHAR = uint16_t;

// Digits of `value` in `base` (2..36; 0-9 then lower-case letters) into
// `buffer`, which must hold 66 bytes for base 2. Base 10 writes a "-" and the
// magnitude for a negative value; other bases take the value as unsigned.
// Returns `buffer`.
char* Xi64toa(int64_t value, char* buffer, int base);
// Decimal only: any other base is a programming error and stops the process.
// `buffer` must hold 12 bytes (Xitoa) or 21 bytes (Xltoa).
char* Xitoa(int value, char* buffer, int base);
char* Xltoa(long value, char* buffer, int base);
// Decimal text to a signed 64-bit value (0 for null or text without digits).
int64_t Xatoi64(const char* text);
// Reverses, upper-cases or lower-cases the text in place (current locale);
// each returns the text, null for null.
char* Xstrrev(char* text);
char* Xstrupr(char* text);
char* Xstrlwr(char* text);
// The value's low byte taken as a signed character.
signed char int2char(int value);
char* Xstrtok_r(char* text, const char* delimiters, char** save);

// Narrow to wide over the safe set (a-z, A-Z, 0-9, blank, backslash and
// "_.,/)(*&^%$#@!~?"): each safe character keeps its value, any other becomes
// "?". `length` -1 converts the text and its terminator; `count` 0 asks for the
// size. Errors give 0 with errno: EPERM for a null text or buffer or a buffer
// that is the text's own memory, ENOENT for a too small count, ESRCH when flags
// bit 0 is set and the text holds a character outside the safe set.
int XMultiByteToWideChar(unsigned codePage, unsigned flags, const char* text, int length,
                         XWCHAR* wide, int count);
// Wide to narrow: values the current locale writes as one byte keep it, others
// become "?"; a terminator follows. `length` -1 means up to and including the
// terminating 0. Returns length + 1, or the length for `size` 0; errors give 0
// with errno EPERM (null or aliased buffers) or ENOENT (size too small).
int XWideCharToMultiByte(unsigned codePage, unsigned flags, const XWCHAR* wide, int length,
                         char* buffer, int size);
// Filters a text through the safe set by converting it to wide values and back.
// XUTF8ToAscii returns the second conversion's count (the text's length plus
// its terminator), -5 when the first conversion fails, -2 without memory, -4
// when the second fails. XAsciiToUTF8 returns the count of bytes written before
// the terminator, -1, -2 or -3 for the same failures.
int XUTF8ToAscii(const char* text, char* buffer, int size);
int XAsciiToUTF8(const char* text, char* buffer, int size);
// Maps `length` bytes of `data` through the ASCII to EBCDIC table into `buffer`.
void XAscii2Ebcdic(const unsigned char* data, unsigned char* buffer, size_t length);
