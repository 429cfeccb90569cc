#pragma once
// The file store: certificates kept in a PEM file of CERTIFICATE blocks, read by
// LoadCerts and written back by SaveCerts; the file stays open (and, in modes 2
// to 4, exclusively locked) until Close.
// Back end of VQPKIStore.h; callers normally use the dispatch functions there.

#include "Cryptolib/VQPKI/VQPKIStore.h"

int VQPKISTORE_File_Open(void** context, const char* name, int access);
int VQPKISTORE_File_LoadCerts(void* context);
int VQPKISTORE_File_SaveCerts(void* context);
int VQPKISTORE_File_ImportCerts(VQPKISTORE* store, VQPKISTORE* source);
int VQPKISTORE_File_Close(VQPKISTORE* store);
int VQPKISTORE_File_AddCert(void* context, X509* cert);
int VQPKISTORE_File_RemoveCert(void* context, X509* cert);
int VQPKISTORE_File_FindCert(void* context, X509* cert, int* found);
int VQPKISTORE_File_GetCertsCount(void* context);
const char* VQPKISTORE_File_GetLastErrorMessage(void* context);
const char* VQPKISTORE_File_GetLastErrorMessageDetails(void* context);
int VQPKISTORE_File_GetFirstCert(void* context, X509** cert);
int VQPKISTORE_File_GetNextCert(void* context, X509** cert);
