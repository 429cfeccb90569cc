#include "QZRegExp/QZRegExp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
std::string Wildcard(const char* wildcard, int flags = 0) {
    char error[100] = "";
    std::size_t size = 0;
    EXPECT_EQ(0, QZRegExpFromWildcard(wildcard, nullptr, &size, flags, error, sizeof error));
    std::vector<char> out(size, '#');
    EXPECT_EQ(0, QZRegExpFromWildcard(wildcard, out.data(), &size, flags, error, sizeof error))
        << error;
    return out.data();
}

TEST(QZRegExpWildcard, Conversions) {
    struct {
        const char* wildcard;
        int flags;
        const char* expression;
    } cases[] = {
        {"a*b.txt", 0, "^a.*b\\.txt$"},
        {"a*b.txt", 1, "a.*b\\.txt"},
        {"?", 0, "^.$"},
        {"", 0, "^$"},
        {"{}[]+^$|()@!.", 1, "\\{\\}\\[\\]\\+\\^\\$\\|\\(\\)\\@\\!\\."},
        {"C:\\dir\\*", 0, "^C:\\\\dir\\\\.*$"},  // a backslash is a plain character
        {"a-z_9", 0, "^a-z_9$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expression, Wildcard(c.wildcard, c.flags)) << c.wildcard;
}

TEST(QZRegExpWildcard, SizeQueryAndSmallTarget) {
    char error[100] = "";
    std::size_t size = 0;
    ASSERT_EQ(0, QZRegExpFromWildcard("?", nullptr, &size, 0, error, sizeof error));
    EXPECT_EQ(5u, size);

    char small[8];
    std::memset(small, '#', sizeof small);
    size = 4;  // room for "^." only (size less 2)
    EXPECT_EQ(-4, QZRegExpFromWildcard("?", small, &size, 0, error, sizeof error));
    EXPECT_STREQ("Target regular expression buffer is too small", error);
    EXPECT_STREQ("^.", small);
    EXPECT_EQ('#', small[4]);

    EXPECT_EQ(-1, QZRegExpFromWildcard(nullptr, nullptr, &size, 0, error, sizeof error));
    EXPECT_STREQ("Invalid parameters used", error);
    EXPECT_EQ(-1, QZRegExpFromWildcard("a", nullptr, nullptr, 0, error, sizeof error));
    EXPECT_EQ(-1, QZRegExpFromWildcard("a", nullptr, &size, 0, error, 0));
    EXPECT_EQ(-1, QZRegExpFromWildcard("a", nullptr, &size, 0, nullptr, 10));
}

TEST(QZRegExpEscapeText, EscapesAndUnescapes) {
    char error[100] = "";
    const char* text = "a.b*c?\\d(e)";
    std::size_t size = 0;
    ASSERT_EQ(0, QZRegExpEscape(text, nullptr, &size, error, sizeof error));
    const std::string expect = "a\\.b\\*c\\?\\\\d\\(e\\)";
    EXPECT_EQ(expect.size() + 2, size);
    std::vector<char> out(size);
    ASSERT_EQ(0, QZRegExpEscape(text, out.data(), &size, error, sizeof error));
    EXPECT_EQ(expect, std::string(out.data()));

    char back[32];
    ASSERT_EQ(0, QZRegExpUnescape(out.data(), back, sizeof back, error, sizeof error));
    EXPECT_STREQ(text, back);

    size = 5;
    char small[8];
    EXPECT_EQ(-4, QZRegExpEscape("a.b", small, &size, error, sizeof error));
    EXPECT_STREQ("Target escaped string buffer is too small", error);
    EXPECT_EQ(-1, QZRegExpEscape(nullptr, small, &size, error, sizeof error));
    EXPECT_STREQ("Invalid parameters used", error);
}

TEST(QZRegExpEscapeText, UnescapeFailures) {
    char error[100] = "";
    char out[16];
    EXPECT_EQ(-1, QZRegExpUnescape("ab\\", out, sizeof out, error, sizeof error));
    EXPECT_STREQ("Input regexp string invalid", error);
    EXPECT_STREQ("ab", out);
    EXPECT_EQ(-1, QZRegExpUnescape("abc", out, 3, error, sizeof error)) << "no room for the NUL";
    EXPECT_STREQ("Invalid parameters used", error);
    EXPECT_EQ(0, QZRegExpUnescape("abc", out, 4, error, sizeof error));
    EXPECT_EQ(-1, QZRegExpUnescape("abc", out, 4, error, 0));
    EXPECT_EQ(-1, QZRegExpUnescape(nullptr, out, 4, error, sizeof error));
}

struct MatchCase {
    const char* pattern;
    std::uint32_t options;
    const char* subject;
    int matched;
};

TEST(QZRegExpMatch, PatternTable) {
    const MatchCase cases[] = {
        {"^abc$", 0, "abc", 1},
        {"^abc$", 0, "ABC", 0},
        {"^abc$", QZREGEXP_CASELESS, "ABC", 1},
        {"b+", 0, "abbbc", 1},
        {"^(a)(b)(c)(d)$", 0, "abcd", 1},
        {"x", 0, "", 0},
        {"^$", 0, "", 1},
    };
    for (const MatchCase& c : cases) {
        QZRegExpHandle* h = nullptr;
        ASSERT_EQ(0, QZRegExpCreate(c.pattern, c.options, &h)) << c.pattern;
        int matched = -1;
        EXPECT_EQ(0, QZRegExpIsMatch(h, c.subject, &matched));
        EXPECT_EQ(c.matched, matched) << c.pattern << " on " << c.subject;
        EXPECT_EQ(0, QZRegExpFree(&h));
        EXPECT_EQ(nullptr, h);
    }
}

TEST(QZRegExpMatch, WildcardTable) {
    struct {
        const char* wildcard;
        const char* subject;
        int matched;
    } cases[] = {
        {"a*b.txt", "aXYZb.txt", 1},
        {"a*b.txt", "ab.txt", 1},
        {"a*b.txt", "abXtxt", 0},
        {"a*b.txt", "xab.txt", 0},
        {"a*b.txt", "ab.txt.bak", 0},
        {"?x", "ax", 1},
        {"?x", "x", 0},
        {"db(1)", "db(1)", 1},
        {"db(1)", "db1", 0},
        {"C:\\d*", "C:\\data", 1},
        {"C:\\d*", "C:7", 0},
        {"*", "", 1},
        {"Prod*", "production", 1},  // compiled without regard to case
    };
    for (const auto& c : cases) {
        QZRegExpHandle* h = nullptr;
        ASSERT_EQ(0, QZRegExpCreateFromWildcard(c.wildcard, QZREGEXP_CASELESS, 0, &h))
            << c.wildcard;
        int matched = -1;
        EXPECT_EQ(0, QZRegExpIsMatch(h, c.subject, &matched));
        EXPECT_EQ(c.matched, matched) << c.wildcard << " on " << c.subject;
        QZRegExpFree(&h);
    }
}

TEST(QZRegExpMatch, CountsOffsetsAndSubstrings) {
    QZRegExpHandle* h = nullptr;
    ASSERT_EQ(0, QZRegExpCreate("(\\w+)@(\\w+)(x)?", 0, &h));
    int count = -1;
    EXPECT_EQ(0, QZRegExpMatchCount(h, "mail: user@host.", 5, &count));
    EXPECT_EQ(3, count);
    EXPECT_EQ(0, QZRegExpMatchCount(h, "nothing", 5, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(-1, QZRegExpMatchCount(h, "x", 0, &count));

    int offsets[12];
    ASSERT_EQ(0, QZRegExpMatchWithOffsets(h, "mail: user@host.", 12, offsets, &count));
    ASSERT_EQ(3, count);
    EXPECT_EQ(6, offsets[0]);
    EXPECT_EQ(15, offsets[1]);
    EXPECT_EQ(6, offsets[2]);
    EXPECT_EQ(10, offsets[3]);
    EXPECT_EQ(11, offsets[4]);
    EXPECT_EQ(15, offsets[5]);
    EXPECT_EQ(-1, offsets[6]);

    char buf[16];
    EXPECT_EQ(4, QZRegExpCopySubstring(h, "mail: user@host.", 1, offsets, count, buf, sizeof buf));
    EXPECT_STREQ("user", buf);
    EXPECT_EQ(9, QZRegExpCopySubstring(h, "mail: user@host.", 0, offsets, count, buf, sizeof buf));
    EXPECT_STREQ("user@host", buf);
    EXPECT_GT(0, QZRegExpCopySubstring(h, "mail: user@host.", 3, offsets, count, buf, sizeof buf));
    EXPECT_GT(0, QZRegExpCopySubstring(h, "mail: user@host.", 0, offsets, count, buf, 9))
        << "no room for NUL";
    EXPECT_EQ(-1, QZRegExpCopySubstring(h, "short", 0, offsets, count, buf, sizeof buf))
        << "offsets beyond the subject";
    EXPECT_EQ(-1, QZRegExpMatchWithOffsets(h, "x", 5, offsets, &count));
    QZRegExpFree(&h);
}

TEST(QZRegExpErrors, CompileFailureKeepsTheHandle) {
    QZRegExpHandle* h = nullptr;
    EXPECT_EQ(-3, QZRegExpCreate("a(b", 0, &h));
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(-3, QZRegExpGetErrorCode(h));
    EXPECT_STREQ("missing closing parenthesis", QZRegExpGetErrorMessage(h));
    const std::string details = QZRegExpGetErrorDetails(h);
    EXPECT_EQ(0u, details.find("missing closing parenthesis. (Code: -3, Internal code: -3, File: "))
        << details;
    EXPECT_NE(std::string::npos, details.find("QZRegExp.cpp, Line: "));

    // Matching with the failed handle reports, it does not crash.
    int matched = 7;
    EXPECT_EQ(-3, QZRegExpIsMatch(h, "ab", &matched));
    EXPECT_EQ(0, matched);
    EXPECT_STREQ("Could not obtain regexp info", QZRegExpGetErrorMessage(h));

    // A later success leaves the last error in place.
    EXPECT_EQ(0, QZRegExpCompile(h, "ab", 0));
    EXPECT_EQ(0, QZRegExpIsMatch(h, "ab", &matched));
    EXPECT_EQ(1, matched);
    EXPECT_STREQ("Could not obtain regexp info", QZRegExpGetErrorMessage(h));
    EXPECT_EQ(0, QZRegExpFree(&h));
    EXPECT_EQ(-1, QZRegExpFree(&h));
}

TEST(QZRegExpErrors, NullHandleAndBadArguments) {
    EXPECT_STREQ("Uninitialized handle was accessed", QZRegExpGetErrorMessage(nullptr));
    EXPECT_STREQ("Uninitialized handle was accessed", QZRegExpGetErrorDetails(nullptr));
    EXPECT_EQ(0, QZRegExpGetErrorCode(nullptr));
    EXPECT_EQ(-1, QZRegExpFree(nullptr));
    QZRegExpHandle* h = nullptr;
    EXPECT_EQ(-1, QZRegExpCreate(nullptr, 0, &h));
    EXPECT_EQ(-1, QZRegExpCreate("a", 0, nullptr));
    int matched = 0;
    EXPECT_EQ(-1, QZRegExpIsMatch(nullptr, "a", &matched));
    EXPECT_EQ(-1, QZRegExpCompile(nullptr, "a", 0));

    ASSERT_EQ(-1, QZRegExpCreateFromWildcard(nullptr, 0, 0, &h));
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ("Invalid parameters used", QZRegExpGetErrorMessage(h));
    EXPECT_EQ(-1, QZRegExpGetErrorCode(h));
    QZRegExpFree(&h);
}

// A pattern with nested repetition against a subject that cannot match would
// backtrack for ages; the match limit ends it with a PCRE failure.
TEST(QZRegExpErrors, RunawayBacktrackingIsCut) {
    QZRegExpHandle* h = nullptr;
    ASSERT_EQ(0, QZRegExpCreate("^(a+)+$", 0, &h));
    const std::string subject = std::string(40, 'a') + "!";
    int matched = 1;
    EXPECT_EQ(-3, QZRegExpIsMatch(h, subject.c_str(), &matched));
    EXPECT_EQ(0, matched);
    EXPECT_STREQ("pcre_exec internal error", QZRegExpGetErrorMessage(h));
    EXPECT_GT(-1, QZRegExpGetErrorCode(h));
    QZRegExpFree(&h);
}
}  // namespace
