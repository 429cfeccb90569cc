#pragma once
// A text from outside (a caller's application id, query or reason, a file
// name, a peer's answer) as it may stand in a log line, a system-log record
// or on a terminal: every control character becomes "?", so that no carriage
// return, line end, escape sequence or bell of the caller's reaches the
// reader, and no reader that ends lines where Unicode does sees a line the
// text began. This is the one rule of what a log line may show: the logging
// layer (CQZGLoggerBase::CreateLogLine) runs every line of the daemon and of
// the clients through it, and so do the writers of system-log records and of
// messages on a terminal.
//
// Control characters are C0 (0x00 to 0x1F), DEL (0x7F) and C1, the last in
// both its forms: U+0080 to U+009F written in UTF-8 (0xC2 0x80 to 0xC2 0x9F),
// and a lone byte 0x80 to 0x9F that is not part of a valid UTF-8 character
// (some terminals read such a byte, 0x9B above all, as a control). So are,
// in UTF-8, every other character that Unicode takes for the end of a line
// or a paragraph (the line separator U+2028 and the paragraph separator
// U+2029; the others, LF, VT, FF, CR and NEL U+0085, are C0 or C1), and the
// characters that turn the direction in which what follows is shown (a line
// would read otherwise than it is written): U+202A to U+202E, U+2066 to
// U+2069, and the marks U+200E, U+200F and U+061C. Every other valid UTF-8
// character is kept as its bytes, as is any other byte; a text already
// shown is unchanged, so showing twice does no harm.
// Holds no state; any thread.

#include <cstddef>
#include <string>
#include <string_view>

std::string ShownText(std::string_view text);

// The same in the `length` bytes at `text`, which it overwrites (the shown
// text is never longer); its length. Allocates nothing, for a writer that
// may not (the command guard inside the programs it guards).
std::size_t ShowTextInPlace(char* text, std::size_t length);

// Whether `text` is printable ASCII alone (0x20 to 0x7E), which ShownText
// gives back as it is; with `noDoubleSpace`, also without two blanks in a
// row. Looked at eight bytes at a time: most log lines are such texts.
bool ShownAsItIs(std::string_view text, bool noDoubleSpace = false);

// A text from outside as it stands inside a field of a log line, between
// the line's own delimiters ("[...]" in the audit's records, "(...)" in a
// finding): shown as ShownText shows it (each control as "?"), and besides
// so that it can neither end its field nor make a line that is not UTF-8:
// "\" as "\\"; "[", "]", "(" and ")" as "\[", "\]", "\(" and "\)"; each
// byte that is no part of a valid UTF-8 character as "\x" and its two
// lower-case hex digits. A reader takes a field to its first delimiter
// without a "\" before it, and undoes the escapes to get the text back (but
// for the controls). At most `most` bytes of that form, ending before the
// first character or escape that would pass them; `taken`, when given, is
// set to the bytes of `text` it shows.
std::string ShownField(std::string_view text, std::size_t most = std::string::npos,
                       std::size_t* taken = nullptr);
