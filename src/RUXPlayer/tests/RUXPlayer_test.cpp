// The player's pieces that need no terminal: the header field skip, the
// range check of recorded terminal properties and the filter of what a
// recording may send to the terminal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RUXPlayer/RUXPlayer.h"

namespace {

std::string Properties(std::string const& flags, std::string const& count, std::string const& cc,
                       std::string const& window) {
    std::string text = flags + count + "|";
    for (int i = 0; i < 32; ++i)
        text += (i == 0 ? cc : std::string("3")) + "|";
    return text + window;
}

TEST(RUXPlayerHeader, SkipHeaderFieldsLeavesTheSeparatorAndTheProperties) {
    std::string const blanks(20, ' ');
    struct Case {
        std::string data;
        std::string rest;
    };
    std::vector<Case> const cases = {
        {"000000000020|" + blanks + "|0|", "|"},
        {"000000000020|" + blanks + "|6|1|2|3|", "|1|2|3|"},
        {"000000000020|" + blanks, ""},
        {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(std::string(SkipHeaderFields(MuscleString(c.data.c_str())).Cstr()), c.rest)
            << c.data;
}

TEST(RUXPlayerHeader, OnlyPropertiesInRangeAreApplied) {
    std::string const flags = "1|2|3|4|";
    std::string const window = "24|80|0|0|";
    EXPECT_TRUE(IsValidTerminalProperties(Properties(flags, "32", "3", window)));
    std::vector<std::string> const refused = {
        Properties(flags, "31", "3", window),
        Properties(flags, "32", "256", window),
        Properties(flags, "32", "-1", window),
        Properties(flags, "32", "3", "24|10001|0|0|"),
        Properties(flags, "32", "3", "24|80|0|65536|"),
        Properties("1|2|3|4294967296|", "32", "3", window),
        Properties("1|x|3|4|", "32", "3", window),
        Properties(flags, "32", "3", "24|80|0|"),
        Properties(flags, "32", "3", window + "7|"),
        "",
        "x|",
    };
    for (std::string const& text : refused)
        EXPECT_FALSE(IsValidTerminalProperties(text)) << text;
}

TEST(RUXPlayerFilter, StringSequencesAreRemovedCursorAndColourPass) {
    struct Case {
        std::vector<std::string> chunks;
        std::string shown;
    };
    std::vector<Case> const cases = {
        {{"\x1b]0;evil title\x07visible"}, "visible"},
        {{"a\x1b]52;c;ZXZpbA==\x1b\\b"}, "ab"},
        {{"\x1bPq#0;2;0;0;0\x1b\\x"}, "x"},
        {{"\x1b_payload\x1b\\y", "\x1b^pm\x1b\\z"}, "yz"},
        {{"\x1b[1mbold\x1b[0m\x1b[2;5H"}, "\x1b[1mbold\x1b[0m\x1b[2;5H"},
        {{"split\x1b", "]2;t", "itle\x07", "done"}, "splitdone"},
        {{"\x1b]0;x\x18"
          "after"},
         "after"},
        {{"\x1b]0;x\x1b[31mred"}, "\x1b[31mred"},
        {{"\x1b\x1b[K"
          "clear"},
         "\x1b\x1b[K"
         "clear"},
        {{"plain\r\n"}, "plain\r\n"},
    };
    for (Case const& c : cases) {
        CRUXOutputFilter filter;
        std::string shown;
        for (std::string const& chunk : c.chunks)
            shown += filter.Filter(chunk);
        EXPECT_EQ(shown, c.shown) << c.chunks[0];
    }
}

}  // namespace
