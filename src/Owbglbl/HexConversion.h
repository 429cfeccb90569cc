// Conversion of byte vectors to and from hexadecimal text.
// Plain functions, no state; thread-safe.
#pragma once

// The value (0-15) of one hexadecimal digit of either case, or -1 for any
// other character.
int HexDigitValue(char c);

// Writes 2 x count characters into `out`: for each byte its high then its low
// half as an upper-case hexadecimal digit (0-9, A-F). Writes no terminator;
// `out` must hold 2 x count characters. Nothing for count 0 or less.
void Vec2Hex(const unsigned char* bytes, char* out, int count);

// Reads 2 x count hexadecimal digits (either case) from the NUL-terminated
// `hex` and writes count bytes to `out`. Returns 0, or -1 without writing
// anything when the text is not a whole hexadecimal encoding: a character that
// is not a hexadecimal digit, a text that ends before 2 x count characters, or
// a text of odd length (a half byte would silently be dropped). A longer text
// of even length is decoded by its first 2 x count characters. Nothing for
// count 0 or less (result 0).
int Hex2Vec(const char* hex, unsigned char* out, int count);
