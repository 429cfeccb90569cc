/*
 * Sets up TLS 1.2 client contexts and connections, and lets an RSA key whose private operations
 * live in a key object sign for them. VQSSL_Initialize must run before key objects are used: it
 * builds the shared g_method, a copy of OpenSSL's RSA method with the private, sign and verify
 * entries replaced. VQSSL_UseKeyObject puts an RSA with that method and the attached key object
 * into a connection, so that signing goes through VQSSL_rsa_sign to the object's sign slot.
 * VQSSL_FreeConnection gives the key reference back, so such connections have to be freed through
 * it.
 */
#include "Cryptolib/VQPKI/VQSSL.h"

#include "Cryptolib/VQPKI/VQPKIKey.h"
#include "Cryptolib/VQPKI/VQPKIStore.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <poll.h>

#include <cstdio>
#include <cstring>
#include <vector>

// RSA_METHOD and the RSA key calls have no EVP form for a key whose private
// operations live elsewhere; they are deprecated in OpenSSL 3 but still the
// way to build such a key.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr int kSignMechanismPkcs = 3;  // PKCS #1 v1.5 over the encoded input
// The signature algorithms offered in the handshake, in order of preference.
const char kSignatureAlgorithms[] = "RSA+SHA256:RSA+SHA384:RSA+SHA512";

// Set last in VQSSL_Initialize, so a failed attempt can be repeated. No lock guards these globals:
// the first initialization must be finished before other threads use them.
bool g_initialized = false;
RSA_METHOD* g_method = nullptr;
// The copied method's own private operations, kept for keys without a key
// object (taken before they are replaced, so that the entries never call
// themselves even if the method later becomes OpenSSL's default).
using RsaPrivateOp = int (*)(int, const unsigned char*, unsigned char*, RSA*, int);
RsaPrivateOp g_ownPrivEnc = nullptr;
RsaPrivateOp g_ownPrivDec = nullptr;

// Ex data slot 0 links an RSA to its key object: VQSSL_UseKeyObject fills it and
// VQSSL_FreeConnection clears it. Null marks an ordinary key, which the entries below serve with
// OpenSSL's own operations.
VQPKI_KEY* KeyObjectOf(const RSA* rsa) {
    return rsa == nullptr ? nullptr : static_cast<VQPKI_KEY*>(RSA_get_ex_data(rsa, 0));
}

// A slot of a key object's table; null when the object has no table or the
// slot is unset (such a slot answers "not supported").
template <typename Slot>
Slot SlotOf(const VQPKI_KEY* key, Slot VQPKI_KEY_OPS::*slot) {
    return key == nullptr || key->ops == nullptr ? nullptr : key->ops->*slot;
}

// The key object's own size goes first, since its RSA may have no modulus to measure:
// VQSSL_UseKeyObject sets one only from a certificate.
int KeySize(const RSA* rsa, VQPKI_KEY* key) {
    if (auto keySize = SlotOf(key, &VQPKI_KEY_OPS::key_size))
        return keySize(key);
    return RSA_size(rsa);
}

const RSA_METHOD* OriginalMethod() {
    const RSA_METHOD* m = RSA_get_default_method();
    return m != nullptr ? m : RSA_PKCS1_OpenSSL();
}

// The DER DigestInfo of a digest, or the 36 bytes of MD5+SHA1 as they are.
bool EncodeDigest(int type, const unsigned char* digest, unsigned len,
                  std::vector<unsigned char>& out) {
    // This pair of digests, 16 bytes of MD5 and 20 of SHA-1, is signed without a DigestInfo around
    // it.
    if (type == NID_md5_sha1) {
        if (len != 36) {
            ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_MESSAGE_LENGTH);
            return false;
        }
        out.assign(digest, digest + len);
        return true;
    }
    ASN1_OBJECT* obj = OBJ_nid2obj(type);
    if (obj == nullptr) {
        ERR_raise(ERR_LIB_RSA, RSA_R_UNKNOWN_ALGORITHM_TYPE);
        return false;
    }
    // A type can be known to OpenSSL and still have no object identifier, as NID_undef; no
    // DigestInfo can be built for it.
    if (OBJ_length(obj) == 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_THE_ASN1_OBJECT_IDENTIFIER_IS_NOT_KNOWN_FOR_THIS_MD);
        return false;
    }
    X509_SIG* sig = X509_SIG_new();
    if (sig == nullptr)
        return false;
    X509_ALGOR* algor = nullptr;
    ASN1_OCTET_STRING* octets = nullptr;
    X509_SIG_getm(sig, &algor, &octets);
    // X509_ALGOR_set0 takes ownership of the identifier when it succeeds, so it gets a duplicate
    // and X509_SIG_free then releases it along with sig.
    ASN1_OBJECT* id = OBJ_dup(obj);
    bool ok = id != nullptr && X509_ALGOR_set0(algor, id, V_ASN1_NULL, nullptr) == 1;
    if (!ok)
        ASN1_OBJECT_free(id);  // not taken over by the identifier
    ok = ok && ASN1_OCTET_STRING_set(octets, digest, static_cast<int>(len)) == 1;
    // With a null pointer i2d_X509_SIG allocates the buffer itself; it is copied to out, then
    // wiped and freed.
    unsigned char* der = nullptr;
    int derLen = ok ? i2d_X509_SIG(sig, &der) : -1;
    X509_SIG_free(sig);
    if (derLen <= 0)
        return false;
    out.assign(der, der + derLen);
    OPENSSL_clear_free(der, static_cast<size_t>(derLen));
    return true;
}

