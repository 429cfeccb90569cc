/*
 * Tests the making of certificate requests and self-signed certificates, the key and certificate
 * files written along the way, and the password cache. A request is built from a filled-in record,
 * checked with OpenSSL directly, and its key file is read back to show that both hold the same
 * key. Later tests protect key files with a pass phrase or a symmetric key and check that a failed
 * rewrite leaves the old file readable. File tests work in a temporary folder supplied by their
 * base fixture, while the password test changes process-wide state and clears it at both ends.
 */
#include "Cryptolib/VQPKI/VQPKIRequest.h"

#include "Cryptolib/VQPKI/VQPKICert.h"
#include "Cryptolib/VQPKI/VQPKIKey.h"
#include "Cryptolib/VQPKI/VQPKIOSCert.h"
#include "Cryptolib/VQPKI/VQPKIOSKey.h"
#include "Cryptolib/VQPKI/VQPKIPassword.h"
#include "Cryptolib/VQPKI/VQPKIStore.h"
#include "Cryptolib/VQPKI/VQPKIVerify.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_sym.h"

#include "Cryptolib/tests/VqcryptoFileSizeLimit.h"
#include "VQPKITestData.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class VQPKIRequestTest : public VQPKITempFolderTest {
protected:
    // Builds a record that succeeds as it stands, so each test spoils just one field. It also
    // refills the shared subject entries, so a change to m_entries must come after this call, and
    // the next call undoes it.
    VQPKI_CERT_REQ_INFO Info(const char* altNames) {
        VQPKI_CERT_REQ_INFO info{};
        std::snprintf(info.keyFile, sizeof info.keyFile, "%s", Path("server.key").c_str());
        std::snprintf(info.altNames, sizeof info.altNames, "%s", altNames);
        std::strcpy(info.delimiters, ";");
        info.keySize = 2048;
        std::strcpy(m_entries[0].name, "CN");
        std::strcpy(m_entries[0].value, "vault.example.test");
        std::strcpy(m_entries[1].name, "organizationName");
        std::strcpy(m_entries[1].value, "Keyward Test");
        info.entries = m_entries;
        info.entryCount = 2;
        std::strcpy(info.pass, "key-file pass");
        // The length excludes the terminator.
        info.passLen = static_cast<int32_t>(std::strlen(info.pass));
        return info;
    }

    // The record keeps only a pointer to these entries. Holding them in the fixture keeps that
    // pointer valid after Info returns its record by value.
    VQPKI_SUBJECT_ENTRY m_entries[2]{};
};

TEST_F(VQPKIRequestTest, ServerRequestWithAlternativeNamesAndProtectedKeyFile) {
    VQPKI_CERT_REQ_INFO info = Info("DNS:vault.example.test;IP:10.1.2.3");
    X509_REQ* req = nullptr;
    ASSERT_EQ(VQPKI_GenerateCertificateRequest(&info, &req), VQPKI_OK) << info.message;
    ASSERT_NE(req, nullptr);
    // Borrowed from the request, so it may be used only until VQPKI_CertReqFree below.
    EVP_PKEY* pub = X509_REQ_get0_pubkey(req);
    // A request is signed with its own key, so checking it against the public key inside proves
    // that the matching private key signed it.
    EXPECT_EQ(X509_REQ_verify(req, pub), 1);
    EXPECT_EQ(EVP_PKEY_get_bits(pub), 2048);
    // The version field counts from 0, so 0 means version 1.
    EXPECT_EQ(X509_REQ_get_version(req), 0);
    char cn[100];
    X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(req), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ(cn, "vault.example.test");

    // Each alternative name is its own extension, then key usage and extended key usage.
    STACK_OF(X509_EXTENSION)* exts = X509_REQ_get_extensions(req);
    // Two alternative names plus the two usage extensions make four. The test stops here on
    // another count, because the code below reads fixed positions.
    ASSERT_EQ(sk_X509_EXTENSION_num(exts), 4);
    for (int i = 0; i < 2; ++i) {
        X509_EXTENSION* ext = sk_X509_EXTENSION_value(exts, i);
        EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(ext)), NID_subject_alt_name);
        // X509V3_EXT_d2i returns a newly decoded list, which has to be freed on each pass.
        auto* names = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(ext));
        EXPECT_EQ(sk_GENERAL_NAME_num(names), 1);
        EXPECT_EQ(sk_GENERAL_NAME_value(names, 0)->type, i == 0 ? GEN_DNS : GEN_IPADD);
        GENERAL_NAMES_free(names);
    }
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(sk_X509_EXTENSION_value(exts, 2))),
              NID_key_usage);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(sk_X509_EXTENSION_value(exts, 3))),
              NID_ext_key_usage);
    sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);

    // The key file is encrypted, private to its owner, and holds the request's key.
    struct stat st {};
    ASSERT_EQ(stat(Path("server.key").c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    VQPKI_KEY* key = nullptr;
    EXPECT_EQ(VQPKI_PrvKeyLoad(Path("server.key").c_str(), &key),
              VQPKI_ERR_OPENSSL);  // no pass phrase, no prompt
    ASSERT_EQ(
        VQPKIOS_PrvKeyRead(Path("server.key").c_str(), nullptr, &key, info.pass, info.passLen),
        VQPKI_OK);
    // Compares the key from the file with the one in the request, so a file holding some other key
    // would fail here.
    EXPECT_EQ(EVP_PKEY_eq(key->key, pub), 1);
    VQPKI_KeyRelease(&key);

    ASSERT_EQ(VQPKIOS_CertReqWrite(req, Path("server.csr").c_str()), VQPKI_OK);
    std::ifstream in(Path("server.csr"));
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "-----BEGIN CERTIFICATE REQUEST-----");
    // The writer does not create missing folders and reports a file error instead.
    EXPECT_EQ(VQPKIOS_CertReqWrite(req, Path("no/such/dir/x.csr").c_str()), VQPKI_ERR_FILE);
    VQPKI_CertReqFree(&req);
    EXPECT_EQ(req, nullptr);
}

