// The known file types of the content scan: a built-in table keyed by file
// extension that says for which scan kinds a type is allowed and how its
// content is checked, the content checkers attached to it at start-up, the
// merge with the suffix list a user interface supplies, and the lookup of a
// path's type.
//
// Extensions are compared without regard to ASCII case and without their
// full stop; the empty extension (a name without one) is a type of its own.
//
// Threads: the built-in table is process-wide. SetFileTypeChecker writes it
// and is called at transport start-up, before any scan; afterwards every
// function only reads it and any thread may call them. Built rows belong to
// the caller. Nothing throws: a failed allocation gives no rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A content checker attached to a row: the path, the description buffer of
// the type identification, the caller's option, the content in memory (or
// null) and its length, the row's pattern, the out value and 1-based offset
// of the first byte that is not text, and the file offset (-1 = the whole
// file) and length of the range to check. Returns a scan result code (0 =
// passed).
using FileTypeChecker = std::uint32_t (*)(const char* path, char* description, int option,
                                          const unsigned char* content, std::size_t contentLength,
                                          const char* pattern, int* charValue,
                                          long long* charOffset, long long fileOffset,
                                          long long length);

inline constexpr std::size_t FILE_TYPE_EXTENSION_CHARS = 10;

struct FileTypeRow {
    char extension[FILE_TYPE_EXTENSION_CHARS + 1];  // without the full stop; may be empty
    int officeFlag;           // 1 for the Office rows; handed back by the lookup
    int contentCheck;         // 1: the content is checked; 0: files of the type pass unchecked
    int allowedKinds;         // bit mask of the scan kinds for which the type is allowed
    FileTypeChecker checker;  // null when none
    char pattern[104];        // the description pattern, or the text-only marker
};
static_assert(sizeof(FileTypeRow) == 136);

// One item of a user interface's suffix list. The names hold up to 10
// characters and need no terminator.
struct FileTypeSuffixItem {
    char name[FILE_TYPE_EXTENSION_CHARS];
    char secondName[FILE_TYPE_EXTENSION_CHARS];
    int kind;  // VQ_SUFFIX_*; other kinds are ignored
};
static_assert(sizeof(FileTypeSuffixItem) == 24);

enum : int {
    VQ_SUFFIX_ALIAS = 0,   // secondName becomes an alias of the type named by name
    VQ_SUFFIX_ENABLE = 1,  // enable the known type called name
};

// The marker pattern of the rows whose content is checked for text.
inline constexpr char FILE_TYPE_TEXT_ONLY_MARKER[] = "&~MORVANE TEXT ONLY=##";

// The 14 built-in rows.
const FileTypeRow* GetDefaultFileTypes();
int GetDefaultFileTypeCount();

// Attaches `checker` to every built-in row whose extension equals
// `extension` exactly (case counts); returns the number of rows changed.
int SetFileTypeChecker(const char* extension, FileTypeChecker checker);

// The rows in force for a suffix list: without enabling items the built-in
// rows; with some, a copy of each enabled built-in type (in list order,
// under the item's spelling); then, for each alias item, a copy of the first
// row so far whose extension equals its name, under its second name. Items
// that name no known type add nothing. A null list or a count below 1 means
// no items. Empty when no rows result or memory is short.
std::vector<FileTypeRow> BuildFileTypeRows(const FileTypeSuffixItem* items, int itemCount);

// 1 when the path's type is among the rows in force and allowed for
// `scanKind` (its allowed kinds share a bit with it), with the row's Office
// and content-check flags and its index; else 0 and the outs untouched. The
// first row with the path's extension decides. With `rows` the built rows
// are handed to the caller (the index points into them). Out-pointers may be
// null.
int FindFileType(std::vector<FileTypeRow>* rows, const FileTypeSuffixItem* items, int itemCount,
                 int scanKind, const char* path, int* officeFlag, int* contentCheck, int* rowIndex);
