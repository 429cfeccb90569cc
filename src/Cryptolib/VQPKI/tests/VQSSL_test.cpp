#include "Cryptolib/VQPKI/VQSSL.h"

#include "Cryptolib/VQPKI/VQPKIKey.h"
#include "Cryptolib/VQPKI/VQPKIStore.h"

#include "VQPKITestData.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // RSA calls of the fake token table

namespace {

// A key object of kind 2 whose operations table is backed by a software key,
// standing in for a key on a token. Counts what the connection asked of it.
struct FakeToken {
    static inline PkeyPtr key;
    static inline int signs = 0, decrypts = 0, released = 0;

    static RSA* Rsa() { return const_cast<RSA*>(EVP_PKEY_get0_RSA(key.get())); }
    static int Size(VQPKI_KEY*) { return RSA_size(Rsa()); }
    static int Encrypt(const unsigned char* in, int len, VQPKI_KEY*, unsigned char* out) {
        return RSA_private_encrypt(len, in, out, Rsa(), RSA_PKCS1_PADDING);
    }
    static int Decrypt(const unsigned char* in, int len, VQPKI_KEY*, unsigned char* out) {
        ++decrypts;
        return RSA_private_decrypt(len, in, out, Rsa(), RSA_PKCS1_PADDING);
    }
    static int Sign(int mechanism, const unsigned char* in, int len, VQPKI_KEY*, unsigned char* out,
                    unsigned* outLen) {
        if (mechanism != 3)
            return -1;
        ++signs;
        int n = RSA_private_encrypt(len, in, out, Rsa(), RSA_PKCS1_PADDING);
        if (n <= 0)
            return n;
        *outLen = static_cast<unsigned>(n);
        return 1;
    }
    static int Release(VQPKI_KEY*) {
        ++released;
        return 1;
    }
    static VQPKI_KEY_OPS Ops() {
        VQPKI_KEY_OPS ops = *VQPKI_DefaultKeyOps();
        ops.key_size = Size;
        ops.private_encrypt = Encrypt;
        ops.private_decrypt = Decrypt;
        ops.sign = Sign;
        ops.release = Release;
        return ops;
    }
};

SSL_CTX* ServerContext(bool withKey, bool askClientCert) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "AES256-SHA");
    if (withKey) {
        SSL_CTX_use_certificate(ctx, LoadTestCert("server").get());
        SSL_CTX_use_PrivateKey(ctx, LoadTestKey("server").get());
    }
    if (askClientCert) {
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), LoadTestCert("ca").get());
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    return ctx;
}

class VQSSLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(VQSSL_Initialize(nullptr, nullptr), VQSSL_OK); }
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_fd), 0);
        FakeToken::key = LoadTestKey("server");
        FakeToken::signs = FakeToken::decrypts = FakeToken::released = 0;
        m_ops = FakeToken::Ops();
    }
    void TearDown() override {
        close(m_fd[0]);
        close(m_fd[1]);
        FakeToken::key.reset();
    }
    // A client of the library's own context that trusts the test CA.
    SSL* Client() {
        SSL_CTX* ctx = nullptr;
        EXPECT_EQ(VQSSL_CreateContext(&ctx, TestDataPath("ca.pem").c_str()), VQSSL_OK);
        SSL* ssl = VQSSL_NewConnection(ctx, m_fd[0]);
        VQSSL_FreeContext(ctx);
        return ssl;
    }
    // An RSA key on the key-object method with the test key's public half,
    // carrying `key` in its extra-data slot 0 (the caller clears and frees it).
    static RSA* BoundRsa(VQPKI_KEY* key) {
        RSA* rsa = RSA_new();
        EXPECT_EQ(RSA_set_method(rsa, VQSSL_KeyObjectMethod()), 1);
        const RSA* soft = EVP_PKEY_get0_RSA(FakeToken::key.get());
        RSA_set0_key(rsa, BN_dup(RSA_get0_n(soft)), BN_dup(RSA_get0_e(soft)), nullptr);
        RSA_set_ex_data(rsa, 0, key);
        return rsa;
    }
    int m_fd[2];
    VQPKI_KEY_OPS m_ops;
};

