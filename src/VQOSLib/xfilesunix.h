// File and folder functions of the OS layer: tests, removal, renaming,
// copying and moving, folder creation and removal, wildcard directory search,
// a unique new file, free disk space and the mounted file systems.
//
// They hold no state and may run on any thread. Failure is reported by the
// result as stated per function (true/false, 0/-1, -1 for a size) with errno
// left by the failing call; a failed search sets errno XFIND_NO_MORE_FILES.
// Sizes and times are 64-bit. Trees are walked without following symbolic
// links: a link is removed or moved as an entry, never entered.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "VQOSLib/xpathsunix.h"
#include "VQOSLib/xtime.h"

// errno of a search that found nothing more.
inline constexpr int XFIND_NO_MORE_FILES = 1000;

// ---- tests and times -------------------------------------------------------
// True when the path's status can be read (file or folder).
bool XFileExists(const char* path);
// Modification and access time in seconds; -1 when the status cannot be read.
time_t XFileUpdateTime(const char* path);
time_t XFileAccessTime(const char* path);
// The status-change time; the current time when the status cannot be read.
time_t XFileCreationTime(const char* path);
// The size, or -1.
int64_t XGetFileLengthFromName(const char* path);
// The size, or 0 when the status cannot be read.
int64_t XGetFileLengthFromfd(int fd);
// True when the current offset is at or beyond the size.
bool XIseof(int fd);

// ---- removal, renaming, folders -------------------------------------------
// Removes a file or an empty folder: 0 or -1; an empty path gives 0 and does nothing.
int XRemove(const char* path);
int XRename(const char* from, const char* to);
// False when `failIfExists` and the target exists; else whether the rename worked.
bool XMoveFile(const char* from, const char* to, bool failIfExists);
// True when the path (one trailing "/" ignored) can be opened as a folder.
bool XPathIsDirectory(const char* path);
bool XDirectoryExists(const char* path);
// Creates one folder (one trailing "/" ignored), mode 0755 when `mode` is null.
bool XCreateDirectory(const char* path, const mode_t* mode);
bool XGetCurrentDirectory(size_t size, char* buffer);
bool XSetCurrentDirectory(const char* path);
int XChmod(const char* path, mode_t mode);
// Sets access and modification time: 0 or -1.
int XUpdateFileTimeStampFromName(const char* path, time_t seconds);
// Not available on this platform: -1.
int XUpdateFileTimeStampFromfd(int fd, time_t seconds);
int XFileSetTime(int fd, int64_t microseconds);
// No effect; true.
bool XUpdateFileCreationTimeStamp(const char* path, time_t seconds);
// File times are seconds here: copies the value; true.
bool XFileTimeTotime_t(int64_t fileTime, time_t* seconds);

// ---- streams -----------------------------------------------------------------
// Seeks from the start / reads the offset: 0, or -1 on failure.
int Xfsetpos(FILE* stream, int64_t position);
int Xfgetpos(FILE* stream, int64_t* position);
// Truncates the file at the stream's current offset.
bool XSetEndOfFile(FILE* stream);
// An exclusive record lock on the whole file without waiting: 0, or -1 when
// another process holds it. XFileStreamUnlock releases it.
int XFileStreamLock(FILE* stream);
int XFileStreamUnlock(FILE* stream);

// ---- searches ------------------------------------------------------------
struct XFindData {
    char name[XPATH_BUFFER_SIZE];     // the entry's name
    char pattern[XPATH_BUFFER_SIZE];  // the search pattern
    int64_t isDirectory;              // 1 for a directory
    XFileTime creationTime;           // status-change time: seconds in the low part
    XFileTime accessTime;
    XFileTime modificationTime;
    struct stat status;  // the entry's raw status (links not followed)
};
struct XFindHandle;
using XFINDHANDLE = XFindHandle*;
inline XFindHandle* const XINVALID_FIND_HANDLE = reinterpret_cast<XFindHandle*>(intptr_t{-1});

// "folder/pattern": the folder is the text up to the last "/" and the pattern
// the rest ("*.*" counts as "*"). Returns a handle positioned after the first
// matching entry, or XINVALID_FIND_HANDLE (errno XFIND_NO_MORE_FILES when the
// text has no "/", the folder cannot be opened or nothing matches). The handle
// is owned by the caller and freed with XFindClose.
XFINDHANDLE XFindFirstFile(const char* pathPattern, XFindData* data);
// The next matching entry; false with errno XFIND_NO_MORE_FILES at the end.
bool XFindNextFile(XFINDHANDLE handle, XFindData* data);
bool XFindClose(XFINDHANDLE handle);

// ---- trees -------------------------------------------------------------------
// Removes the folder with everything in it: 0, or -1 (an empty path gives 0).
int XRemoveDirectory(const char* path);
// Creates every missing folder of the path; true when it exists afterwards.
bool XCreateDirectoryTree(const char* path, const mode_t* mode);
// Moves the entries of `from` into `to` (created when missing), folders too
// when `recurse`, then removes `from`; the result is that removal's result.
int XMoveFolder(const char* from, const char* to, bool recurse);
// Copies a file; false when `failIfExists` and the target exists, or on any
// read or write failure. The target gets the default permissions.
bool XCopyFile(const char* from, const char* to, bool failIfExists);
// Creates a new file "F" + six characters in `folder` (or the current folder)
// and writes its path into `buffer`; returns `buffer`, or null when the size
// is 15 or less, the folder is empty or longer than 259 characters, the path
// does not fit or the file cannot be created.
char* XCreateUniqueFile(char* buffer, const char* folder, size_t bufferSize);
// Free and total megabytes of the file system holding the path's folder;
// returns the free figure (blocks reserved for the superuser included) or -1.
int64_t XGetDiskFreeSpaceInMB(const char* path, int64_t* freeMB, int64_t* totalMB);

// ---- mounted file systems ---------------------------------------------------
enum : unsigned {
    XDRIVES_LOCAL = 0x01,    // ufs, ext2, ext3, ext4
    XDRIVES_CDROM = 0x02,    // any type containing "iso"
    XDRIVES_NETWORK = 0x04,  // smbfs, nfs
    XDRIVES_FLOPPY = 0x08,   // fd, floppy
    XDRIVES_ALL = 0xFF,
};
inline constexpr int XDRIVES_MAX = 260;
using XDriveList = char (*)[XPATH_BUFFER_SIZE];
// Lists the mount points of the selected types (at most 260) from "/etc/mtab"
// into a new list the caller frees with XGetLogicalDriveStringsCleanup; false,
// with the outputs untouched, when the table cannot be read.
bool XGetLogicalDriveStrings(XDriveList* list, int* count, unsigned flags);
void XGetLogicalDriveStringsCleanup(XDriveList list);
