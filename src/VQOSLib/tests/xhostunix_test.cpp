/*
 * Checks host queries and shared-library calls against the system's own answers or fixed facts
 * such as cos(0) = 1. Results that differ between machines are tested by range or form, and the
 * library failures by return value together with errno. The cases share no state.
 */
#include "VQOSLib/xhostunix.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cmath>

#include "VQOSLib/xlibraryunix.h"

namespace {

TEST(XHostUnixTest, NameProcessorsMemory) {
    char name[256];
    ASSERT_TRUE(XGetHostname(name, sizeof name));
    char expected[256];
    ASSERT_EQ(gethostname(expected, sizeof expected), 0);
    EXPECT_STREQ(name, expected);
    // The expected count is of configured processors, so one that is offline still counts.
    EXPECT_EQ(XGetProcessorsCount(), sysconf(_SC_NPROCESSORS_CONF));
    XMemoryStatus memory{};
    ASSERT_TRUE(XGetMemoryStatus(&memory));
    EXPECT_GT(memory.totalMemory, 0U);
    EXPECT_LE(memory.freeMemory, memory.totalMemory);
    EXPECT_LE(memory.freeSwap, memory.totalSwap);
    EXPECT_FALSE(IsWinVistaAndUp());
}

TEST(XHostUnixTest, FirstLocalAddressIsDottedOrFails) {
    char address[64];
    if (!XGetFirstLocalIPAddress(address, sizeof address)) {
        GTEST_SKIP() << "machine fact: the host name does not resolve here";
    }
    struct in_addr parsed;
    EXPECT_EQ(inet_pton(AF_INET, address, &parsed), 1) << address;
    char tooSmall[4];
    EXPECT_FALSE(XGetFirstLocalIPAddress(tooSmall, sizeof tooSmall));
}

TEST(XHostUnixTest, CpuUsageIsASumOfPercentages) {
    const double usage = XGetCpuUsage();
    EXPECT_GE(usage, 0.0);
    // One decimal at most per value: the sum has no finer part.
    EXPECT_NEAR(usage * 10, std::round(usage * 10), 1e-6);
}

TEST(XHostUnixTest, ProtectionIsNotAvailable) {
    XDataBlob blob{};
    EXPECT_FALSE(XProtectData("x", 1, nullptr, &blob));
    EXPECT_FALSE(XUnprotectData("x", 1, nullptr, &blob));
    // Both calls failed on a zeroed blob, so the release has to accept one that was never filled.
    XFreeProtectedData(&blob);
}

TEST(XLibraryUnixTest, LoadFindAndClose) {
    XLIBRARY library = XLoadLibrary("libm.so.6", 0);
    ASSERT_NE(library, nullptr);
    auto* cosine = reinterpret_cast<double (*)(double)>(XGetProcAddress(library, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    // Cleared first, so that ENOENT below can't be left over from an earlier call.
    errno = 0;
    EXPECT_EQ(XGetProcAddress(library, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(XCloseLibrary(library));
    errno = 0;
    EXPECT_EQ(XLoadLibrary("/nonexistent/libnothing.so", 0), nullptr);
    EXPECT_EQ(errno, ELIBACC);
    errno = 0;
    EXPECT_FALSE(XCloseLibrary(nullptr));
    EXPECT_EQ(errno, ELIBACC);
    EXPECT_EQ(XGetModuleHandle(nullptr), nullptr);
}

}  // namespace
