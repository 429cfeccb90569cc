/* A PKCS#11 module for the tests only: it forwards every call to a software
 * token module (libsofthsm2.so, or the path in P11SHIM_TARGET) and changes a
 * few answers so that the library's token search and its failure paths can be
 * exercised without hardware.
 *
 * Always added: CKF_HW_SLOT on every slot, CKF_HW on every mechanism, the
 * triple-DES key sizes 24/24, the largest RSA key size reported as 2,048 bits
 * (the software token claims 16,384, far too slow for the tests), and the
 * software token's spare uninitialised slot left out of the slot list (a
 * hardware module lists only tokens that can be used). Key generation goes to
 * the software token unchanged, so its templates meet a standard module.
 *
 * Faults, a comma-separated list in P11SHIM_FAULTS, read at every call so a
 * test can change them between calls:
 *   init_already     C_Initialize initialises, then answers ALREADY_INITIALIZED
 *   init_fail        C_Initialize answers CKR_GENERAL_ERROR
 *   finalize_fail    C_Finalize answers CKR_GENERAL_ERROR and does nothing
 *   no_hw_slot       slots lose CKF_HW_SLOT
 *   no_rng           tokens lose CKF_RNG
 *   no_hw            mechanisms lose CKF_HW
 *   no_hw_aes_ecb    CKM_AES_ECB loses CKF_HW
 *   aes_max_31       AES mechanisms report a largest key size of 31
 *   rsa_max_1023     RSA mechanisms report a largest key size of 1,023
 *   rsa_max_4096     RSA mechanisms report a largest key size of 4,096
 *   find_removed     C_FindObjectsInit answers CKR_DEVICE_REMOVED
 *   find_general     C_FindObjectsInit answers CKR_GENERAL_ERROR
 *   attr_general     C_GetAttributeValue answers CKR_GENERAL_ERROR
 *   encrypt_general  C_Encrypt answers CKR_GENERAL_ERROR
 *   no_entry_list    C_GetFunctionList answers CKR_GENERAL_ERROR
 * Only C_GetFunctionList is exported. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <p11-kit/pkcs11.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

static pthread_once_t shim_once = PTHREAD_ONCE_INIT;
static CK_FUNCTION_LIST_PTR target; /* the software token's list */
static CK_FUNCTION_LIST shim_list;  /* target's list with our overrides */

static int fault(const char* name) {
    const char* list = getenv("P11SHIM_FAULTS");
    size_t n = strlen(name);
    while (list != NULL && *list != '\0') {
        const char* end = strchr(list, ',');
        size_t len = end ? (size_t)(end - list) : strlen(list);
        if (len == n && strncmp(list, name, n) == 0)
            return 1;
        list = end ? end + 1 : NULL;
    }
    return 0;
}

static CK_RV shim_Initialize(CK_VOID_PTR args) {
    if (fault("init_fail"))
        return CKR_GENERAL_ERROR;
    CK_RV rv = target->C_Initialize(args);
    if (rv == CKR_OK && fault("init_already"))
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    return rv;
}

static CK_RV shim_Finalize(CK_VOID_PTR reserved) {
    if (fault("finalize_fail"))
        return CKR_GENERAL_ERROR;
    return target->C_Finalize(reserved);
}

static CK_RV shim_GetSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    CK_SLOT_ID all[64];
    CK_ULONG n = 64, kept = 0;
    if (count == NULL)
        return CKR_ARGUMENTS_BAD;
    CK_RV rv = target->C_GetSlotList(present, all, &n);
    if (rv != CKR_OK)
        return rv;
    for (CK_ULONG i = 0; i < n; ++i) {
        CK_TOKEN_INFO info;
        if (target->C_GetTokenInfo(all[i], &info) != CKR_OK ||
            (info.flags & CKF_TOKEN_INITIALIZED) == 0)
            continue;
        if (list != NULL && kept < *count)
            list[kept] = all[i];
        ++kept;
    }
    rv = list != NULL && kept > *count ? CKR_BUFFER_TOO_SMALL : CKR_OK;
    *count = kept;
    return rv;
}

static CK_RV shim_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    CK_RV rv = target->C_GetSlotInfo(slot, info);
    if (rv == CKR_OK && !fault("no_hw_slot"))
        info->flags |= CKF_HW_SLOT;
    return rv;
}

