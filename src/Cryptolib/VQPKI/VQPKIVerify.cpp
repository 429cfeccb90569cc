/*
 * Checks a peer's certificate in two independent steps: VQPKI_CertVerify tests the chain against
 * the certificates of a store, and VQPKI_CertMatchHost tests whether the certificate names the
 * address. Neither calls the other, so a caller that needs both answers makes both calls. Both
 * report through the result whether the check ran and through an output what it found, so the
 * result alone does not say that a certificate was accepted.
 */
#include "Cryptolib/VQPKI/VQPKIVerify.h"

#include "Cryptolib/VQPKI/VQPKIName.h"
#include "Cryptolib/VQPKI/VQPKIStore.h"

#include <openssl/x509v3.h>

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

struct VerifyText {
    int code;
    const char* text;
};

// Keyed by the codes that X509_STORE_CTX_get_error returns. The search takes the first entry that
// fits, so the order would matter only for a code listed twice.
const VerifyText kVerifyTexts[] = {
    {2, "Unable to get issuer certificate"},
    {3, "Unable to get certificate CRL"},
    {4, "Unable to decrypt certificate's signature"},
    {5, "Unable to decrypt CRL's signature"},
    {6, "Unable to decode issuer public key"},
    {7, "Certificate signature failure"},
    {8, "CRL signature failure"},
    {9, "Certificate is not yet valid"},
    {10, "Certificate has expired"},
    {11, "CRL is not yet valid"},
    {12, "CRL has expired"},
    {13, "Format error in certificate's notBefore field"},
    {14, "Format error in certificate's notAfter field"},
    {15, "Format error in CRL's lastUpdate field"},
    {16, "Format error in CRL's nextUpdate field"},
    {17, "Out of memory"},
    {18, "Self-Signed certificate"},
    {19, "Certificate is not trusted"},
    {20, "Unable to get local issuer certificate"},
    {21, "Unable to verify the first certificate"},
    {22, "Certificate chain too long"},
    {23, "Certificate revoked"},
    {24, "Invalid CA certificate"},
    {25, "Path length constraint exceeded"},
    {26, "Unsupported certificate purpose"},
    {27, "Certificate is not trusted"},
    {28, "Certificate was rejected"},
    {29, "Subject issuer mismatch"},
    {30, "Authority and subject key identifier mismatch"},
    {31, "Authority and issuer serial number mismatch"},
    {32, "Key usage does not include certificate signing"},
    {33, "Unable to get CRL issuer certificate"},
    {34, "Unhandled critical extension"},
    {35, "Key usage does not include CRL signing"},
    {36, "Unhandled critical CRL extension"},
};

