// The cryptography library's token helper that libqorlin hands on to the
// programs that load it, under its plain (C) symbol name, beside the QRLN_
// functions (libqorlin.map). The cryptography library declares it as a C++
// function; this forwarder carries the plain name, so the library's own
// (mangled) symbol stays inside.

#include "Cryptolib/vqcrypto_pkcs11_v2.h"

extern "C" {
CK_FUNCTION_LIST_PTR* QRLNExportedGetDllAddress(vqcrypto_pkcs11_v2_provider* handle) __asm__(
    "vqcrypto_pkcs11_v2_get_dll_address");
}

CK_FUNCTION_LIST_PTR* QRLNExportedGetDllAddress(vqcrypto_pkcs11_v2_provider* handle) {
    return vqcrypto_pkcs11_v2_get_dll_address(handle);
}
