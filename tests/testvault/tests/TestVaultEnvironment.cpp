// Starts, once for the test program, the layers the in-process tests use
// (the test Vault's own start of them).

#include <gtest/gtest.h>

#include <string>

#include "testvault/VaultCrypto.h"

namespace {

class Layers : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testvault::StartVaultLayers(error)) << error;
    }
};

::testing::Environment* const g_Layers = ::testing::AddGlobalTestEnvironment(new Layers);

}  // namespace
