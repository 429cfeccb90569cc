/*
 * Converts a version record between its parts, its text and its compact number, and extracts a
 * version from a file's contents. The parts are the hub: text is parsed into them, and both the
 * compact number and new text are made from them. Each basic conversion writes only its target
 * form, so the other forms keep their old values until their own conversion runs. The file reader
 * chains a scan for a marked run, a strict syntax check and the ordinary text conversion.
 */
#include "Owbglbl/BinVersionInfoText.h"

#include "VQOSLib/xstringsunix.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Row 0 has room for major 15, minor 255, patch 16383 and build 63. A larger part loses its high
// bits: minor 300 is packed as 44.
const int CompactTypeFormat[COMPACT_FORMAT_ROWS][4] = {
    {4, 8, 14, 6},
    {4, 8, 20, 0},
};

namespace {
constexpr std::size_t kMaxText = BINVERSION_TEXT_SIZE - 1;

// Shifting a 64-bit value by 64 is undefined, hence the separate case. Width 0 gives mask 0, which
// is how row 1 drops the build.
std::uint64_t Mask(int width) {
    return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

bool ValidRow(int row) {
    return row >= 0 && row < COMPACT_FORMAT_ROWS;
}

// A piece gives its number's low 16 bits when it is wholly a decimal number
// above 0 (as strtol reads it), else 0.
std::uint16_t PartValue(const std::string& piece) {
    // strtol sets errno on overflow but never clears it, so an old ERANGE would spoil a good
    // piece.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(piece.c_str(), &end, 10);
    // "10a" and an empty piece give 0, while "+7" gives 7 because strtol accepts a sign. 65537
    // passes this test and is stored as 1.
    if (end == piece.c_str() || *end != '\0' || errno == ERANGE || value <= 0)
        return 0;
    return static_cast<std::uint16_t>(value);
}
}  // namespace

BinVersionInfoText* BinVersionInfoTextSetText(BinVersionInfoText* record, const char* text) {
    const char* source = text != nullptr ? text : "";
    std::size_t length = strnlen(source, kMaxText + 1);
    if (length > kMaxText)
        length = kMaxText - 1;
    std::memcpy(record->text, source, length);
    record->text[length] = '\0';
    return record;
}

void BinVersionInfoTextParse(BinVersionInfoText* record) {
    // Clearing first leaves parts that the text lacks at 0: "7.10" becomes 7.10.0.0.
    BinVersionInfoClear(&record->version);
    const std::size_t length = strnlen(record->text, BINVERSION_TEXT_SIZE);
    if (length > kMaxText)
        return;
    const std::string text(record->text, length);
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        // The previous pass stops on a dot, so this loop also steps over the separator. Text after
        // the fourth piece is ignored.
        while (at < text.size() && text[at] == '.')
            ++at;
        if (at >= text.size())
            break;
        const std::size_t dot = text.find('.', at);
        const std::size_t end = dot == std::string::npos ? text.size() : dot;
        record->version.parts[part] = PartValue(text.substr(at, end - at));
        at = end;
    }
}

BinVersionInfoText* BinVersionInfoTextFromText(BinVersionInfoText* record, const char* text) {
    BinVersionInfoTextSetText(record, text);
    BinVersionInfoTextParse(record);
    return record;
}

char* BinVersionInfoToString(BinVersionInfoText* record) {
    // Four parts of at most 5 digits and three dots: at most 23 characters.
    char digits[16];
    // strcat appends to what is there, so the old text must be emptied first.
    record->text[0] = '\0';
    for (int part = 0; part < 4; ++part) {
        if (part > 0)
            std::strcat(record->text, ".");
        std::strcat(record->text, Xitoa(record->version.parts[part], digits, 10));
    }
    return record->text;
}

BinVersionInfoText* BinVersionInfoTextFromParts(BinVersionInfoText* record, int major, int minor,
                                                int patch, int build) {
    BinVersionInfoSet(&record->version, major, minor, patch, build);
    BinVersionInfoToString(record);
    return record;
}

BinVersionInfoText* BinVersionInfoTextSetCompact(BinVersionInfoText* record, std::uint64_t number) {
    record->compact = number;
    return record;
}

void BinVersionInfoTextToCompact(BinVersionInfoText* record, int row) {
    if (!ValidRow(row))
        return;
    const int* widths = CompactTypeFormat[row];
    std::uint64_t number = record->version.parts[0] & Mask(widths[0]);
    for (int part = 1; part < 4; ++part)
        number = (number << widths[part]) | (record->version.parts[part] & Mask(widths[part]));
    record->compact = number;
}

