/*
 * Keeps one process-wide list of loaded PKCS#11 modules, each counted by its users. Acquiring a
 * module already listed only raises its count; otherwise the library is loaded, its function list
 * fetched and C_Initialize called before the record is linked in. Releasing the last use runs
 * these steps backwards: finalise, unlink, unload. A single mutex covers the list and the counts
 * and is held through loading, initialising and finalising, so no thread can find a half-made
 * record or start the same one twice.
 */
#include "Cryptolib/vqcrypto_pkcs11_module.h"

#include "Cryptolib/vqcrypto_pkcs11_status.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <mutex>
#include <new>
#include <string>
#include <utility>

struct vqcrypto_pkcs11_module {
    std::string path;
    XLIBRARY library = nullptr;
    CK_FUNCTION_LIST_PTR functions = nullptr;
    // At least 1 while the record is in the list.
    int users = 0;
    vqcrypto_pkcs11_module* next = nullptr;
};

namespace {

std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

// Returned by reference so that callers can relink the head; used only with the registry lock
// held.
vqcrypto_pkcs11_module*& registryHead() {
    static vqcrypto_pkcs11_module* head = nullptr;
    return head;
}

// The key of a module: its real path when the file can be found, so that two
// spellings of one file share one record; otherwise (a bare library name that
// the loader searches for) the text as given.
std::string moduleKey(const char* path) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr)
        return resolved;
    return path;
}

vqcrypto_pkcs11_module* findLocked(const std::string& path) {
    for (vqcrypto_pkcs11_module* m = registryHead(); m != nullptr; m = m->next) {
        if (m->path == path)
            return m;
    }
    return nullptr;
}

void unlinkLocked(vqcrypto_pkcs11_module* module) {
    // Walks the links rather than the records, so removing the head needs no special case.
    for (vqcrypto_pkcs11_module** p = &registryHead(); *p != nullptr; p = &(*p)->next) {
        if (*p == module) {
            *p = module->next;
            return;
        }
    }
}

}  // namespace

