// The check of the Vault's certificate for a pre-authenticated session:
// certificates made here (a test CA, a Vault certificate for 127.0.0.1,
// self-signed ones, one of an unknown issuer) against a trust list file.

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/UITSLogon.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

EVP_PKEY* NewKey() {
    return EVP_RSA_gen(2048);
}

// A certificate of `name` (commonName, and an IP or DNS alternative name),
// signed by `issuer` with `issuerKey`, or self-signed when they are null.
X509* MakeCertificate(char const* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                      bool ca = false) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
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
    std::string const alt = (std::strchr(name, '.') != nullptr && name[0] >= '0' && name[0] <= '9'
                                 ? std::string("IP:")
                                 : std::string("DNS:")) +
                            name;
    if (!ca) {
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alt.c_str());
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    } else {
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string WriteTrustList(std::vector<X509*> const& certificates) {
    char path[] = "/tmp/vaulttrustXXXXXX";
    int const fd = ::mkstemp(path);
    std::FILE* file = ::fdopen(fd, "w");
    for (X509* cert : certificates)
        PEM_write_X509(file, cert);
    std::fclose(file);
    return path;
}

class VaultCertificate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_caKey = NewKey();
        s_ca = MakeCertificate("Test Vault CA", s_caKey, nullptr, nullptr, true);
        s_vaultKey = NewKey();
        s_vault = MakeCertificate("127.0.0.1", s_vaultKey, s_ca, s_caKey);
        s_selfSigned = MakeCertificate("127.0.0.1", s_vaultKey, nullptr, nullptr);
        s_wrongName = MakeCertificate("vault.example.invalid", s_vaultKey, s_ca, s_caKey);
        EVP_PKEY* otherKey = NewKey();
        X509* otherCa = MakeCertificate("Another CA", otherKey, nullptr, nullptr, true);
        s_unknownIssuer = MakeCertificate("127.0.0.1", s_vaultKey, otherCa, otherKey);
        X509_free(otherCa);
        EVP_PKEY_free(otherKey);
    }
    static void TearDownTestSuite() {
        for (X509* cert : {s_ca, s_vault, s_selfSigned, s_wrongName, s_unknownIssuer})
            X509_free(cert);
        EVP_PKEY_free(s_caKey);
        EVP_PKEY_free(s_vaultKey);
    }
    void TearDown() override {
        if (!m_trust.empty())
            ::unlink(m_trust.c_str());
    }
    int Check(X509* cert, std::vector<X509*> const& trusted, std::uint32_t flags, int* selfSigned,
              int* verified) {
        PrepareBlock(&m_block, 1858);
        m_block.uiOptionFlags = flags;
        m_trust = WriteTrustList(trusted);
        std::snprintf(m_block.szCTLFileName, sizeof m_block.szCTLFileName, "%s", m_trust.c_str());
        return CheckVaultCertificateTrust(&m_block, cert, selfSigned, verified);
    }
    static EVP_PKEY* s_caKey;
    static EVP_PKEY* s_vaultKey;
    static X509* s_ca;
    static X509* s_vault;
    static X509* s_selfSigned;
    static X509* s_wrongName;
    static X509* s_unknownIssuer;
    Comm_server_block m_block;
    std::string m_trust;
};
EVP_PKEY* VaultCertificate::s_caKey = nullptr;
EVP_PKEY* VaultCertificate::s_vaultKey = nullptr;
X509* VaultCertificate::s_ca = nullptr;
X509* VaultCertificate::s_vault = nullptr;
X509* VaultCertificate::s_selfSigned = nullptr;
X509* VaultCertificate::s_wrongName = nullptr;
X509* VaultCertificate::s_unknownIssuer = nullptr;

TEST_F(VaultCertificate, IssuedByATrustedCaForTheAddress) {
    int selfSigned = -1, verified = -1;
    EXPECT_EQ(Check(s_vault, {s_ca}, 0, &selfSigned, &verified), 0) << m_block.szErrorText;
    EXPECT_EQ(selfSigned, 0);
    EXPECT_EQ(verified, 1);
}

TEST_F(VaultCertificate, SelfSignedIsVerifiedOnlyWhenPinned) {
    int selfSigned = -1, verified = -1;
    EXPECT_EQ(
        Check(s_selfSigned, {s_selfSigned}, COMM_OPTION_TRUST_SELF_SIGNED, &selfSigned, &verified),
        0)
        << m_block.szErrorText;
    EXPECT_EQ(selfSigned, 1);
    EXPECT_EQ(verified, 1);  // pinned: the logon may take it under flag 0x4
    EXPECT_EQ(Check(s_selfSigned, {s_ca}, COMM_OPTION_TRUST_SELF_SIGNED, &selfSigned, &verified),
              0);
    EXPECT_EQ(selfSigned, 1);
    EXPECT_EQ(verified, 0);  // not pinned: the logon refuses it (073)
}

TEST_F(VaultCertificate, UnknownIssuerNeverPassesEvenWhenSelfSignedIsTrusted) {
    int selfSigned = -1, verified = -1;
    EXPECT_EQ(Check(s_unknownIssuer, {s_ca}, COMM_OPTION_TRUST_SELF_SIGNED, &selfSigned, &verified),
              -1);
    EXPECT_EQ(std::string(m_block.szErrorText).rfind("OWBCM072E Vault certificate verification", 0),
              0u)
        << m_block.szErrorText;
    EXPECT_NE(std::string(m_block.szErrorText).find("Code: 20)"), std::string::npos);
}

TEST_F(VaultCertificate, NamesAreAlwaysChecked) {
    int selfSigned = -1, verified = -1;
    EXPECT_EQ(Check(s_wrongName, {s_ca}, 0, &selfSigned, &verified), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM074E Vault certificate names do not match the vault address property");
    EXPECT_EQ(verified, 0);
    // A self-signed certificate of another name: refused by its name too.
    X509* other = MakeCertificate("vault.example.invalid", s_vaultKey, nullptr, nullptr);
    EXPECT_EQ(Check(other, {other}, COMM_OPTION_TRUST_SELF_SIGNED, &selfSigned, &verified), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM074E Vault certificate names do not match the vault address property");
    X509_free(other);
}

TEST_F(VaultCertificate, AMissingTrustListIsAStoreFailure) {
    PrepareBlock(&m_block, 1858);
    std::strcpy(m_block.szCTLFileName, "/nonexistent/trust.pem");
    int selfSigned = -1, verified = -1;
    EXPECT_EQ(CheckVaultCertificateTrust(&m_block, s_vault, &selfSigned, &verified), -1);
    EXPECT_EQ(
        std::string(m_block.szErrorText).rfind("OWBCM077E Certificate store operation failed.", 0),
        0u)
        << m_block.szErrorText;
}

TEST(VaultCertificateService, NullArgumentsAreAnInternalError) {
    Comm_server_block block;
    int selfSigned = 0, verified = 0;
    EXPECT_EQ(VerifyVaultCertificate(&block, nullptr, nullptr, &selfSigned, &verified), -1);
    EXPECT_STREQ(block.szErrorText, "OWBCM083E Internal error, code=1\n");
}

}  // namespace
