#pragma once
// Verification of a peer's certificate: the chain against the certificates
// of a store (VQPKIStore.h), a readable text for each verification error,
// and whether the certificate was issued for the address the caller
// connected to.
//
// Host-name matching follows RFC 6125 (OpenSSL's X509_check_host and
// X509_check_ip_asc): DNS subject alternative names are tried before the
// commonName, which counts only when the certificate has no DNS names;
// wildcards match one whole left-most label; the connected address matches
// an iPAddress name. A commonName equal to the connected address text still
// matches when the certificate has no alternative names at all, as older
// certificates of the Vault were issued that way.
// Plain functions, no state; thread-safe on distinct objects.
// Failure: result codes of VQPKICodes.h.

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <openssl/x509_vfy.h>

struct VQPKISTORE;

enum : int { VQPKI_VERIFY_CRL_CHECK = 1 };

// 1 when the verification ran; its outcome is *error (0: trusted).
int VQPKI_CertVerify(X509* cert, VQPKISTORE* store, X509_STORE_CTX_verify_cb callback, int* error,
                     int flags, char* message, int size);
// Writes the error's text; returns the error code itself.
int VQPKI_GetVerifyErrorText(int error, char* buffer, int size);
// 1 with *match set, or a code.
int VQPKI_CertMatchHost(X509* cert, const char* host, const char* ip, int* match);
// Prints the failing certificate's subject and the error; returns the verdict.
int VQPKI_VerifyCallback(int ok, X509_STORE_CTX* ctx);