TEST_F(VQSSLTest, ClientHandshakeVerifiesTheServerAndCarriesData) {
    SSL_CTX* sctx = ServerContext(true, false);
    SSL* server = SSL_new(sctx);
    SSL_set_fd(server, m_fd[1]);
    std::thread peer([&] {
        if (SSL_accept(server) == 1) {
            char buf[16] = {};
            int n = SSL_read(server, buf, sizeof buf);
            SSL_write(server, buf, n);
        }
    });
    SSL* client = Client();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(VQSSL_Connect(client), VQSSL_OK);
    EXPECT_EQ(VQSSL_Write(client, "ping", 4), 4);
    char back[8] = {};
    EXPECT_EQ(VQSSL_Read(client, back, sizeof back), 4);
    EXPECT_STREQ(back, "ping");
    peer.join();
    long verify = -1;
    EXPECT_EQ(VQSSL_GetVerifyResult(client, &verify), VQSSL_OK);
    EXPECT_EQ(verify, X509_V_OK);
    EXPECT_STREQ(SSL_get_cipher_name(client), "AES256-SHA");
    EXPECT_EQ(SSL_version(client), TLS1_2_VERSION);
    X509* peerCert = VQSSL_GetPeerCertificate(client);
    ASSERT_NE(peerCert, nullptr);
    X509_free(peerCert);
    EXPECT_EQ(VQSSL_GetVerifyResult(nullptr, &verify), VQSSL_ERR_ARGUMENT);
    VQSSL_SetShutdown(client);
    VQSSL_FreeConnection(client);
    SSL_free(server);
    SSL_CTX_free(sctx);
}

TEST_F(VQSSLTest, UntrustedServerFailsTheHandshake) {
    SSL_CTX* sctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_cipher_list(sctx, "AES256-SHA");
    SSL_CTX_use_certificate(sctx, LoadTestCert("selfsigned").get());
    SSL_CTX_use_PrivateKey(sctx, LoadTestKey("selfsigned").get());
    SSL* server = SSL_new(sctx);
    SSL_set_fd(server, m_fd[1]);
    std::thread peer([&] { SSL_accept(server); });
    SSL* client = Client();
    EXPECT_EQ(VQSSL_Connect(client), VQSSL_ERR_HANDSHAKE);
    shutdown(m_fd[0], SHUT_RDWR);
    peer.join();
    long verify = 0;
    VQSSL_GetVerifyResult(client, &verify);
    EXPECT_EQ(verify, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    VQSSL_FreeConnection(client);
    SSL_free(server);
    SSL_CTX_free(sctx);
    ERR_clear_error();
}

// OpenSSL 3 refuses a key of its legacy RSA form for the TLS server's RSA key
// transport (padding mode "PKCS #1 with TLS" is provider-only), so a server
// with a key object uses a signing key exchange; the client here is a plain
// OpenSSL client offering ECDHE with PKCS #1 v1.5 signatures.
TEST_F(VQSSLTest, ServerAcceptsWithAKeyObject) {
    SSL_CTX* sctx = ServerContext(false, false);
    SSL_CTX_set_cipher_list(sctx, "ECDHE-RSA-AES256-SHA");
    SSL_CTX_set1_sigalgs_list(sctx, "RSA+SHA256");
    SSL* server = VQSSL_NewConnection(sctx, m_fd[1]);
    VQPKI_KEY* key = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&key, VQPKI_KEY_DRIVEN, &m_ops, nullptr), VQPKI_OK);
    ASSERT_EQ(VQSSL_UseCredentials(server, LoadTestCert("server").get(), key), VQSSL_OK);
    int accepted = 0;
    std::thread peer([&] { accepted = VQSSL_Accept(server, 5); });
    SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(cctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(cctx, "ECDHE-RSA-AES256-SHA");
    SSL_CTX_set1_sigalgs_list(cctx, "RSA+SHA256");
    SSL* client = SSL_new(cctx);
    SSL_set_fd(client, m_fd[0]);
    EXPECT_EQ(SSL_connect(client), 1);
    peer.join();
    EXPECT_EQ(accepted, VQSSL_OK);
    EXPECT_GE(FakeToken::signs, 1);  // the server's key exchange was signed through the table
    // The connection holds a reference: releasing ours does not free the key.
    EXPECT_EQ(VQPKI_KeyRelease(&key), VQPKI_OK);
    EXPECT_EQ(FakeToken::released, 0);
    VQSSL_FreeConnection(server);
    EXPECT_EQ(FakeToken::released, 1);
    SSL_free(client);
    SSL_CTX_free(cctx);
    SSL_CTX_free(sctx);
}