void Say(char* buffer, int size, const char* text) {
    if (buffer != nullptr && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

// True when the certificate carries no DNS and no IP alternative name.
bool HasNoAddressNames(X509* cert) {
    // Other kinds, such as an e-mail name, do not count. When the names cannot be read the answer
    // is false, which keeps VQPKI_CertMatchHost from falling back to the commonName.
    int count = 0;
    GENERAL_NAMES* names = nullptr;
    if (VQPKI_CertGetSubjectAltNames(cert, &count, &names) != VQPKI_OK)
        return false;
    bool none = true;
    for (int i = 0; i < count; ++i) {
        int type = sk_GENERAL_NAME_value(names, i)->type;
        if (type == GEN_DNS || type == GEN_IPADD)
            none = false;
    }
    VQPKI_AltNamesFree(&names);
    return none;
}

}  // namespace

int VQPKI_CertVerify(X509* cert, VQPKISTORE* store, X509_STORE_CTX_verify_cb callback, int* error,
                     int flags, char* message, int size) {
    if (cert == nullptr || store == nullptr || message == nullptr || error == nullptr || size <= 0)
        return VQPKI_ERR_ARGUMENT;
    *error = 0;
    message[0] = '\0';
    // A temporary OpenSSL store for this one call. Adding a certificate takes a reference of its
    // own, so freeing it later leaves the caller's store intact.
    X509_STORE* trusted = X509_STORE_new();
    if (trusted == nullptr) {
        Say(message, size, "Certificate store creation failed");
        return VQPKI_ERR_OPENSSL;
    }
    X509* stored = nullptr;
    int walk = VQPKISTORE_GetFirstCert(store, &stored);
    for (; walk == VQPKI_OK; walk = VQPKISTORE_GetNextCert(store, &stored))
        X509_STORE_add_cert(trusted, stored);  // a certificate it refuses is passed over
    // Empty and end-of-store are the normal ends of the walk. After any other code the list may be
    // incomplete, so nothing is verified against it.
    if (walk != VQPKI_ERR_STORE_EMPTY && walk != VQPKI_ERR_STORE_EOF) {
        const char* text = VQPKISTORE_GetLastErrorMessage(store);
        Say(message, size, text == nullptr ? "" : text);
        X509_STORE_free(trusted);
        return walk;
    }
    // CRL_CHECK alone covers only the peer's own certificate; CRL_CHECK_ALL extends the check to
    // the whole chain.
    if (flags & VQPKI_VERIFY_CRL_CHECK)
        X509_STORE_set_flags(trusted, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    int result = VQPKI_OK;
    if (ctx == nullptr) {
        Say(message, size, "Certificate store context creation failed");
        result = VQPKI_ERR_OPENSSL;
    } else {
        // Must come before X509_STORE_CTX_init, which takes the callback over from the store.
        if (callback != nullptr)
            X509_STORE_set_verify_cb(trusted, callback);
        // No additional certificates are passed, so issuers have to come from the store's list.
        if (X509_STORE_CTX_init(ctx, trusted, cert, nullptr) != 1) {
            Say(message, size, "Certificate store context initialization failed");
            result = VQPKI_ERR_OPENSSL;
        } else if (X509_verify_cert(ctx) != 1) {
            *error = X509_STORE_CTX_get_error(ctx);
            std::snprintf(message, static_cast<size_t>(size),
                          "Certificate verification failed. (Code: %d)", *error);
        }
    }
    // The context refers to the store without owning it, so it goes first. Freeing a null context
    // does nothing.
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(trusted);
    return result;
}

int VQPKI_GetVerifyErrorText(int error, char* buffer, int size) {
    for (const VerifyText& t : kVerifyTexts)
        if (t.code == error) {
            Say(buffer, size, t.text);
            return error;
        }
    // A code outside the table is written as a number: 99 gives "Unknown verification error.
    // (Code: 99)". 0 is not in the table either, so this is meant for a failed verification.
    if (buffer != nullptr && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "Unknown verification error. (Code: %d)",
                      error);
    return error;
}

int VQPKI_CertMatchHost(X509* cert, const char* host, const char* ip, int* match) {
    if (cert == nullptr || host == nullptr || ip == nullptr || match == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *match = 0;
    // Only 1 is a match; OpenSSL's negative error results count as none. Length 0 lets OpenSSL
    // measure the string. The flag admits "*.example.com" but not "w*.example.com".
    if (host[0] != '\0' &&
        X509_check_host(cert, host, 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1) {
        *match = 1;
        return VQPKI_OK;
    }
    if (ip[0] != '\0' && X509_check_ip_asc(cert, ip, 0) == 1) {
        *match = 1;
        return VQPKI_OK;
    }
    // Last resort, reached when neither check above matched; it compares with the address text,
    // never with host.
    if (ip[0] != '\0' && HasNoAddressNames(cert)) {
        char cn[250];
        int len =
            X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
        // A commonName with a NUL inside ("10.1.2.3\0.other.example") must not
        // match the text before the NUL.
        if (len > 0 && std::strlen(cn) == static_cast<size_t>(len) && strcasecmp(cn, ip) == 0)
            *match = 1;
    }
    return VQPKI_OK;
}

// OpenSSL also calls this for checks that passed, which return at once. For a failure ok goes back
// unchanged, so the callback reports but never turns a rejection into an acceptance.
int VQPKI_VerifyCallback(int ok, X509_STORE_CTX* ctx) {
    if (ok)
        return ok;
    // Not every error is tied to a certificate; the subject is then printed as an empty line.
    X509* current = X509_STORE_CTX_get_current_cert(ctx);
    char subject[256] = {};
    if (current != nullptr)
        X509_NAME_oneline(X509_get_subject_name(current), subject, sizeof subject);
    int error = X509_STORE_CTX_get_error(ctx);
    std::printf("%s\n", subject);
    std::printf("error %d at %d depth lookup:%s\n", error, X509_STORE_CTX_get_error_depth(ctx),
                X509_verify_cert_error_string(error));
    return ok;
}