// Called before a buffer goes out of scope. OPENSSL_cleanse is used because a plain memset on
// memory about to be freed may be optimized away.
void Wipe(std::vector<unsigned char>& v) {
    if (!v.empty())
        OPENSSL_cleanse(v.data(), v.size());
}

}  // namespace

const RSA_METHOD* VQSSL_KeyObjectMethod() {
    return g_method;
}

// Serves both kinds of key: one with a key object goes to its slot, any other to OpenSSL's
// operation. The slot takes no padding argument, so padding reaches only the second path.
int VQSSL_rsa_priv_enc(int len, const unsigned char* in, unsigned char* out, RSA* rsa,
                       int padding) {
    VQPKI_KEY* key = KeyObjectOf(rsa);
    if (key != nullptr) {
        auto encrypt = SlotOf(key, &VQPKI_KEY_OPS::private_encrypt);
        return encrypt != nullptr ? encrypt(in, len, key, out) : VQPKI_ERR_NOT_SUPPORTED;
    }
    // Before VQSSL_Initialize has run nothing is saved yet, and OpenSSL's built-in method supplies
    // the operation.
    RsaPrivateOp own =
        g_ownPrivEnc != nullptr ? g_ownPrivEnc : RSA_meth_get_priv_enc(RSA_PKCS1_OpenSSL());
    return own(len, in, out, rsa, padding);
}

// The decrypting counterpart of VQSSL_rsa_priv_enc, with the same choice between the key object
// and OpenSSL.
int VQSSL_rsa_priv_dec(int len, const unsigned char* in, unsigned char* out, RSA* rsa,
                       int padding) {
    VQPKI_KEY* key = KeyObjectOf(rsa);
    if (key != nullptr) {
        auto decrypt = SlotOf(key, &VQPKI_KEY_OPS::private_decrypt);
        return decrypt != nullptr ? decrypt(in, len, key, out) : VQPKI_ERR_NOT_SUPPORTED;
    }
    RsaPrivateOp own =
        g_ownPrivDec != nullptr ? g_ownPrivDec : RSA_meth_get_priv_dec(RSA_PKCS1_OpenSSL());
    return own(len, in, out, rsa, padding);
}

// Encodes the digest, checks that it fits the key and has it signed by the key object or by
// OpenSSL. Returns 1 or 0 as OpenSSL expects of a sign entry; *sigLen is written only on success.
// sig must have room for a signature of the key's size.
int VQSSL_rsa_sign(int type, const unsigned char* digest, unsigned int digestLen,
                   unsigned char* sig, unsigned int* sigLen, const RSA* rsa) {
    if (digest == nullptr || sig == nullptr || sigLen == nullptr || rsa == nullptr)
        return 0;
    std::vector<unsigned char> encoded;
    if (!EncodeDigest(type, digest, digestLen, encoded))
        return 0;
    VQPKI_KEY* key = KeyObjectOf(rsa);
    int size = KeySize(rsa, key);
    int result = 0;
    // PKCS #1 v1.5 padding needs at least 11 bytes. A 2048-bit key leaves 256 - 11 = 245, and the
    // DigestInfo of a SHA-256 digest takes 51. A size of 0 or less is refused here too.
    if (static_cast<int>(encoded.size()) > size - RSA_PKCS1_PADDING_SIZE) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY);
    } else if (key != nullptr) {
        // Goes in as the key size and is taken as the signature length when the slot succeeds.
        unsigned produced = static_cast<unsigned>(size);
        auto sign = SlotOf(key, &VQPKI_KEY_OPS::sign);
        if (sign != nullptr && sign(kSignMechanismPkcs, encoded.data(),
                                    static_cast<int>(encoded.size()), key, sig, &produced) > 0) {
            *sigLen = produced;
            result = 1;
        }
    } else {
        // Runs the private operation of the RSA's own method; for g_method that is
        // VQSSL_rsa_priv_enc, which passes a key without an object on to OpenSSL.
        int produced = RSA_private_encrypt(static_cast<int>(encoded.size()), encoded.data(), sig,
                                           const_cast<RSA*>(rsa), RSA_PKCS1_PADDING);
        if (produced > 0) {
            *sigLen = static_cast<unsigned>(produced);
            result = 1;
        }
    }
    Wipe(encoded);
    return result;
}

