#pragma once
// PKCS#11 provider handles (the vqcrypto_pkcs11_v2_... functions): one handle
// stands for a loaded and initialised PKCS#11 module and carries one session
// on one slot; the key and cipher operations on such a session are in
// vqcrypto_pkcs11_v2_key.h.
//
// Ownership: a handle is made by vqcrypto_pkcs11_v2_init or
// vqcrypto_pkcs11_v2_duplicate_handle and owned by the caller. Every handle,
// duplicates included, is one user of the shared module record
// (vqcrypto_pkcs11_module.h): vqcrypto_pkcs11_v2_finalize and
// vqcrypto_pkcs11_v2_free_provider both release the handle, and the module is
// finalised and unloaded only when its last handle goes. Both null the
// caller's pointer.
//
// Thread-safety: a handle and its session belong to one thread at a time;
// threads that share a module use duplicates with their own sessions (the
// module is initialised with CKF_OS_LOCKING_OK). The recovery switch is the
// only shared state and is read and written under the library's
// HSM-recovery section.
//
// Failure: status codes: 0; 10 no memory; 11 invalid handle or argument;
// 1100 the module could not be loaded; 1101 C_GetFunctionList missing, failed
// or gave no list; 1102 C_Initialize failed; 1103 a PKCS#11 call failed (its
// return value is the handle's last return value); 1119 recovery in progress
// (the module is not touched). Trace lines go to the library's log sink and
// never carry a PIN or key value. Nothing throws.

#include <p11-kit/pkcs11.h>

#include "Cryptolib/vqcrypto_pkcs11_status.h"

struct vqcrypto_pkcs11_v2_provider;

// 1100 to 1103: vqcrypto_pkcs11_status.h.
enum : VQCRYPTO_STATUS {
    VQCRYPTO_PKCS11_RECOVERY_IN_PLACE = 1119,
};

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_init(const char* module_path, vqcrypto_pkcs11_v2_provider** out);
// A new handle on the source's module with its own session, slot and last
// return value. 11 for a null or unusable source.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_duplicate_handle(vqcrypto_pkcs11_v2_provider* source,
                                                    vqcrypto_pkcs11_v2_provider** out);
// Releases the handle (no recovery check). As the module's last user it calls
// C_Finalize: a failure gives 1103 and keeps the handle. 11 for null.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_finalize(vqcrypto_pkcs11_v2_provider** handle);
// Releases the handle without looking at the finalisation result.
void vqcrypto_pkcs11_v2_free_provider(vqcrypto_pkcs11_v2_provider** handle);
// Address of the handle's function-list field; null for a null handle.
CK_FUNCTION_LIST_PTR* vqcrypto_pkcs11_v2_get_dll_address(vqcrypto_pkcs11_v2_provider* handle);

int vqcrypto_pkcs11_v2_get_restore_state();
// Returns the previous value.
int vqcrypto_pkcs11_v2_set_restore_state(int value);

// -1 for a null handle.
int vqcrypto_pkcs11_v2_get_last_rv(vqcrypto_pkcs11_v2_provider* handle);
void vqcrypto_pkcs11_v2_set_last_rv(vqcrypto_pkcs11_v2_provider* handle, CK_RV value);
// 1 for a null handle or a last return value of CKR_GENERAL_ERROR.
int vqcrypto_pkcs11_v2_general_error(vqcrypto_pkcs11_v2_provider* handle);

// *count goes in as the capacity of `slots` and comes back as the number of
// slots with a token.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_get_slot_list(vqcrypto_pkcs11_v2_provider* handle,
                                                 CK_SLOT_ID* slots, CK_ULONG* count);
// 1 when the slot can do the symmetric algorithm (2 AES-256, 3 triple DES)
// in hardware, 0 when not, 1119 during recovery.
int vqcrypto_pkcs11_v2_is_compatible_slot(vqcrypto_pkcs11_v2_provider* handle, CK_SLOT_ID slot,
                                          int sym_alg);
// Only tells whether the slot answers.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_get_mechanism_list(vqcrypto_pkcs11_v2_provider* handle,
                                                      CK_SLOT_ID slot);
// A read-write session on the slot.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_open_session(vqcrypto_pkcs11_v2_provider* handle,
                                                CK_SLOT_ID slot);
// Log-on as the user; "already logged in" counts as success.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_login(vqcrypto_pkcs11_v2_provider* handle, const char* pin,
                                         CK_ULONG pin_len);
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_logout(vqcrypto_pkcs11_v2_provider* handle);
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_close_session(vqcrypto_pkcs11_v2_provider* handle);
