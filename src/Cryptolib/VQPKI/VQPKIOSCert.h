#pragma once
// Certificate files of the certificate layer: certificates read from PEM or
// DER files and written as PEM, DER or a text dump.
// Ownership: certificates handed out belong to the caller (VQPKI_CertFree).
// Plain functions; thread-safe for distinct files. Failure: VQPKICodes.h.

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <openssl/x509.h>

int VQPKIOS_CertRead(const char* path, X509** out);
int VQPKI_CertLoad(const char* path, X509** out);
// Format "pem", "der" (either case) or anything else for a text dump; a null
// path writes to standard output.
int VQPKIOS_CertWrite(const char* path, X509* cert, const char* format);
