#pragma once
// The symbols that libqorlin exports, one table for every build of the
// library: the QRLN_ interface and its hooks under their plain names, the
// cryptography library's token helper under its plain name, and
// QRLN_TerminateEnv under its C++ name only.

#include <set>
#include <string>

inline std::set<std::string> const& QRLNExportedSymbols() {
    static std::set<std::string> const symbols = {
        "QRLN_CreateRequest",
        "QRLN_SetAttribute",
        "QRLN_GetPassword",
        "QRLN_GetAttribute",
        "QRLN_ReleaseAttributeData",
        "QRLN_GetErrorCode",
        "QRLN_GetErrorMsg",
        "QRLN_ReleaseHandle",
        "dll_init",
        "dll_fini",
        "__init__",
        "__fini__",
        "vqcrypto_pkcs11_v2_get_dll_address",
        "_Z17QRLN_TerminateEnvv",
    };
    return symbols;
}
