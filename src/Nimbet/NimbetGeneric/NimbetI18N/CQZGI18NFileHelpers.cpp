/*
 * Runs one file operation per call on the UTF-8 form of a path and adapts the outcome for the
 * caller: a failed handle becomes null, negative space becomes 0, a bool becomes 1 or 0. No state
 * is kept between calls. The two stream and descriptor openers translate a mode into open() flags
 * themselves, so that they can choose the permission bits of a new file.
 */
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "VQOSLib/xpathsunix.h"

namespace {
// Takes effect when open() creates the file; one that already exists keeps its own permission
// bits.
mode_t const kCreatedFileMode = 0600;
}

bool I18NFileExists(CQZGI18NString const& path) {
    return XFileExists(path.GetUTF8());
}

bool I18NDirectoryExists(CQZGI18NString const& path) {
    return XDirectoryExists(path.GetUTF8());
}

int I18NRemoveFile(CQZGI18NString const& path) {
    return XRemove(path.GetUTF8());
}

std::int64_t I18NGetDiskSpace(CQZGI18NString const& path, std::uint64_t* freeMB,
                              std::uint64_t* totalMB) {
    std::int64_t freeSpace = 0;
    std::int64_t totalSpace = 0;
    std::int64_t const result = XGetDiskFreeSpaceInMB(path.GetUTF8(), &freeSpace, &totalSpace);
    // A negative amount becomes 0 before the cast, since -1 as an unsigned 64-bit number would
    // read as 18446744073709551615. An output of 0 can thus also mean failure; the return value
    // tells the two apart.
    if (freeMB != nullptr) {
        *freeMB = static_cast<std::uint64_t>(freeSpace < 0 ? 0 : freeSpace);
    }
    if (totalMB != nullptr) {
        *totalMB = static_cast<std::uint64_t>(totalSpace < 0 ? 0 : totalSpace);
    }
    return result;
}

bool I18NCheckPathRoot(CQZGI18NString const& path) {
    // XPathStripToRoot gets a writable buffer, so it works on a copy and not on the string's own
    // text.
    std::string copy = path.GetUTF8();
    return XPathStripToRoot(copy.data());
}

int I18NRenameFile(CQZGI18NString const& from, CQZGI18NString const& to) {
    // Held in a local copy, so the source name stays valid whatever the second GetUTF8 does, even
    // when both arguments are the same object.
    std::string const source = from.GetUTF8();
    return XRename(source.c_str(), to.GetUTF8());
}

int I18NCopyFile(CQZGI18NString const& from, CQZGI18NString const& to, int failIfExists) {
    std::string const source = from.GetUTF8();
    return XCopyFile(source.c_str(), to.GetUTF8(), failIfExists != 0) ? 1 : 0;
}

std::int64_t I18NGetFileSize(CQZGI18NString const& path) {
    return XGetFileLengthFromName(path.GetUTF8());
}

FILE* I18NFileOpen(CQZGI18NString const& path, char const* mode) {
    if (mode == nullptr) {
        return nullptr;
    }
    // The plus sign may stand anywhere after the letter: "w+b" and "wb+" both give O_RDWR.
    bool const update = strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
        // Reading does not create a file, with or without "+", so there are no permission bits to
        // choose and fopen is enough.
        case 'r':
            return fopen(path.GetUTF8(), mode);
        case 'w':
            flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            return nullptr;
    }
    // With "wx" the open fails if the file exists, instead of emptying it.
    if (strchr(mode, 'x') != nullptr) {
        flags |= O_EXCL;
    }
    // Opened with open() so that a file created here is not readable by others.
    int const fd = open(path.GetUTF8(), flags | O_CLOEXEC, kCreatedFileMode);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(fd, mode);
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // and would leak.
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

XFILEHANDLE I18NXFileOpen(CQZGI18NString const& path, unsigned flags) {
    XFILEHANDLE const handle = XFileOpen(path.GetUTF8(), flags);
    if (handle == reinterpret_cast<XFILEHANDLE>(intptr_t{-1})) {
        return nullptr;
    }
    return handle;
}

int I18NOpen(CQZGI18NString const& path, char mode) {
    int flags = 0;
    switch (mode) {
        case 'a':
            flags = O_WRONLY | O_CREAT | O_APPEND;
            break;
        case 'r':
            flags = O_RDONLY;
            break;
        case 't':
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        // Old content beyond the written part stays: writing 3 bytes to a 10-byte file leaves the
        // last 7 in place.
        case 'w':
            flags = O_WRONLY | O_CREAT;
            break;
        default:
            return -1;
    }
    return open(path.GetUTF8(), flags, kCreatedFileMode);
}

int I18NFileNo(FILE* stream) {
    return fileno(stream);
}

bool I18NConvertFindData(XFindData const& data, SQZGI18NFindData& converted) {
    converted.isDirectory = data.isDirectory;
    converted.creationTime = data.creationTime;
    converted.accessTime = data.accessTime;
    converted.modificationTime = data.modificationTime;
    // The names come last, and setting them can throw; the attributes and times are already copied
    // by then. The -2 leaves the specified length of the target string as it was.
    converted.strFileName.SetUTF8(data.name, -2);
    converted.strSearchPattern.SetUTF8(data.pattern, -2);
    return true;
}
