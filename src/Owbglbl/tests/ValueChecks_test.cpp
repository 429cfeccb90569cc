/*
 * Pins the answers of the checks and in-place rewrites from ValueChecks.h, mostly with tables of
 * inputs and expected results that a loop runs through. The checks answer 1 or 0 as int, so the
 * tables compare numbers. Functions that rewrite their argument are given the buffer of a local
 * std::string, so no string literal is written to, and the result is read back as a C string. The
 * tests share no state and can run in any order.
 */
#include "Owbglbl/ValueChecks.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct TextCase {
    const char* text;
    int expect;
};

TEST(ValueChecksAddresses, IsIPAddress) {
    // A group has one to three digits, leading zeros included, and is at most 255: 010 passes,
    // 0001 and 256 do not.
    const TextCase cases[] = {
        {"10.0.0.255", 1}, {"010.1.1.1", 1},          {"0.0.0.0", 1},    {"10.0.0.256", 0},
        {"1.2.3", 0},      {"1.2.3.4.5", 0},          {"1..2.3", 0},     {"1.2.3.", 0},
        {".1.2.3", 0},     {"1.2.3.4x", 0},           {"1.2.3.1234", 0}, {"255.255.255.255", 1},
        {"", 0},           {"1.2.3.4           ", 0},  // 16 and more characters
        {"0001.2.3.4", 0}, {"1.2.3.-4", 0},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.expect, isIPAddress(c.text)) << c.text;
    EXPECT_EQ(0, isIPAddress(nullptr));
}

