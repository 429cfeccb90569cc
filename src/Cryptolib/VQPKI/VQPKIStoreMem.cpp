#include "Cryptolib/VQPKI/VQPKIStoreMem.h"

#include "Cryptolib/VQPKI/VQPKIStoreList.h"

#include <new>

namespace {

VQPKIStoreList* List(void* context) {
    return static_cast<VQPKIStoreList*>(context);
}

}  // namespace

int VQPKISTORE_Mem_Open(void** context, const char* /*name*/, int /*access*/) {
    if (context == nullptr)
        return VQPKI_ERR_ARGUMENT;
    auto* list = new (std::nothrow) VQPKIStoreList();
    if (list == nullptr)
        return VQPKI_ERR_NO_MEMORY;
    list->source = "Cryptolib/VQPKI/VQPKIStoreMem";
    list->duplicateText = "Certificate already exists in store";
    *context = list;
    return VQPKI_OK;
}

int VQPKISTORE_Mem_LoadCerts(void* /*context*/) {
    return VQPKI_OK;
}
int VQPKISTORE_Mem_SaveCerts(void* /*context*/) {
    return VQPKI_OK;
}

int VQPKISTORE_Mem_ImportCerts(VQPKISTORE* store, VQPKISTORE* source) {
    return VQPKISTORE_ImportThroughHandle(store, source);
}

int VQPKISTORE_Mem_Close(VQPKISTORE* handle) {
    VQPKIStoreList* list = handle == nullptr ? nullptr : List(handle->context);
    if (list == nullptr)
        return VQPKI_ERR_ARGUMENT;
    VQPKIStoreClear(*list);
    delete list;
    handle->context = nullptr;
    return VQPKI_OK;
}

int VQPKISTORE_Mem_AddCert(void* context, X509* cert) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT : VQPKIStoreAdd(*List(context), cert);
}
int VQPKISTORE_Mem_RemoveCert(void* context, X509* cert) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT : VQPKIStoreRemove(*List(context), cert);
}
int VQPKISTORE_Mem_FindCert(void* context, X509* cert, int* found) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT : VQPKIStoreFind(*List(context), cert, found);
}
int VQPKISTORE_Mem_GetCertsCount(void* context) {
    return context == nullptr ? -1 : List(context)->count;
}
const char* VQPKISTORE_Mem_GetLastErrorMessage(void* context) {
    return context == nullptr ? nullptr : List(context)->message;
}
const char* VQPKISTORE_Mem_GetLastErrorMessageDetails(void* context) {
    return context == nullptr ? nullptr : List(context)->details;
}
int VQPKISTORE_Mem_GetFirstCert(void* context, X509** cert) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT : VQPKIStoreFirst(*List(context), cert);
}
int VQPKISTORE_Mem_GetNextCert(void* context, X509** cert) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT : VQPKIStoreNext(*List(context), cert);
}

const VQPKISTORE_OPS* VQPKISTORE_MemOps() {
    static const VQPKISTORE_OPS ops = {
        VQPKISTORE_Mem_Open,
        VQPKISTORE_Mem_LoadCerts,
        VQPKISTORE_Mem_SaveCerts,
        VQPKISTORE_Mem_ImportCerts,
        VQPKISTORE_Mem_Close,
        VQPKISTORE_Mem_AddCert,
        VQPKISTORE_Mem_RemoveCert,
        VQPKISTORE_Mem_FindCert,
        VQPKISTORE_Mem_GetCertsCount,
        VQPKISTORE_Mem_GetLastErrorMessage,
        VQPKISTORE_Mem_GetLastErrorMessageDetails,
        VQPKISTORE_Mem_GetFirstCert,
        VQPKISTORE_Mem_GetNextCert,
    };
    return &ops;
}
