#include "Owbglbl/DNEscape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
TEST(DNEscapeMinimal, EscapeSizeQueryThenWrite) {
    std::size_t size = 0;
    char err[64] = "";
    ASSERT_EQ(0, MinimalEscapeDNElement("a,b\\c", nullptr, &size, err, sizeof err));
    EXPECT_EQ(8u, size);
    std::vector<char> out(size);
    ASSERT_EQ(0, MinimalEscapeDNElement("a,b\\c", out.data(), &size, err, sizeof err));
    EXPECT_STREQ("a\\,b\\\\c", out.data());

    char back[16];
    ASSERT_EQ(0, MinimalUnescapeDNElement(out.data(), back, err, sizeof err));
    EXPECT_STREQ("a,b\\c", back);
}

TEST(DNEscapeMinimal, UnescapeKeepsOtherBackslashes) {
    char out[16];
    char err[64];
    ASSERT_EQ(0, MinimalUnescapeDNElement("a\\x\\", out, err, sizeof err));
    EXPECT_STREQ("a\\x\\", out);
}

TEST(DNEscapeMinimal, FailuresCarryTheirMessages) {
    char err[64];
    std::size_t size = 4;
    char out[4];
    EXPECT_EQ(-1, MinimalEscapeDNElement(nullptr, out, &size, err, sizeof err));
    EXPECT_STREQ("Unescaped string parameter must not be NULL", err);
    EXPECT_EQ(-1, MinimalEscapeDNElement("a", out, nullptr, err, sizeof err));
    EXPECT_STREQ("Escaped size parameter must not be NULL", err);
    EXPECT_EQ(-1, MinimalUnescapeDNElement(nullptr, out, err, sizeof err));
    EXPECT_STREQ("Parameters must not be NULL", err);
    EXPECT_EQ(-1, MinimalUnescapeDNElement("a", nullptr, err, 11));
    EXPECT_STREQ("Parameters", err) << "message cut to the error buffer";

    // An output smaller than the escaped text is refused, not overrun.
    std::memset(out, '#', sizeof out);
    size = 4;
    EXPECT_EQ(-1, MinimalEscapeDNElement("a,b,", out, &size, err, sizeof err));
    EXPECT_EQ(7u, size);
    EXPECT_EQ('#', out[0]);
}
}  // namespace
