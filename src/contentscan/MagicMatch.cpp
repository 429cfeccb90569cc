/*
 * Turns the leading bytes of some content into a readable type description by trying a table of
 * signature rows against them. MatchMagic looks for a level-0 row that matches, then tries the
 * deeper rows below it, which refine the result. Matches sends string rows to MatchString and
 * numeric ones to MatchNumber; both take bytes past the buffer as zero, so rows need no length
 * check of their own. The text grows in the caller's buffer through ScanDescription, which must
 * hold a terminated string before the first Append.
 */
#include "contentscan/MagicMatch.h"

#include <cstring>
#include <iterator>

using namespace std::string_view_literals;

namespace {

constexpr std::uint32_t kAll = 0xFFFFFFFFu;
constexpr MagicType kByte = MagicType::Byte;
constexpr MagicType kBeShort = MagicType::BigEndianShort;
constexpr MagicType kLeShort = MagicType::LittleEndianShort;
constexpr MagicType kBeLong = MagicType::BigEndianLong;
constexpr MagicType kString = MagicType::String;

constexpr MagicLine Number(int level, unsigned offset, MagicType type, std::uint32_t mask,
                           char relation, std::uint32_t value, std::string_view description) {
    return {level, offset, type, mask, relation, value, {}, 0, false, description};
}
// A value with a zero byte inside must be passed as an sv literal, as the TIFF rows do: a plain
// literal would end at its first zero, and 4D 4D 00 2A would shrink to 4D 4D.
constexpr MagicLine Text(int level, unsigned offset, std::string_view text,
                         std::string_view description, unsigned flags = 0) {
    return {level, offset, kString, kAll, '=', 0, text, flags, false, description};
}

// The lines as magic(5) writes them, one row each:
//   level offset type[&mask] test description
constexpr MagicLine kLines[] = {
    Number(0, 0, kBeLong, kAll, '=', 0x000001b3, "MPEG video stream data"),
    Number(0, 0, kBeLong, kAll, '=', 0x000001ba, "MPEG system stream data"),
    Number(0, 0, kBeShort, kAll, '&', 0xfff0, "MP"),
    Number(1, 1, kByte, 0x08, '=', 0x08, ""),
    Number(2, 1, kByte, kAll, '&', 0x02, "\b3"),
    Number(2, 1, kByte, kAll, '&', 0x04, "\b2"),
    Number(1, 1, kByte, 0x08, '=', 0x00, ""),
    Number(2, 1, kByte, kAll, '&', 0x02, "\b3"),
    Number(2, 1, kByte, kAll, '&', 0x04, "\b2"),
    Text(0, 4, "moov", "Apple QuickTime movie file (moov)"),
    Text(0, 4, "mdat", "Apple QuickTime movie file (mdat)"),
    Text(0, 0, ".snd", "Sun/NeXT audio data:"),
    Text(0, 0, "FORM", "IFF data"),
    Text(1, 8, "AIFF", "\b, AIFF audio"),
    Text(1, 8, "AIFC", "\b, AIFF-C compressed audio"),
    Number(0, 1, kBeLong, 0xfff7ffff, '=', 0x01010000, "Targa image data - Map"),
    Number(0, 1, kBeLong, 0xfff7ffff, '=', 0x00020000, "Targa image data - RGB"),
    Number(0, 1, kBeLong, 0xfff7ffff, '=', 0x00030000, "Targa image data - Mono"),
    Text(0, 0, "\x4D\x4D\x00\x2A"sv, "TIFF image data, big-endian"),
    Text(0, 0, "\x49\x49\x2A\x00"sv, "TIFF image data, little-endian"),
    Text(0, 0, "\x89\x50\x4E\x47"sv, "PNG image data,"),
    Number(1, 4, kBeLong, kAll, '!', 0x0d0a1a0a, "CORRUPTED,"),
    Text(0, 1, "PNG", "PNG image data, CORRUPTED"),
    Text(0, 0, "GIF8", "GIF image data"),
    Text(0, 0, "BM", "PC bitmap data"),
    Number(1, 14, kLeShort, kAll, '=', 40, "\b, Windows 3.x format"),
    Number(0, 0, kBeShort, kAll, '=', 0xffd8, "JPEG image data"),
    Text(1, 6, "JFIF", "\b, JFIF standard"),
    Text(0, 1, "WPC", "WordPerfect document"),
    Text(0, 0, "%PDF-", "PDF document"),
    Number(0, 0, kBeLong, kAll, '=', 0xc5d0d3c6, "DOS EPS Binary File"),
    Text(0, 0, "RIFF", "RIFF (little-endian) data"),
    Text(1, 8, "RMID", "\b, MIDI"),
    Text(1, 8, "WAVE", "\b, WAVE audio"),
    Text(1, 8, "\x41\x56\x49\x20"sv, "\b, AVI"),
    Text(0, 0, "RIFX", "RIFF (big-endian) data"),
    Text(1, 8, "RMID", "\b, MIDI"),
    Text(1, 8, "WAVE", "\b, WAVE audio"),
    Text(1, 8, "\x41\x56\x49\x20"sv, "\b, AVI"),
    Text(0, 0, "\x7B\x5C\x72\x74\x66"sv, "Rich Text Format data,"),
    Text(0, 0, "\x3C\x21\x64\x6F\x63\x74\x79\x70\x65\x20\x68\x74\x6D\x6C"sv, "HTML document text",
         MAGIC_CASELESS | MAGIC_COMPACT_BLANKS),
    Text(0, 0, "<head", "HTML document text", MAGIC_CASELESS),
    Text(0, 0, "<title", "HTML document text", MAGIC_CASELESS),
    Text(0, 0, "<html", "HTML document text", MAGIC_CASELESS),
    Text(0, 0, "ID3", "MP3V2"),
    Number(1, 3, kByte, kAll, '=', 3, "\b.3"),
    Number(2, 5, kByte, 0x0f, '=', 0, "\b,"),
    Number(1, 3, kByte, kAll, '=', 4, "\b.4"),
    Number(2, 5, kByte, 0x0f, '=', 0, "\b,"),
};
static_assert(std::size(kLines) == 49);

bool IsBlank(int c) {
    return c == ' ' || c == '\t';
}

int Lower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The value of `width` bytes at `offset`, zero bytes past the buffer.
std::uint32_t ReadNumber(const unsigned char* buffer, std::size_t length, unsigned offset,
                         int width, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const std::size_t at = std::size_t{offset} + static_cast<std::size_t>(i);
        const std::uint32_t byte = at < length ? buffer[at] : 0;
        // The bytes 28 00 give 0x0028 = 40 as a little-endian short and 0x2800 as a big-endian
        // one. A buffer holding just 00 00 01 gives 0x00000100 as a big-endian long.
        value |= byte << (8 * (bigEndian ? width - 1 - i : i));
    }
    return value;
}

