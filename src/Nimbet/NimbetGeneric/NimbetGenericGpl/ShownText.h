#pragma once
// A text from outside (a caller's application id or query, a file name, a
// peer's answer) as it may stand in a log line, a system-log record or on a
// terminal: every control character becomes "?", so that no carriage
// return, escape sequence or bell of the caller's reaches the reader.
//
// Control characters are C0 (0x00 to 0x1F), DEL (0x7F) and C1, the last in
// both its forms: U+0080 to U+009F written in UTF-8 (0xC2 0x80 to 0xC2 0x9F),
// and a lone byte 0x80 to 0x9F that is not part of a valid UTF-8 character
// (some terminals read such a byte, 0x9B above all, as a control). So are,
// in UTF-8, the characters that turn the direction in which what follows is
// shown (a line would read otherwise than it is written): U+202A to U+202E,
// U+2066 to U+2069, and the marks U+200E, U+200F and U+061C. Every other
// valid UTF-8 character is kept as its bytes, as is any other byte; a text
// already shown is unchanged, so showing twice does no harm.
// Holds no state; any thread.

#include <string>
#include <string_view>

std::string ShownText(std::string_view text);
