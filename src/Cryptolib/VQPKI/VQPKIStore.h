#pragma once
// Certificate stores: a list of certificates behind a table of operations,
// with three back ends: a file store (a PEM file of CERTIFICATE blocks), a
// memory store and a system store that holds nothing on this platform.
// Callers use the dispatch functions below on a store handle.
//
// Ownership: VQPKISTORE_Open makes the handle, VQPKISTORE_Close frees it and
// nulls the pointer. Stored certificates are the store's own copies;
// GetFirstCert / GetNextCert hand out those copies (not to be freed).
// Thread-safety: a store belongs to one thread at a time; its iteration state
// lives in the store. Between processes, an open file store in modes 2 to 4
// holds an exclusive lock on its file.
// Failure: result codes of VQPKICodes.h; the last failure's text and details
// are kept in the store ("%s. (Code: %d)", "(File: %s, Line: %d)").

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <openssl/x509.h>

struct VQPKISTORE;

enum : int { VQPKISTORE_KIND_FILE = 1, VQPKISTORE_KIND_SYSTEM = 2, VQPKISTORE_KIND_MEMORY = 3 };
// File store access modes: read only; new or emptied; existing; created when missing.
enum : int {
    VQPKISTORE_READ = 1,
    VQPKISTORE_CREATE = 2,
    VQPKISTORE_UPDATE = 3,
    VQPKISTORE_OPEN_ALWAYS = 4
};

struct VQPKISTORE_OPS {
    int (*Open)(void** context, const char* name, int access);
    int (*LoadCerts)(void* context);
    int (*SaveCerts)(void* context);
    int (*ImportCerts)(VQPKISTORE* store, VQPKISTORE* source);
    int (*Close)(VQPKISTORE* store);
    int (*AddCert)(void* context, X509* cert);
    int (*RemoveCert)(void* context, X509* cert);
    int (*FindCert)(void* context, X509* cert, int* found);
    int (*GetCertsCount)(void* context);
    const char* (*GetLastErrorMessage)(void* context);
    const char* (*GetLastErrorMessageDetails)(void* context);
    int (*GetFirstCert)(void* context, X509** cert);
    int (*GetNextCert)(void* context, X509** cert);
};

struct VQPKISTORE {
    void* context;
    VQPKISTORE_OPS ops;
};

int VQPKISTORE_Open(int kind, VQPKISTORE** out, const char* name, int access);
int VQPKISTORE_LoadCerts(VQPKISTORE* store);
int VQPKISTORE_SaveCerts(VQPKISTORE* store);
// Adds every certificate of the source; ones already present are passed over.
int VQPKISTORE_ImportCerts(VQPKISTORE* store, VQPKISTORE* source);
int VQPKISTORE_AddCert(VQPKISTORE* store, X509* cert);
int VQPKISTORE_RemoveCert(VQPKISTORE* store, X509* cert);
int VQPKISTORE_FindCert(VQPKISTORE* store, X509* cert, int* found);
int VQPKISTORE_GetCertsCount(VQPKISTORE* store);
int VQPKISTORE_GetFirstCert(VQPKISTORE* store, X509** cert);
int VQPKISTORE_GetNextCert(VQPKISTORE* store, X509** cert);
const char* VQPKISTORE_GetLastErrorMessage(VQPKISTORE* store);
const char* VQPKISTORE_GetLastErrorMessageDetails(VQPKISTORE* store);
int VQPKISTORE_Close(VQPKISTORE** store);

// The back ends' operation tables.
const VQPKISTORE_OPS* VQPKISTORE_FileOps();
const VQPKISTORE_OPS* VQPKISTORE_MemOps();
const VQPKISTORE_OPS* VQPKISTORE_UnixOps();
// The import shared by the file and memory stores (through the dispatch).
int VQPKISTORE_ImportThroughHandle(VQPKISTORE* store, VQPKISTORE* source);
