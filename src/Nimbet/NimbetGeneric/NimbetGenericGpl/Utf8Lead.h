#pragma once
// The one table of UTF-8 and the one checker over it. What a lead byte tells
// of the character it starts: its length and the range its second byte must
// fall in, which rules out the overlong forms, the surrogates and the values
// beyond U+10FFFF (every later byte is a plain continuation byte, 0x80 to
// 0xBF); no byte from F5 up starts a character. Every reader of UTF-8 in the
// system (the protocol's XML reader and writer, the XML layer's texts, the
// shown texts, the player's output filter) judges a character by
// Utf8CharAt.
// Holds no state; any thread.

#include <cstddef>

struct Utf8Lead {
    std::size_t length = 0;  // 2 to 4; 0 when no well-formed character starts with the byte
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Utf8Lead Utf8LeadOf(unsigned char lead);

// What stands at `p` (before `end`, which is past `p`).
struct Utf8At {
    // The bytes of the well-formed character there (1 for ASCII); 0 when
    // none is there.
    std::size_t length = 0;
    // The bytes of the longest start of one there: a lead byte and the
    // bytes that may follow it (`length` when it is whole; 1 for a byte
    // that starts none). A reader that replaces what is ill-formed replaces
    // these bytes with one U+FFFD.
    std::size_t start = 1;
    // A start of a character that `end` cuts short: the bytes after `end`
    // may still complete it.
    bool cut = false;
};
Utf8At Utf8CharAt(char const* p, char const* end);

// Whether the `size` bytes at `text` are well-formed UTF-8 throughout.
bool Utf8IsWellFormed(char const* text, std::size_t size);

// The character of the well-formed character of `length` bytes at `p`.
char32_t Utf8CodeOf(char const* p, std::size_t length);

// Whether a byte from F5 up stands among the `size` bytes at `text`. No
// character starts with one, and decoders differ on the forms such a byte
// leads (the XML library's drops some unseen after a few characters, which
// joins what stood around them): a text that holds one is refused, wherever
// the byte stands.
bool Utf8HoldsByteFromF5(char const* text, std::size_t size);