// Recovers the signed block with the public key and compares it with the expected digest. Returns
// 1 for a match and 0 otherwise. No private operation is involved, so a key object is asked for
// its size alone.
int VQSSL_rsa_verify(int type, const unsigned char* digest, unsigned int digestLen,
                     const unsigned char* sig, unsigned int sigLen, const RSA* rsa) {
    if (digest == nullptr || sig == nullptr || rsa == nullptr)
        return 0;
    int size = KeySize(rsa, KeyObjectOf(rsa));
    // A PKCS #1 signature is exactly as long as the modulus. The check also makes work large
    // enough for the recovered block.
    if (size <= 0 || sigLen != static_cast<unsigned>(size)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_WRONG_SIGNATURE_LENGTH);
        return 0;
    }
    std::vector<unsigned char> work(static_cast<size_t>(size));
    int len = RSA_public_decrypt(static_cast<int>(sigLen), sig, work.data(), const_cast<RSA*>(rsa),
                                 RSA_PKCS1_PADDING);
    int result = 0;
    if (len <= 0) {
        // the decryption queued its own error
    } else if (type == NID_md5_sha1) {
        if (len == 36 && digestLen == 36 && CRYPTO_memcmp(work.data(), digest, 36) == 0)
            result = 1;
        else
            ERR_raise(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
    } else {
        // The decoder moves p past what it has read, so p shows where the structure ended.
        const unsigned char* p = work.data();
        X509_SIG* info = d2i_X509_SIG(nullptr, &p, len);
        // The decoded DigestInfo must be the whole block, with nothing after it.
        if (info == nullptr || p != work.data() + len) {
            ERR_raise(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
        } else {
            const X509_ALGOR* algor = nullptr;
            const ASN1_OCTET_STRING* octets = nullptr;
            X509_SIG_get0(info, &algor, &octets);
            const ASN1_OBJECT* obj = nullptr;
            X509_ALGOR_get0(&obj, nullptr, nullptr, algor);
            int sigType = OBJ_obj2nid(obj);
            bool algorithmOk = sigType == type;
            // Accepts a signature that names the combined RSA algorithm where the digest's own
            // identifier belongs, for MD5 and MD2 only, and leaves a note on stderr.
            if (!algorithmOk && ((type == NID_md5 && sigType == NID_md5WithRSAEncryption) ||
                                 (type == NID_md2 && sigType == NID_md2WithRSAEncryption))) {
                std::fprintf(stderr, "signature has problems, re-make with post SSLeay045\n");
                algorithmOk = true;
            }
            // The length is compared first, so that CRYPTO_memcmp reads no more than the decoded
            // octets hold.
            if (!algorithmOk)
                ERR_raise(ERR_LIB_RSA, RSA_R_ALGORITHM_MISMATCH);
            else if (static_cast<unsigned>(ASN1_STRING_length(octets)) != digestLen ||
                     CRYPTO_memcmp(ASN1_STRING_get0_data(octets), digest, digestLen) != 0)
                ERR_raise(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
            else
                result = 1;
        }
        X509_SIG_free(info);
    }
    Wipe(work);
    return result;
}

// May be called repeatedly: OpenSSL carries out each of these initializations once.
int VQSSL_AddAllAlgorithms() {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_ssl(0, nullptr);
    return VQSSL_OK;
}

// The global part runs once; later calls only create a context. With a null context just the
// global part is done, and trustedFile is not used.
int VQSSL_Initialize(SSL_CTX** context, const char* trustedFile) {
    if (!g_initialized) {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        VQSSL_AddAllAlgorithms();
        // The entries are replaced in a duplicate, so keys that use OpenSSL's default method are
        // unaffected. The duplicate is kept for the life of the process.
        RSA_METHOD* method = RSA_meth_dup(OriginalMethod());
        if (method == nullptr)
            return VQSSL_ERR_CONTEXT;
        RSA_meth_set1_name(method, "key-object RSA method");
        // Must be read before the setters below; afterwards the method would return the
        // replacements, which would then call themselves.
        g_ownPrivEnc = RSA_meth_get_priv_enc(method);
        g_ownPrivDec = RSA_meth_get_priv_dec(method);
        RSA_meth_set_priv_enc(method, VQSSL_rsa_priv_enc);
        RSA_meth_set_priv_dec(method, VQSSL_rsa_priv_dec);
        RSA_meth_set_sign(method, VQSSL_rsa_sign);
        RSA_meth_set_verify(method, VQSSL_rsa_verify);
        // A key object's RSA holds no private exponent, so OpenSSL is told not to check the
        // private half against the public one.
        RSA_meth_set_flags(method, RSA_meth_get_flags(method) | RSA_METHOD_FLAG_NO_CHECK);
        g_method = method;
        g_initialized = true;
    }
    return context == nullptr ? VQSSL_OK : VQSSL_CreateContext(context, trustedFile);
}

// On success the caller owns *context; on failure it is null. The first failure decides the
// result, since the later steps that could change it are then skipped. A null trustedFile leaves
// the trust store empty, to be filled before connecting.
int VQSSL_CreateContext(SSL_CTX** context, const char* trustedFile) {
    if (context == nullptr)
        return VQSSL_ERR_ARGUMENT;
    *context = SSL_CTX_new(TLS_client_method());
    SSL_CTX* ctx = *context;
    if (ctx == nullptr)
        return VQSSL_ERR_CONTEXT;
    int result = VQSSL_OK;
    const unsigned int idContext = 1;
    // Equal minimum and maximum pin the protocol to TLS 1.2. The id context is copied, so a local
    // variable is enough.
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char*>(&idContext),
                                       sizeof idContext) != 1)
        result = VQSSL_ERR_CONTEXT;
    // With quiet shutdown SSL_shutdown sends the peer no close_notify.
    SSL_CTX_set_quiet_shutdown(ctx, 1);
    SSL_CTX_sess_set_cache_size(ctx, 128);
    if (result == VQSSL_OK && trustedFile != nullptr &&
        SSL_CTX_load_verify_locations(ctx, trustedFile, nullptr) != 1)
        result = VQSSL_ERR_TRUST_FILE;
    // With no callback, a server chain that does not verify against the context's trust store ends
    // the handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    if (result == VQSSL_OK && (SSL_CTX_set_cipher_list(ctx, "AES256-SHA") != 1 ||
                               SSL_CTX_set1_sigalgs_list(ctx, kSignatureAlgorithms) != 1))
        result = VQSSL_ERR_CIPHERS;
    if (result != VQSSL_OK) {
        SSL_CTX_free(ctx);
        *context = nullptr;
    }
    return result;
}

