/*
 * Decides whether content may be stored and words the refusal. ScanFileForStore obtains the suffix
 * list, looks up the row for the path's extension, has the leading bytes described by
 * IdentifyContent, compares the description with the row's pattern and finally calls the row's
 * checker; each stage can end the scan. FormatScanError turns the resulting code into text. The
 * callbacks in g_ui are the only changeable state shared here and are read without a lock, so they
 * must be registered before scans run.
 */
#include "contentscan/ContentScan.h"

#include "contentscan/MagicMatch.h"
#include "contentscan/ScanSource.h"
#include "contentscan/TextClassification.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Process-wide, registered at start-up (see the header).
ContentScanUI g_ui{};

constexpr std::size_t kIdentifyBytes = 16384;
constexpr std::size_t kShownNameLength = 69;
// The two kept parts and the three dots add up to the limit, 10 + 3 + 56 = 69, so a 70-character
// name loses 4 characters from its middle.
constexpr std::size_t kShownNameHead = 10;
constexpr std::size_t kShownNameTail = 56;

// The suffix list of the calling thread's user interface, handed back when
// the scan is done.
class SuffixList {
public:
    SuffixList(void* uiContext, void* connection) {
        if (g_ui.getAlternateSuffixes == nullptr)
            return;  // as the default user interface: no list
        items_ = g_ui.getAlternateSuffixes(uiContext, connection, &count_);
        // A null list counts as obtained only if the callback wrote 0 to the count. The count
        // starts at 1, so a callback that returns null and leaves it alone is read as a failure,
        // not as an empty list.
        obtained_ = items_ != nullptr || count_ == 0;
    }
    ~SuffixList() {
        if (items_ != nullptr && g_ui.free != nullptr)
            g_ui.free(items_);
    }
    // The destructor hands the list back, so a copy would hand the same list back twice.
    SuffixList(const SuffixList&) = delete;
    SuffixList& operator=(const SuffixList&) = delete;

    bool Obtained() const { return obtained_; }
    const FileTypeSuffixItem* Items() const { return items_; }
    int Count() const { return items_ != nullptr ? count_ : 0; }

private:
    FileTypeSuffixItem* items_ = nullptr;
    int count_ = 1;
    bool obtained_ = false;
};

bool Contains(std::string_view text, std::string_view term) {
    return text.find(term) != std::string_view::npos;
}

struct ScanText {
    std::uint32_t code;
    const char* store;
    const char* retrieve;
};
constexpr ScanText kTexts[] = {
    {SCAN_INVALID_MACRO_FORMAT,
     "\nThis file is an Office Document that contains an invalid macro format.",
     "\nThis file is an Office Document that contains an invalid macro format."},
    {SCAN_TYPE_NOT_ALLOWED,
     "\nThis type of file is not allowed. Store this file in a regular Safe.",
     "\nThis type of file is not allowed."},
    {SCAN_INVALID_OFFICE_FORMAT,
     "\nThis file is an Office Document that contains an invalid format.",
     "\nThis file is an Office Document that contains an invalid format."},
    {SCAN_OPEN_FAILED, "\nOpen file has failed.", "\nOpen file has failed."},
    {SCAN_CONTENT_MISMATCH, "\nThe contents of the file do not match its type.",
     "\nThe contents of the file do not match its type."},
    {SCAN_WRITE_FAILED, "\nWrite file has failed.", "\nWrite file has failed."},
    {SCAN_KIND_NOT_SUPPORTED,
     "Scanning Type requested is not supported on this operating system, Use Text Only scan.",
     "Scanning Type requested is not supported on this operating system, Use Text Only scan."},
};

std::string ShownName(const char* name) {
    const std::string full = name != nullptr ? name : "";
    if (full.size() <= kShownNameLength)
        return full;
    return full.substr(0, kShownNameHead) + "..." + full.substr(full.size() - kShownNameTail);
}

