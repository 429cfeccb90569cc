/*
 * Finds test files under KEYWARD_TEST_DATA_DIR, parses them with OpenSSL into owning pointers, and
 * makes and removes the temporary folder of a test. A file that is missing or does not parse
 * throws, so callers need no null check.
 */
#include "VQPKITestData.h"

#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

std::string TestDataPath(const std::string& name) {
    return (std::filesystem::path(KEYWARD_TEST_DATA_DIR) / name).string();
}

std::string ReadTestFile(const std::string& name) {
    std::ifstream in(TestDataPath(name), std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test file " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

CertPtr LoadTestCert(const std::string& name) {
    std::string pem = ReadTestFile(name + ".pem");
    // The BIO reads straight from the string's memory without copying it, so pem must outlive bio.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    CertPtr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    if (!cert)
        throw std::runtime_error("bad test certificate " + name);
    return cert;
}

PkeyPtr LoadTestKey(const std::string& name) {
    std::string pem = ReadTestFile(name + ".key");
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    PkeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    if (!key)
        throw std::runtime_error("bad test key " + name);
    return key;
}

void VQPKITempFolderTest::SetUp() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vqpki_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
}

void VQPKITempFolderTest::TearDown() {
    std::filesystem::remove_all(m_dir);
}
