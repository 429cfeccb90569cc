/*
 * Builds RSA keys and X.509 certificates with OpenSSL and writes them out as PEM. A CA has to be
 * made before the certificates it issues, because its subject name and private key go into making
 * them. Keys and certificates returned as raw pointers are the caller's to free, while the
 * loopback pair is freed by its own destructor.
 */
#include "TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Takes over `bio` and frees it. The text is copied first, since `data` points into the BIO's own
// buffer.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    long const length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

void AddExtension(X509* cert, X509V3_CTX* context, int nid, std::string const& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
    // Adds a copy at the end (-1), so the original is still freed here.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

}  // namespace

EVP_PKEY* NewTestKey() {
    return EVP_RSA_gen(2048);
}

X509* MakeTestCertificate(char const* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                          bool ca) {
    X509* cert = X509_new();
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    // Valid from an hour ago, so a slightly slower clock still accepts it, until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<unsigned char const*>(name), -1, -1, 0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : subject);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
    if (ca) {
        AddExtension(cert, &context, NID_basic_constraints, "critical,CA:TRUE");
    } else {
        bool const address = std::strchr(name, '.') != nullptr && name[0] >= '0' && name[0] <= '9';
        AddExtension(cert, &context, NID_subject_alt_name,
                     std::string(address ? "IP:" : "DNS:") + name);
    }
    // Signing comes last because the signature covers every field set above.
    X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string CertificatePem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    return BioText(bio);
}

std::string PrivateKeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio);
}

std::string WriteTrustList(std::vector<X509*> const& certificates) {
    char path[] = "/tmp/vaulttrustXXXXXX";
    int const fd = ::mkstemp(path);
    // The stream takes over `fd`, so fclose closes both.
    std::FILE* file = ::fdopen(fd, "w");
    for (X509* cert : certificates)
        PEM_write_X509(file, cert);
    std::fclose(file);
    return path;
}

LoopbackCertificate::LoopbackCertificate()
    : key(NewTestKey()), certificate(MakeTestCertificate("127.0.0.1", key, nullptr, nullptr)) {}

LoopbackCertificate::~LoopbackCertificate() {
    X509_free(certificate);
    EVP_PKEY_free(key);
}

LoopbackCertificate const& SharedLoopbackCertificate() {
    static LoopbackCertificate const made;
    return made;
}