TEST(ValueChecksAddresses, ValidIPMaskRewritesOnlyGoodMasks) {
    struct {
        const char* text;
        int expect;
        const char* after;
    } cases[] = {
        {"255 . 255.0.000", 1, "255.255.0.0"},
        {" 255.255.255.0  ", 1, "255.255.255.0"},
        {"255.255.0", 0, "255.255.0"},
        {"1.2.3.4.5", 0, "1.2.3.4.5"},
        {"256.0.0.0", 0, "256.0.0.0"},
        {"1.2.3.4x", 0, "1.2.3.4x"},
        {"1.2. .4", 0, "1.2. .4"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(c.expect, ValidIPMask(text.data())) << c.text;
        // Compared up to the terminator, because the rewrite shortens the text in the buffer while
        // the string's own size() keeps the old length.
        EXPECT_STREQ(c.after, text.c_str());
    }
    // Longer than the parser's copy holds: refused, never copied past its end.
    std::string longMask = "255.255.255.0" + std::string(600, ' ');
    EXPECT_EQ(0, ValidIPMask(longMask.data()));
    // 13 + 505 = 518 characters still fit and the 613 above do not, so the limit lies between the
    // two.
    std::string fits = "255.255.255.0" + std::string(505, ' ');
    EXPECT_EQ(1, ValidIPMask(fits.data()));
    EXPECT_STREQ("255.255.255.0", fits.c_str());
    EXPECT_EQ(0, ValidIPMask(nullptr));
}

TEST(ValueChecksNumbers, DigitsHexAndMac) {
    EXPECT_EQ(1, isMACAddress("00A0c9123456"));
    EXPECT_EQ(0, isMACAddress("00:A0:C9:12:34:56"));
    EXPECT_EQ(0, isMACAddress("00A0c912345"));
    EXPECT_EQ(0, isMACAddress("00A0c912345G"));
    // Empty text passes here and in IsHexadecimal, so a caller that needs a value has to test for
    // that itself.
    EXPECT_EQ(1, isPortNumber(""));
    EXPECT_EQ(1, isPortNumber("8080"));
    EXPECT_EQ(0, isPortNumber("80a"));
    EXPECT_EQ(0, isPortNumber("-1"));
    EXPECT_EQ(1, IsHexadecimal(""));
    EXPECT_EQ(1, IsHexadecimal("09afAF"));
    EXPECT_EQ(0, IsHexadecimal("0x1F"));
    // The number at the start decides: "12abc" and " -7" pass, "00" and "+0" come to zero and
    // fail, yet a plain "0" passes.
    const TextCase numeric[] = {{"12abc", 1}, {"0", 1},   {"00", 0}, {"abc", 0},
                                {"", 0},      {" -7", 1}, {"+0", 0}};
    for (const TextCase& c : numeric)
        EXPECT_EQ(c.expect, IsNumeric(c.text)) << c.text;
}

TEST(ValueChecksPasswords, RandomPasswordQuality) {
    const std::string good = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM";  // 39 distinct
    ASSERT_EQ(39u, good.size());
    EXPECT_EQ(1, IsValidRandomPassword(good.c_str()));
    EXPECT_EQ(0, IsValidRandomPassword(good.substr(0, 38).c_str()));

    std::string run = good;
    run.replace(9, 3, "aaa");  // positions 10 to 12
    EXPECT_EQ(0, IsValidRandomPassword(run.c_str()));

    std::string four;
    // 39 characters with no equal neighbours, so length and runs are in order and the four
    // distinct letters are what fails.
    for (int i = 0; i < 39; ++i)
        four += "abcd"[i % 4];
    EXPECT_EQ(0, IsValidRandomPassword(four.c_str()));

    std::string leading = "aaa" + good.substr(3);
    EXPECT_EQ(1, IsValidRandomPassword(leading.c_str())) << "the first three alone are no run";
    // One more equal letter than the accepted case above: position 4 now completes a run with
    // positions 2 and 3.
    std::string atFour = "aaaa" + good.substr(4);
    EXPECT_EQ(0, IsValidRandomPassword(atFour.c_str()));

    std::string runAfter39 = good + "zzz";
    EXPECT_EQ(1, IsValidRandomPassword(runAfter39.c_str())) << "only the first 39 count";
    EXPECT_EQ(0, IsValidRandomPassword(nullptr));
}

TEST(ValueChecksFiles, ShouldCompressFile) {
    const TextCase cases[] = {
        {"photo.JPG", 0}, {"archive.tar.gz", 0}, {"a/b.Zip", 0},        {"x.jpeg", 0},
        {"notes.txt", 1}, {"Makefile", 1},       {"dir.zip/readme", 1}, {"x.gzip", 1},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.expect, ShouldCompressFile(c.text)) << c.text;
}

TEST(ValueChecksDates, DateToMidnight) {
    const std::time_t full = DateTotime_t("31/12/2010");
    // A year of 110 counts from 1900, as tm_year does, and so names 2010 as well.
    EXPECT_EQ(full, DateTotime_t("31/12/110"));
    std::tm tm{};
    tm.tm_mday = 31;
    tm.tm_mon = 11;
    tm.tm_year = 110;
    tm.tm_isdst = 0;
    EXPECT_EQ(std::mktime(&tm), full);
    // Holds while the local zone changes no clock between the two midnights.
    EXPECT_EQ(86400, DateTotime_t("1/1/2011") - full);
    EXPECT_EQ(-1, DateTotime_t("2010-12-31"));
    EXPECT_EQ(-1, DateTotime_t(nullptr));
}

TEST(ValueChecksPaths, TrimPathName) {
    // The path has 30 characters. The file name (10), its backslash and the three dots take 14, so
    // max 20 leaves 6 for the head, "Root\P". A head shorter than min is dropped: with min 7, or
    // with max 12, the bare name is left, and max 8 cuts even that.
    struct {
        const char* path;
        int max, min;
        const char* after;
        int length;
    } cases[] = {
        {"Root\\Projects\\Alpha\\report.txt", 20, 3, "Root\\P...\\report.txt", 20},
        {"Root\\Projects\\Alpha\\report.txt", 12, 3, "report.txt", 10},
        {"Root\\Projects\\Alpha\\report.txt", 30, 3, "Root\\Projects\\Alpha\\report.txt", 30},
        {"Root\\Projects\\Alpha\\report.txt", 20, -1, "Root\\P...\\report.txt", 20},
        {"Root\\Projects\\Alpha\\report.txt", 20, 7, "report.txt", 10},
        {"Root\\Projects\\Alpha\\report.txt", 8, 3, "report.t", 8},
        {"abcdefghijklmnop", 10, 3, "abcdefghij", 10},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(c.length, TrimPathName(path.data(), c.max, c.min)) << c.path << " " << c.max;
        EXPECT_STREQ(c.after, path.c_str());
    }
}

TEST(ValueChecksPaths, FileNameForms) {
    std::string local = "Root\\Sub/File.TXT";
    EXPECT_STREQ("Root/Sub/File.TXT", VQConvertFileName(local.data()));
    std::string vault = "Root/Sub\\File.TXT";
    EXPECT_STREQ("root\\sub\\file.txt", VQConvertFileNameToVQ(vault.data()));
    EXPECT_EQ(nullptr, VQConvertFileName(nullptr));
}
}  // namespace
