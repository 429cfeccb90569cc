#pragma once
// Layout of the PKCS#11 provider handle and the checks that every
// vqcrypto_pkcs11_v2_... operation runs first; shared by the library's
// PKCS#11 units only (callers see the handle as opaque, vqcrypto_pkcs11_v2.h).

#include <p11-kit/pkcs11.h>

#include "Cryptolib/vqcrypto_pkcs11_module.h"

struct vqcrypto_pkcs11_v2_provider {
    XLIBRARY hDll;               // the module's library, shared by duplicates
    CK_FUNCTION_LIST_PTR pckfn;  // the module's function list, shared by duplicates
    int bInitDone;               // 1 once the module is initialised
    int logged_on;
    CK_RV last_rv;    // of the last PKCS#11 call through this handle
    CK_SLOT_ID slot;  // of the open session
    CK_SESSION_HANDLE session;
    vqcrypto_pkcs11_module* module;  // this handle's use of the shared module
    void* unused;
};

// True, after logging "Recovery in place, returning without action", while
// the recovery switch is set.
bool vqcrypto_pkcs11_v2_recovery_in_place();

// Initialised with a library and a function list.
bool vqcrypto_pkcs11_v2_usable(const vqcrypto_pkcs11_v2_provider* handle);

// Logs "<function> failed with parameters: hPkcs11Provider=%p, bInitDone=%d,
// hDll=%p, pckfn=%p" followed by ", " and the formatted extra text, or, with a
// null `extra_format`, nothing more.
void vqcrypto_pkcs11_v2_log_param_failure(const char* function,
                                          const vqcrypto_pkcs11_v2_provider* handle,
                                          const char* extra_format, ...)
    __attribute__((format(printf, 3, 4)));

// The usual opening of an operation: the recovery check (1119), then the
// handle check (11, logged with the function's name). 0 when the operation
// may go on.
unsigned vqcrypto_pkcs11_v2_enter(const char* function, const vqcrypto_pkcs11_v2_provider* handle);
