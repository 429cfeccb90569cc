#pragma once
// Shared fixture of the cryptography library's tests: starts the library
// without FIPS mode, registers the default providers and stops it again.

#include "Cryptolib/vqcrypto_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class VqcryptoLibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Registers a random provider under `alg` whose every draw fails with 100;
// `trueRandom` sets what it reports about itself. Registration must be open.
VQCRYPTO_STATUS VqcryptoRegisterFailingRng(int alg, bool trueRandom);

// Bytes from hex text (spaces ignored), as written out from the standards.
std::vector<unsigned char> VqcryptoFromHex(const std::string& hex);
std::string VqcryptoToHex(const unsigned char* data, size_t len);
inline std::string VqcryptoToHex(const std::vector<unsigned char>& data) {
    return VqcryptoToHex(data.data(), data.size());
}
