#pragma once
// The PKCS#11 modules loaded by the library: one record per module file (its
// real path, so two spellings of one file share it), shared by every token
// handle (vqcrypto_pkcs11_token.h) and provider handle (vqcrypto_pkcs11_v2.h)
// of the process that uses that module.
//
// A module is loaded with immediate binding, its function list fetched and
// C_Initialize called when its first user acquires it; later users of the same
// path share it (no second C_Initialize). C_Finalize and the unload happen
// only when the last user releases it, so that one handle going away never
// pulls the module out from under another (a freed function list would be
// called next).
//
// Thread-safe: the records are guarded by one process-wide lock, held across
// C_Initialize and C_Finalize so that a module is never initialised and
// finalised at the same time. Nothing throws.

#include <p11-kit/pkcs11.h>

#include "Cryptolib/vqcrypto_status.h"
#include "VQOSLib/xlibraryunix.h"

struct vqcrypto_pkcs11_module;

// How an acquire ended; the caller maps these to its own codes and log lines.
enum class vqcrypto_pkcs11_load_step {
    ok,
    no_memory,
    load_failed,   // the library could not be loaded
    no_entry,      // no C_GetFunctionList
    entry_failed,  // C_GetFunctionList failed (*rv)
    null_list,     // C_GetFunctionList gave no list
    init_failed,   // C_Initialize failed (*rv)
};

struct vqcrypto_pkcs11_acquired {
    vqcrypto_pkcs11_module* module = nullptr;
    XLIBRARY library = nullptr;
    CK_FUNCTION_LIST_PTR functions = nullptr;
    CK_RV rv = CKR_OK;                 // of C_GetFunctionList / C_Initialize when called
    bool initialize_called = false;    // this acquire loaded the module
    bool already_initialized = false;  // C_Initialize answered CKR_CRYPTOKI_ALREADY_INITIALIZED
};

// Acquires the module of `path` (null or empty: load_failed). A first load
// calls C_Initialize with `init_flags` and null mutex callbacks;
// CKR_CRYPTOKI_ALREADY_INITIALIZED counts as success only when
// `accept_already_initialized` is set. On any step other than ok nothing is
// kept and `out.module` is null.
vqcrypto_pkcs11_load_step vqcrypto_pkcs11_module_acquire(const char* path, CK_FLAGS init_flags,
                                                         bool accept_already_initialized,
                                                         vqcrypto_pkcs11_acquired* out);

// The library's code for an acquire step: 0 ok, 10 no memory, 1100 not
// loaded, 1101 no usable function list, 1102 C_Initialize failed
// (vqcrypto_pkcs11_status.h).
VQCRYPTO_STATUS vqcrypto_pkcs11_load_status(vqcrypto_pkcs11_load_step step);

// One more user of a module that the caller already holds.
void vqcrypto_pkcs11_module_add_user(vqcrypto_pkcs11_module* module);

// Drops one user. The last one calls C_Finalize(NULL) and returns its result;
// when it fails and `keep_on_failure` is set, the user is kept (the module
// stays loaded and the caller still holds it); otherwise the module is
// unloaded. Other users give CKR_OK. Null: CKR_OK.
CK_RV vqcrypto_pkcs11_module_release(vqcrypto_pkcs11_module* module, bool keep_on_failure);

// Number of users of the module loaded from `path` (0 when none); for tests.
int vqcrypto_pkcs11_module_users(const char* path);
