#pragma once
// The characters of XML as the protocol's own reader and writer take them:
// which characters a text may hold, which may begin or continue a name (XML
// 1.0's fifth edition, which the XML library applies to both versions), and
// the UTF-8 forms they travel in.
// Plain functions without state; any thread.

#include <cstddef>
#include <string>
#include <string_view>

// A character of XML 1.0 (tab, line feed, carriage return, U+0020 to
// U+D7FF, U+E000 to U+FFFD, U+10000 to U+10FFFF).
bool KWDIsXmlChar(char32_t code);
bool KWDIsNameStartChar(char32_t code);
// A character that may follow in a name (the start characters included).
bool KWDIsNameChar(char32_t code);
// Whether `name` (well-formed UTF-8) is an XML name.
bool KWDIsXmlName(std::string_view name);
// The length of the XML name that starts at `p` (well-formed UTF-8 before
// `end`); 0 when none starts there.
std::size_t KWDNameLength(char const* p, char const* end);
// Whether a character that may follow in a name stands at `p` (well-formed
// UTF-8 before `end`): a name that ends before `p` goes on there.
bool KWDNameGoesOn(char const* p, char const* end);
// Whether `text` (any bytes) is an XML name of ASCII characters alone: then
// it is its own well-formed UTF-8 form too.
bool KWDIsAsciiXmlName(std::string_view text);

// The three printable bytes at which a run of plain text ends for a reader
// or writer of texts, beside every byte outside printable ASCII (a stop
// outside it adds none).
struct KWDRunStops {
    unsigned char a, b, c;
};
// The length of the run at `p` (before `end`) of printable ASCII bytes
// (0x20 to 0x7E) other than `stops`. Most of a message is such a run (the
// hexadecimal text of its sealed part): it is looked at thirty-two bytes at
// a time where the processor has AVX2, sixteen where it has SSE2 (eight
// elsewhere), where each character would otherwise be decoded and judged
// alone.
std::size_t KWDPlainRun(char const* p, char const* end, KWDRunStops stops);

// The length of the well-formed UTF-8 sequence at `p` (before `end`, 1 for
// an ASCII byte); 0 when none starts there.
std::size_t KWDUtf8SequenceLength(char const* p, char const* end);
// The character at `p` of well-formed UTF-8; `p` moves past it.
char32_t KWDDecodeUtf8(char const*& p);
// Writes the UTF-8 form of `code` at `out`; its length (1 to 4).
std::size_t KWDPutUtf8(char32_t code, char* out);

// `text` up to its first zero byte as well-formed UTF-8, each ill-formed
// part replaced by U+FFFD: one replacement for each maximal start of a
// well-formed sequence (a lead byte and the continuation bytes that may
// follow it) and one for each byte that starts none. This is how the XML
// layer has always turned a text it was given into the library's, and so
// what a text written into a message is.
void KWDWellFormedUtf8(std::string_view text, std::string& out);
