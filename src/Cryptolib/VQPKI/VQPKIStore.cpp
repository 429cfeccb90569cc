#include "Cryptolib/VQPKI/VQPKIStore.h"

#include <new>

int VQPKISTORE_Open(int kind, VQPKISTORE** out, const char* name, int access) {
    if (out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = nullptr;
    const VQPKISTORE_OPS* ops = kind == VQPKISTORE_KIND_FILE     ? VQPKISTORE_FileOps()
                                : kind == VQPKISTORE_KIND_SYSTEM ? VQPKISTORE_UnixOps()
                                : kind == VQPKISTORE_KIND_MEMORY ? VQPKISTORE_MemOps()
                                                                 : nullptr;
    if (ops == nullptr)
        return VQPKI_ERR_NOT_SUPPORTED;
    auto* store = new (std::nothrow) VQPKISTORE{nullptr, *ops};
    if (store == nullptr)
        return VQPKI_ERR_NO_MEMORY;
    int result = store->ops.Open(&store->context, name, access);
    if (result != VQPKI_OK) {
        delete store;
        return result;
    }
    *out = store;
    return VQPKI_OK;
}

int VQPKISTORE_LoadCerts(VQPKISTORE* s) {
    return s == nullptr ? VQPKI_ERR_ARGUMENT : s->ops.LoadCerts(s->context);
}
int VQPKISTORE_SaveCerts(VQPKISTORE* s) {
    return s == nullptr ? VQPKI_ERR_ARGUMENT : s->ops.SaveCerts(s->context);
}
int VQPKISTORE_ImportCerts(VQPKISTORE* s, VQPKISTORE* source) {
    return s == nullptr ? VQPKI_ERR_ARGUMENT : s->ops.ImportCerts(s, source);
}
int VQPKISTORE_AddCert(VQPKISTORE* s, X509* cert) {
    return s == nullptr ? VQPKI_ERR_ARGUMENT : s->ops.AddCert(s->context, cert);
}
int VQPKISTORE_RemoveCert(VQPKISTORE* s, X509* cert) {
    return s == nullptr ? VQPKI_ERR_ARGUMENT : s->ops.RemoveCert(s->context, cert);
}
int VQPKISTORE_FindCert(VQPKISTORE* s, X509* cert, int* found) {
    return s == nullptr ? VQPKI_ERR_ARGUMENT : s->ops.FindCert(s->context, cert, found);
}
int VQPKISTORE_GetCertsCount(VQPKISTORE* s) {
    return s == nullptr ? -1 : s->ops.GetCertsCount(s->context);
}
int VQPKISTORE_GetFirstCert(VQPKISTORE* s, X509** cert) {
    return s == nullptr ? VQPKI_ERR_ARGUMENT : s->ops.GetFirstCert(s->context, cert);
}
int VQPKISTORE_GetNextCert(VQPKISTORE* s, X509** cert) {
    return s == nullptr ? VQPKI_ERR_ARGUMENT : s->ops.GetNextCert(s->context, cert);
}
const char* VQPKISTORE_GetLastErrorMessage(VQPKISTORE* s) {
    return s == nullptr ? nullptr : s->ops.GetLastErrorMessage(s->context);
}
const char* VQPKISTORE_GetLastErrorMessageDetails(VQPKISTORE* s) {
    return s == nullptr ? nullptr : s->ops.GetLastErrorMessageDetails(s->context);
}

int VQPKISTORE_Close(VQPKISTORE** s) {
    if (s == nullptr || *s == nullptr)
        return VQPKI_ERR_ARGUMENT;
    int result = (*s)->ops.Close(*s);
    delete *s;
    *s = nullptr;
    return result;
}

int VQPKISTORE_ImportThroughHandle(VQPKISTORE* store, VQPKISTORE* source) {
    if (store == nullptr || source == nullptr)
        return VQPKI_ERR_ARGUMENT;
    X509* cert = nullptr;
    for (int r = VQPKISTORE_GetFirstCert(source, &cert); r == VQPKI_OK;
         r = VQPKISTORE_GetNextCert(source, &cert)) {
        int added = VQPKISTORE_AddCert(store, cert);
        if (added != VQPKI_OK && added != VQPKI_ERR_CERT_EXISTS)
            break;  // stops quietly, as documented
    }
    return VQPKI_OK;
}