void BinVersionInfoTextFromCompact(BinVersionInfoText* record, int row) {
    if (!ValidRow(row))
        return;
    const int* widths = CompactTypeFormat[row];
    // The shift starts at the total width of 32 and drops to each part's lowest bit: 28, 20, 6, 0
    // in row 0. Bits above the low 32 are ignored.
    int shift = 0;
    for (int part = 0; part < 4; ++part)
        shift += widths[part];
    for (int part = 0; part < 4; ++part) {
        shift -= widths[part];
        record->version.parts[part] =
            static_cast<std::uint16_t>((record->compact >> shift) & Mask(widths[part]));
    }
}

void BinVersionInfoTextParseToCompact(BinVersionInfoText* record, int row) {
    // The parse runs before the row is checked, so a bad row still updates the version and leaves
    // only the compact number as it was.
    BinVersionInfoTextParse(record);
    BinVersionInfoTextToCompact(record, row);
}

char* BinVersionInfoTextCompactToText(BinVersionInfoText* record, int row) {
    BinVersionInfoTextFromCompact(record, row);
    return BinVersionInfoToString(record);
}

int IsValidVersionText(const char* text) {
    if (text == nullptr)
        return 1;
    // Four groups of five digits, three dots and a line feed make 24. Values are not
    // range-checked: 99999 passes, and parsing stores it as 34463.
    const std::size_t length = strnlen(text, 26);
    if (length > 24)
        return 8;
    const char* p = text;
    for (int group = 0; group < 4; ++group) {
        if (group > 0 && *p++ != '.')
            return 8;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            ++p;
            ++digits;
        }
        if (digits < 1 || digits > 5)
            return 8;
    }
    if (*p == '\n')
        ++p;
    return *p == '\0' ? 0 : 8;
}

namespace {
// Printable as the strings tool counts it: printable ASCII and tab.
bool IsPrintable(int c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\t';
}

constexpr std::size_t kMaxRunKept = 260;
constexpr std::size_t kMinRun = 4;

// Finds the first printable run that holds the marker and returns its first
// kMaxRunKept characters; false when there is none.
bool FindMarkedRun(std::FILE* file, std::string* found) {
    static const char kMarker[] = "vqv-";
    std::string run;  // the current run, at most kMaxRunKept characters
    std::size_t runLength = 0;
    char last[4] = {};  // the run's last four characters, lower-cased
    bool marked = false;
    unsigned char chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        // The extra step at i == n stands for the end of the file and closes a run that reaches
        // the last byte.
        for (std::size_t i = 0; i <= n; ++i) {
            const bool atEnd = i == n;
            // Run, window and flag outlive the chunk, so a marker split across two reads is still
            // found. If the file ends exactly here, the next read returns 0 bytes and closes the
            // run.
            if (atEnd && n == sizeof chunk)
                break;  // the chunk ended, the run may go on in the next one
            const int c = atEnd ? -1 : chunk[i];
            if (c >= 0 && IsPrintable(c)) {
                if (run.size() < kMaxRunKept)
                    run.push_back(static_cast<char>(c));
                ++runLength;
                std::memmove(last, last + 1, 3);
                last[3] = static_cast<char>(std::tolower(c));
                if (std::memcmp(last, kMarker, 4) == 0)
                    marked = true;
                continue;
            }
            if (marked && runLength >= kMinRun) {
                *found = run;
                return true;
            }
            run.clear();
            runLength = 0;
            // Emptying the window keeps a marker from being pieced together out of two runs.
            std::memset(last, 0, sizeof last);
            marked = false;
        }
        if (n < sizeof chunk)
            return false;
    }
}
}  // namespace

BinVersionInfoText* GetFileVersion(const char* path, BinVersionInfoText* record) {
    if (path == nullptr || record == nullptr)
        return nullptr;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return nullptr;
    std::string run;
    const bool found = FindMarkedRun(file, &run);
    // The error state must be read before fclose ends the stream. A read error looks like the end
    // of the file to the scan, so a run found then may be cut short.
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (!found || readFailed)
        return nullptr;

    const std::size_t first = run.find('-');
    const std::size_t second = first == std::string::npos ? first : run.find('-', first + 1);
    if (second == std::string::npos)
        return nullptr;
    const std::string version = run.substr(second + 1);
    if (IsValidVersionText(version.c_str()) != 0)
        return nullptr;
    // The record is first written here, so every failure above leaves it untouched.
    return BinVersionInfoTextFromText(record, version.c_str());
}