static CK_RV shim_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    CK_RV rv = target->C_GetTokenInfo(slot, info);
    if (rv == CKR_OK && fault("no_rng"))
        info->flags &= ~(CK_FLAGS)CKF_RNG;
    return rv;
}

static int is_des3(CK_MECHANISM_TYPE m) {
    return m == CKM_DES3_KEY_GEN || m == CKM_DES3_ECB || m == CKM_DES3_CBC || m == CKM_DES3_CBC_PAD;
}
static int is_aes(CK_MECHANISM_TYPE m) {
    return m == CKM_AES_KEY_GEN || m == CKM_AES_ECB || m == CKM_AES_CBC || m == CKM_AES_CBC_PAD;
}
static int is_rsa(CK_MECHANISM_TYPE m) {
    return m == CKM_RSA_PKCS_KEY_PAIR_GEN || m == CKM_RSA_PKCS;
}

static CK_RV shim_GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type,
                                   CK_MECHANISM_INFO_PTR info) {
    CK_RV rv = target->C_GetMechanismInfo(slot, type, info);
    if (rv != CKR_OK)
        return rv;
    if (!fault("no_hw") && !(type == CKM_AES_ECB && fault("no_hw_aes_ecb")))
        info->flags |= CKF_HW;
    if (is_des3(type)) {
        info->ulMinKeySize = 24;
        info->ulMaxKeySize = 24;
    }
    if (is_aes(type) && fault("aes_max_31"))
        info->ulMaxKeySize = 31;
    if (is_rsa(type)) {
        info->ulMaxKeySize = fault("rsa_max_1023") ? 1023 : fault("rsa_max_4096") ? 4096 : 2048;
    }
    return rv;
}

static CK_RV shim_FindObjectsInit(CK_SESSION_HANDLE s, CK_ATTRIBUTE_PTR tmpl, CK_ULONG count) {
    if (fault("find_removed"))
        return CKR_DEVICE_REMOVED;
    if (fault("find_general"))
        return CKR_GENERAL_ERROR;
    return target->C_FindObjectsInit(s, tmpl, count);
}

static CK_RV shim_GetAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR tmpl,
                                    CK_ULONG count) {
    if (fault("attr_general"))
        return CKR_GENERAL_ERROR;
    return target->C_GetAttributeValue(s, o, tmpl, count);
}

static CK_RV shim_Encrypt(CK_SESSION_HANDLE s, CK_BYTE_PTR in, CK_ULONG in_len, CK_BYTE_PTR out,
                          CK_ULONG_PTR out_len) {
    if (fault("encrypt_general"))
        return CKR_GENERAL_ERROR;
    return target->C_Encrypt(s, in, in_len, out, out_len);
}

static void shim_load(void) {
    const char* path = getenv("P11SHIM_TARGET");
    if (path == NULL || *path == '\0')
        path = "/usr/lib/softhsm/libsofthsm2.so";
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL)
        return;
    CK_C_GetFunctionList get = (CK_C_GetFunctionList)dlsym(lib, "C_GetFunctionList");
    if (get == NULL || get(&target) != CKR_OK || target == NULL) {
        target = NULL;
        return;
    }
    shim_list = *target;
    shim_list.C_Initialize = shim_Initialize;
    shim_list.C_Finalize = shim_Finalize;
    shim_list.C_GetSlotList = shim_GetSlotList;
    shim_list.C_GetSlotInfo = shim_GetSlotInfo;
    shim_list.C_GetTokenInfo = shim_GetTokenInfo;
    shim_list.C_GetMechanismInfo = shim_GetMechanismInfo;
    shim_list.C_FindObjectsInit = shim_FindObjectsInit;
    shim_list.C_GetAttributeValue = shim_GetAttributeValue;
    shim_list.C_Encrypt = shim_Encrypt;
}

SHIM_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    pthread_once(&shim_once, shim_load);
    if (list == NULL)
        return CKR_ARGUMENTS_BAD;
    if (target == NULL || fault("no_entry_list"))
        return CKR_GENERAL_ERROR;
    *list = &shim_list;
    return CKR_OK;
}
