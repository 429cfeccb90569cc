/*
 * Answers each store operation with a fixed result and offers the functions as one operations
 * table, so that dispatch code can use this back end like one that holds certificates. No state is
 * kept between calls, and the context stays null.
 */
#include "Cryptolib/VQPKI/VQPKIStoreUnix.h"

// This platform has no system certificate collections: the store opens and
// closes, is always empty and refuses every change.

int VQPKISTORE_Unix_Open(void** context, const char* /*name*/, int /*access*/) {
    if (context != nullptr)
        *context = nullptr;
    return VQPKI_OK;
}
int VQPKISTORE_Unix_LoadCerts(void*) {
    return VQPKI_ERR_NOT_SUPPORTED;
}
int VQPKISTORE_Unix_SaveCerts(void*) {
    return VQPKI_ERR_NOT_SUPPORTED;
}
int VQPKISTORE_Unix_ImportCerts(VQPKISTORE*, VQPKISTORE*) {
    return VQPKI_ERR_NOT_SUPPORTED;
}
int VQPKISTORE_Unix_Close(VQPKISTORE*) {
    return VQPKI_OK;
}
int VQPKISTORE_Unix_AddCert(void*, X509*) {
    return VQPKI_ERR_NOT_SUPPORTED;
}
int VQPKISTORE_Unix_RemoveCert(void*, X509*) {
    return VQPKI_ERR_NOT_SUPPORTED;
}
int VQPKISTORE_Unix_FindCert(void*, X509*, int*) {
    return VQPKI_ERR_NOT_SUPPORTED;
}
// The count is -1, not 0, so a caller must not take it as a size.
int VQPKISTORE_Unix_GetCertsCount(void*) {
    return -1;
}
const char* VQPKISTORE_Unix_GetLastErrorMessage(void*) {
    return nullptr;
}
const char* VQPKISTORE_Unix_GetLastErrorMessageDetails(void*) {
    return nullptr;
}
// An empty store is an ordinary end for the certificate walks in VQPKIVerify.cpp and VQSSL.cpp; a
// code such as VQPKI_ERR_NOT_SUPPORTED would make them give up.
int VQPKISTORE_Unix_GetFirstCert(void*, X509**) {
    return VQPKI_ERR_STORE_EMPTY;
}
int VQPKISTORE_Unix_GetNextCert(void*, X509**) {
    return VQPKI_ERR_NOT_SUPPORTED;
}

// The initializers are positional: their order must match the members of VQPKISTORE_OPS. The table
// is static, so the pointer stays valid and is not freed by the caller.
const VQPKISTORE_OPS* VQPKISTORE_UnixOps() {
    static const VQPKISTORE_OPS ops = {
        VQPKISTORE_Unix_Open,
        VQPKISTORE_Unix_LoadCerts,
        VQPKISTORE_Unix_SaveCerts,
        VQPKISTORE_Unix_ImportCerts,
        VQPKISTORE_Unix_Close,
        VQPKISTORE_Unix_AddCert,
        VQPKISTORE_Unix_RemoveCert,
        VQPKISTORE_Unix_FindCert,
        VQPKISTORE_Unix_GetCertsCount,
        VQPKISTORE_Unix_GetLastErrorMessage,
        VQPKISTORE_Unix_GetLastErrorMessageDetails,
        VQPKISTORE_Unix_GetFirstCert,
        VQPKISTORE_Unix_GetNextCert,
    };
    return &ops;
}
