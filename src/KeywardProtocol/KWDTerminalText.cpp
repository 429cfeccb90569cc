/*
 * Masks a copy byte for byte, so the length stays the same.
 */
#include "KeywardProtocol/KWDTerminalText.h"

std::string KWDTerminalText(char const* text, std::size_t length) {
    std::string shown(text, length);
    for (char& c : shown) {
        // Unsigned, so bytes from 0x80 up never test below 0x20.
        auto const u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = '?';
    }
    return shown;
}
