#pragma once
// Test kit of the credential-file tests: the crypto services started outside
// FIPS mode (the platform has no FIPS module) with the Unicode layer on
// ISO-8859-1, a private folder, and an independent way to make and open the
// enciphered values of a credential file: key-material texts derived here
// from the format's rules and the cryptography library's ConstEncryptEx /
// ConstDecryptEx called directly, so that a mistake shared by the writer and
// the reader of the classes cannot pass.

#include <gtest/gtest.h>

#include "Cryptolib/tests/vqcrypto_pkcs11_fixture.h"

#include <string>
#include <vector>

// The environment and helpers, for fixtures of any base.
class CredFileKit {
protected:
    // Starts the Unicode layer and the crypto services and makes the folder.
    void StartKit();
    void StopKit();

    std::string Path(std::string const& name) const { return m_folder + "/" + name; }
    std::string Write(std::string const& name, std::string const& text) const;
    static std::string Read(std::string const& path);
    // The file's lines without their line ends.
    static std::vector<std::string> Lines(std::string const& path);
    // The value of `key` in the file's lines ("" when missing).
    static std::string ValueOf(std::string const& path, std::string const& key);
    // Every message code on the calling thread's error stack, newest first.
    static std::vector<std::string> ErrorCodes();
    static bool HasError(std::string const& code);
    static std::string LastError();
    static std::string LastCode();

    std::string m_folder;
};

class CredFileFixture : public ::testing::Test, protected CredFileKit {
protected:
    void SetUp() override { StartKit(); }
    void TearDown() override { StopKit(); }
};

// The same with the software token of the cryptography library's fixture
// (its store, softhsm2-util and the test shim module in m_shim).
class TokenFileFixture : public Pkcs11TokenFixture, protected CredFileKit {
protected:
    void SetUp() override;
    void TearDown() override;
};

namespace credkit {

// The application identifier: Base64 of the SHA-1 of the lower-cased name.
std::string ApplicationId(std::string const& name);
// The hex text of `plain` sealed under the key of the concatenated texts
// (none: the built-in constant key) with symmetric algorithm `algorithm`.
std::string Seal(std::string const& plain, std::vector<std::string> const& texts,
                 int algorithm = 2);
// The plain text of a sealed hex text, or "<failed>".
std::string Open(std::string const& hex, std::vector<std::string> const& texts, int algorithm = 2);

}  // namespace credkit
