#include "Cryptolib/VQPKI/VQPKICert.h"

#include "Cryptolib/VQPKI/VQPKIKey.h"
#include "Cryptolib/VQPKI/VQPKIName.h"

#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstring>

int VQPKI_CertDecodeDER(const unsigned char* der, long len, X509** out) {
    if (der == nullptr || out == nullptr || len <= 0)
        return VQPKI_ERR_ARGUMENT;
    const unsigned char* p = der;
    *out = d2i_X509(nullptr, &p, len);
    return *out == nullptr ? VQPKI_ERR_OPENSSL : VQPKI_OK;
}

int VQPKI_CertEncodeDER(X509* cert, unsigned char* out, int* len) {
    if (cert == nullptr || len == nullptr)
        return VQPKI_ERR_ARGUMENT;
    unsigned char* p = out;
    *len = i2d_X509(cert, out == nullptr ? nullptr : &p);
    return *len;
}

int VQPKI_CertFree(X509* cert) {
    X509_free(cert);
    return VQPKI_OK;
}

int VQPKI_CertDuplicate(X509** out, X509* cert) {
    if (out == nullptr || cert == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = X509_dup(cert);
    return *out == nullptr ? VQPKI_ERR_OPENSSL : VQPKI_OK;
}

int VQPKI_CertCompare(X509* a, X509* b) {
    return X509_issuer_and_serial_cmp(a, b);
}

int VQPKI_CertCheckPurpose(X509* cert, const char* purpose, int ca, int* verdict) {
    if (cert == nullptr || purpose == nullptr || verdict == nullptr)
        return VQPKI_ERR_ARGUMENT;
    int index = X509_PURPOSE_get_by_sname(purpose);
    if (index < 0)
        return VQPKI_ERR_OPENSSL;
    X509_PURPOSE* p = X509_PURPOSE_get0(index);
    *verdict = X509_check_purpose(cert, X509_PURPOSE_get_id(p), ca);
    return VQPKI_OK;
}

int VQPKI_CertMatchesPrvKey(X509* cert, VQPKI_KEY* key) {
    if (cert == nullptr || key == nullptr || key->key == nullptr)
        return VQPKI_ERR_ARGUMENT;
    return X509_check_private_key(cert, key->key);
}

char* VQPKI_CertGetSubject(X509* cert, unsigned long flags) {
    if (cert == nullptr)
        return nullptr;
    return VQPKI_NameToString(X509_get_subject_name(cert), flags | ASN1_STRFLGS_UTF8_CONVERT);
}

char* VQPKI_CertGetIssuer(X509* cert, unsigned long flags) {
    if (cert == nullptr)
        return nullptr;
    return VQPKI_NameToString(X509_get_issuer_name(cert), flags | ASN1_STRFLGS_UTF8_CONVERT);
}

int VQPKI_CertGetCommonName(X509* cert, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return VQPKI_ERR_ARGUMENT;
    if (cert == nullptr)
        return VQPKI_ERR_ARGUMENT;
    buffer[0] = '\0';
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buffer, size) < 0)
        return VQPKI_ERR_OPENSSL;
    return VQPKI_OK;
}

int VQPKI_CertGetKeySize(X509* cert) {
    EVP_PKEY* key = cert == nullptr ? nullptr : X509_get0_pubkey(cert);
    if (key == nullptr)
        return VQPKI_ERR_OPENSSL;
    return EVP_PKEY_get_bits(key);
}

namespace {

int Digits(const unsigned char* p, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (p[i] - '0');
    return value;
}

// The calendar fields of an ASN.1 time, read from its digits; the text is
// checked to be long enough and made of digits before it is read.
int TimeToTm(const ASN1_TIME* t, struct tm* out) {
    if (t == nullptr || out == nullptr)
        return VQPKI_ERR_OPENSSL;
    const unsigned char* p = ASN1_STRING_get0_data(t);
    int len = ASN1_STRING_length(t);
    bool utc = ASN1_STRING_type(t) == V_ASN1_UTCTIME;
    int yearDigits = utc ? 2 : 4;
    if (p == nullptr || len < yearDigits + 10)
        return VQPKI_ERR_OPENSSL;
    for (int i = 0; i < yearDigits + 10; ++i)
        if (p[i] < '0' || p[i] > '9')
            return VQPKI_ERR_OPENSSL;
    std::memset(out, 0, sizeof *out);
    int year = Digits(p, yearDigits);
    out->tm_year = utc ? (year <= 49 ? year + 100 : year) : year - 1900;
    p += yearDigits;
    out->tm_mon = Digits(p, 2) - 1;
    out->tm_mday = Digits(p + 2, 2);
    out->tm_hour = Digits(p + 4, 2);
    out->tm_min = Digits(p + 6, 2);
    out->tm_sec = Digits(p + 8, 2);
    return VQPKI_OK;
}

}  // namespace

int VQPKI_CertGetNotBefore(X509* cert, struct tm* out) {
    if (cert == nullptr || out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    return TimeToTm(X509_get0_notBefore(cert), out);
}

int VQPKI_CertGetNotAfter(X509* cert, struct tm* out) {
    if (cert == nullptr || out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    return TimeToTm(X509_get0_notAfter(cert), out);
}

int VQPKI_CertGetFingerprint(X509* cert, int alg, int size, unsigned char* buffer) {
    if (cert == nullptr || buffer == nullptr)
        return VQPKI_ERR_ARGUMENT;
    if (alg != 1)
        return VQPKI_ERR_DIGEST;
    if (size < 20)
        return VQPKI_ERR_BUFFER_TOO_SMALL;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (X509_digest(cert, EVP_sha1(), digest, &len) != 1 || len != 20)
        return VQPKI_ERR_OPENSSL;
    std::memcpy(buffer, digest, 20);
    return VQPKI_OK;
}

int VQPKI_CertPublicEncrypt(X509* cert, const unsigned char* data, int len, unsigned char* out,
                            int capacity, int* out_len) {
    if (cert == nullptr || data == nullptr || out == nullptr || out_len == nullptr || len < 0)
        return VQPKI_ERR_ARGUMENT;
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (key == nullptr)
        return VQPKI_ERR_OPENSSL;
    int size = EVP_PKEY_get_size(key);
    if (len > size - 42 || capacity < size)
        return VQPKI_ERR_ARGUMENT;
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return VQPKI_ERR_NOT_RSA;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t written = static_cast<size_t>(capacity);
    bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_encrypt(ctx, out, &written, data, static_cast<size_t>(len)) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        return VQPKI_ERR_RSA;
    *out_len = static_cast<int>(written);
    return *out_len;
}