vqcrypto_pkcs11_load_step vqcrypto_pkcs11_module_acquire(const char* path, CK_FLAGS init_flags,
                                                         bool accept_already_initialized,
                                                         vqcrypto_pkcs11_acquired* out) {
    *out = vqcrypto_pkcs11_acquired{};
    if (path == nullptr || *path == '\0')
        return vqcrypto_pkcs11_load_step::load_failed;
    std::string key;
    try {
        key = moduleKey(path);
    } catch (...) {
        return vqcrypto_pkcs11_load_step::no_memory;
    }
    std::lock_guard<std::mutex> hold(registryLock());
    // A known module is not initialised again, so the flags passed by this caller have no effect
    // on it.
    if (vqcrypto_pkcs11_module* known = findLocked(key)) {
        ++known->users;
        out->module = known;
        out->library = known->library;
        out->functions = known->functions;
        return vqcrypto_pkcs11_load_step::ok;
    }
    auto* module = new (std::nothrow) vqcrypto_pkcs11_module;
    if (module == nullptr)
        return vqcrypto_pkcs11_load_step::no_memory;
    try {
        module->path = std::move(key);
    } catch (...) {
        delete module;
        return vqcrypto_pkcs11_load_step::no_memory;
    }
    // Usable only until the record is linked: nobody else can have seen it yet, so it is simply
    // unloaded and deleted. The code in out->rv survives, while the module, library and function
    // pointers in *out are still unset.
    auto fail = [&](vqcrypto_pkcs11_load_step step) {
        if (module->library != nullptr)
            XCloseLibrary(module->library);
        delete module;
        return step;
    };
    // Loads the text as given, not the key, so a bare name still goes through the loader's search.
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
    module->library = XLoadLibrary(path, RTLD_NOW);
    if (module->library == nullptr)
        return fail(vqcrypto_pkcs11_load_step::load_failed);
    auto get = reinterpret_cast<CK_C_GetFunctionList>(
        XGetProcAddress(module->library, "C_GetFunctionList"));
    if (get == nullptr)
        return fail(vqcrypto_pkcs11_load_step::no_entry);
    out->rv = get(&module->functions);
    if (out->rv != CKR_OK)
        return fail(vqcrypto_pkcs11_load_step::entry_failed);
    if (module->functions == nullptr)
        return fail(vqcrypto_pkcs11_load_step::null_list);

    CK_C_INITIALIZE_ARGS args{};
    args.flags = init_flags;
    // Set before the call, so that a failure code in out->rv can be told apart from one returned
    // by C_GetFunctionList.
    out->initialize_called = true;
    out->rv = module->functions->C_Initialize(&args);
    if (out->rv == CKR_CRYPTOKI_ALREADY_INITIALIZED && accept_already_initialized) {
        out->already_initialized = true;
    } else if (out->rv != CKR_OK) {
        return fail(vqcrypto_pkcs11_load_step::init_failed);
    }
    module->users = 1;
    module->next = registryHead();
    registryHead() = module;
    out->module = module;
    out->library = module->library;
    out->functions = module->functions;
    return vqcrypto_pkcs11_load_step::ok;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_load_status(vqcrypto_pkcs11_load_step step) {
    switch (step) {
        case vqcrypto_pkcs11_load_step::ok:
            return VQCRYPTO_OK;
        case vqcrypto_pkcs11_load_step::no_memory:
            return VQCRYPTO_ERR_NO_MEMORY;
        case vqcrypto_pkcs11_load_step::load_failed:
            return VQCRYPTO_PKCS11_LOAD_FAILED;
        // Three different steps share one status; a caller that must tell them apart needs the
        // step itself.
        case vqcrypto_pkcs11_load_step::no_entry:
        case vqcrypto_pkcs11_load_step::entry_failed:
        case vqcrypto_pkcs11_load_step::null_list:
            return VQCRYPTO_PKCS11_NO_FUNCTION_LIST;
        case vqcrypto_pkcs11_load_step::init_failed:
            return VQCRYPTO_PKCS11_INITIALIZE_FAILED;
    }
    return VQCRYPTO_ERR_INVALID_ARGUMENT;
}

// The caller must already hold a use: the pointer is not looked up in the list, and a record whose
// last use was released is deleted.
void vqcrypto_pkcs11_module_add_user(vqcrypto_pkcs11_module* module) {
    if (module == nullptr)
        return;
    std::lock_guard<std::mutex> hold(registryLock());
    ++module->users;
}

CK_RV vqcrypto_pkcs11_module_release(vqcrypto_pkcs11_module* module, bool keep_on_failure) {
    if (module == nullptr)
        return CKR_OK;
    std::lock_guard<std::mutex> hold(registryLock());
    // After one acquire and one added user the count is 2: the first release only lowers it to 1,
    // the second finalises and unloads.
    if (module->users > 1) {
        --module->users;
        return CKR_OK;
    }
    CK_RV rv = module->functions->C_Finalize(nullptr);
    // The record stays listed with its count still at 1, so the caller keeps its use and can
    // release again. Without keep_on_failure the module is unloaded despite the error, and the
    // pointer is dead even though the result is not CKR_OK.
    if (rv != CKR_OK && keep_on_failure)
        return rv;
    unlinkLocked(module);
    // Must follow C_Finalize, whose code lies in this library.
    XCloseLibrary(module->library);
    delete module;
    return rv;
}

int vqcrypto_pkcs11_module_users(const char* path) {
    if (path == nullptr)
        return 0;
    std::string key = moduleKey(path);
    // The count is a snapshot: it may change as soon as the lock is dropped.
    std::lock_guard<std::mutex> hold(registryLock());
    vqcrypto_pkcs11_module* m = findLocked(key);
    return m != nullptr ? m->users : 0;
}
