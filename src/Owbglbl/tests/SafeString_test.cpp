#include "Owbglbl/SafeString.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>

namespace {
TEST(SafeStringSnprintf, CutsOneShortOfTheBuffer) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(6, SafeSnprintf(buf, 5, "%d", 123456));
    EXPECT_STREQ("123", buf);
    EXPECT_EQ('#', buf[5]) << "nothing written past size";

    EXPECT_EQ(-1, SafeSnprintf(buf, 0, "%s", "x"));
    EXPECT_EQ(3, SafeSnprintf(buf, 1, "%s", "abc"));
    EXPECT_STREQ("", buf);

    // Outside text passed as an argument stays text.
    EXPECT_EQ(4, SafeSnprintf(buf, sizeof buf, "%s", "%n%s"));
    EXPECT_STREQ("%n%s", buf);
}

int CallVsnprintf(char* buf, unsigned size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int CallVsnprintf(char* buf, unsigned size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = SafeVsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return r;
}

TEST(SafeStringSnprintf, ArgumentListForm) {
    char buf[8];
    EXPECT_EQ(9, CallVsnprintf(buf, 6, "%s-%d", "abcd", 1234));
    EXPECT_STREQ("abcd", buf);
    EXPECT_EQ(-1, CallVsnprintf(buf, 0, "%d", 1));
}

TEST(SafeStringCopy, StrncpyAndStrncat) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    SafeStrncpy(buf, "abcdef", 4);
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ('#', buf[4]);

    std::memset(buf, '#', sizeof buf);
    SafeStrncpy(buf, "a", 4);
    EXPECT_EQ(0, std::memcmp(buf, "a\0\0\0#", 5)) << "the rest is NUL-filled";

    char cat[8] = "ab";
    cat[4] = '#';
    SafeStrncat(cat, "xyz", 4);
    EXPECT_STREQ("abx", cat);
    EXPECT_EQ('#', cat[4]);

    char full[4] = "abc";
    SafeStrncat(full, "z", 4);
    EXPECT_STREQ("abc", full);
}

TEST(SafeStringCopyDeathTest, BrokenSizeStopsTheProcess) {
    char buf[4] = "abc";
    EXPECT_DEATH(SafeStrncpy(buf, "x", 0), "uiDestSize > 0");
    char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_DEATH(SafeStrncat(unterminated, "x", 3), "uiDestSize > 0 && iCopySize >= 0");
}
}  // namespace
