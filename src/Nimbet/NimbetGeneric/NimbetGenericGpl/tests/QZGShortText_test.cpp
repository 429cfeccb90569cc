#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

// The text as snprintf writes "<before><number><after>" into a buffer of
// `Size` bytes: the paths are held to what the formatter gave them.
template <std::size_t Size>
void ExpectAsFormatted(char const* before, long long number, char const* after) {
    char formatted[Size];
    std::snprintf(formatted, sizeof formatted, "%s%lld%s", before, number, after);
    QZGShortText<Size> text;
    text << before << number << after;
    EXPECT_STREQ(formatted, text.Cstr()) << before << number << after << " in " << Size;
    EXPECT_EQ(std::string(formatted).size(), text.Length());
}

struct Case {
    char const* before;
    long long number;
    char const* after;
};

Case const kCases[] = {
    {"/proc/", 1, "/fd"},
    {"/proc/", 4194304, "/task"},
    {"/proc/self/fd/", 0, ""},
    {"", -7, ""},
    {"n=", LLONG_MIN, "."},
    {"n=", LLONG_MAX, "."},
    // Cut inside the first piece, inside the number and inside the last.
    {"/proc/a-folder-name-longer-than-the-buffer/", 12, "/fd"},
    {"/proc/", 123456789012345, "/fd"},
    {"/proc/", 42, "/task/and/more/than/fits/here"},
};

TEST(QZGShortText, WritesWhatTheFormatterWritesAndCutsWhereItCuts) {
    for (Case const& c : kCases) {
        ExpectAsFormatted<16>(c.before, c.number, c.after);
        ExpectAsFormatted<64>(c.before, c.number, c.after);
    }
}

TEST(QZGShortText, TakesEveryKindOfWholeNumber) {
    QZGShortText<64> text;
    text << static_cast<short>(-3) << "|" << 65535u << "|" << static_cast<unsigned long>(ULONG_MAX)
         << "|" << static_cast<pid_t>(-1);
    EXPECT_STREQ("-3|65535|18446744073709551615|-1", text.Cstr());
}

TEST(QZGShortText, AFullBufferTakesNoMore) {
    QZGShortText<4> text;
    text << "abc" << 1 << "d";
    EXPECT_STREQ("abc", text.Cstr());
    EXPECT_EQ(3u, text.Length());
}

}  // namespace
