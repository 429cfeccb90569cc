#pragma once
// The status codes that every user of a PKCS#11 module can return, the
// provider handles (vqcrypto_pkcs11_v2.h) and the token seal
// (vqcrypto_pkcs11_token.h) alike: loading the module and calling into it.
// Each header adds the codes of its own operations.

#include "Cryptolib/vqcrypto_status.h"

enum : VQCRYPTO_STATUS {
    VQCRYPTO_PKCS11_LOAD_FAILED = 1100,        // the module could not be loaded
    VQCRYPTO_PKCS11_NO_FUNCTION_LIST = 1101,   // C_GetFunctionList missing, failed or gave no list
    VQCRYPTO_PKCS11_INITIALIZE_FAILED = 1102,  // C_Initialize failed
    VQCRYPTO_PKCS11_CALL_FAILED = 1103,        // a PKCS#11 call failed (see the last return value)
};