// Moves the value's sign bit up to bit 63, then shifts back so that it fills the upper bits:
// 0xFFFE with width 2 becomes -2.
std::int64_t SignExtend(std::uint32_t value, int width) {
    const int shift = 64 - 8 * width;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << shift) >> shift;
}

bool MatchNumber(const MagicLine& line, const unsigned char* buffer, std::size_t length) {
    const int width = line.type == kByte ? 1 : line.type == kBeLong ? 4 : 2;
    // The mask is applied before the comparison, so an '=' row can match only if its value is zero
    // wherever its mask is: under 0xfff7ffff the bytes 01 09 00 00 become 0x01010000 and match the
    // Targa map row.
    const std::uint32_t v =
        ReadNumber(buffer, length, line.offset, width, line.type != kLeShort) & line.mask;
    switch (line.relation) {
        case '=':
            return v == line.value;
        case '!':
            return v != line.value;
        case '&':
            return (v & line.value) == line.value;
        case '^':
            return (v & line.value) != line.value;
        case '<':
        case '>': {
            const bool less = line.isUnsigned
                                  ? v < line.value
                                  : SignExtend(v, width) < SignExtend(line.value, width);
            const bool greater = line.isUnsigned
                                     ? v > line.value
                                     : SignExtend(v, width) > SignExtend(line.value, width);
            return line.relation == '<' ? less : greater;
        }
        default:
            return false;
    }
}

