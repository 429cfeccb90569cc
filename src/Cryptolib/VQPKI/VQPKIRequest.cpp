#include "Cryptolib/VQPKI/VQPKIRequest.h"

#include "Cryptolib/VQPKI/VQPKIKey.h"
#include "Cryptolib/VQPKI/VQPKIOSKey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kSelfSignedName[] = "Tolvex self-signed certificate";
constexpr long kOneDay = 86400;
constexpr long kTwentyYears = 630720000;

// Writes a message and returns the code, so failures read as one line.
int Fail(char* message, int size, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int Fail(char* message, int size, int code, const char* format, ...) {
    if (message != nullptr && size > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, static_cast<size_t>(size), format, args);
        va_end(args);
    }
    return code;
}

const EVP_MD* SignatureDigest() {
    return EVP_sha256();
}

[[noreturn]] void ProgrammingError(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

}  // namespace

int VQPKI_PrvKeyGenerate(int bits, VQPKI_KEY** out, char* message, int size) {
    if (out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    if (ctx == nullptr)
        return Fail(message, size, VQPKI_ERR_OPENSSL, "Failed to allocate new RSA key");
    EVP_PKEY* key = nullptr;
    BIGNUM* e = BN_new();
    bool ok = e != nullptr && BN_set_word(e, RSA_F4) == 1 && EVP_PKEY_keygen_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
              EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1 && EVP_PKEY_keygen(ctx, &key) == 1;
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        EVP_PKEY_free(key);
        return Fail(message, size, VQPKI_ERR_OPENSSL, "Failed to generate new RSA key");
    }
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new(key, nullptr);
    ok = check != nullptr && EVP_PKEY_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    if (!ok) {
        EVP_PKEY_free(key);
        return Fail(message, size, VQPKI_ERR_OPENSSL, "RSA key validation failed");
    }
    int result = VQPKI_KeyCreate(out, VQPKI_KEY_SOFTWARE, VQPKI_PrivateKeyOps(), key);
    if (result != VQPKI_OK) {
        EVP_PKEY_free(key);
        return Fail(message, size, result, "Unable to assign private key. (Code %d)", result);
    }
    return VQPKI_OK;
}

namespace {

// Builds, fills and signs the server request; *out only on full success.
int BuildServerRequest(VQPKI_CERT_REQ_INFO* info, VQPKI_KEY* key, X509_REQ** out,
                       STACK_OF(X509_EXTENSION) * *extensions) {
    char* msg = info->message;
    const int size = sizeof info->message;
    X509_REQ* req = X509_REQ_new();
    if (req == nullptr)
        return Fail(msg, size, VQPKI_ERR_OPENSSL, "Unable to create new certificate request.");
    struct ReqGuard {
        X509_REQ*& r;
        ~ReqGuard() { X509_REQ_free(r); }
    } guard{req};
    if (X509_REQ_set_pubkey(req, key->key) != 1)
        return Fail(msg, size, VQPKI_ERR_OPENSSL, "Error in setting public key in request.");
    if (X509_REQ_set_version(req, 0) != 1)
        return Fail(msg, size, VQPKI_ERR_OPENSSL,
                    "Error in setting version to certificate request. (Code: %d)", 1);

    X509_NAME* name = X509_NAME_new();
    if (name == nullptr)
        return Fail(msg, size, VQPKI_ERR_MISSING_INPUT, "Failed to create X509_NAME object.");
    struct NameGuard {
        X509_NAME* n;
        ~NameGuard() { X509_NAME_free(n); }
    } nameGuard{name};
    for (int i = 0; i < info->entryCount; ++i) {
        const VQPKI_SUBJECT_ENTRY& e = info->entries[i];
        std::string entryName(e.name, strnlen(e.name, sizeof e.name));
        std::string entryValue(e.value, strnlen(e.value, sizeof e.value));
        int nid = OBJ_txt2nid(entryName.c_str());
        if (nid == NID_undef)
            return Fail(msg, size, VQPKI_ERR_OPENSSL, "Failed to convert name entry to name id.");
        X509_NAME_ENTRY* entry = X509_NAME_ENTRY_create_by_NID(
            nullptr, nid, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(entryValue.c_str()),
            -1);
        if (entry == nullptr)
            return Fail(msg, size, VQPKI_ERR_OPENSSL,
                        "Value \"%s\" is not valid for \"%s\" subject name entry.",
                        entryValue.c_str(), entryName.c_str());
        int added = X509_NAME_add_entry(name, entry, -1, 0);
        X509_NAME_ENTRY_free(entry);
        if (added != 1)
            return Fail(msg, size, VQPKI_ERR_OPENSSL, "Error adding entry to name.");
    }
    if (X509_REQ_set_subject_name(req, name) != 1)
        return Fail(msg, size, VQPKI_ERR_OPENSSL, "Error adding subject to certificate request.");

    *extensions = sk_X509_EXTENSION_new_null();
    if (*extensions == nullptr)
        return Fail(msg, size, VQPKI_ERR_OPENSSL,
                    "Error creating certificate request extensions list.");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, req, nullptr, 0);
    X509V3_set_ctx_nodb(&ctx);

