#pragma once
// Test certificates of the certificate layer (made by data/make_test_certs.sh):
// a test CA and leaves it issued, read with OpenSSL directly so that the
// tests do not depend on the layer's own file functions.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

struct X509Deleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using CertPtr = std::unique_ptr<X509, X509Deleter>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

std::string TestDataPath(const std::string& name);
CertPtr LoadTestCert(const std::string& name);  // "server" reads data/server.pem
PkeyPtr LoadTestKey(const std::string& name);   // "server" reads data/server.key
std::string ReadTestFile(const std::string& name);

// A fixture with a fresh temporary folder, removed after the test.
class VQPKITempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    std::string m_dir;
};
