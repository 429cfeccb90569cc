#include "Cryptolib/VQPKI/VQPKIOSKey.h"

#include "Cryptolib/VQPKI/VQPKIKey.h"
#include "Cryptolib/vqcrypto_io.h"
#include "Cryptolib/vqcrypto_sym.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstring>

namespace {

// A pass phrase handed to OpenSSL's PEM callback; wiped when done.
struct PassPhrase {
    unsigned char bytes[512] = {};
    int len = 0;
    bool given = false;
    ~PassPhrase() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

int SupplyPassPhrase(char* buf, int size, int /*rwflag*/, void* arg) {
    auto* pass = static_cast<PassPhrase*>(arg);
    if (pass == nullptr || !pass->given || pass->len > size)
        return 0;  // nothing: never prompt
    std::memcpy(buf, pass->bytes, static_cast<size_t>(pass->len));
    return pass->len;
}

// The raw bytes of a symmetric key, or the given text, as the pass phrase.
int PreparePassPhrase(vqcrypto_sym_key* symKey, const char* pass, int pass_len, PassPhrase& out) {
    if (symKey != nullptr) {
        unsigned size = 0;
        if (vqcrypto_sym_key_get_key_size_in_bytes(symKey, &size) != 0 || size > sizeof out.bytes ||
            vqcrypto_sym_get_key_material(symKey, sizeof out.bytes, out.bytes) != 0)
            return VQPKI_ERR_NOT_RSA;
        out.len = static_cast<int>(size);
        out.given = true;
        return VQPKI_OK;
    }
    if (pass != nullptr && pass_len > 0) {
        if (pass_len > static_cast<int>(sizeof out.bytes))
            return VQPKI_ERR_ARGUMENT;
        std::memcpy(out.bytes, pass, static_cast<size_t>(pass_len));
        out.len = pass_len;
        out.given = true;
    }
    return VQPKI_OK;
}

const EVP_CIPHER* CipherFor(vqcrypto_sym_key* symKey, bool* ok) {
    *ok = true;
    if (symKey == nullptr)
        return EVP_aes_256_cbc();
    unsigned alg = 0;
    if (vqcrypto_sym_get_alg_id(symKey, &alg) != 0) {
        *ok = false;
        return nullptr;
    }
    if (alg == 1)
        return EVP_aes_128_cbc();
    if (alg == 3)
        return EVP_des_ede3_cbc();
    return EVP_aes_256_cbc();
}

using PemWriter = int (*)(BIO*, const EVP_PKEY*, const EVP_CIPHER*, const unsigned char*, int);

int WriteKey(const char* path, vqcrypto_sym_key* symKey, VQPKI_KEY* key, const char* pass,
             int pass_len, PemWriter writer) {
    if (path == nullptr || key == nullptr)
        return VQPKI_ERR_ARGUMENT;
    if (key->kind != VQPKI_KEY_SOFTWARE || key->key == nullptr)
        return VQPKI_ERR_NOT_SUPPORTED;
    PassPhrase phrase;
    int result = PreparePassPhrase(symKey, pass, pass_len, phrase);
    if (result != VQPKI_OK)
        return result;
    if (!phrase.given)
        return VQPKI_ERR_ARGUMENT;
    bool ok = false;
    const EVP_CIPHER* cipher = CipherFor(symKey, &ok);
    if (!ok)
        return VQPKI_ERR_NOT_RSA;
    // The PEM text is made in memory (wiped when freed) and replaces the file
    // through the library's key-file writer: the file holds the only copy of
    // the key, so it is never cut before the new text is whole on the disk,
    // and an existing file keeps its mode, owner and group (0600 when new).
    BIO* pem = BIO_new(BIO_s_secmem());
    if (pem == nullptr)
        return VQPKI_ERR_OPENSSL;
    char* text = nullptr;
    const bool made = writer(pem, key->key, cipher, phrase.bytes, phrase.len) == 1;
    const long size = made ? BIO_get_mem_data(pem, &text) : 0;
    const bool written = made && size > 0 &&
                         vqcrypto_io_replace_file(path, reinterpret_cast<unsigned char*>(text),
                                                  static_cast<unsigned>(size)) == VQCRYPTO_OK;
    BIO_free_all(pem);
    return written ? VQPKI_OK : VQPKI_ERR_OPENSSL;
}

int WriteTraditional(BIO* bio, const EVP_PKEY* key, const EVP_CIPHER* cipher,
                     const unsigned char* pass, int len) {
    return PEM_write_bio_PrivateKey(bio, key, cipher, pass, len, nullptr, nullptr);
}

int WritePkcs8(BIO* bio, const EVP_PKEY* key, const EVP_CIPHER* cipher, const unsigned char* pass,
               int len) {
    return PEM_write_bio_PKCS8PrivateKey(bio, key, cipher, reinterpret_cast<const char*>(pass), len,
                                         nullptr, nullptr);
}

}  // namespace

int VQPKIOS_PrvKeyRead(const char* path, vqcrypto_sym_key* symKey, VQPKI_KEY** out,
                       const char* pass, int pass_len) {
    if (path == nullptr || out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = nullptr;
    PassPhrase phrase;
    int result = PreparePassPhrase(symKey, pass, pass_len, phrase);
    if (result != VQPKI_OK)
        return result;
    BIO* bio = BIO_new_file(path, "rb");
    if (bio == nullptr)
        return VQPKI_ERR_OPENSSL;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, SupplyPassPhrase, &phrase);
    BIO_free(bio);
    if (key == nullptr)
        return VQPKI_ERR_OPENSSL;
    result = VQPKI_KeyCreate(out, VQPKI_KEY_SOFTWARE, VQPKI_PrivateKeyOps(), key);
    if (result != VQPKI_OK)
        EVP_PKEY_free(key);
    return result;
}

int VQPKI_PrvKeyLoad(const char* path, VQPKI_KEY** out) {
    return VQPKIOS_PrvKeyRead(path, nullptr, out, "", 0);
}

int VQPKIOS_PrvKeyWrite(const char* path, vqcrypto_sym_key* symKey, VQPKI_KEY* key,
                        const char* pass, int pass_len) {
    return WriteKey(path, symKey, key, pass, pass_len, WriteTraditional);
}

int VQPKIOS_PrvKeyWritePKCS8(const char* path, vqcrypto_sym_key* symKey, VQPKI_KEY* key,
                             const char* pass, int pass_len) {
    return WriteKey(path, symKey, key, pass, pass_len, WritePkcs8);
}

const char* VQPKIOS_PrvKeyGetPemType(BIO* in, void* /*unused*/, pem_password_cb* /*cb*/,
                                     void* /*cb_arg*/) {
    static const char* const kLabels[] = {"RSA PRIVATE KEY", "DSA PRIVATE KEY", "PRIVATE KEY",
                                          "ENCRYPTED PRIVATE KEY"};
    if (in == nullptr)
        return nullptr;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        if (PEM_read_bio(in, &name, &header, &data, &len) != 1) {
            ERR_clear_error();
            return nullptr;
        }
        const char* found = nullptr;
        for (const char* label : kLabels)
            if (std::strcmp(name, label) == 0)
                found = label;
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_clear_free(data, static_cast<size_t>(len));
        if (found != nullptr)
            return found;
    }
}
