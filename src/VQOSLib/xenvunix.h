// Process environment of the OS layer: environment blocks and arrays, single
// variables, finding a file on PATH, the executable's path, the current
// user's name and a group's id.
//
// An environment block is a run of "name=value" texts, each ended by NUL, the
// whole ended by an empty text (a second NUL). Blocks and arrays made here are
// owned by the caller and freed with the matching Free function.
//
// The process environment is read and changed without a lock: callers
// serialise changes (XSetEnvironmentVariable) against other use. Failures are
// reported by the result with errno; nothing throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct XEnvArray {
    char** array;  // null-terminated
    int32_t count;
};

// 0, or -1 when memory runs out (the array is then ended where it stopped).
int XEnvBlock2Arr(const char* block, XEnvArray* array);
// 0, or -1.
int XEnvArr2Block(const XEnvArray* array, char** block);
void XFreeEnvArr(XEnvArray* array);
// The process environment as a new block, or null.
char* XGetEnvironmentStrings();
void XFreeEnvironmentStrings(char* block);

// 1 when the variable exists (its value copied into `buffer`, at most size-1
// characters and terminated; a null buffer only asks), else 0.
int XGetEnvironmentVariable(const char* name, char* buffer, size_t size);
// True on success; the environment keeps its own copy.
bool XSetEnvironmentVariable(const char* name, const char* value);

// Looks for `file` in the folders of PATH (empty elements skipped) and, with
// flags bit 0, first in the current folder. On a hit the folder is copied into
// `buffer` (at most size-1 characters) and *found is 1. Returns 0, or -1 when
// PATH is missing or holds an element of more than 4095 characters.
int XFindFileInMachinePath(const char* file, char* buffer, size_t size, unsigned flags, int* found);

// The value of the variable "_" (what the starting shell ran): set by whoever
// started the process, so never a basis for identity; XGetCurrentExecutablePath
// is. Copied with its terminator when shorter than `size` (result: its
// length); else the first `size` characters without terminator (result:
// size). 0 without the variable.
size_t XGetModuleFileName(void* unused, char* buffer, size_t size);
// The target of /proc/self/exe, terminated; true on success.
bool XGetCurrentExecutablePath(char* buffer, size_t size);
// The user-database name of the real user id; true on success.
bool XGetCurrentUserName(void* unused, char* buffer, size_t size);
// The id of the group the group database names `name`, in `gid`; false when
// it names no such group (or cannot be read).
bool XGetGroupId(const char* name, gid_t* gid);
