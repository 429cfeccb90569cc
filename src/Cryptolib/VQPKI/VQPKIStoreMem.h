#pragma once
// The memory store: the certificate list alone; LoadCerts and SaveCerts do nothing.
// Back end of VQPKIStore.h; callers normally use the dispatch functions there.

#include "Cryptolib/VQPKI/VQPKIStore.h"

int VQPKISTORE_Mem_Open(void** context, const char* name, int access);
int VQPKISTORE_Mem_LoadCerts(void* context);
int VQPKISTORE_Mem_SaveCerts(void* context);
int VQPKISTORE_Mem_ImportCerts(VQPKISTORE* store, VQPKISTORE* source);
int VQPKISTORE_Mem_Close(VQPKISTORE* store);
int VQPKISTORE_Mem_AddCert(void* context, X509* cert);
int VQPKISTORE_Mem_RemoveCert(void* context, X509* cert);
int VQPKISTORE_Mem_FindCert(void* context, X509* cert, int* found);
int VQPKISTORE_Mem_GetCertsCount(void* context);
const char* VQPKISTORE_Mem_GetLastErrorMessage(void* context);
const char* VQPKISTORE_Mem_GetLastErrorMessageDetails(void* context);
int VQPKISTORE_Mem_GetFirstCert(void* context, X509** cert);
int VQPKISTORE_Mem_GetNextCert(void* context, X509** cert);