TEST_F(VQPKIRequestTest, RefusedInputs) {
    // The first name is valid and the second is not. The message must quote the bad one, and no
    // partly built request may be handed out.
    VQPKI_CERT_REQ_INFO info = Info("DNS:ok.example.test;bogus:thing");
    X509_REQ* req = nullptr;
    EXPECT_EQ(VQPKI_GenerateCertificateRequest(&info, &req), VQPKI_ERR_OPENSSL);
    EXPECT_STREQ(info.message,
                 "Error creating subject alternative bogus:thing. Use \"IP:\" for IP address or "
                 "\"DNS:\" for DNS name.");
    EXPECT_EQ(req, nullptr);

    info = Info("");
    // Set after Info, which would otherwise overwrite it.
    std::strcpy(m_entries[1].name, "noSuchAttribute");
    EXPECT_EQ(VQPKI_GenerateCertificateRequest(&info, &req), VQPKI_ERR_OPENSSL);
    EXPECT_STREQ(info.message, "Failed to convert name entry to name id.");
    EXPECT_TRUE(
        std::filesystem::exists(Path("server.key")));  // written before the subject is built

    info = Info("");
    // A null entry list is refused as missing input. This differs from the zero count with a valid
    // pointer further down, which is accepted and gives an empty subject.
    info.entries = nullptr;
    EXPECT_EQ(VQPKI_GenerateCertificateRequest(&info, &req), VQPKI_ERR_MISSING_INPUT);
    EXPECT_STREQ(info.message, "One or more mandatory parameters are missing");

    // No pass phrase and no key: the key is not written in clear.
    info = Info("");
    info.passLen = 0;
    info.pass[0] = '\0';
    EXPECT_EQ(VQPKI_GenerateCertificateRequest(&info, &req), VQPKI_ERR_ARGUMENT);
    EXPECT_STREQ(info.message, "Unable to write server private key. (Code: -34)");

    info = Info("");
    info.entryCount = 0;
    ASSERT_EQ(VQPKI_GenerateCertificateRequest(&info, &req), VQPKI_OK);
    EXPECT_EQ(X509_NAME_entry_count(X509_REQ_get_subject_name(req)), 0);
    VQPKI_CertReqFree(&req);
}

