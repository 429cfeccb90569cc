#pragma once
// TLS helpers of the cryptography library: OpenSSL's algorithm tables,
// client contexts and connections with the library's fixed choices (TLS 1.2,
// cipher "AES256-SHA", peer verification required), and the key-object RSA
// method that lets a connection use a private key held as a key object
// (VQPKIKey.h) whose private operations run through its operations table
// rather than through OpenSSL's RSA code.
//
// Signature algorithms are limited to RSA PKCS #1 v1.5 (SHA-256/384/512):
// the key-object operations implement that padding only, and OpenSSL would
// otherwise pick RSA-PSS in TLS 1.2. A key object serves client
// authentication and signing key exchanges; OpenSSL 3 refuses keys of its
// legacy RSA form for the TLS server's RSA key transport (the "AES256-SHA"
// suite), so a server that decrypts the premaster secret needs a kind-1 key.
// Ownership: contexts and connections belong to the caller (VQSSL_FreeContext,
// VQSSL_FreeConnection). A connection that uses a key object holds one
// reference of it, released by VQSSL_FreeConnection.
// Thread-safety: VQSSL_Initialize runs once before threads use TLS; each
// connection is used by one thread at a time.
// Failure: 1 for success, else the codes below.

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <openssl/rsa.h>
#include <openssl/ssl.h>

struct VQPKI_KEY;
struct VQPKISTORE;

// The certificate layer's codes (VQPKICodes.h) under the names of the TLS functions.
enum : int {
    VQSSL_OK = VQPKI_OK,
    VQSSL_ERR_ARGUMENT = VQPKI_ERR_ARGUMENT,  // an argument is null, or the certificate is refused
    VQSSL_ERR_KEY = VQPKI_ERR_RSA,  // the private key is refused or does not match the certificate
    VQSSL_ERR_CONTEXT = VQPKI_ERR_TLS_CONTEXT,  // the TLS context cannot be created
    VQSSL_ERR_HANDSHAKE = VQPKI_ERR_TLS_HANDSHAKE,
    VQSSL_ERR_TRUST_FILE =
        VQPKI_ERR_TLS_TRUST_FILE,               // the trusted-certificate file cannot be loaded
    VQSSL_ERR_CIPHERS = VQPKI_ERR_TLS_CIPHERS,  // the cipher list is refused
    VQSSL_ERR_CREDENTIAL =
        VQPKI_ERR_TLS_CREDENTIAL,  // unknown credential kind, or a trust store cannot be created
};

// The key-object RSA method's entries (OpenSSL's signatures).
int VQSSL_rsa_priv_enc(int len, const unsigned char* in, unsigned char* out, RSA* rsa, int padding);
int VQSSL_rsa_priv_dec(int len, const unsigned char* in, unsigned char* out, RSA* rsa, int padding);
int VQSSL_rsa_sign(int type, const unsigned char* digest, unsigned int digestLen,
                   unsigned char* sig, unsigned int* sigLen, const RSA* rsa);
int VQSSL_rsa_verify(int type, const unsigned char* digest, unsigned int digestLen,
                     const unsigned char* sig, unsigned int sigLen, const RSA* rsa);

int VQSSL_AddAllAlgorithms();
int VQSSL_Initialize(SSL_CTX** context, const char* trustedFile);
int VQSSL_CreateContext(SSL_CTX** context, const char* trustedFile);
SSL* VQSSL_NewConnection(SSL_CTX* context, int socket);
SSL* VQSSL_CreateConnection(int socket, VQPKISTORE* store);
int VQSSL_UseCredentials(SSL* ssl, X509* cert, VQPKI_KEY* key);
// When the connection already has a certificate, the RSA key takes its public
// modulus and exponent, so that OpenSSL can size and check the key.
int VQSSL_UseKeyObject(SSL* ssl, VQPKI_KEY* key);
int VQSSL_Accept(SSL* ssl, int timeoutSeconds);
int VQSSL_Connect(SSL* ssl);
int VQSSL_Read(SSL* ssl, void* buffer, int len);
int VQSSL_Write(SSL* ssl, const void* buffer, int len);
void VQSSL_SetShutdown(SSL* ssl);
X509* VQSSL_GetPeerCertificate(SSL* ssl);
int VQSSL_GetVerifyResult(SSL* ssl, long* result);
// The trust holder is a TLS context: only its certificate store is used.
int VQSSL_ResetTrustStore(SSL_CTX* holder);
int VQSSL_AddTrustedCertificate(X509* cert, SSL_CTX* holder);
void VQSSL_FreeConnection(SSL* ssl);
void VQSSL_FreeContext(SSL_CTX* context);
SSL_CTX* VQSSL_GetContext(SSL* ssl);
// The key-object RSA method (null before VQSSL_Initialize).
const RSA_METHOD* VQSSL_KeyObjectMethod();
