// Conversion of byte vectors to and from hexadecimal text.
// Plain functions, no state; thread-safe.
#pragma once

// True for a hexadecimal digit of either case (0-9, a-f, A-F).
bool IsHexDigit(char c);

// The value of one character read as a hexadecimal digit: a decimal digit
// gives its digit value, any other character the code of its lower-case form
// minus 87, so that a-f and A-F give 10 to 15 and a character that is no
// hexadecimal digit gives a value outside 0 to 15 ('g' 16, 'z' 35). Callers
// that take text from outside check it with IsHexDigit first.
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
