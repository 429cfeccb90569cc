#pragma once
// Certificates of the certificate layer: OpenSSL's certificate object itself,
// decoded, encoded, compared and read for its names, key, validity and
// fingerprint, and used for RSA-OAEP encryption with its public key.
//
// Ownership: a certificate handed out is owned by the caller and released
// with VQPKI_CertFree; texts handed out (subject, issuer) are freed by the
// caller with free(). Functions keep no state; thread-safe on distinct
// objects. Failure: result codes of VQPKICodes.h.

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <openssl/x509.h>

#include <ctime>

struct VQPKI_KEY;
using VQPKI_CERT_st = X509;

int VQPKI_CertDecodeDER(const unsigned char* der, long len, X509** out);
// Measures with a null output; the length is stored and returned.
int VQPKI_CertEncodeDER(X509* cert, unsigned char* out, int* len);
int VQPKI_CertFree(X509* cert);
int VQPKI_CertDuplicate(X509** out, X509* cert);
// 0 when issuer and serial number are equal.
int VQPKI_CertCompare(X509* a, X509* b);
int VQPKI_CertCheckPurpose(X509* cert, const char* purpose, int ca, int* verdict);
// 1 when the certificate's key and the key object's key belong together.
int VQPKI_CertMatchesPrvKey(X509* cert, VQPKI_KEY* key);
// New texts (caller frees with free()); null on failure.
char* VQPKI_CertGetSubject(X509* cert, unsigned long flags);
char* VQPKI_CertGetIssuer(X509* cert, unsigned long flags);
int VQPKI_CertGetCommonName(X509* cert, char* buffer, int size);
// Bits of the public key, or -24.
int VQPKI_CertGetKeySize(X509* cert);
int VQPKI_CertGetNotBefore(X509* cert, struct tm* out);
int VQPKI_CertGetNotAfter(X509* cert, struct tm* out);
// Algorithm 1 (SHA-1) only (-28 otherwise); 20 bytes (-19 for a smaller buffer).
int VQPKI_CertGetFingerprint(X509* cert, int alg, int size, unsigned char* buffer);
// RSA-OAEP with the certificate's key; data at most key size - 42 bytes and
// an output of at least the key size (-34 otherwise).
int VQPKI_CertPublicEncrypt(X509* cert, const unsigned char* data, int len, unsigned char* out,
                            int capacity, int* out_len);
