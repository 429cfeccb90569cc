// Dynamic libraries of the OS layer (the cryptography library loads PKCS#11
// modules through these). Thread-safe as the system loader is. Failures give
// null or false with errno ELIBACC (load, close) or ENOENT (symbol).
#pragma once

using XLIBRARY = void*;

// `flags` are the loader's flags; 0 means resolve all symbols now, locally.
XLIBRARY openDLL(const char* path, int flags);
void* getDLLprocaddress(XLIBRARY library, const char* symbol);
bool closeDLL(XLIBRARY library);

XLIBRARY XLoadLibrary(const char* path, int flags);
void* XGetProcAddress(XLIBRARY library, const char* symbol);
bool XCloseLibrary(XLIBRARY library);
// Always null on this platform.
XLIBRARY XGetModuleHandle(const char* name);
