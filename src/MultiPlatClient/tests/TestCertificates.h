#pragma once
// Keys and certificates the transport's tests make at run time (never kept
// in the tree): RSA keys, certificates of a name (an IP or DNS alternative
// name beside the common name), issued by a test CA or self-signed, their
// PEM texts and trust-list files.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

// A 2048-bit RSA key.
EVP_PKEY* NewTestKey();
// A certificate of `name` signed by `issuer` with `issuerKey`, or
// self-signed when they are null; `ca` makes a CA certificate (no name).
X509* MakeTestCertificate(char const* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                          bool ca = false);
std::string CertificatePem(X509* certificate);
std::string PrivateKeyPem(EVP_PKEY* key);
// A temporary file under /tmp holding the certificates; the caller removes it.
std::string WriteTrustList(std::vector<X509*> const& certificates);

// A key and a self-signed certificate of 127.0.0.1 (a test Vault's), made
// once per process on first use and freed at its exit.
struct LoopbackCertificate {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    LoopbackCertificate();
    ~LoopbackCertificate();
    LoopbackCertificate(LoopbackCertificate const&) = delete;
    LoopbackCertificate& operator=(LoopbackCertificate const&) = delete;
};
LoopbackCertificate const& SharedLoopbackCertificate();
