#pragma once
// What a UTF-8 lead byte tells of the character it starts: its length and
// the range its second byte must fall in, which rules out the overlong
// forms, the surrogates and the values beyond U+10FFFF (every later byte is
// a plain continuation byte, 0x80 to 0xBF).
// Holds no state; any thread.

#include <cstddef>

struct Utf8Lead {
    std::size_t length = 0;  // 2 to 4; 0 when no well-formed character starts with the byte
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Utf8Lead Utf8LeadOf(unsigned char lead);