    std::string names(info->altNames, strnlen(info->altNames, sizeof info->altNames));
    std::string delimiters(info->delimiters, strnlen(info->delimiters, sizeof info->delimiters));
    char* rest = nullptr;
    for (char* token = strtok_r(names.data(), delimiters.c_str(), &rest); token != nullptr;
         token = strtok_r(nullptr, delimiters.c_str(), &rest)) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, "subjectAltName", token);
        if (ext == nullptr)
            return Fail(msg, size, VQPKI_ERR_OPENSSL,
                        "Error creating subject alternative %s. Use \"IP:\" for IP address or "
                        "\"DNS:\" for DNS name.",
                        token);
        if (sk_X509_EXTENSION_push(*extensions, ext) <= 0) {
            X509_EXTENSION_free(ext);
            return Fail(msg, size, VQPKI_ERR_OPENSSL,
                        "Error adding subject alternative %s to list.", token);
        }
    }
    const struct {
        int nid;
        const char* value;
        const char* makeError;
        const char* addError;
    } usages[] = {
        {NID_key_usage, "keyEncipherment, digitalSignature",
         "Key usage cannot be assigned to certificate request.",
         "Error adding key usage extension to certificate request."},
        {NID_ext_key_usage, "serverAuth",
         "Enhanced key usage cannot be assigned to certificate request.",
         "Error adding enhanced key usage extension to certificate request."},
    };
    for (const auto& u : usages) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, u.nid, u.value);
        if (ext == nullptr)
            return Fail(msg, size, VQPKI_ERR_OPENSSL, "%s", u.makeError);
        if (sk_X509_EXTENSION_push(*extensions, ext) <= 0) {
            X509_EXTENSION_free(ext);
            return Fail(msg, size, VQPKI_ERR_OPENSSL, "%s", u.addError);
        }
    }
    // A request without the extensions it was asked to carry is not signed.
    if (X509_REQ_add_extensions(req, *extensions) != 1)
        return Fail(msg, size, VQPKI_ERR_OPENSSL, "Error adding subject alternatives to request.");
    if (X509_REQ_sign(req, key->key, SignatureDigest()) <= 0)
        return Fail(msg, size, VQPKI_ERR_OPENSSL, "Error signing certificate request.");
    *out = req;
    req = nullptr;  // handed out
    return VQPKI_OK;
}

}  // namespace

int VQPKI_GenerateCertificateRequest(VQPKI_CERT_REQ_INFO* info, X509_REQ** out) {
    if (info == nullptr || out == nullptr)
        ProgrammingError("pCertReqInfo != ((void *)0) && pCertReq != ((void *)0)");
    *out = nullptr;
    const int size = sizeof info->message;
    if (info->entries == nullptr)
        return Fail(info->message, size, VQPKI_ERR_MISSING_INPUT,
                    "One or more mandatory parameters are missing");
    VQPKI_KEY* key = nullptr;
    int result = VQPKI_PrvKeyGenerate(info->keySize, &key, info->message, size);
    if (result != VQPKI_OK)
        return result;
    result = VQPKIOS_PrvKeyWrite(
        std::string(info->keyFile, strnlen(info->keyFile, sizeof info->keyFile)).c_str(),
        info->keyFileKey, key, info->pass,
        info->passLen > 0 && info->passLen <= static_cast<int>(sizeof info->pass) ? info->passLen
                                                                                  : 0);
    STACK_OF(X509_EXTENSION)* extensions = nullptr;
    if (result != VQPKI_OK)
        result = Fail(info->message, size, result, "Unable to write server private key. (Code: %d)",
                      result);
    else
        result = BuildServerRequest(info, key, out, &extensions);
    // The key file holds the only copy of the private key.
    VQPKI_KeyRelease(&key);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    return result;
}

