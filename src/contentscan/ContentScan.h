// The content scan before a store: whether a file (or a buffer) may go into
// a Safe whose policy restricts content, and the text shown when it may not.
//
// Layers: the known file types (KnownFileTypes.h) say by extension whether a
// type is allowed for the scan kind and how its content is checked; the
// identification of the first 16 KiB (the magic lines of MagicMatch.h, then
// the text classification of TextClassification.h) gives a description that
// must match the type's pattern, or for the text-only types must find text;
// a content checker attached to the type then has the last word
// (ContentCheckers.h: the full-file text check and the link-file check).
//
// Scan kinds: 0 no scan; 1 a virus-free scan, which this platform does not
// have; others are a bit mask against each type's allowed kinds (the
// text-only policy uses 2). In texts a kind with bit 0x1 names the Safe
// "Virus Free", any other "Text Only".
//
// The user interface's suffix list: a higher layer registers the calling
// thread's suffix list callbacks (SetContentScanUI) at transport start-up.
// Without them a scan finds no list, as the default user interface does.
//
// Threads: scans run on the calling thread and share only the constant
// tables, the checkers attached at start-up and the registered callbacks;
// they may run in parallel. The scan never changes the file. Nothing throws.
#pragma once

#include "contentscan/KnownFileTypes.h"

#include <cstddef>
#include <cstdint>

// Result codes (0 = allowed). No built-in checker returns the two Office
// codes or the write failure; checkers a host attaches may.
inline constexpr std::uint32_t SCAN_INVALID_MACRO_FORMAT = 0x83040002;
inline constexpr std::uint32_t SCAN_TYPE_NOT_ALLOWED = 0x83040007;
inline constexpr std::uint32_t SCAN_INVALID_OFFICE_FORMAT = 0x83040009;
inline constexpr std::uint32_t SCAN_OPEN_FAILED = 0x8304000D;
inline constexpr std::uint32_t SCAN_CONTENT_MISMATCH = 0x8304000E;
inline constexpr std::uint32_t SCAN_NO_DESCRIPTION_BUFFER = 0x8304000F;
inline constexpr std::uint32_t SCAN_WRITE_FAILED = 0x83040011;
inline constexpr std::uint32_t SCAN_EMPTY_FILE = 0x83040018;  // internal: an empty file passes
inline constexpr std::uint32_t SCAN_BINARY_CONTENT = 0x83040019;
inline constexpr std::uint32_t SCAN_PATTERN_NEEDS_WHOLE_FILE = 0x8304001C;
inline constexpr std::uint32_t SCAN_KIND_NOT_SUPPORTED = 0x8304001D;
inline constexpr std::uint32_t SCAN_SEEK_FAILED = 0x8304001E;
inline constexpr std::uint32_t SCAN_NO_SUFFIX_LIST = 0x8304001F;

// The suffix list callbacks of the calling thread's user interface. The
// context and the connection block are the caller's, passed through.
struct ContentScanUI {
    // The suffix list and its item count; a null list with a non-zero count
    // means no list was obtained, a null list with count 0 an empty list.
    FileTypeSuffixItem* (*getAlternateSuffixes)(void* uiContext, void* connection, int* count);
    // Hands a list back (called for every non-null list obtained).
    void (*free)(void* list);
};
// Registers the callbacks (copied); null removes them. Called at start-up.
void SetContentScanUI(const ContentScanUI* callbacks);

// The scan of a file at `path`, or of `content` (contentLength bytes) when
// not null, for `scanKind`. `option` goes to the type's checker. *charValue
// and *charOffset (set to -1 by the caller) receive the value and the
// 1-based offset of the first byte that is not text, when one is found.
// `fileOffset` -1 scans the whole file; otherwise `length` bytes from there.
// 0 when the content may be stored, else a result code.
std::uint32_t ScanFileForStore(const char* path, const unsigned char* content,
                               std::size_t contentLength, int scanKind, int option, int* charValue,
                               long long* charOffset, void* uiContext, void* connection,
                               long long fileOffset, long long length);

// 1 when the type of `fileName` is allowed for the kind, else 0 (also when
// no suffix list is obtained).
int IsFileTypeAllowed(int scanKind, const char* fileName, void* uiContext, void* connection);

// Writes the user's text for a scan result into `out` (cut to `size`,
// always terminated): "OWBCM069S Unable to store object %s into a %s Safe."
// when `store` is non-zero, else "OWBCM070S Cannot retrieve object %s from
// the %s Safe.", with the object's name shortened to 69 characters, then the
// code's text and, for content that is not text, the offending byte. For
// SCAN_NO_SUFFIX_LIST nothing is written. 0, or 1 without a buffer.
int FormatScanError(std::uint32_t code, int store, int scanKind, int charValue,
                    long long charOffset, char* out, std::size_t size, const char* objectName);

// Whether a description matches a type's pattern: the pattern's first
// character combines its terms ('&' all, '|' any); each term ends in "##"
// and the character before "##" is its operator ('|' the description
// contains it, '!' it does not, else it equals it). A description holding
// "CORRUPTED" matches nothing.
bool DescriptionMatchesPattern(const char* description, const char* pattern);

// The identification of the first 16 KiB of a file or buffer: the
// description (in a buffer of SCAN_DESCRIPTION_SIZE bytes, MagicMatch.h) and
// whether the content is text. `textOnlyRow` lets content that the magic
// lines take for MP3 go on to the text classification. 0, SCAN_EMPTY_FILE,
// or a failure code; *charValue and *charOffset as for ScanFileForStore.
std::uint32_t IdentifyContent(const char* path, const unsigned char* content,
                              std::size_t contentLength, long long fileOffset, long long length,
                              bool textOnlyRow, char* description, int* isText, int* charValue,
                              long long* charOffset);

// The scanner's start-up and shut-down hooks of the transport start and
// stop: nothing to do; 0.
int ContentScanStartup();
int ContentScanShutdown();
