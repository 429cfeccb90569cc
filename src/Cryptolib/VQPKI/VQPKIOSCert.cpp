#include "Cryptolib/VQPKI/VQPKIOSCert.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <strings.h>

#include <cstdio>

namespace {

// Certificates are not encrypted: never ask for a pass phrase.
int NoPrompt(char*, int, int, void*) {
    return 0;
}

}  // namespace

int VQPKIOS_CertRead(const char* path, X509** out) {
    if (path == nullptr || out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = nullptr;
    BIO* bio = BIO_new_file(path, "rb");
    if (bio == nullptr)
        return VQPKI_ERR_OPENSSL;
    *out = PEM_read_bio_X509(bio, nullptr, NoPrompt, nullptr);
    BIO_free(bio);
    if (*out == nullptr) {
        ERR_clear_error();
        bio = BIO_new_file(path, "rb");
        if (bio == nullptr)
            return VQPKI_ERR_OPENSSL;
        *out = d2i_X509_bio(bio, nullptr);
        BIO_free(bio);
    }
    return *out == nullptr ? VQPKI_ERR_OPENSSL : VQPKI_OK;
}

int VQPKI_CertLoad(const char* path, X509** out) {
    return VQPKIOS_CertRead(path, out);
}

int VQPKIOS_CertWrite(const char* path, X509* cert, const char* format) {
    if (cert == nullptr || format == nullptr)
        return VQPKI_ERR_ARGUMENT;
    BIO* bio = path == nullptr ? BIO_new_fp(stdout, BIO_NOCLOSE) : BIO_new_file(path, "w");
    if (bio == nullptr)
        return VQPKI_ERR_FILE;
    int ok;
    if (strcasecmp(format, "pem") == 0)
        ok = PEM_write_bio_X509(bio, cert);
    else if (strcasecmp(format, "der") == 0)
        ok = i2d_X509_bio(bio, cert);
    else
        ok = X509_print_ex(bio, cert, XN_FLAG_COMPAT, X509_FLAG_NO_PUBKEY);
    if (BIO_flush(bio) != 1)
        ok = 0;
    BIO_free_all(bio);
    return ok == 1 ? VQPKI_OK : VQPKI_ERR_OPENSSL;
}