int VQPKI_CertReqFromCert(VQPKI_CERT_REQ_FROM_CERT* record, X509_REQ** out) {
    if (record == nullptr || out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = nullptr;
    char* msg = record->message;
    const int size = sizeof record->message;
    if (record->cert == nullptr || record->key == nullptr || record->key->key == nullptr)
        return Fail(msg, size, VQPKI_ERR_ARGUMENT, "One or more mandatory parameters are missing");
    X509_REQ* req = X509_REQ_new();
    if (req == nullptr)
        return Fail(msg, size, VQPKI_ERR_OPENSSL, "Unable to create new request");
    STACK_OF(X509_EXTENSION)* extensions = nullptr;
    int result = VQPKI_OK;
    if (X509_REQ_set_pubkey(req, record->key->key) != 1)
        result = Fail(msg, size, VQPKI_ERR_OPENSSL, "Error in setting public key in request");
    else if (X509_REQ_set_version(req, 2) != 1)
        result = Fail(msg, size, VQPKI_ERR_OPENSSL, "Error in setting version in request");
    else if (X509_REQ_set_subject_name(req, X509_get_subject_name(record->cert)) != 1)
        result = Fail(msg, size, VQPKI_ERR_OPENSSL, "Error adding subject to request");
    else if ((extensions = sk_X509_EXTENSION_new_null()) == nullptr)
        result = Fail(msg, size, VQPKI_ERR_OPENSSL,
                      "Error creating certificate request extensions list.");
    for (int i = 0; result == VQPKI_OK && i < X509_get_ext_count(record->cert); ++i) {
        X509_EXTENSION* ext = X509_EXTENSION_dup(X509_get_ext(record->cert, i));
        if (ext == nullptr) {
            result = Fail(msg, size, VQPKI_ERR_OPENSSL,
                          "Error getting extention #%d from the certificate.", i);
        } else if (sk_X509_EXTENSION_push(extensions, ext) <= 0) {
            X509_EXTENSION_free(ext);
            result = Fail(msg, size, VQPKI_ERR_OPENSSL, "Error pushing extension #%d to stack.", i);
        }
    }
    if (result == VQPKI_OK && X509_REQ_add_extensions(req, extensions) != 1)
        result =
            Fail(msg, size, VQPKI_ERR_OPENSSL, "Error adding extensions to certificate request.");
    if (result == VQPKI_OK && X509_REQ_sign(req, record->key->key, SignatureDigest()) <= 0)
        result = Fail(msg, size, VQPKI_ERR_OPENSSL, "Error signing request");
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    if (result == VQPKI_OK)
        *out = req;
    else
        X509_REQ_free(req);
    return result;
}

int VQPKI_CertCreateSelfSigned(VQPKI_KEY* key, X509** out, char* message, int size) {
    if (key == nullptr || key->key == nullptr || out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = nullptr;
    X509* cert = X509_new();
    if (cert == nullptr)
        return Fail(message, size, VQPKI_ERR_OPENSSL, "Unable to allocate new certificate");
    const auto* cn = reinterpret_cast<const unsigned char*>(kSelfSignedName);
    int result = VQPKI_OK;
    if (X509_set_version(cert, 2) != 1)
        result = Fail(message, size, VQPKI_ERR_OPENSSL, "Error in setting certificate version");
    else if (ASN1_INTEGER_set(X509_get_serialNumber(cert), 0) != 1)
        result =
            Fail(message, size, VQPKI_ERR_OPENSSL, "Error in setting certificate serial number");
    else if (X509_set_pubkey(cert, key->key) != 1)
        result = Fail(message, size, VQPKI_ERR_OPENSSL, "Error in setting certificate public key");
    else if (X509_NAME_add_entry_by_NID(X509_get_subject_name(cert), NID_commonName, MBSTRING_ASC,
                                        cn, -1, -1, 0) != 1)
        result = Fail(message, size, VQPKI_ERR_OPENSSL, "Error in setting certificate common name");
    else if (X509_NAME_add_entry_by_NID(X509_get_issuer_name(cert), NID_commonName, MBSTRING_ASC,
                                        cn, -1, -1, 0) != 1)
        result = Fail(message, size, VQPKI_ERR_OPENSSL,
                      "Error in setting certificate issuer common name");
    else if (X509_gmtime_adj(X509_getm_notBefore(cert), -kOneDay) == nullptr ||
             X509_gmtime_adj(X509_getm_notAfter(cert), kTwentyYears) == nullptr)
        result = Fail(message, size, VQPKI_ERR_OPENSSL,
                      "Error in setting certificate expiration details");
    else if (X509_sign(cert, key->key, SignatureDigest()) <= 0)
        result = Fail(message, size, VQPKI_ERR_OPENSSL, "Unable to sign certificate request");
    if (result == VQPKI_OK)
        *out = cert;
    else
        X509_free(cert);
    return result;
}

int VQPKIOS_CertReqWrite(X509_REQ* req, const char* path) {
    if (path == nullptr || req == nullptr)
        ProgrammingError("szFile != ((void *)0) && Cert_Req != ((void *)0)");
    BIO* bio = BIO_new_file(path, "w");
    if (bio == nullptr)
        return VQPKI_ERR_FILE;
    int ok = PEM_write_bio_X509_REQ(bio, req);
    if (BIO_flush(bio) != 1)
        ok = 0;
    BIO_free_all(bio);
    return ok == 1 ? VQPKI_OK : VQPKI_ERR_OPENSSL;
}

int VQPKI_CertReqFree(X509_REQ** req) {
    if (req != nullptr) {
        X509_REQ_free(*req);
        *req = nullptr;
    }
    return VQPKI_OK;
}