TEST_F(VQSSLTest, PrivateOperationsOfABoundKeyRunThroughTheTable) {
    VQPKI_KEY* key = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&key, VQPKI_KEY_DRIVEN, &m_ops, nullptr), VQPKI_OK);
    RSA* rsa = BoundRsa(key);
    unsigned char secret[48] = {3, 3, 3}, sealed[256], back[256];
    ASSERT_EQ(RSA_public_encrypt(48, secret, sealed, rsa, RSA_PKCS1_PADDING), 256);
    EXPECT_EQ(RSA_private_decrypt(256, sealed, back, rsa, RSA_PKCS1_PADDING), 48);
    EXPECT_EQ(std::memcmp(back, secret, 48), 0);
    EXPECT_EQ(FakeToken::decrypts, 1);
    RSA_set_ex_data(rsa, 0, nullptr);
    RSA_free(rsa);
    VQPKI_KeyRelease(&key);
}

// A key on the key-object method without a key object runs OpenSSL's own
// private operations, also while that method is OpenSSL's default (the
// entries must not end up calling themselves).
TEST_F(VQSSLTest, KeysWithoutAKeyObjectUseTheOwnOperations) {
    const RSA* soft = EVP_PKEY_get0_RSA(FakeToken::key.get());
    struct DefaultMethod {
        const RSA_METHOD* before = RSA_get_default_method();
        DefaultMethod() { RSA_set_default_method(VQSSL_KeyObjectMethod()); }
        ~DefaultMethod() { RSA_set_default_method(before); }
    } asDefault;
    RSA* rsa = RSA_new();
    ASSERT_NE(rsa, nullptr);
    EXPECT_EQ(RSA_get_method(rsa), VQSSL_KeyObjectMethod());
    ASSERT_EQ(RSA_set0_key(rsa, BN_dup(RSA_get0_n(soft)), BN_dup(RSA_get0_e(soft)),
                           BN_dup(RSA_get0_d(soft))),
              1);
    unsigned char secret[48] = {4, 4, 4}, sealed[256], back[256];
    ASSERT_EQ(RSA_public_encrypt(48, secret, sealed, rsa, RSA_PKCS1_PADDING), 256);
    EXPECT_EQ(RSA_private_decrypt(256, sealed, back, rsa, RSA_PKCS1_PADDING), 48);
    EXPECT_EQ(std::memcmp(back, secret, 48), 0);
    EXPECT_EQ(FakeToken::decrypts, 0);
    RSA_free(rsa);
}

// Slots a token implementation leaves unset fail the operation instead of
// being called.
TEST_F(VQSSLTest, UnsetSlotsOfAKeyObjectFailTheOperation) {
    VQPKI_KEY_OPS sparse{};
    sparse.add_ref = m_ops.add_ref;
    VQPKI_KEY* key = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&key, VQPKI_KEY_DRIVEN, &sparse, nullptr), VQPKI_OK);
    RSA* rsa = BoundRsa(key);
    unsigned char secret[48] = {5}, sealed[256], back[256];
    ASSERT_EQ(RSA_public_encrypt(48, secret, sealed, rsa, RSA_PKCS1_PADDING), 256);
    EXPECT_LE(RSA_private_decrypt(256, sealed, back, rsa, RSA_PKCS1_PADDING), 0);
    EXPECT_LE(RSA_private_encrypt(48, secret, back, rsa, RSA_PKCS1_PADDING), 0);
    unsigned char digest[32] = {1};
    unsigned sigLen = 0;
    EXPECT_EQ(VQSSL_rsa_sign(NID_sha256, digest, 32, back, &sigLen, rsa), 0);
    RSA_set_ex_data(rsa, 0, nullptr);
    RSA_free(rsa);
    // Without slot 1 no reference can be taken, so the key object is not bound.
    VQPKI_KEY_OPS none{};
    VQPKI_KEY* bare = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&bare, VQPKI_KEY_DRIVEN, &none, nullptr), VQPKI_OK);
    SSL* client = Client();
    EXPECT_EQ(VQSSL_UseCredentials(client, LoadTestCert("server").get(), bare), VQSSL_ERR_KEY);
    VQSSL_FreeConnection(client);
    EXPECT_EQ(VQPKI_KeyRelease(&bare), VQPKI_OK);
    VQPKI_KeyRelease(&key);
    ERR_clear_error();
}

