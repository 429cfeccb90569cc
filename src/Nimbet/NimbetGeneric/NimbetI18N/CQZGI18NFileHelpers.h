#pragma once
// File helpers on Unicode paths: each takes its paths as CQZGI18NString, passes
// their UTF-8 form to the OS layer and returns what the OS layer returns.
//
// Failures: OS failures only through the results below and errno; nothing is
// logged. The string's own exceptions (e.g. QZS8N001E before the layer is
// started) pass through from GetUTF8. Each helper takes the path string's lock
// only inside GetUTF8: a caller sharing the string between threads keeps it
// unchanged until the helper returns.
//
// Files these helpers create (I18NOpen, I18NFileOpen) get permission bits 0600,
// subject to the umask: they hold credentials and Vault data.

#include <stdio.h>

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "VQOSLib/xfilehandleunix.h"
#include "VQOSLib/xfilesunix.h"

// The I18N counterpart of the OS layer's find record.
struct SQZGI18NFindData {
    std::int64_t isDirectory = 0;
    XFileTime creationTime{};
    XFileTime accessTime{};
    XFileTime modificationTime{};
    CQZGI18NString strFileName;
    CQZGI18NString strSearchPattern;
};

bool I18NFileExists(CQZGI18NString const& path);
bool I18NDirectoryExists(CQZGI18NString const& path);
// 0 when removed or the path is empty, -1 on failure.
int I18NRemoveFile(CQZGI18NString const& path);
// Free megabytes of the file system holding the path (optional outs: free and
// total), -1 when it cannot be queried.
std::int64_t I18NGetDiskSpace(CQZGI18NString const& path, std::uint64_t* freeMB = nullptr,
                              std::uint64_t* totalMB = nullptr);
// The root of every path here is "/": always true; the string is left unchanged.
bool I18NCheckPathRoot(CQZGI18NString const& path);
int I18NRenameFile(CQZGI18NString const& from, CQZGI18NString const& to);
// 1 when copied; 0 when failIfExists is set and the target exists, or on failure.
int I18NCopyFile(CQZGI18NString const& from, CQZGI18NString const& to, int failIfExists);
// The size in bytes, -1 when the path cannot be stat-ed.
std::int64_t I18NGetFileSize(CQZGI18NString const& path);
// A stdio stream ("r", "w", "a", with "+"/"b"), or null. A file created by a
// writing mode gets mode 0600.
FILE* I18NFileOpen(CQZGI18NString const& path, char const* mode);
// The OS layer's handle, or null when the open fails.
XFILEHANDLE I18NXFileOpen(CQZGI18NString const& path, unsigned flags);
// 'a' append (create), 'r' read, 't' truncate (create), 'w' write from the start
// without emptying (create); any other letter: -1 without touching anything.
int I18NOpen(CQZGI18NString const& path, char mode);
int I18NFileNo(FILE* stream);
// Copies the attributes and times and sets the two names (UTF-8); true.
bool I18NConvertFindData(XFindData const& data, SQZGI18NFindData& converted);
