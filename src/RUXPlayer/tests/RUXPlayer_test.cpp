// The player's pieces that need no terminal: the range check of recorded
// terminal properties and the filter of what a recording may send to the
// terminal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RUXPlayer/RUXPlayer.h"

namespace {

// Builds the text IsValidTerminalProperties reads: four flag words, the count, 32 control
// characters, then rows, columns and two pixel sizes, each followed by a bar. Callers pass flags
// and window with their closing bars already in place.
std::string Properties(std::string const& flags, std::string const& count, std::string const& cc,
                       std::string const& window) {
    std::string text = flags + count + "|";
    // Only the first control character takes cc. The other 31 stay at 3, so a refusal can be put
    // down to the one value under test.
    for (int i = 0; i < 32; ++i)
        text += (i == 0 ? cc : std::string("3")) + "|";
    return text + window;
}

TEST(RUXPlayerHeader, OnlyPropertiesInRangeAreApplied) {
    std::string const flags = "1|2|3|4|";
    std::string const window = "24|80|0|0|";
    EXPECT_TRUE(IsValidTerminalProperties(Properties(flags, "32", "3", window)));
    // Most entries spoil one spot of the accepted text. 256 is one past a byte, 10001 and 65536
    // are one past their limits, and 4294967296 is 2 to the 32nd, one past a 32-bit flag word. A
    // count of 31 disagrees with the 32 values that follow. A missing last field and a surplus one
    // are refused too.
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
    // Some literals are cut in two after a hex escape. In "\x18" "after" the letter a is a hex
    // digit, so without the cut the compiler would read it as part of the escape.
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
         "\x1b[K"
         "clear"},
        {{"plain\r\n"}, "plain\r\n"},
    };
    for (Case const& c : cases) {
        // The filter keeps its state between calls, so each case needs a new one. A string left
        // open by one case would otherwise swallow the start of the next.
        CRUXOutputFilter filter;
        std::string shown;
        for (std::string const& chunk : c.chunks)
            shown += filter.Filter(chunk);
        EXPECT_EQ(shown, c.shown) << c.chunks[0];
    }
}

// Each case: the records' bytes as a recording holds them and what must
// reach the terminal, written out by hand.
struct FilterCase {
    char const* what;
    std::vector<std::string> records;
    std::string shown;
};