TEST_F(VQPKIRequestTest, SelfSignedCertificateAndRequestFromIt) {
    char msg[250] = {};
    VQPKI_KEY* key = nullptr;
    ASSERT_EQ(VQPKI_PrvKeyGenerate(2048, &key, msg, sizeof msg), VQPKI_OK) << msg;
    X509* cert = nullptr;
    // Taken after the key is generated, so a slow generation does not use up the few seconds of
    // slack in the time checks below.
    time_t before = time(nullptr);
    ASSERT_EQ(VQPKI_CertCreateSelfSigned(key, &cert, msg, sizeof msg), VQPKI_OK) << msg;
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert)), 0);
    // In a self-signed certificate the subject and the issuer are the same name.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)), 0);
    char cn[100];
    VQPKI_CertGetCommonName(cert, cn, sizeof cn);
    EXPECT_STREQ(cn, "Tolvex self-signed certificate");
    // The field counts from 0, so 2 means version 3, the version that allows extensions.
    EXPECT_EQ(X509_get_version(cert), 2);
    // Valid already one day before it was made, for twenty years.
    time_t dayBefore = before - 86400 + 5;
    // X509_cmp_time is negative when the certificate's time is not later than the given one. The
    // start is expected at before - 86400, and the 5 extra seconds allow for the clock moving on
    // while the certificate is made.
    EXPECT_LT(X509_cmp_time(X509_get0_notBefore(cert), &dayBefore), 0);
    // 630720000 seconds are 20 * 365 * 86400, so years of 365 days without leap days. The expiry
    // must lie later than 60 seconds before that point.
    time_t nearEnd = before + 630720000 - 60;
    EXPECT_GT(X509_cmp_time(X509_get0_notAfter(cert), &nearEnd), 0);
    EXPECT_EQ(VQPKI_CertMatchesPrvKey(cert, key), 1);

    // It verifies against a store that trusts it.
    VQPKISTORE* store = nullptr;
    VQPKISTORE_Open(VQPKISTORE_KIND_MEMORY, &store, nullptr, 0);
    VQPKISTORE_AddCert(store, cert);
    int error = -1;
    // The return code and the verification error are separate results. The error starts at -1, so
    // a 0 afterwards shows that it was really written.
    ASSERT_EQ(VQPKI_CertVerify(cert, store, nullptr, &error, 0, msg, sizeof msg), VQPKI_OK);
    EXPECT_EQ(error, 0) << msg;
    VQPKISTORE_Close(&store);

    VQPKI_CERT_REQ_FROM_CERT record{};
    // release() gives the record a plain pointer, which the test itself frees below. The key is
    // the new one and not the certificate's own, so the request carries the old subject and
    // extensions under a different key.
    record.cert = LoadTestCert("server").release();
    record.key = key;
    X509_REQ* req = nullptr;
    ASSERT_EQ(VQPKI_CertReqFromCert(&record, &req), VQPKI_OK) << record.message;
    EXPECT_EQ(X509_REQ_verify(req, X509_REQ_get0_pubkey(req)), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(req), X509_get_subject_name(record.cert)), 0);
    STACK_OF(X509_EXTENSION)* exts = X509_REQ_get_extensions(req);
    // The request must carry as many extensions as the certificate it was made from.
    EXPECT_EQ(sk_X509_EXTENSION_num(exts), X509_get_ext_count(record.cert));
    sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
    VQPKI_CertReqFree(&req);
    X509_free(record.cert);

    // Key files: PEM round trip with a pass phrase, and the PEM label.
    ASSERT_EQ(VQPKIOS_PrvKeyWrite(Path("k.pem").c_str(), nullptr, key, "pw", 2), VQPKI_OK);
    BIO* bio = BIO_new_file(Path("k.pem").c_str(), "r");
    // The PEM label alone shows that the pass phrase took effect: a key written in clear would
    // have a different label.
    EXPECT_STREQ(VQPKIOS_PrvKeyGetPemType(bio, nullptr, nullptr, nullptr), "ENCRYPTED PRIVATE KEY");
    BIO_free(bio);
    VQPKI_KEY* back = nullptr;
    EXPECT_EQ(VQPKIOS_PrvKeyRead(Path("k.pem").c_str(), nullptr, &back, "wrong", 5),
              VQPKI_ERR_OPENSSL);
    ASSERT_EQ(VQPKIOS_PrvKeyRead(Path("k.pem").c_str(), nullptr, &back, "pw", 2), VQPKI_OK);
    EXPECT_EQ(EVP_PKEY_eq(back->key, key->key), 1);
    VQPKI_KeyRelease(&back);
    bio = BIO_new_file(TestDataPath("server.pem").c_str(), "r");
    // For this file the call returns null instead of a label, so callers must handle null.
    EXPECT_EQ(VQPKIOS_PrvKeyGetPemType(bio, nullptr, nullptr, nullptr), nullptr);
    BIO_free(bio);

    // Certificate files: PEM and DER written and read back.
    for (const char* format : {"pem", "DER"}) {
        std::string path = Path(std::string("c.") + format);
        ASSERT_EQ(VQPKIOS_CertWrite(path.c_str(), cert, format), VQPKI_OK);
        X509* read = nullptr;
        // The loader is given no format, so it has to tell PEM and DER apart by itself. The format
        // names are written in different letter cases on purpose of coverage.
        ASSERT_EQ(VQPKI_CertLoad(path.c_str(), &read), VQPKI_OK) << format;
        EXPECT_EQ(X509_cmp(read, cert), 0);
        X509_free(read);
    }
    X509* none = nullptr;
    EXPECT_EQ(VQPKIOS_CertRead(Path("missing").c_str(), &none), VQPKI_ERR_OPENSSL);
    X509_free(cert);
    VQPKI_KeyRelease(&key);
}

