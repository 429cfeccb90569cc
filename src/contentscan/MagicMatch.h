// The magic lines of the content scan's type identification: 49 built-in
// lines in the notation and with the matching rules of the magic(5) format
// (version 3), which recognise the media and document formats a Safe's
// policy cares about (pictures, sound and video, PDF, RTF, HTML, an ID3 tag).
//
// Matching goes through the level-0 lines in order. A value that runs past
// the buffer is read from the bytes there are followed by zero bytes; a
// string value is compared for its length with the data cut at its first
// newline. When a level-0 line matches, its description and those of the
// matching continuation lines that follow it are appended (a line of level n
// is tried when the last matching line was of level n-1 or deeper; a
// continuation's description is preceded by a blank unless it is empty or
// begins with \b, which is dropped), and matching stops.
//
// Constant tables; pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Room of a description: at most this many characters and the terminator.
inline constexpr std::size_t SCAN_DESCRIPTION_SIZE = 500;

// A description being built in a caller's buffer of SCAN_DESCRIPTION_SIZE
// bytes: a piece that would not fit is not appended.
class ScanDescription {
public:
    explicit ScanDescription(char* buffer) : buffer_(buffer) {}
    void Reset(std::string_view start);
    void Append(std::string_view piece);
    std::string_view View() const;

private:
    char* buffer_;
};

enum class MagicType : std::uint8_t {
    Byte,
    BigEndianShort,
    LittleEndianShort,
    BigEndianLong,
    String
};

// String flags: /c (a lower-case letter of the value matches either case),
// /B (a blank of the value matches one or more blanks).
enum : unsigned { MAGIC_CASELESS = 0x1, MAGIC_COMPACT_BLANKS = 0x2 };

struct MagicLine {
    int level;
    unsigned offset;
    MagicType type;
    std::uint32_t mask;  // applied to numeric values; all bits for none
    char relation;       // '=', '!', '&' (all bits set), '^' (not all), '<', '>'
    std::uint32_t value;
    std::string_view text;  // string value
    unsigned flags;
    bool isUnsigned;  // '<' and '>' compare without sign
    std::string_view description;
};

// The 49 lines in order.
const MagicLine* GetMagicLines();
std::size_t GetMagicLineCount();

// Matches `length` bytes against the lines; true when a level-0 line matched,
// with the descriptions appended to `description`.
bool MatchMagic(const unsigned char* buffer, std::size_t length, ScanDescription& description);
