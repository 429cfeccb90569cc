/*
 * Wraps the system loader's dlopen, dlsym and dlclose, turning their failures into errno values.
 * The X-named load, look-up and close functions only forward to the three above them.
 */
#include "VQOSLib/xlibraryunix.h"

#include <dlfcn.h>
#include <cerrno>

XLIBRARY openDLL(const char* path, int flags) {
    if (path == nullptr) {
        errno = ELIBACC;
        return nullptr;
    }
    // Non-zero flags replace the default pair entirely, so they must themselves include RTLD_NOW
    // or RTLD_LAZY.
    void* library = dlopen(path, flags != 0 ? flags : RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        errno = ELIBACC;
    }
    return library;
}

void* getDLLprocaddress(XLIBRARY library, const char* symbol) {
    if (library == nullptr || symbol == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    dlerror();  // clear an earlier error, so the one read below is this look-up's
    void* address = dlsym(library, symbol);
    // A symbol whose address really is null also counts as not found.
    if (address == nullptr || dlerror() != nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return address;
}

bool closeDLL(XLIBRARY library) {
    // The loader counts opens, so success may leave the library mapped for other holders.
    if (library == nullptr || dlclose(library) != 0) {
        errno = ELIBACC;
        return false;
    }
    return true;
}

XLIBRARY XLoadLibrary(const char* path, int flags) {
    return openDLL(path, flags);
}

void* XGetProcAddress(XLIBRARY library, const char* symbol) {
    return getDLLprocaddress(library, symbol);
}

bool XCloseLibrary(XLIBRARY library) {
    return closeDLL(library);
}

XLIBRARY XGetModuleHandle(const char* /*name*/) {
    return nullptr;
}
