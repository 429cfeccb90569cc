// Open-file handles of the OS layer, with an exclusive lock that serialises
// both the threads of this process and other processes.
//
// A handle owns its descriptor (never descriptor 0) and, once it has been
// locked, a named mutex called after the file's identity (inode and device),
// so that every handle on the same file in this process meets the same mutex;
// a record lock on the whole file keeps other processes out. The mutex is
// taken first and given back whenever the record lock is not obtained.
//
// One handle is used by one thread at a time; different handles, also on the
// same file, may be used by different threads. Failures return null, false or
// a count of 0 and leave errno; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "VQOSLib/xobjectsunix.h"

// Open flags; neither read nor write opens the file read-only.
enum : unsigned {
    XFILE_READ = 0x001,  // with XFILE_WRITE: read and write
    XFILE_WRITE = 0x002,
    XFILE_CREATE = 0x004,          // create (mode 0700) and truncate
    XFILE_DELETE_ON_OPEN = 0x200,  // the name goes at once; the file lives while open
};
// Seek methods of XFileSetPointer; any other value seeks from the start.
enum : int {
    XFILE_BEGIN = 0,
    XFILE_CURRENT = 1,
    XFILE_END = 2,
};
// The only lock type.
inline constexpr int XFILE_LOCK_EXCLUSIVE = 1;
inline constexpr size_t XFILE_IDENTITY_SIZE = 52;

struct XFileHandle {
    int fd;
    char identity[XFILE_IDENTITY_SIZE];  // decimal inode, then decimal device
    XHANDLE lockMutex;                   // null until the first lock
};
using XFILEHANDLE = XFileHandle*;

XFILEHANDLE XFileOpen(const char* path, unsigned flags);
// Closes the descriptor, gives back and closes the lock mutex, frees the
// handle; true when all of it worked.
bool XFileClose(XFILEHANDLE handle);
bool XFileSetPointer(XFILEHANDLE handle, int64_t offset, int64_t* newPosition, int method);
// The byte count, 0 on failure.
size_t XFileRead(XFILEHANDLE handle, void* buffer, size_t size);
size_t XFileWrite(XFILEHANDLE handle, const void* buffer, size_t size);
bool XFileGetSize(XFILEHANDLE handle, int64_t* size);
// Truncates at the current offset.
bool XFileSetEnd(XFILEHANDLE handle);
bool XFileIsEof(XFILEHANDLE handle);
// A stream over the handle's descriptor. The stream takes the descriptor over:
// after fclose, XFileClose still frees the handle but reports false.
FILE* XFdOpen(XFILEHANDLE handle, const char* mode);
// Takes the exclusive lock, waiting at most `timeoutMs` (-1 without limit)
// for both the mutex and the record lock; false for another type, a failure
// or the time-out, with the mutex given back.
bool XLockFile(XFILEHANDLE handle, int type, int64_t timeoutMs);
// Needs a handle that holds the lock: releases the record lock, gives back
// and closes the mutex; true when all three worked.
bool XUnlockFile(XFILEHANDLE handle);