// Plays each case's records through one filter.
void ExpectFiltered(std::vector<FilterCase> const& cases) {
    for (FilterCase const& c : cases) {
        // One filter sees all records of the case in order, which is what lets a sequence begin in
        // one record and end in another.
        CRUXOutputFilter filter;
        std::string shown;
        for (std::string const& record : c.records)
            shown += filter.Filter(record);
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

TEST(RUXPlayerFilter, NoStringReachesTheTerminalWhateverIntroducesIt) {
    // In the first case the second ESC starts the sequence afresh, ] opens a string and the first
    // BEL ends it. What follows, ]0;t and a BEL, has no ESC in front and passes as plain text. The
    // introducers come as ESC pairs, as single bytes such as 9D, and as UTF-8 characters such as
    // C2 9D. Where C2 ends one record and 9D begins the next, the filter has to remember the C2.
    std::vector<FilterCase> const cases = {
        {"ESC ESC before a string", {"\x1b\x1b]\x07]0;t\x07"}, "]0;t\x07"},
        {"ESC ESC before a clipboard write",
         {"\x1b\x1b]\x07]52;c;ZXZpbA==\x07"},
         "]52;c;ZXZpbA==\x07"},
        {"ESC ESC before a device-control string", {"\x1b\x1bP\x07Pq\x1b\\x"}, "Pqx"},
        {"ESC ESC split across records", {"\x1b", "\x1b", "]0;t\x07ok"}, "ok"},
        {"8-bit OSC",
         {"\x9d"
          "0;t\x07ok"},
         "ok"},
        {"8-bit OSC ended by 8-bit ST",
         {"a\x9d"
          "52;c;eA==\x9c"
          "b"},
         "ab"},
        {"8-bit DCS, SOS, PM, APC",
         {"\x90q\x9c"
          "1\x98s\x9c"
          "2\x9ep\x9c"
          "3\x9f"
          "a\x9c"
          "4"},
         "1234"},
        {"UTF-8 OSC",
         {"\xc2\x9d"
          "0;t\x07ok"},
         "ok"},
        {"UTF-8 OSC split inside its character",
         {"\xc2",
          "\x9d"
          "0;t",
          "\xc2\x9c"
          "ok"},
         "ok"},
        {"UTF-8 DCS, SOS, PM, APC",
         {"\xc2\x90q\x1b\\1\xc2\x98s\x07"
          "2\xc2\x9ep\x07"
          "3\xc2\x9f"
          "a\x07"
          "4"},
         "1234"},
        {"a string cancelled", {"\x1b]0;t\x18ok"}, "ok"},
    };
    ExpectFiltered(cases);
}

TEST(RUXPlayerFilter, NoAnswerRequestOrModeSwitchReachesTheTerminal) {
    // Each case puts the sequence between a and b, so "ab" shows both that it is gone whole and
    // that the text around it survives. The 200 digits exceed kMaxParameters, and the sequence
    // must then vanish up to its final m instead of spilling digits on the screen.
    std::vector<FilterCase> const cases = {
        {"cursor position report", {"a\x1b[6nb"}, "ab"},
        {"title report", {"a\x1b[21tb"}, "ab"},
        {"window resize", {"a\x1b[8;50;200tb"}, "ab"},
        {"device attributes", {"a\x1b[c\x1b[0c\x1b[>cb"}, "ab"},
        {"identification by ESC Z", {"a\x1bZb"}, "ab"},
        {"mode report", {"a\x1b[?1$pb"}, "ab"},
        {"answer-back",
         {"a\x05"
          "b"},
         "ab"},
        {"8-bit CSI request",
         {"a\x9b"
          "6nb"},
         "ab"},
        {"UTF-8 CSI request split",
         {"a\xc2",
          "\x9b"
          "6",
          "nb"},
         "ab"},
        {"cursor keys", {"a\x1b[?1hb\x1b[?1l"}, "ab"},
        {"keypad", {"a\x1b=b\x1b>"}, "ab"},
        {"modifyOtherKeys", {"a\x1b[>4;2mb"}, "ab"},
        {"mouse reporting", {"a\x1b[?1000h\x1b[?1006hb"}, "ab"},
        {"bracketed paste off", {"a\x1b[?2004lb"}, "ab"},
        {"insert mode", {"a\x1b[4hb"}, "ab"},
        {"scrolling region", {"a\x1b[1;5rb"}, "ab"},
        {"cursor style", {"a\x1b[2 qb"}, "ab"},
        {"character set and shift",
         {"a\x1b(0\x0e"
          "b\x0f"},
         "ab"},
        {"reset",
         {"a\x1b"
          "cb"},
         "ab"},
        {"a C1 control other than CSI",
         {"a\x85\x88\xc2\x8d"
          "b"},
         "ab"},
        {"parameters beyond the bound", {"a\x1b[" + std::string(200, '1') + "mb"}, "ab"},
    };
    ExpectFiltered(cases);
}

TEST(RUXPlayerFilter, TextCursorMovementErasingAndColoursPass) {
    // One sample of each control sequence, two-byte escape and control character that may pass. It
    // goes in as a single record and must come out byte for byte.
    std::string const allowed =
        "\x1b[2J\x1b[H\x1b[3;7H\x1b[K\x1b[1K\x1b[5X\x1b[2@\x1b[3P\x1b[L\x1b[2M\x1b[3A\x1b[B"
        "\x1b[12C\x1b[D\x1b[2E\x1b[F\x1b[10G\x1b[5d\x1b[I\x1b[Z\x1b[4`\x1b[2a\x1b[e\x1b[1;1f"
        "\x1b[s\x1b[u\x1b[0m\x1b[1;31;48;5;17m\x1b[38:2::10:20:30m\x1b"
        "7\x1b"
        "8\x1b"
        "D\x1b"
        "E"
        "\x1bM\x07\x08\t\r\n\x0b\x0c";
    // In the case of bytes that are not UTF-8, FF is never valid, C3 lacks its second byte, A9
    // stands alone, C0 AF and E0 82 AC are longer than needed, and ED A0 80 is a surrogate. Only
    // a, ( and b remain. The newline inside ESC [1;2H comes out ahead of the sequence, since the
    // sequence is held until its final letter arrives.
    std::vector<FilterCase> const cases = {
        {"what passes, unchanged", {allowed}, allowed},
        {"UTF-8 text, a continuation byte in the C1 range included",
         {"caf\xc3\xa9 \xc3\x9d \xe2\x82\xac \xf0\x9f\x98\x80"},
         "caf\xc3\xa9 \xc3\x9d \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"UTF-8 split across records", {"\xe2\x82", "\xac"}, "\xe2\x82\xac"},
        {"bytes that are not UTF-8",
         {"a\xff\xc3(\xa9\xc0\xaf\xed\xa0\x80\xe0\x82\xac"
          "b"},
         "a(b"},
        {"8-bit CSI as ESC [",
         {"\x9b"
          "2J\xc2\x9b"
          "1;31m"},
         "\x1b[2J\x1b[1;31m"},
        {"a control sequence split across records", {"\x1b[3", "1m", "red"}, "\x1b[31mred"},
        {"a control inside a control sequence acts", {"\x1b[1\n;2H"}, "\n\x1b[1;2H"},
        {"a string ended by a control sequence", {"\x1b]0;x\x1b[31mred"}, "\x1b[31mred"},
        {"save and restore the cursor with parameters", {"\x1b[1;2s\x1b[1u"}, ""},
        {"a control sequence ended by a letter beyond ASCII", {"\x1b[3\xc3\xa9"}, "\xc3\xa9"},
    };
    ExpectFiltered(cases);
}

}  // namespace