// The connection holds its own reference to the context. The socket stays with the caller:
// SSL_free does not close a descriptor set by SSL_set_fd.
SSL* VQSSL_NewConnection(SSL_CTX* context, int socket) {
    if (context == nullptr)
        return nullptr;
    SSL* ssl = SSL_new(context);
    if (ssl == nullptr)
        return nullptr;
    SSL_clear(ssl);
    if (SSL_set_fd(ssl, socket) != 1) {
        SSL_free(ssl);
        return nullptr;
    }
    return ssl;
}

// Builds a private context whose trust store holds just the certificates of store. Unlike
// VQPKI_CertVerify, one refused certificate makes the whole call fail.
SSL* VQSSL_CreateConnection(int socket, VQPKISTORE* store) {
    if (store == nullptr)
        return nullptr;
    SSL_CTX* ctx = nullptr;
    if (VQSSL_CreateContext(&ctx, nullptr) != VQSSL_OK)
        return nullptr;
    X509* cert = nullptr;
    int walk = VQPKISTORE_GetFirstCert(store, &cert);
    for (; walk == VQPKI_OK; walk = VQPKISTORE_GetNextCert(store, &cert)) {
        if (X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert) != 1) {
            SSL_CTX_free(ctx);
            return nullptr;
        }
    }
    // Any end other than empty or end-of-store means the walk broke off, and no connection is made
    // with a partial list.
    if (walk != VQPKI_ERR_STORE_EMPTY && walk != VQPKI_ERR_STORE_EOF) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL* ssl = VQSSL_NewConnection(ctx, socket);
    SSL_CTX_free(ctx);  // the connection keeps its own reference
    return ssl;
}