TEST_F(VQSSLTest, ClientAuthenticatesWithAKeyObject) {
    SSL_CTX* sctx = ServerContext(true, true);
    SSL* server = SSL_new(sctx);
    SSL_set_fd(server, m_fd[1]);
    int accepted = 0;
    std::thread peer([&] { accepted = SSL_accept(server); });
    SSL* client = Client();
    VQPKI_KEY* key = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&key, VQPKI_KEY_DRIVEN, &m_ops, nullptr), VQPKI_OK);
    ASSERT_EQ(VQSSL_UseCredentials(client, LoadTestCert("server").get(), key), VQSSL_OK);
    EXPECT_EQ(VQSSL_Connect(client), VQSSL_OK);
    peer.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_GE(FakeToken::signs, 1);  // CertificateVerify was signed through the table
    VQSSL_FreeConnection(client);
    EXPECT_EQ(VQPKI_KeyRelease(&key), 1);
    SSL_free(server);
    SSL_CTX_free(sctx);
}

TEST_F(VQSSLTest, CredentialChecks) {
    SSL* client = Client();
    VQPKI_KEY* odd = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&odd, 3, &m_ops, nullptr), VQPKI_OK);
    EXPECT_EQ(VQSSL_UseCredentials(client, LoadTestCert("server").get(), odd),
              VQSSL_ERR_CREDENTIAL);
    EXPECT_EQ(SSL_get_certificate(client), nullptr);  // untouched
    VQPKI_KeyRelease(&odd);
    // A software key that does not belong to the certificate.
    VQPKI_KEY* wrong = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&wrong, VQPKI_KEY_SOFTWARE, VQPKI_PrivateKeyOps(),
                              LoadTestKey("wildcard").release()),
              VQPKI_OK);
    EXPECT_EQ(VQSSL_UseCredentials(client, LoadTestCert("server").get(), wrong), VQSSL_ERR_KEY);
    VQPKI_KeyRelease(&wrong);
    EXPECT_EQ(VQSSL_UseCredentials(nullptr, nullptr, nullptr), VQSSL_ERR_ARGUMENT);
    VQSSL_FreeConnection(client);
    ERR_clear_error();

    SSL_CTX* ctx = nullptr;
    EXPECT_EQ(VQSSL_CreateContext(&ctx, "/nonexistent/ca.pem"), VQSSL_ERR_TRUST_FILE);
    EXPECT_EQ(ctx, nullptr);
    ASSERT_EQ(VQSSL_CreateContext(&ctx, nullptr), VQSSL_OK);
    EXPECT_EQ(VQSSL_AddTrustedCertificate(LoadTestCert("ca").get(), ctx), 1);
    EXPECT_EQ(VQSSL_ResetTrustStore(ctx), VQSSL_OK);
    STACK_OF(X509_OBJECT)* objs = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
    EXPECT_EQ(sk_X509_OBJECT_num(objs), 0);
    VQSSL_FreeContext(ctx);
    ERR_clear_error();
}

TEST_F(VQSSLTest, AcceptGivesUpOnASilentPeer) {
    SSL_CTX* sctx = ServerContext(true, false);
    SSL* server = VQSSL_NewConnection(sctx, m_fd[1]);
    EXPECT_EQ(VQSSL_Accept(server, 1), VQSSL_ERR_HANDSHAKE);
    VQSSL_FreeConnection(server);
    SSL_CTX_free(sctx);
}

