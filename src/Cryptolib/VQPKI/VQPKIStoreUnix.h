#pragma once
// The system store: stands for the operating system's certificate collections,
// which hold nothing on this platform; it has no context.
// Back end of VQPKIStore.h; callers normally use the dispatch functions there.

#include "Cryptolib/VQPKI/VQPKIStore.h"

int VQPKISTORE_Unix_Open(void** context, const char* name, int access);
int VQPKISTORE_Unix_LoadCerts(void* context);
int VQPKISTORE_Unix_SaveCerts(void* context);
int VQPKISTORE_Unix_ImportCerts(VQPKISTORE* store, VQPKISTORE* source);
int VQPKISTORE_Unix_Close(VQPKISTORE* store);
int VQPKISTORE_Unix_AddCert(void* context, X509* cert);
int VQPKISTORE_Unix_RemoveCert(void* context, X509* cert);
int VQPKISTORE_Unix_FindCert(void* context, X509* cert, int* found);
int VQPKISTORE_Unix_GetCertsCount(void* context);
const char* VQPKISTORE_Unix_GetLastErrorMessage(void* context);
const char* VQPKISTORE_Unix_GetLastErrorMessageDetails(void* context);
int VQPKISTORE_Unix_GetFirstCert(void* context, X509** cert);
int VQPKISTORE_Unix_GetNextCert(void* context, X509** cert);