int VQSSL_UseCredentials(SSL* ssl, X509* cert, VQPKI_KEY* key) {
    if (ssl == nullptr)
        return VQSSL_ERR_ARGUMENT;
    if (key != nullptr && key->kind != VQPKI_KEY_SOFTWARE && key->kind != VQPKI_KEY_DRIVEN)
        return VQSSL_ERR_CREDENTIAL;  // checked first: the connection is left untouched
    // The certificate goes in before the key, because VQSSL_UseKeyObject takes the public numbers
    // from the connection's certificate and the check below compares the two.
    if (cert != nullptr && SSL_use_certificate(ssl, cert) != 1)
        return VQSSL_ERR_ARGUMENT;
    if (key == nullptr)
        return VQSSL_OK;
    if (key->kind == VQPKI_KEY_SOFTWARE) {
        if (key->key == nullptr || SSL_use_PrivateKey(ssl, key->key) != 1)
            return VQSSL_ERR_KEY;
        if (cert != nullptr && SSL_check_private_key(ssl) != 1)
            return VQSSL_ERR_KEY;
        return VQSSL_OK;
    }
    // VQSSL_UseKeyObject reports failure as 0, which is turned into this function's own code.
    return VQSSL_UseKeyObject(ssl, key) == VQSSL_OK ? VQSSL_OK : VQSSL_ERR_KEY;
}

// Wraps the key object in an RSA that has no private part and gives it to the connection. Returns
// VQSSL_OK or 0; the caller keeps its own reference to key in either case.
int VQSSL_UseKeyObject(SSL* ssl, VQPKI_KEY* key) {
    auto addRef = SlotOf(key, &VQPKI_KEY_OPS::add_ref);
    if (ssl == nullptr || addRef == nullptr || g_method == nullptr)
        return 0;
    RSA* rsa = RSA_new();
    EVP_PKEY* pkey = EVP_PKEY_new();
    if (rsa == nullptr || pkey == nullptr || RSA_set_method(rsa, g_method) != 1) {
        RSA_free(rsa);
        EVP_PKEY_free(pkey);
        return 0;
    }
    X509* cert = SSL_get_certificate(ssl);
    EVP_PKEY* pub = cert == nullptr ? nullptr : X509_get0_pubkey(cert);
    const RSA* certRsa = pub == nullptr ? nullptr : EVP_PKEY_get0_RSA(pub);
    // OpenSSL matches a key to the certificate by its public numbers. RSA_set0_key takes
    // ownership, hence the duplicates.
    if (certRsa != nullptr) {
        RSA_set0_key(rsa, BN_dup(RSA_get0_n(certRsa)), BN_dup(RSA_get0_e(certRsa)), nullptr);
    }
    // The connection gets its own reference, held in the ex data until VQSSL_FreeConnection
    // releases it.
    VQPKI_KEY* reference = addRef(key);
    RSA_set_ex_data(rsa, 0, reference);
    // Once assigned, the RSA belongs to pkey and is freed with it; only a failed assignment leaves
    // it to be freed here.
    bool ok = EVP_PKEY_assign_RSA(pkey, rsa) == 1;
    if (!ok)
        RSA_free(rsa);
    ok = ok && SSL_use_PrivateKey(ssl, pkey) == 1;
    EVP_PKEY_free(pkey);  // the connection keeps its own reference
    // Freeing the RSA does not release the key object in its ex data, so the added reference is
    // given back here.
    if (!ok) {
        if (!ok && reference != nullptr)
            VQPKI_KeyRelease(&reference);
        return 0;
    }
    return VQSSL_OK;
}