bool MatchString(const MagicLine& line, const unsigned char* buffer, std::size_t length) {
    // An offset at or past the end gives a null pointer and no available bytes, which keeps memchr
    // below from being called on null.
    const unsigned char* data = line.offset < length ? buffer + line.offset : nullptr;
    std::size_t available = data != nullptr ? length - line.offset : 0;
    if (const void* newline = available > 0 ? std::memchr(data, '\n', available) : nullptr)
        available = static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - data);
    // A read beyond the cut yields 0. Missing data therefore fails against a non-zero character
    // but matches a zero in the value: the three bytes 49 49 2A satisfy the little-endian TIFF
    // row.
    auto at = [&](std::size_t j) -> int { return j < available ? data[j] : 0; };
    std::size_t j = 0;
    bool equal = true;
    for (std::size_t i = 0; equal && i < line.text.size(); ++i) {
        const int v = static_cast<unsigned char>(line.text[i]);
        if ((line.flags & MAGIC_COMPACT_BLANKS) && v == ' ') {
            // One blank in the value needs at least one in the data and consumes the whole run of
            // spaces and tabs. The loop ends at the end of the data because 0 is not a blank.
            equal = IsBlank(at(j));
            while (IsBlank(at(j)))
                ++j;
            continue;
        }
        const int c = at(j++);
        equal = (line.flags & MAGIC_CASELESS) && v >= 'a' && v <= 'z' ? Lower(c) == v : c == v;
    }
    return line.relation == '!' ? !equal : equal;
}

bool Matches(const MagicLine& line, const unsigned char* buffer, std::size_t length) {
    return line.type == kString ? MatchString(line, buffer, length)
                                : MatchNumber(line, buffer, length);
}

}  // namespace

// The terminator has to be written first, since Append finds the end with strlen and the
// constructor leaves the buffer as it came.
void ScanDescription::Reset(std::string_view start) {
    buffer_[0] = '\0';
    Append(start);
}

void ScanDescription::Append(std::string_view piece) {
    const std::size_t used = std::strlen(buffer_);
    // One byte is kept for the terminator: with 495 characters used, a piece of 4 fits and one of
    // 5 is dropped whole. A shorter piece may still be added later.
    if (used + piece.size() > SCAN_DESCRIPTION_SIZE - 1)
        return;
    std::memcpy(buffer_ + used, piece.data(), piece.size());
    buffer_[used + piece.size()] = '\0';
}

std::string_view ScanDescription::View() const {
    return buffer_;
}

const MagicLine* GetMagicLines() {
    return kLines;
}

std::size_t GetMagicLineCount() {
    return std::size(kLines);
}

bool MatchMagic(const unsigned char* buffer, std::size_t length, ScanDescription& description) {
    // Without bytes every read gives zero, which no level-0 row accepts, so the result is false
    // and the description stays as it was.
    if (buffer == nullptr)
        length = 0;
    const std::size_t count = std::size(kLines);
    for (std::size_t i = 0; i < count; ++i) {
        // The first level-0 match wins, so row order matters: an intact PNG also has the letters
        // PNG at offset 1, and the CORRUPTED row for them must come after the full signature.
        if (kLines[i].level != 0 || !Matches(kLines[i], buffer, length))
            continue;
        description.Append(kLines[i].description);
        int tryLevel = 1;  // lines of this level or above it may be tried
        // A start of FF FB matches 0xfff0 and appends MP. The level-1 row for bit 0x08 matches and
        // raises tryLevel to 2; the row for bit 0x02 appends 3, the one for 0x04 fails. The next
        // level-1 row wants bit 0x08 clear and fails, so tryLevel stays 1 and its two level-2 rows
        // are passed over. The result is MP3.
        for (std::size_t k = i + 1; k < count && kLines[k].level != 0; ++k) {
            const MagicLine& line = kLines[k];
            if (line.level > tryLevel)
                continue;
            // Lowered before the test, so that a row which fails also closes the levels beneath
            // it.
            tryLevel = line.level;
            if (!Matches(line, buffer, length))
                continue;
            std::string_view text = line.description;
            if (!text.empty() && text.front() == '\b') {
                text.remove_prefix(1);
                description.Append(text);
            } else if (!text.empty()) {
                // Blank and text go in as one piece, so a full buffer drops both and no stray
                // blank is left at the end.
                char piece[SCAN_DESCRIPTION_SIZE];
                piece[0] = ' ';
                const std::size_t n =
                    text.size() < sizeof piece - 1 ? text.size() : sizeof piece - 1;
                std::memcpy(piece + 1, text.data(), n);
                description.Append(std::string_view(piece, n + 1));
            }
            tryLevel = line.level + 1;
        }
        return true;
    }
    return false;
}
