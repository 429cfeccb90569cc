// Minimal escaping of one element of a directory distinguished name: a
// backslash goes before every comma and every backslash.
// Plain functions, no state; thread-safe. Failures return -1 and put a
// message into the caller's error buffer (when it is given and not empty).
#pragma once

#include <cstddef>

// With `out` null: stores the escaped length + 1 in *pSize and returns 0.
// With `out`: *pSize is the capacity of `out`; writes the escaped text and a
// NUL. Callers ask for the size first, then pass an output of that size.
// Returns -1 for a null text ("Unescaped string parameter must not be NULL"),
// a null size address ("Escaped size parameter must not be NULL"), or an
// output smaller than needed ("Escaped string buffer is too small"; nothing is
// written to `out` and *pSize is set to the size needed).
int MinimalEscapeDNElement(const char* text, char* out, std::size_t* pSize, char* error,
                           std::size_t errorSize);

// Copies the text, dropping a backslash that stands before a comma or a
// backslash; any other backslash (also one that ends the text) is copied.
// `out` must hold strlen(text) + 1 bytes (the result is never longer than the
// text). Returns 0, or -1 for a null text or output ("Parameters must not be
// NULL").
int MinimalUnescapeDNElement(const char* text, char* out, char* error, std::size_t errorSize);
