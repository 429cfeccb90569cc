#include "MultiPlatClient/UICallbacks.h"

#include "MultiPlatClient/Comm_server_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

int StoppedTrue() {
    return 1;
}

// Per-thread mode on for one test, back to the process table afterwards.
class PerThreadCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        UIEnablePerThreadCallbacks();
        UIInitDefaultCallbacks();
    }
    void TearDown() override {
        UIFreeThreadCallbacks();
        UIDisablePerThreadCallbacks();
    }
};

TEST_F(PerThreadCallbacks, EachThreadGetsItsOwnCopy) {
    UICallbacks* first = UIGetCallbacks();
    EXPECT_EQ(UIGetCallbacks(), first);
    EXPECT_EQ(std::memcmp(first, UIGetDefaultCallbacks(), sizeof(UICallbacks)), 0);
    first->pfnIsProgressStopped = &StoppedTrue;
    EXPECT_EQ(UIIsProgressStopped(), 1);
    UICallbacks* other = nullptr;
    int otherStopped = -1;
    std::thread([&] {
        other = UIGetCallbacks();
        otherStopped = UIIsProgressStopped();
        UIFreeThreadCallbacks();
    }).join();
    EXPECT_NE(other, first);
    EXPECT_EQ(otherStopped, 0);
}

TEST_F(PerThreadCallbacks, SetCallbacksWithAllBitsTakesTheCurrentFunctionsBack) {
    UICallbacks prepared;
    std::memset(&prepared, 0xFF, sizeof prepared);
    UISetCallbacks(&prepared);
    EXPECT_EQ(prepared.pfnUnlockUser, &NullUIUnlockUser);
    EXPECT_EQ(prepared.pfnOutputFinalizeOneItem, &NullUIOutputFinalizeOneItem);
    EXPECT_EQ(UIGetCallbacks()->pfnUnlockUser, &NullUIUnlockUser);
}

TEST(UICallbackDefaults, ProxyCredentialsAreOfferedOncePerCombination) {
    NullUIResetProxyCredentials();
    ProxySettings proxy{};
    std::strcpy(proxy.szUserName, "proxyuser");
    EXPECT_EQ(UIGetProxyUsernamePassword(&proxy, nullptr), -9);  // no password configured
    std::strcpy(proxy.szPassword, "first");
    EXPECT_EQ(UIGetProxyUsernamePassword(&proxy, nullptr), 1);
    EXPECT_EQ(UIGetProxyUsernamePassword(&proxy, nullptr), -9);
    std::strcpy(proxy.szPassword, "second");
    EXPECT_EQ(UIGetProxyUsernamePassword(&proxy, nullptr), 1);
    NullUIResetProxyCredentials();
}

TEST(UICallbackDefaults, UnattendedAnswers) {
    EXPECT_EQ(UIOutputFinalizeOneItem(0, -1, nullptr, 0, nullptr), 1);
    EXPECT_EQ(UIUnlockUser(nullptr, nullptr), -1);
    EXPECT_EQ(UIRadiusGetChallangeResponse(nullptr, nullptr, nullptr), -107);
    Comm_server_block block;
    int count = 0;
    EXPECT_EQ(UIGetAlternateSuffixes(nullptr, &block, &count), nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(block.szErrorText,
                 "\n\nAn error occured while scanning the file.\nInternal code: 0x01");
}

}  // namespace
