#include "VQOSLib/xstringsunix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(XStringsUnixTest, NumberTexts) {
    struct Case {
        int64_t value;
        int base;
        const char* text;
    };
    const Case cases[] = {
        {0, 10, "0"},
        {-255, 10, "-255"},
        {-255, 16, "ffffffffffffff01"},
        {255, 16, "ff"},
        {5, 2, "101"},
        {35, 36, "z"},
        {INT64_MAX, 10, "9223372036854775807"},
        {INT64_MIN, 10, "-9223372036854775808"},
        {-1, 8, "1777777777777777777777"},
    };
    for (const Case& c : cases) {
        char buffer[70];
        EXPECT_STREQ(Xi64toa(c.value, buffer, c.base), c.text) << c.value << " base " << c.base;
    }
    char buffer[32];
    EXPECT_STREQ(Xitoa(INT_MIN, buffer, 10), "-2147483648");
    EXPECT_STREQ(Xltoa(-42L, buffer, 10), "-42");
    EXPECT_EQ(Xatoi64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(Xatoi64("  17 apples"), 17);
    EXPECT_EQ(Xatoi64(nullptr), 0);
    EXPECT_EQ(int2char(0x1FF), static_cast<signed char>(-1));
    EXPECT_EQ(int2char(0x141), 'A');
}

TEST(XStringsUnixDeathTest, OtherBasesStopTheProcess) {
    char buffer[32];
    EXPECT_DEATH(Xitoa(1, buffer, 16), "nBase == 10");
}

TEST(XStringsUnixTest, InPlaceChanges) {
    char text[] = "Abc-9z";
    EXPECT_STREQ(Xstrrev(text), "z9-cbA");
    EXPECT_STREQ(Xstrupr(text), "Z9-CBA");
    EXPECT_STREQ(Xstrlwr(text), "z9-cba");
    EXPECT_EQ(Xstrupr(nullptr), nullptr);
    char even[] = "abcd";
    EXPECT_STREQ(Xstrrev(even), "dcba");
}

std::vector<XWCHAR> Wide(const char* text) {
    std::vector<XWCHAR> out;
    for (const char* p = text; *p != '\0'; ++p) {
        out.push_back(static_cast<unsigned char>(*p));
    }
    return out;
}

TEST(XStringsUnixTest, NarrowToWideKeepsOnlyTheSafeSet) {
    struct Case {
        const char* text;
        const char* expected;  // what each character becomes
    };
    const Case cases[] = {
        {"Azaz09 \\_.,/", "Azaz09 \\_.,/"},
        {")(*&^%$#@!~?", ")(*&^%$#@!~?"},
        {"a-b+c=d:e", "a?b?c?d?e"},
        {"\xc3\xa9", "??"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const int length = static_cast<int>(strlen(c.text)) + 1;
        ASSERT_EQ(XMultiByteToWideChar(0, 0, c.text, -1, nullptr, 0), length);
        std::vector<XWCHAR> wide(static_cast<size_t>(length), 0xFFFF);
        ASSERT_EQ(XMultiByteToWideChar(0, 0, c.text, -1, wide.data(), length), length) << c.text;
        std::vector<XWCHAR> expected = Wide(c.expected);
        expected.push_back(0);
        EXPECT_EQ(wide, expected) << c.text;
    }
}

TEST(XStringsUnixTest, NarrowToWideErrors) {
    XWCHAR wide[16];
    errno = 0;
    EXPECT_EQ(XMultiByteToWideChar(0, 1, "a-b", -1, wide, 16), 0);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(XMultiByteToWideChar(0, 1, "ab", -1, wide, 16), 3);
    errno = 0;
    EXPECT_EQ(XMultiByteToWideChar(0, 0, nullptr, -1, wide, 16), 0);
    EXPECT_EQ(errno, EPERM);
    errno = 0;
    EXPECT_EQ(XMultiByteToWideChar(0, 0, "abc", 3, nullptr, 3), 0);
    EXPECT_EQ(errno, EPERM);
    errno = 0;
    EXPECT_EQ(XMultiByteToWideChar(0, 0, "abc", -1, wide, 3), 0);  // needs 4 with the terminator
    EXPECT_EQ(errno, ENOENT);
    char same[8] = "abc";
    errno = 0;
    EXPECT_EQ(XMultiByteToWideChar(0, 0, same, -1, reinterpret_cast<XWCHAR*>(same), 4), 0);
    EXPECT_EQ(errno, EPERM);
    // An explicit length converts exactly that many characters, no terminator.
    XWCHAR two[2] = {0xFFFF, 0xFFFF};
    EXPECT_EQ(XMultiByteToWideChar(0, 0, "xyz", 2, two, 2), 2);
    EXPECT_EQ(two[0], 'x');
    EXPECT_EQ(two[1], 'y');
}

TEST(XStringsUnixTest, WideToNarrow) {
    const XWCHAR text[] = {'a', 'B', 0x20AC, '1', 0};
    EXPECT_EQ(XWideCharToMultiByte(0, 0, text, -1, nullptr, 0), 5);
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(XWideCharToMultiByte(0, 0, text, 4, buffer, 5), 5);
    EXPECT_STREQ(buffer, "aB?1");
    errno = 0;
    EXPECT_EQ(XWideCharToMultiByte(0, 0, text, 4, buffer, 4), 0);  // no room for the terminator
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(XWideCharToMultiByte(0, 0, nullptr, 4, buffer, 8), 0);
    EXPECT_EQ(errno, EPERM);
    errno = 0;
    EXPECT_EQ(XWideCharToMultiByte(0, 0, text, 4, nullptr, 8), 0);
    EXPECT_EQ(errno, EPERM);
}

TEST(XStringsUnixTest, FilteringConversions) {
    char buffer[32];
    EXPECT_EQ(XUTF8ToAscii("ab-c", buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "ab?c");
    EXPECT_EQ(XAsciiToUTF8("Hello, World!", buffer, sizeof buffer), 13);
    EXPECT_STREQ(buffer, "Hello, World!");
    EXPECT_EQ(XAsciiToUTF8("x:y", buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "x?y");
    EXPECT_EQ(XUTF8ToAscii(nullptr, buffer, sizeof buffer), -5);
    EXPECT_EQ(XAsciiToUTF8(nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(XUTF8ToAscii("abcdef", buffer, 4), -4);
    EXPECT_EQ(XAsciiToUTF8("abcdef", buffer, 4), -3);
}

TEST(XStringsUnixTest, EbcdicTable) {
    const unsigned char in[] = {0, 1, 2, 3, 4, 5, 6, 7, 'A', 'a', '0', ' ', 0xC0};
    const unsigned char expected[] = {0, 1, 2, 3, 55, 45, 6, 47, 0xC1, 0x81, 0xF0, 0x40, 0x3F};
    unsigned char out[sizeof in];
    XAscii2Ebcdic(in, out, sizeof in);
    EXPECT_EQ(0, memcmp(out, expected, sizeof out));
}

}  // namespace
