// The content checkers the transport attaches to the known file types at
// start-up (KnownFileTypes.h, SetFileTypeChecker): the full-file text check
// for the plain-text types and the check of the Vault's link files. Both
// have the FileTypeChecker signature and return a scan result code
// (ContentScan.h), 0 when the content passes.
//
// Pure functions over the caller's content or file (opened read-only); any
// thread. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole content must be text (TextClassification.h), checked in
// 2,000-byte slices: the memory content when it is not null, else the file
// at `path`, whole, or `length` bytes from `fileOffset` unless that is -1.
// Trailing zero bytes count; a DOS end-of-file byte ends the content only at
// the very end. The first slice that is not text gives SCAN_CONTENT_MISMATCH
// with the offending byte's value and its 1-based offset in the checked
// range in *charValue and *charOffset. A file that cannot be opened gives
// SCAN_OPEN_FAILED, a failed positioning SCAN_SEEK_FAILED.
std::uint32_t ascmagicDrv(const char* path, char* description, int option,
                          const unsigned char* content, std::size_t contentLength,
                          const char* pattern, int* charValue, long long* charOffset,
                          long long fileOffset, long long length);

// A link file is exactly four lines (of at most 510 characters) beginning
// with "[Morvane Link]", "VaultId=", "SafeName=" and "ObjectName=". Reads
// the file at `path` only. 0, else SCAN_CONTENT_MISMATCH (also when the file
// cannot be opened).
std::uint32_t VQLScan(const char* path, char* description, int option, const unsigned char* content,
                      std::size_t contentLength, const char* pattern, int* charValue,
                      long long* charOffset, long long fileOffset, long long length);