// Repeats the handshake step while OpenSSL asks for more input or output. The timeout limits each
// wait, not the whole handshake; a negative value waits without limit.
int VQSSL_Accept(SSL* ssl, int timeoutSeconds) {
    if (ssl == nullptr)
        return VQSSL_ERR_HANDSHAKE;
    int fd = SSL_get_fd(ssl);
    int last = 0;
    for (;;) {
        // Bytes that OpenSSL has already taken from the socket are invisible to poll, so waiting
        // is skipped while some are pending.
        if (SSL_pending(ssl) == 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutSeconds * 1000) <= 0)
                return VQSSL_ERR_HANDSHAKE;
        }
        int r = SSL_accept(ssl);
        // Has to follow SSL_accept directly, as it also consults the thread's error queue, which
        // other OpenSSL calls may change.
        last = SSL_get_error(ssl, r);
        if (r == 1)
            break;
        if (last != SSL_ERROR_WANT_READ && last != SSL_ERROR_WANT_WRITE)
            break;
    }
    return last == SSL_ERROR_NONE ? VQSSL_OK : VQSSL_ERR_HANDSHAKE;
}

int VQSSL_Connect(SSL* ssl) {
    if (ssl == nullptr)
        return VQSSL_ERR_HANDSHAKE;
    return SSL_connect(ssl) == 1 ? VQSSL_OK : VQSSL_ERR_HANDSHAKE;
}

// Reading and writing hand back OpenSSL's result as it is: a byte count, or 0 or less when nothing
// was transferred. ssl must not be null.
int VQSSL_Read(SSL* ssl, void* buffer, int len) {
    return SSL_read(ssl, buffer, len);
}
int VQSSL_Write(SSL* ssl, const void* buffer, int len) {
    return SSL_write(ssl, buffer, len);
}
// Marks both directions as closed without sending anything, so a later SSL_shutdown has nothing to
// send or wait for.
void VQSSL_SetShutdown(SSL* ssl) {
    SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}
// The caller receives a reference and must free it with X509_free; null also means that the peer
// sent no certificate.
X509* VQSSL_GetPeerCertificate(SSL* ssl) {
    return ssl == nullptr ? nullptr : SSL_get1_peer_certificate(ssl);
}

// OpenSSL also gives X509_V_OK when the peer sent no certificate, so the value means something
// only together with VQSSL_GetPeerCertificate.
int VQSSL_GetVerifyResult(SSL* ssl, long* result) {
    if (ssl == nullptr || result == nullptr)
        return VQSSL_ERR_ARGUMENT;
    *result = SSL_get_verify_result(ssl);
    return VQSSL_OK;
}

int VQSSL_ResetTrustStore(SSL_CTX* holder) {
    if (holder == nullptr)
        return VQSSL_ERR_ARGUMENT;
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr)
        return VQSSL_ERR_CREDENTIAL;
    // The context takes ownership of the new, empty store and frees its previous one, so
    // certificates added earlier are gone.
    SSL_CTX_set_cert_store(holder, store);
    return VQSSL_OK;
}

// Returns OpenSSL's 1 or 0, not a VQSSL code. The trust store takes its own reference, and the
// caller keeps cert.
int VQSSL_AddTrustedCertificate(X509* cert, SSL_CTX* holder) {
    if (cert == nullptr || holder == nullptr)
        return 0;
    return X509_STORE_add_cert(SSL_CTX_get_cert_store(holder), cert);
}

void VQSSL_FreeConnection(SSL* ssl) {
    if (ssl == nullptr)
        return;
    // The pointers read here are borrowed from the connection, so the key object has to be found
    // before SSL_free. An ordinary key yields null and needs no extra release.
    EVP_PKEY* pkey = SSL_get_privatekey(ssl);
    RSA* rsa = pkey != nullptr && EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA
                   ? const_cast<RSA*>(EVP_PKEY_get0_RSA(pkey))
                   : nullptr;
    VQPKI_KEY* key = rsa == nullptr ? nullptr : KeyObjectOf(rsa);
    if (key != nullptr) {
        // The link is cleared before the release, so an RSA that is still referenced elsewhere
        // does not point to a released key object.
        RSA_set_ex_data(rsa, 0, nullptr);
        VQPKI_KeyRelease(&key);
    }
    SSL_free(ssl);
}

// Drops the caller's reference; connections made from the context keep it alive until they are
// freed.
void VQSSL_FreeContext(SSL_CTX* context) {
    SSL_CTX_free(context);
}
// The context is borrowed from the connection: no reference is added, so the caller must not free
// it.
SSL_CTX* VQSSL_GetContext(SSL* ssl) {
    return ssl == nullptr ? nullptr : SSL_get_SSL_CTX(ssl);
}

#pragma GCC diagnostic pop