template <class... Args>
std::string Format(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

void SetContentScanUI(const ContentScanUI* callbacks) {
    g_ui = callbacks != nullptr ? *callbacks : ContentScanUI{};
}

bool DescriptionMatchesPattern(const char* description, const char* pattern) {
    if (description == nullptr || pattern == nullptr)
        return false;
    const std::string_view text(description);
    if (Contains(text, "CORRUPTED"))
        return false;
    // An empty pattern has its terminator here and so matches nothing.
    const char combiner = pattern[0];
    if (combiner != '&' && combiner != '|')
        return false;
    std::string_view rest(pattern + 1);
    bool any = false;
    // Each pass takes the text up to the next "##", splits off its last character as the operator,
    // then drops the term with both marks. "~GIF image data|##" gives operator '|' and term "~GIF
    // image data", which holds for any description containing that term. Text after the last "##"
    // is ignored.
    for (std::size_t end; (end = rest.find("##")) != std::string_view::npos;
         rest.remove_prefix(end + 2)) {
        const char op = end > 0 ? rest[end - 1] : '=';
        const std::string_view term = rest.substr(0, end > 0 ? end - 1 : 0);
        const bool held = op == '|'   ? Contains(text, term)
                          : op == '!' ? !Contains(text, term)
                                      : text == term;
        if (combiner == '&' && !held)
            return false;
        any = any || held;
    }
    // With no terms at all, '&' accepts and '|' refuses.
    return combiner == '&' || any;
}

std::uint32_t IdentifyContent(const char* path, const unsigned char* content,
                              std::size_t contentLength, long long fileOffset, long long length,
                              bool textOnlyRow, char* description, int* isText, int* charValue,
                              long long* charOffset) {
    if (description == nullptr || isText == nullptr)
        return SCAN_NO_DESCRIPTION_BUFFER;
    ScanDescription text(description);
    text.Reset("~");
    *isText = 0;
    ScanSource source;
    // The length counts only together with an offset and only from 0 to 16384; in all other cases
    // up to 16384 bytes are read.
    const long long limit =
        fileOffset != -1 && length >= 0 && length <= static_cast<long long>(kIdentifyBytes)
            ? length
            : static_cast<long long>(kIdentifyBytes);
    if (const std::uint32_t rc = source.Open(path, content, contentLength, fileOffset, limit))
        return rc;
    std::vector<unsigned char> buffer(kIdentifyBytes + 1);
    const long long got = source.Read(buffer.data(), kIdentifyBytes);
    if (got < 0)
        return SCAN_OPEN_FAILED;
    if (got == 0)
        return SCAN_EMPTY_FILE;
    std::size_t n = static_cast<std::size_t>(got);
    const bool atEnd = n < kIdentifyBytes;
    // The matching gets a buffer that ends in zero. A short read of 100 bytes gains a 101st byte;
    // a full read has its last byte overwritten instead, so n stays 16384 and that byte is not
    // examined here.
    if (atEnd)
        buffer[n++] = 0;
    else
        buffer[n - 1] = 0;

    // A match ends the identification with *isText still 0, which the caller treats as a mismatch
    // for a text-only row.
    if (MatchMagic(buffer.data(), n, text) && !(textOnlyRow && text.View().substr(0, 4) == "~MP3"))
        return 0;
    // More than the initial "~" means the matching already wrote something, and the words appended
    // below then need a space before them.
    const bool described = text.View().size() > 1;
    // Removes the zero added above together with zeros that ended the content itself, so trailing
    // zeros do not count against text at this stage.
    while (n > 0 && buffer[n - 1] == 0)
        --n;
    std::size_t index = 0;
    int value = 0;
    const TextEncoding encoding = ClassifyText(buffer.data(), n, atEnd, &index, &value);
    if (encoding != TextEncoding::None) {
        text.Append(described ? std::string(" ") + TextEncodingDescription(encoding)
                              : std::string(TextEncodingDescription(encoding)));
        *isText = 1;
        return 0;
    }
    if (charValue != nullptr)
        *charValue = value;
    if (charOffset != nullptr)
        *charOffset = static_cast<long long>(index) + 1;
    // Content that is neither recognised nor text is still a successful identification: with
    // nothing described before, the text becomes "~data", and the verdict is left to the caller.
    text.Append(described ? " data" : "data");
    return 0;
}

std::uint32_t ScanFileForStore(const char* path, const unsigned char* content,
                               std::size_t contentLength, int scanKind, int option, int* charValue,
                               long long* charOffset, void* uiContext, void* connection,
                               long long fileOffset, long long length) {
    if (scanKind == 0)
        return 0;
    if (scanKind == 1)
        return SCAN_KIND_NOT_SUPPORTED;
    const SuffixList suffixes(uiContext, connection);
    if (!suffixes.Obtained())
        return SCAN_NO_SUFFIX_LIST;
    std::vector<FileTypeRow> rows;
    int contentCheck = 0;
    int index = -1;
    // The index refers to this rows vector and is set only when 1 is returned, so any other result
    // must leave before rows is indexed.
    if (FindFileType(&rows, suffixes.Items(), suffixes.Count(), scanKind, path, nullptr,
                     &contentCheck, &index) != 1)
        return SCAN_TYPE_NOT_ALLOWED;
    if (contentCheck == 0)
        return 0;
    const FileTypeRow& row = rows[static_cast<std::size_t>(index)];
    const bool textOnly = std::strcmp(row.pattern, FILE_TYPE_TEXT_ONLY_MARKER) == 0;
    // A pattern is matched only against a whole file read from its path; a buffer or a partial
    // range is accepted only for text-only rows.
    if (!textOnly && (content != nullptr || fileOffset != -1))
        return SCAN_PATTERN_NEEDS_WHOLE_FILE;

    char description[SCAN_DESCRIPTION_SIZE];
    int isText = 0;
    int value = -1;
    long long offset = -1;
    const std::uint32_t rc = IdentifyContent(path, content, contentLength, fileOffset, length,
                                             textOnly, description, &isText, &value, &offset);
    // Empty content passes here, before the pattern test and the attached checker.
    if (rc == SCAN_EMPTY_FILE)
        return 0;
    if (rc != 0)
        return rc;
    if (textOnly && !isText) {
        // The offending byte, when the classification found one (content the
        // magic lines recognised has none).
        if (value != -1 && charValue != nullptr)
            *charValue = value;
        if (offset != -1 && charOffset != nullptr)
            *charOffset = offset;
        return SCAN_CONTENT_MISMATCH;
    }
    if (!textOnly && !DescriptionMatchesPattern(description, row.pattern))
        return SCAN_CONTENT_MISMATCH;
    if (row.checker == nullptr)
        return 0;
    // The checker's result is final. It receives the caller's own range, so it can examine content
    // beyond the leading part identified above.
    return row.checker(path, description, option, content, contentLength, row.pattern, charValue,
                       charOffset, fileOffset, length);
}

int IsFileTypeAllowed(int scanKind, const char* fileName, void* uiContext, void* connection) {
    const SuffixList suffixes(uiContext, connection);
    if (!suffixes.Obtained())
        return 0;
    return FindFileType(nullptr, suffixes.Items(), suffixes.Count(), scanKind, fileName, nullptr,
                        nullptr, nullptr) == 1
               ? 1
               : 0;
}

int FormatScanError(std::uint32_t code, int store, int scanKind, int charValue,
                    long long charOffset, char* out, std::size_t size, const char* objectName) {
    if (out == nullptr || size == 0)
        return 1;
    // Returns success without writing: the buffer keeps whatever the caller had in it.
    if (code == SCAN_NO_SUFFIX_LIST)
        return 0;
    const char* safe = (scanKind & 0x1) != 0 ? "Virus Free" : "Text Only";
    const std::string name = ShownName(objectName);
    std::string text =
        store ? "OWBCM069S Unable to store object " + name + " into a " + safe + " Safe."
              : "OWBCM070S Cannot retrieve object " + name + " from the " + safe + " Safe.";
    const ScanText* known = nullptr;
    for (const ScanText& t : kTexts)
        if (t.code == code)
            known = &t;
    // A code without an entry in kTexts, such as SCAN_SEEK_FAILED, gets the general text with the
    // code in hexadecimal, "0x8304001e".
    if (known != nullptr)
        text += store ? known->store : known->retrieve;
    else
        text += "\n\nAn error occured while scanning the file.\nInternal code: " +
                Format("0x%8lx", static_cast<unsigned long>(code));
    // The caller's initial -1 survives when no byte was blamed, as after a failed pattern match,
    // and the sentence is then left out.
    if ((code == SCAN_CONTENT_MISMATCH || code == SCAN_BINARY_CONTENT) && charValue != -1)
        text += Format(
            "\nBinary character found at offset %lld in the file, character hex value "
            "is 0x%X.",
            charOffset, static_cast<unsigned>(charValue));
    // One byte is kept for the terminator; with size 1, n is 0 and only the terminator is written.
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return 0;
}

int ContentScanStartup() {
    return 0;
}

int ContentScanShutdown() {
    return 0;
}
