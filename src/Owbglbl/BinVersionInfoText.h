// The version text record: one Vault protocol version in three forms, the
// four parts (BINVERSIONINFO), the text a.b.c.d and a compact 32-bit number,
// with the conversions between them; plus the check of version texts and the
// reading of the version that a file carries in a marked text.
//
// Plain record and functions; nothing is allocated and no state is kept.
// One record is used by one thread at a time.
#pragma once

#include "Owbglbl/BinVersionInfo.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t BINVERSION_TEXT_SIZE = 24;  // at most 23 characters and a NUL

struct BinVersionInfoText {
    BINVERSIONINFO version;
    char text[BINVERSION_TEXT_SIZE];
    std::uint64_t compact;
};

// The compact formats: bit widths of major, minor, patch and build, from the
// number's high bits to its low bits, 32 bits in all. Row 1 keeps the whole
// 16-bit patch and drops the build.
inline constexpr int COMPACT_FORMAT_ROWS = 2;
extern const int CompactTypeFormat[COMPACT_FORMAT_ROWS][4];

// Stores the text: up to 23 characters whole, a longer text cut to its first
// 22 characters (null stores the empty text). Returns the record.
BinVersionInfoText* BinVersionInfoTextSetText(BinVersionInfoText* record, const char* text);
// Sets the version from the text: parts split at dots (empty pieces between
// dots skipped), each the low 16 bits of a decimal number above 0 with
// nothing after it, else 0; a text longer than 23 characters gives 0.0.0.0.
void BinVersionInfoTextParse(BinVersionInfoText* record);
// SetText, then Parse. Returns the record.
BinVersionInfoText* BinVersionInfoTextFromText(BinVersionInfoText* record, const char* text);
// Writes the version as a.b.c.d into the text; returns the text.
char* BinVersionInfoToString(BinVersionInfoText* record);
// BinVersionInfoSet on the version, then BinVersionInfoToString.
BinVersionInfoText* BinVersionInfoTextFromParts(BinVersionInfoText* record, int major, int minor,
                                                int patch, int build);
BinVersionInfoText* BinVersionInfoTextSetCompact(BinVersionInfoText* record, std::uint64_t number);
// Version to compact number and back by format row 0 or 1 (another row leaves
// the record unchanged).
void BinVersionInfoTextToCompact(BinVersionInfoText* record, int row);
void BinVersionInfoTextFromCompact(BinVersionInfoText* record, int row);
void BinVersionInfoTextParseToCompact(BinVersionInfoText* record, int row);
char* BinVersionInfoTextCompactToText(BinVersionInfoText* record, int row);

// 0 for a valid version text (four groups of 1 to 5 digits separated by
// single dots, at most 24 characters, optionally ended by one line feed),
// 1 for a null text, 8 otherwise.
int IsValidVersionText(const char* text);

// Reads the version that the file carries: in the first printable run (at
// least 4 printable ASCII characters, as the strings tool lists them) that
// contains "vqv-" in any case, the text after its second hyphen, which must
// be a valid version text. Returns the record, or null when there is no such
// version or the file cannot be read. The file is only read.
BinVersionInfoText* GetFileVersion(const char* path, BinVersionInfoText* record);
