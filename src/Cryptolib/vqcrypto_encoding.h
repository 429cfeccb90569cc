#pragma once
// Hexadecimal and base64 text forms. No state; thread-safe.

// 2 * len upper-case hex digits, no NUL.
void vqcrypto_encode_hex(const void* data, char* out, long len);
// Reads 2 * len characters without validation (callers that take outside text
// validate it first, see vqcrypto_is_hex_text).
void vqcrypto_decode_hex(const char* text, void* out, long len);
// vqcrypto_decode_hex for outside text: true when all 2 * len characters are
// hex digits (either case); false leaves `out` with meaningless bytes.
bool vqcrypto_decode_hex_text(const char* text, void* out, long len);
// True when the first `len` characters are all hex digits (either case).
bool vqcrypto_is_hex_text(const char* text, unsigned long len);
// Null `out`: the size needed (len / 3 * 4 + 5); -1 when out_size is smaller
// or `len` is negative or so large that the size does not fit an int; else
// the number of characters written (NUL-terminated, no line breaks).
int vqcrypto_base64_encode(const void* data, int len, char* out, int out_size);
// Null `out`: the size needed (len / 4 * 3 + 4); -2 when out_size is smaller;
// -1 for malformed text; else the number of bytes (a multiple of 3).
int vqcrypto_base64_decode(const char* text, int len, void* out, int out_size);
