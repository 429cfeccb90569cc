/*
 * Wraps a loaded PKCS#11 module in handles that callers open a session on, log on with and finally
 * release. A handle comes from init, which acquires the module, or from duplicate, which adds a
 * user to the same module record; both kinds end in releaseHandle. Functions that work on a slot
 * or session first ask the recovery switch, then vqcrypto_pkcs11_v2_usable, and then call through
 * the function list. The module's answer goes to last_rv, which says more than the returned
 * status. The working order is open session, login, work, logout, close session, finalize.
 */
#include "Cryptolib/vqcrypto_pkcs11_v2.h"

#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_pkcs11_internal.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"

// The recovery switch; only read and written under the HSM-recovery section.
int bHSMConnectionResotreInProces = 0;

namespace {

// Takes the library's HSM-recovery section, or, while the library is not
// started and the section does not exist, a private lock in its place.
class RecoveryHold {
public:
    // The section is looked up once and kept in m_section, so the destructor releases the very
    // lock taken here even if the library is started while the hold lasts.
    RecoveryHold() : m_section(vqcrypto_hsm_recovery_section()) {
        if (m_section != nullptr) {
            m_section->Lock();
        } else {
            fallback().lock();
        }
    }
    ~RecoveryHold() {
        if (m_section != nullptr) {
            m_section->Release();
        } else {
            fallback().unlock();
        }
    }
    // A copy would release the same lock a second time, so a hold stays with the scope that made
    // it.
    RecoveryHold(RecoveryHold const&) = delete;
    RecoveryHold& operator=(RecoveryHold const&) = delete;

private:
    // A function-local static is built on first use under the language's own guard, so the lock
    // exists however early in the process a caller arrives, and holders without a section share
    // this one.
    static std::mutex& fallback() {
        static std::mutex lock;
        return lock;
    }
    CQZGCriticalSection* m_section;
};

// The zeroed memory matters: bInitDone, session, slot, last_rv and logged_on start at 0, so a new
// handle does not count as usable until its maker has filled it in. Null when memory runs out.
vqcrypto_pkcs11_v2_provider* newHandle() {
    return static_cast<vqcrypto_pkcs11_v2_provider*>(
        calloc(1, sizeof(vqcrypto_pkcs11_v2_provider)));
}

// Frees the handle, drops its use of the module and nulls the caller's pointer.
CK_RV releaseHandle(vqcrypto_pkcs11_v2_provider** handle, bool keep_on_failure) {
    // The module goes first because its record is reached through the handle. With keep_on_failure
    // an error leaves handle and pointer as they were, so the caller can still use or release
    // them; without it the handle is freed whatever the module answered.
    CK_RV rv = vqcrypto_pkcs11_module_release((*handle)->module, keep_on_failure);
    if (rv != CKR_OK && keep_on_failure)
        return rv;
    free(*handle);
    *handle = nullptr;
    return rv;
}

// One entry of the compatibility test: the mechanism, its trace name and what
// the slot must offer for it.
struct MechanismNeed {
    int alg;
    CK_MECHANISM_TYPE type;
    const char* name;
    bool key_generation;  // needs CKF_GENERATE; otherwise CKF_ENCRYPT, CKF_DECRYPT and the key size
    bool hw_required;     // a missing CKF_HW fails the test (otherwise it only warns)
    bool hw_checked;
    // In bytes, 24 for triple DES and 32 for AES-256; the key-generation rows hold 0 because
    // meetsNeed returns before reading it for them.
    CK_ULONG min_max_key_size;
};

// A test for one algorithm walks the four rows that carry its number. A missing CKF_HW only draws
// a warning in the triple-DES rows, fails the three AES cipher rows, and is not looked at for AES
// key generation.
const MechanismNeed kMechanismNeeds[] = {
    {VQCRYPTO_SYM_3DES_VQ16, CKM_DES3_KEY_GEN, "CKM_DES3_KEY_GEN", true, false, true, 0},
    {VQCRYPTO_SYM_3DES_VQ16, CKM_DES3_ECB, "CKM_DES3_ECB", false, false, true, 24},
    {VQCRYPTO_SYM_3DES_VQ16, CKM_DES3_CBC, "CKM_DES3_CBC", false, false, true, 24},
    {VQCRYPTO_SYM_3DES_VQ16, CKM_DES3_CBC_PAD, "CKM_DES3_CBC_PAD", false, false, true, 24},
    {VQCRYPTO_SYM_AES_256, CKM_AES_KEY_GEN, "CKM_AES_KEY_GEN", true, false, false, 0},
    {VQCRYPTO_SYM_AES_256, CKM_AES_ECB, "CKM_AES_ECB", false, true, true, 32},
    {VQCRYPTO_SYM_AES_256, CKM_AES_CBC, "CKM_AES_CBC", false, true, true, 32},
    {VQCRYPTO_SYM_AES_256, CKM_AES_CBC_PAD, "CKM_AES_CBC_PAD", false, true, true, 32},
};

// Whether the slot meets one need; logs the first mismatch.
bool meetsNeed(vqcrypto_pkcs11_v2_provider* h, CK_SLOT_ID slot, const MechanismNeed& need) {
    vqcrypto_log_message("C_GetMechanismInfo executing on Slot=%d with %s mechanism",
                         static_cast<int>(slot), need.name);
    CK_MECHANISM_INFO info{};
    // The code is kept in the handle, so after a refusal last_rv tells a failed call from a
    // missing capability: in the second case it is CKR_OK.
    h->last_rv = h->pckfn->C_GetMechanismInfo(slot, need.type, &info);
    if (h->last_rv != CKR_OK) {
        vqcrypto_log_message("C_GetMechanismInfo failed, Slot=%d, Rv:%d", static_cast<int>(slot),
                             static_cast<int>(h->last_rv));
        return false;
    }
    if (need.key_generation && (info.flags & CKF_GENERATE) == 0) {
        vqcrypto_log_message("CKF_GENERATE flag is mismatch");
        return false;
    }
    // A row with hw_required false logs the warning and goes on to the remaining tests, so the log
    // can show a mismatch for a slot that is accepted in the end.
    if (need.hw_checked && (info.flags & CKF_HW) == 0) {
        vqcrypto_log_message("warnning: CKF_HW flag is mismatch");
        if (need.hw_required)
            return false;
    }
    // Key generation is settled by CKF_GENERATE; the cipher flags and key size below describe
    // encryption mechanisms.
    if (need.key_generation)
        return true;
    if ((info.flags & CKF_ENCRYPT) == 0 || (info.flags & CKF_DECRYPT) == 0) {
        vqcrypto_log_message("CKF_ENCRYPT | CKF_DECRYPT flag is mismatch");
        return false;
    }
    // For CKM_AES_CBC the row asks for 32: a slot reporting a maximum of 16 handles AES-128 at
    // best and is refused, one reporting 32 passes.
    if (info.ulMaxKeySize < need.min_max_key_size) {
        vqcrypto_log_message("ulMaxKeySize < %d mismatch, return key size: %d",
                             static_cast<int>(need.min_max_key_size),
                             static_cast<int>(info.ulMaxKeySize));
        return false;
    }
    return true;
}

// The opening of open session and log-on, whose parameter line ends after
// the function list.
unsigned enterShortForm(const char* function, const vqcrypto_pkcs11_v2_provider* handle) {
    if (vqcrypto_pkcs11_v2_recovery_in_place())
        return VQCRYPTO_PKCS11_RECOVERY_IN_PLACE;
    if (!vqcrypto_pkcs11_v2_usable(handle)) {
        // The null format leaves out the extra text together with its separator.
        vqcrypto_pkcs11_v2_log_param_failure(function, handle, nullptr);
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return VQCRYPTO_OK;
}

}  // namespace

bool vqcrypto_pkcs11_v2_recovery_in_place() {
    int state;
    {
        // The inner scope ends the hold before the trace line is written, so the log sink is not
        // run with the recovery lock held.
        RecoveryHold hold;
        state = bHSMConnectionResotreInProces;
    }
    // Recovery means the value 1 exactly. The setter stores other values as given, and they do not
    // stop the operations.
    if (state == 1) {
        vqcrypto_log_message("Recovery in place, returning without action");
        return true;
    }
    return false;
}

// The null test comes first so that the field reads are reached with a real handle. An open
// session is not part of the test: a handle fresh from init passes with session 0.
bool vqcrypto_pkcs11_v2_usable(const vqcrypto_pkcs11_v2_provider* handle) {
    return handle != nullptr && handle->bInitDone != 0 && handle->hDll != nullptr &&
           handle->pckfn != nullptr;
}

void vqcrypto_pkcs11_v2_log_param_failure(const char* function,
                                          const vqcrypto_pkcs11_v2_provider* handle,
                                          const char* extra_format, ...) {
    char line[1024];
    // A null handle is a case this function is called for, so the fields are read only behind a
    // test and print as 0 or null without one.
    int used = safesnprintf(
        line, sizeof line,
        "%s failed with parameters: hPkcs11Provider=%p, bInitDone=%d, hDll=%p, pckfn=%p", function,
        static_cast<const void*>(handle), handle != nullptr ? handle->bInitDone : 0,
        handle != nullptr ? handle->hDll : nullptr,
        handle != nullptr ? static_cast<void*>(handle->pckfn) : nullptr);
    // There must be room for the separator, one character and the terminating zero. With 1020
    // characters used, 1020 + 3 is below 1024 and two bytes remain for the extra text; with 1021
    // it is left out. A negative result of the first formatting also skips it.
    if (extra_format != nullptr && used >= 0 && static_cast<size_t>(used) + 3 < sizeof line) {
        line[used] = ',';
        line[used + 1] = ' ';
        va_list args;
        va_start(args, extra_format);
        CryptolibSafeVsnprintf(line + used + 2, static_cast<unsigned>(sizeof line - used - 2),
                               extra_format, args);
        va_end(args);
    }
    // The finished line is passed as an argument, not as the format, so a percent sign inside it
    // is not interpreted again.
    vqcrypto_log_message("%s", line);
}

// Common opening for operations on a handle: 0 lets the caller go on, another value is the status
// to return. Recovery is asked first, so during recovery even a null handle gets the recovery
// status and no parameter trace.
unsigned vqcrypto_pkcs11_v2_enter(const char* function, const vqcrypto_pkcs11_v2_provider* handle) {
    if (vqcrypto_pkcs11_v2_recovery_in_place())
        return VQCRYPTO_PKCS11_RECOVERY_IN_PLACE;
    if (!vqcrypto_pkcs11_v2_usable(handle)) {
        // A non-null format makes the line go on with the separator after the function list,
        // unlike in enterShortForm.
        vqcrypto_pkcs11_v2_log_param_failure(function, handle, "%s", "");
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_init(const char* module_path,
                                        vqcrypto_pkcs11_v2_provider** out) {
    vqcrypto_log_message(
        "vqcrypto_pkcs11_v2_init entered with parameters: pszPkcs11DllPath=%s, hPkcs11Handle=%p\n",
        module_path != nullptr ? module_path : "(null)", static_cast<void*>(out));
    // This return comes before the output pointer is touched, so during recovery the caller's
    // pointer keeps its old value; failures after the null test leave it null.
    if (vqcrypto_pkcs11_v2_recovery_in_place())
        return VQCRYPTO_PKCS11_RECOVERY_IN_PLACE;
    if (out == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    vqcrypto_pkcs11_v2_provider* handle = newHandle();
    if (handle == nullptr) {
        vqcrypto_log_message("vqcrypto_pkcs11_v2_init malloc failed");
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    vqcrypto_log_message("vqcrypto_pkcs11_v2_init C_Initialize with flags %d",
                         static_cast<int>(CKF_OS_LOCKING_OK));
    vqcrypto_pkcs11_acquired got;
    // CKF_OS_LOCKING_OK lets the module use the system's own locks, which threads with duplicated
    // handles on one module depend on.
    vqcrypto_pkcs11_load_step step =
        vqcrypto_pkcs11_module_acquire(module_path, CKF_OS_LOCKING_OK, true, &got);
    handle->last_rv = got.rv;
    VQCRYPTO_STATUS status = vqcrypto_pkcs11_load_status(step);
    if (status != VQCRYPTO_OK) {
        // The trace line of each failed step, in the order of vqcrypto_pkcs11_load_step.
        static const char* const kStepLines[] = {
            "",
            "vqcrypto_pkcs11_v2_init malloc failed",
            "XLoadLibrary failed",
            "XGetProcAddress(ret->hDll, \"C_GetFunctionList\") returned null",
            "pGetFunctionList failed",
            "pckfn is null",
            "C_Initialize failed, Rv=%d"};
        // The step number indexes the table, so a new value in vqcrypto_pkcs11_load_step needs its
        // line at the same position here.
        vqcrypto_log_message(kStepLines[static_cast<int>(step)], static_cast<int>(got.rv));
        // The handle has not been given the module yet, so it is simply freed; releaseHandle would
        // hand a null record to the module layer. The module's code survives in the trace only.
        free(handle);
        return status;
    }
    vqcrypto_log_message("XLoadLibrary loaded %s dll", module_path);
    if (got.already_initialized)
        vqcrypto_log_message("C_Initialize return that it already initialized");
    handle->hDll = got.library;
    handle->pckfn = got.functions;
    // From here on the handle counts as a user of the module, and it must be given up through
    // finalize or free_provider.
    handle->module = got.module;
    handle->bInitDone = 1;
    vqcrypto_log_message("C_Initialize successfuly finished");
    *out = handle;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_duplicate_handle(vqcrypto_pkcs11_v2_provider* source,
                                                    vqcrypto_pkcs11_v2_provider** out) {
    vqcrypto_log_message(
        "vqcrypto_pkcs11_v2_duplicate_handle entered with parameters: hSrcPkcs11=%p, hDesPkcs11=%p",
        static_cast<void*>(source), static_cast<void*>(out));
    if (vqcrypto_pkcs11_v2_recovery_in_place())
        return VQCRYPTO_PKCS11_RECOVERY_IN_PLACE;
    if (out == nullptr || !vqcrypto_pkcs11_v2_usable(source)) {
        vqcrypto_log_message("vqcrypto_pkcs11_v2_duplicate_handle failed: Invalid parameters");
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // Zeroed memory gives the copy session 0, slot 0 and no log-on, so it has to open its own
    // session before it can work.
    vqcrypto_pkcs11_v2_provider* copy = newHandle();
    if (copy == nullptr) {
        vqcrypto_log_message("vqcrypto_pkcs11_v2_duplicate_handle malloc failed");
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    copy->bInitDone = 1;
    copy->hDll = source->hDll;
    copy->pckfn = source->pckfn;
    copy->module = source->module;
    // Without this the first handle released could unload the module while the other still points
    // into its function list.
    vqcrypto_pkcs11_module_add_user(copy->module);
    *out = copy;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_finalize(vqcrypto_pkcs11_v2_provider** handle) {
    if (handle == nullptr || *handle == nullptr) {
        vqcrypto_log_message(
            "vqcrypto_pkcs11_v2_finalize failed with parameters: hPkcs11Provider=%p, "
            "(*hPkcs11Provider=%p)",
            static_cast<void*>(handle), handle != nullptr ? static_cast<void*>(*handle) : nullptr);
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    vqcrypto_log_message("C_Finalize executing");
    vqcrypto_pkcs11_v2_provider* h = *handle;
    // Success has freed the memory h points to, so h may be used only on the failure path, where
    // the handle was kept and can take the module's code.
    CK_RV rv = releaseHandle(handle, true);
    if (rv != CKR_OK) {
        h->last_rv = rv;
        vqcrypto_log_message("C_Finalize failed, Rv:%d", static_cast<int>(rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    return VQCRYPTO_OK;
}

void vqcrypto_pkcs11_v2_free_provider(vqcrypto_pkcs11_v2_provider** handle) {
    if (handle == nullptr || *handle == nullptr)
        return;
    // The result is dropped: with false the handle is freed and the pointer nulled even when the
    // module reports an error, so there is nothing to try again.
    releaseHandle(handle, false);
}

// The address lies inside the handle, so it is valid only until the handle is released.
CK_FUNCTION_LIST_PTR* vqcrypto_pkcs11_v2_get_dll_address(vqcrypto_pkcs11_v2_provider* handle) {
    return handle != nullptr ? &handle->pckfn : nullptr;
}

int vqcrypto_pkcs11_v2_get_restore_state() {
    RecoveryHold hold;
    return bHSMConnectionResotreInProces;
}

// Reading the old value and writing the new one share one hold, so two callers cannot both see the
// same previous state. The returned value lets a caller put the switch back.
int vqcrypto_pkcs11_v2_set_restore_state(int value) {
    RecoveryHold hold;
    int previous = bHSMConnectionResotreInProces;
    bHSMConnectionResotreInProces = value;
    return previous;
}

int vqcrypto_pkcs11_v2_get_last_rv(vqcrypto_pkcs11_v2_provider* handle) {
    return handle != nullptr ? static_cast<int>(handle->last_rv) : -1;
}

void vqcrypto_pkcs11_v2_set_last_rv(vqcrypto_pkcs11_v2_provider* handle, CK_RV value) {
    if (handle != nullptr)
        handle->last_rv = value;
}

int vqcrypto_pkcs11_v2_general_error(vqcrypto_pkcs11_v2_provider* handle) {
    return handle == nullptr || handle->last_rv == CKR_GENERAL_ERROR ? 1 : 0;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_get_slot_list(vqcrypto_pkcs11_v2_provider* handle,
                                                 CK_SLOT_ID* slots, CK_ULONG* count) {
    if (vqcrypto_pkcs11_v2_recovery_in_place())
        return VQCRYPTO_PKCS11_RECOVERY_IN_PLACE;
    if (!vqcrypto_pkcs11_v2_usable(handle)) {
        vqcrypto_log_message(
            "vqcrypto_pkcs11_v2_get_slot_list failed because of parameters: hPkcs11Provider=%p, "
            "bInitDone=%d\n",
            static_cast<void*>(handle), handle != nullptr ? handle->bInitDone : 0);
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (count == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // CK_TRUE limits the list to slots with a token. By the standard a null slots pointer asks for
    // the count alone, and a capacity that is too small gives CKR_BUFFER_TOO_SMALL, which ends
    // here as a failed call with *count set to the number needed.
    handle->last_rv = handle->pckfn->C_GetSlotList(CK_TRUE, slots, count);
    if (handle->last_rv != CKR_OK) {
        vqcrypto_log_message("C_GetSlotList failed, Rv=%d", static_cast<int>(handle->last_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    return VQCRYPTO_OK;
}

int vqcrypto_pkcs11_v2_is_compatible_slot(vqcrypto_pkcs11_v2_provider* handle, CK_SLOT_ID slot,
                                          int sym_alg) {
    // The recovery status is not zero, so a caller must compare the result with 1 and not treat it
    // as a truth value.
    if (vqcrypto_pkcs11_v2_recovery_in_place())
        return VQCRYPTO_PKCS11_RECOVERY_IN_PLACE;
    if (!vqcrypto_pkcs11_v2_usable(handle) ||
        (sym_alg != VQCRYPTO_SYM_AES_256 && sym_alg != VQCRYPTO_SYM_3DES_VQ16)) {
        vqcrypto_pkcs11_v2_log_param_failure("vqcrypto_pkcs11_v2_is_compatible_slot", handle,
                                             "nSymAlgID=%d", sym_alg);
        return 0;
    }
    vqcrypto_log_message("C_GetSlotInfo executing on Slot=%d", static_cast<int>(slot));
    CK_SLOT_INFO slot_info{};
    handle->last_rv = handle->pckfn->C_GetSlotInfo(slot, &slot_info);
    if (handle->last_rv != CKR_OK) {
        vqcrypto_log_message("C_GetSlotInfo failed, Slot=%d, Rv:%d", static_cast<int>(slot),
                             static_cast<int>(handle->last_rv));
        return 0;
    }
    if ((slot_info.flags & CKF_HW_SLOT) == 0) {
        vqcrypto_log_message("CKF_HW_SLOT flag is mismatch");
        return 0;
    }
    // Tested before C_GetTokenInfo, which has nothing to describe in an empty slot.
    if ((slot_info.flags & CKF_TOKEN_PRESENT) == 0) {
        vqcrypto_log_message("CKF_TOKEN_PRESENT flag is mismatch");
        return 0;
    }
    vqcrypto_log_message("C_GetTokenInfo executing on Slot=%d", static_cast<int>(slot));
    CK_TOKEN_INFO token_info{};
    handle->last_rv = handle->pckfn->C_GetTokenInfo(slot, &token_info);
    if (handle->last_rv != CKR_OK) {
        vqcrypto_log_message("C_GetTokenInfo failed, Slot=%d, Rv:%d", static_cast<int>(slot),
                             static_cast<int>(handle->last_rv));
        return 0;
    }
    // The token must have its own random generator; the cipher needs are looked at only after
    // that.
    if ((token_info.flags & CKF_RNG) == 0) {
        vqcrypto_log_message("CKF_RNG flag is mismatch");
        return 0;
    }
    // The first unmet row ends the test, so the log names one failing mechanism and the later ones
    // are not tried.
    for (const MechanismNeed& need : kMechanismNeeds) {
        if (need.alg == sym_alg && !meetsNeed(handle, slot, need))
            return 0;
    }
    return 1;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_get_mechanism_list(vqcrypto_pkcs11_v2_provider* handle,
                                                      CK_SLOT_ID slot) {
    if (unsigned s = vqcrypto_pkcs11_v2_enter("vqcrypto_pkcs11_v2_get_mechanism_list", handle))
        return s;
    vqcrypto_log_message("C_GetMechanismList executing on Slot=%d", static_cast<int>(slot));
    CK_MECHANISM_TYPE list[64];
    // Goes in as the capacity of the list and comes back as the number of mechanisms.
    CK_ULONG count = 64;
    handle->last_rv = handle->pckfn->C_GetMechanismList(slot, list, &count);
    // A slot with more than 64 mechanisms answers with CKR_BUFFER_TOO_SMALL;
    // it has answered all the same, and the list is not kept.
    if (handle->last_rv != CKR_OK && handle->last_rv != CKR_BUFFER_TOO_SMALL) {
        vqcrypto_log_message("C_GetMechanismList failed, Slot=%d, Rv:%d", static_cast<int>(slot),
                             static_cast<int>(handle->last_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_open_session(vqcrypto_pkcs11_v2_provider* handle,
                                                CK_SLOT_ID slot) {
    if (unsigned s = enterShortForm("vqcrypto_pkcs11_v2_open_session", handle))
        return s;
    vqcrypto_log_message("C_OpenSession executing on Slot=%d", static_cast<int>(slot));
    // CKF_SERIAL_SESSION is demanded by the standard for every session; CKF_RW_SESSION is what
    // allows token keys to be created and destroyed later. The two nulls mean that no notification
    // callback is registered.
    handle->last_rv = handle->pckfn->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                                   nullptr, nullptr, &handle->session);
    if (handle->last_rv != CKR_OK) {
        vqcrypto_log_message("C_OpenSession failed, Slot=%d, Rv:%d", static_cast<int>(slot),
                             static_cast<int>(handle->last_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    vqcrypto_log_message("C_OpenSession success, SessionId=%d", static_cast<int>(handle->session));
    // Kept for later questions about the slot, such as the mechanism query in
    // vqcrypto_pkcs11_v2_load_key_with_wrapping; set after success so that it matches the open
    // session.
    handle->slot = slot;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_login(vqcrypto_pkcs11_v2_provider* handle, const char* pin,
                                         CK_ULONG pin_len) {
    if (unsigned s = enterShortForm("vqcrypto_pkcs11_v2_login", handle))
        return s;
    vqcrypto_log_message("C_Login executing on SessionId=%d", static_cast<int>(handle->session));
    handle->last_rv =
        handle->pckfn->C_Login(handle->session, CKU_USER,
                               reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin)), pin_len);
    // The standard shares the log-on among an application's sessions with one token, so a
    // duplicate's session may find the user logged in already. last_rv then keeps
    // CKR_USER_ALREADY_LOGGED_IN although the status is 0.
    if (handle->last_rv != CKR_OK && handle->last_rv != CKR_USER_ALREADY_LOGGED_IN) {
        vqcrypto_log_message("C_Login failed, Session=%d, Rv:%d", static_cast<int>(handle->session),
                             static_cast<int>(handle->last_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    handle->logged_on = 1;
    return VQCRYPTO_OK;
}

namespace {

// Log-off and close: one session call with its trace lines; success ends the
// log-on.
VQCRYPTO_STATUS endSessionStep(const char* function, const char* call,
                               vqcrypto_pkcs11_v2_provider* handle, CK_C_Logout step) {
    // This check must come before step is used: for an unusable handle the callers pass a null
    // function, and the opening returns before it could be called.
    if (unsigned s = vqcrypto_pkcs11_v2_enter(function, handle))
        return s;
    vqcrypto_log_message("%s executing on SessionId=%d", call, static_cast<int>(handle->session));
    handle->last_rv = step(handle->session);
    // On failure the session number and the log-on mark stay, so the step can be repeated on the
    // same session.
    if (handle->last_rv != CKR_OK) {
        vqcrypto_log_message("%s failed, SessionId=%d, Rv:%d", call,
                             static_cast<int>(handle->session), static_cast<int>(handle->last_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    handle->logged_on = 0;
    return VQCRYPTO_OK;
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_logout(vqcrypto_pkcs11_v2_provider* handle) {
    // The argument is evaluated before endSessionStep can check the handle, so the function list
    // may be read only behind this test.
    return endSessionStep("vqcrypto_pkcs11_v2_logout", "C_Logout", handle,
                          vqcrypto_pkcs11_v2_usable(handle) ? handle->pckfn->C_Logout : nullptr);
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_close_session(vqcrypto_pkcs11_v2_provider* handle) {
    // C_CloseSession can take the place of C_Logout because both receive a session handle and
    // return a CK_RV.
    VQCRYPTO_STATUS s =
        endSessionStep("vqcrypto_pkcs11_v2_close_session", "C_CloseSession", handle,
                       vqcrypto_pkcs11_v2_usable(handle) ? handle->pckfn->C_CloseSession : nullptr);
    // The number is dropped only once the module has closed the session; after a failure it is
    // still needed to close it.
    if (s == VQCRYPTO_OK)
        handle->session = 0;
    return s;
}