// The cache, the contexts and the callback outlive a test. They are cleared at the start so that
// earlier use cannot show through, and again at the end so that later tests find none.
TEST(VQPKIPasswordTest, CacheAndCallback) {
    static int calls = 0;
    EXPECT_EQ(VQPKI_SetPasswordContext(nullptr, nullptr), VQPKI_OK);
    VQPKI_SetPasswordCallback(nullptr);
    char buf[300];
    int len = sizeof buf;
    // With neither a cached password nor a callback there is nothing to return, which is reported
    // as not supported.
    EXPECT_EQ(VQPKI_GetPassword(nullptr, nullptr, buf, &len), VQPKI_ERR_NOT_SUPPORTED);
    // The limit is 256 characters: 257 are refused and 256 are accepted.
    EXPECT_EQ(VQPKI_SetPassword(std::string(257, 'x').c_str()), VQPKI_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(VQPKI_SetPassword(std::string(256, 'x').c_str()), VQPKI_OK);
    len = 256;
    // The cached 256 characters need 257 bytes with the terminator, so a buffer of 256 is one
    // short.
    EXPECT_EQ(VQPKI_GetPassword(nullptr, nullptr, buf, &len), VQPKI_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 256);
    len = sizeof buf;
    EXPECT_EQ(VQPKI_GetPassword(nullptr, nullptr, buf, &len), VQPKI_OK);

    int marker = 0;
    VQPKI_SetPasswordContext(&marker, nullptr);  // empties the cache
    // The callback gets the context set above as its third argument. It refuses a size above 257,
    // so the test passes only if the size offered is capped there, although the caller's buffer
    // has 300 bytes. It has no captures, as a function pointer requires, and counts its calls
    // through a static.
    VQPKI_SetPasswordCallback([](void*, void*, void* context1, void*, char* out, int* size) -> int {
        ++calls;
        if (*size > 257 || context1 == nullptr)
            return 0;
        std::strcpy(out, "from-callback");
        *size = 13;
        return 1;
    });
    len = sizeof buf;
    ASSERT_EQ(VQPKI_GetPassword(nullptr, nullptr, buf, &len), 1);
    EXPECT_STREQ(buf, "from-callback");
    // Reset because the previous call changed len to the password's length.
    len = sizeof buf;
    ASSERT_EQ(VQPKI_GetPassword(nullptr, nullptr, buf, &len), VQPKI_OK);  // now from the cache
    // The second request did not reach the callback, so its answer came from the cache.
    EXPECT_EQ(calls, 1);
    VQPKI_SetPasswordContext(nullptr, nullptr);
    VQPKI_SetPasswordCallback(nullptr);
}

}  // namespace

