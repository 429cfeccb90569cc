#pragma once
// Error reporting and small text utilities of the certificate layer:
// OpenSSL's queued errors as codes and texts, hexadecimal text to bytes, and
// the "\Uxxxx" escapes of directory values.
// Plain functions, no state; thread-safe (OpenSSL's error queue is per thread).
// Failure: result codes of VQPKICodes.h.

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <cstdio>

// OpenSSL's oldest queued error code.
int VQPKI_GetLastError(unsigned long* code);
// OpenSSL's reason text, or "Unknown reason. (Code: %d)".
int VQPKI_GetErrorText(unsigned long code, char* buffer, int size);
// Writes the queued errors between a begin line and an end line.
int VQPKI_PrintErrors(FILE* stream, const char* source, long line);
// An even text of at least 2 characters; *len receives the byte count. With
// an output the digits are converted; flag bit 0 reverses the byte order.
int VQPKI_HexToBytes(const char* hex, int hex_len, unsigned char* out, int* len, int flags,
                     char* message, int size);
// Turns each "\U" and four hexadecimal digits into the character of that
// UTF-16 code unit ("?" without a single-byte form in the locale). With an
// output the text is appended to it and must stay below `capacity` (-1
// otherwise); the result is the converted length + 1. *found is set when an
// escape with a non-zero low byte was converted.
int VQPKI_UnescapeUnicode(const char* text, char* out, int capacity, int* found);
