/*
 * Turns a path's extension into the rules for its content. The built-in table g_rows is the base:
 * BuildFileTypeRows derives a fresh vector from it for each lookup, applying the suffix items, and
 * FindFileType searches that vector. Since rows are copied, a checker attached by
 * SetFileTypeChecker reaches only vectors built afterwards. The table is written without a lock,
 * so attaching must be finished before lookups run in parallel.
 */
#include "contentscan/KnownFileTypes.h"

#include "VQOSLib/xpathsunix.h"

#include <cstring>
#include <iterator>
#include <new>

namespace {
// Process-wide: checkers are attached at start-up (see the header).
FileTypeRow g_rows[] = {
    {"DOC", 1, 0, 0x1, nullptr, ""},
    {"DOT", 1, 0, 0x1, nullptr, ""},
    {"XLS", 1, 0, 0x1, nullptr, ""},
    {"XLT", 1, 0, 0x1, nullptr, ""},
    {"EPS", 0, 1, 0x1, nullptr, "&~DOS EPS Binary File|##"},
    {"BMP", 0, 1, 0x1, nullptr, "&~PC bitmap data, Windows 3.x format|##"},
    {"GIF", 0, 1, 0x1, nullptr, "&~GIF image data|##"},
    {"TGA", 0, 1, 0x1, nullptr, "&~Targa image data - |##"},
    {"TIF", 0, 1, 0x1, nullptr,
     "|~TIFF image data, big-endian=##~TIFF image data, little-endian=##"},
    {"TIFF", 0, 1, 0x1, nullptr,
     "|~TIFF image data, big-endian=##~TIFF image data, little-endian=##"},
    {"LOG", 0, 1, 0x3, nullptr, "&~MORVANE TEXT ONLY=##"},
    {"TXT", 0, 1, 0x3, nullptr, "&~MORVANE TEXT ONLY=##"},
    {"", 0, 1, 0x3, nullptr, "&~MORVANE TEXT ONLY=##"},
    {"VQL", 0, 1, 0x3, nullptr, "&~MORVANE TEXT ONLY=##"},
};

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares a terminated text with `n` bytes of a name that may lack its
// terminator (the name ends at its first NUL within the n bytes). The case of
// ASCII letters is ignored, independent of the locale.
bool SameExtension(const char* text, const char* name, std::size_t n) {
    const std::size_t length = strnlen(name, n);
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == '\0' || AsciiLower(text[i]) != AsciiLower(name[i]))
            return false;
    // The loop covers only the name's length; without this test the name "TIF" would also match
    // the row "TIFF".
    return text[length] == '\0';
}

// A copy of `row` under the extension spelled by the first n bytes of `name`.
FileTypeRow Renamed(const FileTypeRow& row, const char* name, std::size_t n) {
    // Checker, pattern and flags come along unchanged. The extension field must have room for n
    // characters and the terminator.
    FileTypeRow copy = row;
    const std::size_t length = strnlen(name, n);
    std::memcpy(copy.extension, name, length);
    copy.extension[length] = '\0';
    return copy;
}

const FileTypeRow* FindRow(const FileTypeRow* rows, std::size_t count, const char* name,
                           std::size_t n) {
    for (std::size_t i = 0; i < count; ++i)
        if (SameExtension(rows[i].extension, name, n))
            return &rows[i];
    return nullptr;
}
}  // namespace

const FileTypeRow* GetDefaultFileTypes() {
    return g_rows;
}

int GetDefaultFileTypeCount() {
    return static_cast<int>(std::size(g_rows));
}

int SetFileTypeChecker(const char* extension, FileTypeChecker checker) {
    if (extension == nullptr)
        return 0;
    int changed = 0;
    for (FileTypeRow& row : g_rows) {
        // Exact and case-sensitive, unlike the lookup of a path: "txt" changes nothing, "TXT"
        // changes one row, and "" the row with the empty extension.
        if (std::strcmp(row.extension, extension) == 0) {
            row.checker = checker;
            ++changed;
        }
    }
    return changed;
}

std::vector<FileTypeRow> BuildFileTypeRows(const FileTypeSuffixItem* items, int itemCount) {
    const std::size_t count = items != nullptr && itemCount > 0 ? itemCount : 0;
    constexpr std::size_t n = FILE_TYPE_EXTENSION_CHARS;
    std::vector<FileTypeRow> rows;
    try {
        rows.reserve(count + std::size(g_rows));
        // A single enabling item turns the defaults into an allow list: only known types named by
        // such items remain, and names not in the table are skipped. If none is known, no row is
        // left and every lookup fails.
        bool enabling = false;
        for (std::size_t i = 0; i < count; ++i)
            enabling = enabling || items[i].kind == VQ_SUFFIX_ENABLE;
        if (!enabling) {
            rows.assign(std::begin(g_rows), std::end(g_rows));
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                if (items[i].kind != VQ_SUFFIX_ENABLE)
                    continue;
                if (const FileTypeRow* known = FindRow(g_rows, std::size(g_rows), items[i].name, n))
                    rows.push_back(Renamed(*known, items[i].name, n));
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Aliases search the vector while it grows, so their order matters. With TXT to INI
            // followed by INI to CFG both are added; in the opposite order CFG finds no INI row
            // and is dropped.
            if (items[i].kind != VQ_SUFFIX_ALIAS)
                continue;
            // Reserved above, so appending never moves the row found.
            if (const FileTypeRow* known = FindRow(rows.data(), rows.size(), items[i].name, n))
                rows.push_back(Renamed(*known, items[i].secondName, n));
        }
    } catch (const std::bad_alloc&) {
        // Without memory no type is known, so a scan answers SCAN_TYPE_NOT_ALLOWED and does not
        // work from an incomplete list.
        rows.clear();
    }
    return rows;
}

int FindFileType(std::vector<FileTypeRow>* rowsOut, const FileTypeSuffixItem* items, int itemCount,
                 int scanKind, const char* path, int* officeFlag, int* contentCheck,
                 int* rowIndex) {
    if (path == nullptr)
        return 0;
    std::vector<FileTypeRow> rows = BuildFileTypeRows(items, itemCount);
    int found = 0;
    const char* extension = XPathFindExtension(path);
    if (*extension == '.')
        ++extension;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!SameExtension(rows[i].extension, extension, std::strlen(extension)))
            continue;
        // The kinds are compared as bit masks: 0x1 & 2 is 0, so "DOC" is refused for kind 2, while
        // 0x3 & 2 is 2 and "TXT" is allowed.
        if ((rows[i].allowedKinds & scanKind) != 0) {
            if (officeFlag != nullptr)
                *officeFlag = rows[i].officeFlag;
            if (contentCheck != nullptr)
                *contentCheck = rows[i].contentCheck;
            if (rowIndex != nullptr)
                *rowIndex = static_cast<int>(i);
            found = 1;
        }
        // The first row with the extension decides, even when its kinds refuse; a later duplicate
        // is not consulted. After a refusal the three integer outputs keep the caller's values.
        break;
    }
    if (rowsOut != nullptr)
        *rowsOut = std::move(rows);
    return found;
}