TEST_F(VQSSLTest, SignAndVerifyEntries) {
    RSA* rsa = RSA_new_method(nullptr);
    RSA* soft = const_cast<RSA*>(EVP_PKEY_get0_RSA(FakeToken::key.get()));
    RSA_set0_key(rsa, BN_dup(RSA_get0_n(soft)), BN_dup(RSA_get0_e(soft)), BN_dup(RSA_get0_d(soft)));
    unsigned char sig[256];
    unsigned sigLen = 0;
    unsigned char digest[36] = {1, 2, 3};
    ERR_clear_error();
    EXPECT_EQ(VQSSL_rsa_sign(NID_md5_sha1, digest, 35, sig, &sigLen, rsa), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), RSA_R_INVALID_MESSAGE_LENGTH);
    ASSERT_EQ(VQSSL_rsa_sign(NID_md5_sha1, digest, 36, sig, &sigLen, rsa), 1);
    EXPECT_EQ(VQSSL_rsa_verify(NID_md5_sha1, digest, 36, sig, sigLen, rsa), 1);

    unsigned char sha256[32] = {9, 8, 7};
    ASSERT_EQ(VQSSL_rsa_sign(NID_sha256, sha256, 32, sig, &sigLen, rsa), 1);
    EXPECT_EQ(sigLen, 256u);
    // The same signature from OpenSSL's own PKCS #1 signer.
    unsigned char ref[256];
    unsigned refLen = 0;
    ASSERT_EQ(RSA_sign(NID_sha256, sha256, 32, ref, &refLen, soft), 1);
    EXPECT_EQ(std::memcmp(sig, ref, 256), 0);
    EXPECT_EQ(VQSSL_rsa_verify(NID_sha256, sha256, 32, sig, 256, rsa), 1);
    ERR_clear_error();
    EXPECT_EQ(VQSSL_rsa_verify(NID_sha256, sha256, 32, sig, 255, rsa), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), RSA_R_WRONG_SIGNATURE_LENGTH);
    sha256[0] ^= 1;
    EXPECT_EQ(VQSSL_rsa_verify(NID_sha256, sha256, 32, sig, 256, rsa), 0);
    EXPECT_EQ(VQSSL_rsa_verify(NID_sha1, sha256, 20, sig, 256, rsa), 0);

    // An MD5 digest signed under the md5WithRSAEncryption identifier is accepted with a warning.
    unsigned char md5[16] = {5};
    ASSERT_EQ(VQSSL_rsa_sign(NID_md5WithRSAEncryption, md5, 16, sig, &sigLen, rsa), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VQSSL_rsa_verify(NID_md5, md5, 16, sig, sigLen, rsa), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "signature has problems, re-make with post SSLeay045\n");
    RSA_free(rsa);
    ERR_clear_error();
}

// openssl s_server on a loopback port the kernel chose for it, stopped when
// the test ends. The server binds port 0 itself and names the port it got on
// its first line ("ACCEPT 127.0.0.1:PORT"), printed once it listens: no other
// process can take the port between a choice and the bind, and the test waits
// for the server's word rather than for a time.
class SServer {
public:
    bool Start() {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        std::string cert = TestDataPath("server.pem"), key = TestDataPath("server.key");
        pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            // The server goes with the test process even when that one dies early.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(out[1], 1);
            dup2(null, 2);
            execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                   cert.c_str(), "-key", key.c_str(), "-tls1_2", "-cipher", "AES256-SHA", "-www",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        return m_pid > 0 && ReadPort();
    }
    // Connects to the port the server listens on.
    int Connect() const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }
    ~SServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }

private:
    // Reads the server's lines until the one that names its port; false when
    // the server ends (its output closes) before it listens.
    bool ReadPort() {
        static constexpr char kAccept[] = "ACCEPT 127.0.0.1:";
        std::string line;
        char c;
        while (read(m_out, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.rfind(kAccept, 0) == 0) {
                m_port = std::atoi(line.c_str() + sizeof kAccept - 1);
                return m_port > 0;
            }
            line.clear();
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
};

TEST(VQSSLServerTest, HandshakeWithOpensslSServer) {
    ASSERT_EQ(VQSSL_Initialize(nullptr, nullptr), VQSSL_OK);
    SServer server;
    ASSERT_TRUE(server.Start());
    int fd = server.Connect();
    ASSERT_GE(fd, 0);
    VQPKISTORE* store = nullptr;
    ASSERT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_MEMORY, &store, nullptr, 0), 1);
    ASSERT_EQ(VQPKISTORE_AddCert(store, LoadTestCert("ca").get()), 1);
    SSL* ssl = VQSSL_CreateConnection(fd, store);
    VQPKISTORE_Close(&store);
    ASSERT_NE(ssl, nullptr);
    ASSERT_EQ(VQSSL_Connect(ssl), VQSSL_OK);
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(VQSSL_Write(ssl, request, sizeof request - 1), static_cast<int>(sizeof request - 1));
    std::string reply;
    char buf[512];
    int n;
    while ((n = VQSSL_Read(ssl, buf, sizeof buf)) > 0)
        reply.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 ok", 0), 0u) << reply.substr(0, 60);
    EXPECT_NE(reply.find("AES256-SHA"), std::string::npos);
    VQSSL_FreeConnection(ssl);
    close(fd);
}

}  // namespace
