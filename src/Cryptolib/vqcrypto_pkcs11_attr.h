#pragma once
// Building PKCS#11 attribute templates: one CK_ATTRIBUTE over a value that the
// caller keeps alive for as long as the template is used (the attribute only
// points to it). Shared by the library's PKCS#11 units; plain functions, no
// state, nothing fails.

#include <p11-kit/pkcs11.h>

namespace vqcrypto_pkcs11 {

// `len` bytes at `value`. CK_ATTRIBUTE's pointer is not const; the module
// writes through it only for templates it fills (C_GetAttributeValue), which
// must point to writable storage.
inline CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const void* value, CK_ULONG len) {
    return CK_ATTRIBUTE{type, const_cast<void*>(value), len};
}

// The whole of `value` (a CK_BBOOL, CK_ULONG, array, ...).
template <typename T>
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const T& value) {
    return attr(type, &value, sizeof value);
}

}  // namespace vqcrypto_pkcs11