namespace {

// Adds the cryptography library's start and stop around each test, which the symmetric keys need.
// The base folder is set up first and removed last.
class VQPKIKeyFileTest : public VQPKITempFolderTest {
protected:
    void SetUp() override {
        VQPKITempFolderTest::SetUp();
        ASSERT_EQ(vqcrypto_init_ex(0), 0u);
        ASSERT_EQ(vqcpdef_register_all_algs(), 0u);
    }
    void TearDown() override {
        vqcrypto_shutdown();
        VQPKITempFolderTest::TearDown();
    }
    // Makes a key whose bytes count up from the seed, at the length the library reports for the
    // algorithm. Seeds 3 and 4 give 3, 4, 5... and 4, 5, 6..., so the two keys differ. The caller
    // destroys the key.
    static vqcrypto_sym_key* SymKey(int alg, unsigned char seed) {
        unsigned size = 0;
        vqcrypto_sym_get_key_size_in_bytes(alg, &size);
        std::string bytes(size, '\0');
        for (unsigned i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(seed + i);
        vqcrypto_sym_key* key = nullptr;
        vqcrypto_sym_create_key(alg, size, bytes.data(), &key);
        return key;
    }
};

TEST_F(VQPKIKeyFileTest, KeyFileProtectedByASymmetricKey) {
    VQPKI_KEY* key = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&key, VQPKI_KEY_SOFTWARE, VQPKI_PrivateKeyOps(),
                              LoadTestKey("server").release()),
              VQPKI_OK);
    vqcrypto_sym_key* aes = SymKey(1, 3);
    vqcrypto_sym_key* other = SymKey(1, 4);
    ASSERT_NE(aes, nullptr);
    ASSERT_EQ(VQPKIOS_PrvKeyWritePKCS8(Path("k.pem").c_str(), aes, key, nullptr, 0), VQPKI_OK);
    VQPKI_KEY* back = nullptr;
    // Reading with the wrong symmetric key and reading with none both fail with the same code, so
    // a caller cannot tell the two apart.
    EXPECT_EQ(VQPKIOS_PrvKeyRead(Path("k.pem").c_str(), other, &back, nullptr, 0),
              VQPKI_ERR_OPENSSL);
    EXPECT_EQ(VQPKIOS_PrvKeyRead(Path("k.pem").c_str(), nullptr, &back, nullptr, 0),
              VQPKI_ERR_OPENSSL);
    ASSERT_EQ(VQPKIOS_PrvKeyRead(Path("k.pem").c_str(), aes, &back, nullptr, 0), VQPKI_OK);
    EXPECT_EQ(EVP_PKEY_eq(back->key, key->key), 1);
    VQPKI_KeyRelease(&back);
    // Only software keys can be written.
    VQPKI_KEY* driven = nullptr;
    // This key object holds no OpenSSL key, so there is no private key to export. The write is
    // refused although a protecting key is given.
    VQPKI_KeyCreate(&driven, VQPKI_KEY_DRIVEN, VQPKI_DefaultKeyOps(), nullptr);
    EXPECT_EQ(VQPKIOS_PrvKeyWrite(Path("d.pem").c_str(), aes, driven, nullptr, 0),
              VQPKI_ERR_NOT_SUPPORTED);
    VQPKI_KeyRelease(&driven);
    vqcrypto_sym_destroy_key(&aes);
    vqcrypto_sym_destroy_key(&other);
    VQPKI_KeyRelease(&key);
}

// The key file holds the only copy of the private key: a rewrite goes
// through the system's atomic writer, so the file keeps its mode and a write
// that fails leaves the old key whole (it was cut to nothing before).
TEST_F(VQPKIKeyFileTest, ARewriteKeepsTheModeAndAFailedOneTheOldKey) {
    VQPKI_KEY* key = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&key, VQPKI_KEY_SOFTWARE, VQPKI_PrivateKeyOps(),
                              LoadTestKey("server").release()),
              VQPKI_OK);
    const std::string path = Path("k.pem");
    ASSERT_EQ(VQPKIOS_PrvKeyWrite(path.c_str(), nullptr, key, "pw", 2), VQPKI_OK);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The wider mask also covers the set-id and sticky bits, so none of these may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // a new key file is private
    // The mode is changed to something other than the default 0600, so a rewrite that reset it
    // would be noticed.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(VQPKIOS_PrvKeyWrite(path.c_str(), nullptr, key, "pw2", 3), VQPKI_OK);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    {
        // The PEM key cannot be written.
        VqcryptoFileSizeLimit limit(64);
        // The limit is too small for the PEM key, so the write breaks off partway. The test stops
        // if it cannot be set, because the write would then succeed and replace the old key. The
        // block ends the limit object's life before the file is read again.
        ASSERT_TRUE(limit.Set());
        EXPECT_EQ(VQPKIOS_PrvKeyWrite(path.c_str(), nullptr, key, "pw3", 3), VQPKI_ERR_OPENSSL);
    }
    VQPKI_KEY* back = nullptr;
    // The pass phrase of the last successful write still opens the file, so the failed attempt
    // with "pw3" changed nothing.
    ASSERT_EQ(VQPKIOS_PrvKeyRead(path.c_str(), nullptr, &back, "pw2", 3), VQPKI_OK);
    EXPECT_EQ(EVP_PKEY_eq(back->key, key->key), 1);
    VQPKI_KeyRelease(&back);
    // Path("") is the folder itself. A single entry means that the failed write left no temporary
    // file beside the key.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), 1);
    VQPKI_KeyRelease(&key);
}

}  // namespace
