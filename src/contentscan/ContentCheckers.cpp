/*
 * Checks content through to its end with two independent functions: one classifies it slice by
 * slice and stops at the first slice that is not text, the other compares a file's lines with
 * fixed prefixes. Neither keeps state between calls. Failures come back as scan codes, and only
 * the text check also reports an offending byte.
 */
#include "contentscan/ContentCheckers.h"

#include "contentscan/ContentScan.h"
#include "contentscan/ScanSource.h"
#include "contentscan/TextClassification.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr std::size_t kSlice = 2000;
constexpr int kLinkLineChars = 510;
}  // namespace

std::uint32_t ascmagicDrv(const char* path, char*, int, const unsigned char* content,
                          std::size_t contentLength, const char*, int* charValue,
                          long long* charOffset, long long fileOffset, long long length) {
    ScanSource source;
    const long long limit = fileOffset != -1 ? length : -1;
    if (const std::uint32_t rc = source.Open(path, content, contentLength, fileOffset, limit))
        return rc;
    unsigned char slice[kSlice];
    long long start = 0;
    for (;;) {
        const long long got = source.Read(slice, sizeof slice);
        if (got < 0)
            return SCAN_OPEN_FAILED;
        if (got == 0)
            return 0;
        std::size_t index = 0;
        int value = 0;
        if (ClassifyText(slice, static_cast<std::size_t>(got), source.AtEnd(), &index, &value) ==
            TextEncoding::None) {
            if (charValue != nullptr)
                *charValue = value;
            // The index counts within the slice, so the bytes of earlier slices are added: index 4
            // in the second slice, after a full first one, gives 2000 + 4 + 1 = 2005.
            if (charOffset != nullptr)
                *charOffset = start + static_cast<long long>(index) + 1;
            return SCAN_CONTENT_MISMATCH;
        }
        start += got;
    }
}

std::uint32_t VQLScan(const char* path, char*, int, const unsigned char*, std::size_t, const char*,
                      int*, long long*, long long, long long) {
    static const char* const kLines[] = {"[Morvane Link]", "VaultId=", "SafeName=", "ObjectName="};
    std::FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (file == nullptr)
        return SCAN_CONTENT_MISMATCH;
    // The 510 characters include the newline, because fgets stores at most one less than the
    // buffer size. The rest of a longer line comes from the next fgets and is tested as a line of
    // its own.
    char line[kLinkLineChars + 1];
    bool ok = true;
    for (const char* prefix : kLines) {
        if (std::fgets(line, sizeof line, file) == nullptr ||
            std::strncmp(line, prefix, std::strlen(prefix)) != 0) {
            ok = false;
            break;
        }
    }
    if (ok && std::fgets(line, sizeof line, file) != nullptr)
        ok = false;  // a fifth line
    std::fclose(file);
    return ok ? 0 : SCAN_CONTENT_MISMATCH;
}
