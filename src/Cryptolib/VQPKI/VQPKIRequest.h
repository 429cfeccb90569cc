#pragma once
// The producing side of the certificate layer: new RSA private keys, PKCS #10
// certificate requests for a server (subject entries, subject alternative
// names, server key usages) with the new key written to a protected PEM
// file, requests made from an existing certificate, self-signed certificates
// for a key object, and writing a request to a file.
//
// Signatures use SHA-256 with RSA: OpenSSL's default security level on this
// platform refuses SHA-1 signatures, so SHA-1 would make the produced
// certificates unusable.
// A request is only handed out when it is complete and signed; a request
// whose extensions could not be attached is freed, not returned.
// Ownership: requests, certificates and key objects handed out belong to the
// caller (VQPKI_CertReqFree, VQPKI_CertFree, VQPKI_KeyRelease). Thread-safe
// on distinct records. Failure: VQPKICodes.h; each message goes to the
// caller's message buffer. A null record or output pointer of
// VQPKI_GenerateCertificateRequest, or a null argument of
// VQPKIOS_CertReqWrite, is a programming error that stops the process.

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <openssl/x509.h>

#include <cstdint>

struct VQPKI_KEY;
struct vqcrypto_sym_key;

struct VQPKI_SUBJECT_ENTRY {
    char name[50];  // OpenSSL short or long name, or a dotted object identifier
    char value[250];
};

struct VQPKI_CERT_REQ_INFO {
    char keyFile[261];   // path of the private-key file to write
    char altNames[261];  // e.g. "DNS:host.example;IP:10.0.0.1"
    char delimiters[2];  // separators of altNames
    int32_t keySize;     // bits
    VQPKI_SUBJECT_ENTRY* entries;
    int32_t entryCount;
    vqcrypto_sym_key* keyFileKey;  // protects the key file, or null
    char message[250];
    char pass[34];  // pass phrase of the key file when no keyFileKey is given
    int32_t passLen;
};

struct VQPKI_CERT_REQ_FROM_CERT {
    X509* cert;
    VQPKI_KEY* key;
    char message[250];
};

int VQPKI_PrvKeyGenerate(int bits, VQPKI_KEY** out, char* message, int size);
int VQPKI_GenerateCertificateRequest(VQPKI_CERT_REQ_INFO* info, X509_REQ** out);
int VQPKI_CertReqFromCert(VQPKI_CERT_REQ_FROM_CERT* record, X509_REQ** out);
// Serial number 0, commonName "Tolvex self-signed certificate" as subject and
// issuer, valid from one day before now for 20 years of 365 days.
int VQPKI_CertCreateSelfSigned(VQPKI_KEY* key, X509** out, char* message, int size);
int VQPKIOS_CertReqWrite(X509_REQ* req, const char* path);
int VQPKI_CertReqFree(X509_REQ** req);
