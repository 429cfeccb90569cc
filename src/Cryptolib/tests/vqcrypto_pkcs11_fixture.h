#pragma once
// Test fixture for the PKCS#11 units: a temporary folder with a software
// token store (SOFTHSM2_CONF points at it while the fixture lives), tokens
// made with softhsm2-util, the test shim module with its faults, and the
// library started with its default providers and preferred algorithms as the
// crypto services start it.

#include <gtest/gtest.h>

#include <string>

class Pkcs11TokenFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes a token in a free slot; false (with a test failure) when the tool fails.
    bool InitToken(const std::string& label, const std::string& pin,
                   const std::string& so_pin = "87654321");
    // Faults of the shim module, comma-separated ("" for none).
    static void SetFaults(const std::string& faults);
    // A copy of the shim under a name of its own, so that the module lock of
    // this test meets no other test's.
    std::string PrivateShimCopy();

    std::string m_dir;
    std::string m_shim;  // the shim module's path
};
