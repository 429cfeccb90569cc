// Message formatting of the Unicode string: printf-style patterns formatted
// with ICU under en_US (integers with grouping separators).

#include <cstdarg>
#include <string>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/tests/CQZGI18NStringTestFixture.h"

namespace {
// Formats patterns held in a string and compares the result as UTF-8. SmartSprintf takes a
// printf-style pattern and SmartSprintfNoConvert a ready ICU one; ConvertFormatToIcuPattern and
// SmartSprintfInternal are also run as separate steps. The result replaces the pattern in the
// string, while a refused call leaves the pattern in place. Text arguments travel through the
// variable argument list as pointers to UTF-16 units, which is why literals pass through U16. A
// maximum of -1 sets no limit.
unsigned short const* U16(char16_t const* text) {
    return reinterpret_cast<unsigned short const*>(text);
}
}  // namespace

class CQZGI18NStringFormatTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringFormatTest, SpecifiersBecomeArgumentsAndTheRestStaysLiteral) {
    CQZGI18NString s = U8("File system error %d on file %s");
    // The return value is the length of the result: 18 for "File system error ", 1 for the number,
    // 9 for " on file " and 5 for the name make 33.
    EXPECT_EQ(s.SmartSprintf(-1, 5, U16(u"a.txt")), 33u);
    EXPECT_STREQ(s.GetUTF8(), "File system error 5 on file a.txt");

    // A specifier with a width is left as text, but its argument is still stepped over: %s takes
    // the second value, not the 7.
    CQZGI18NString widths = U8("%5d and %s");
    widths.SmartSprintf(-1, 7, U16(u"x"));
    EXPECT_STREQ(widths.GetUTF8(), "%5d and x");

    // The doubled percent sign becomes one and uses up no argument, so the d after it is plain
    // text and %s takes the first value.
    CQZGI18NString doubled = U8("%%d %s");
    doubled.SmartSprintf(-1, U16(u"x"));
    EXPECT_STREQ(doubled.GetUTF8(), "%d x");

    CQZGI18NString percent = U8("100%% of %s");
    percent.SmartSprintf(-1, U16(u"all"));
    EXPECT_STREQ(percent.GetUTF8(), "100% of all");

    // %u and %x stay literal as well, and the 7 still holds its place ahead of the text.
    CQZGI18NString other = U8("%u then %s; %x");
    other.SmartSprintf(-1, 7u, U16(u"y"), 9);
    EXPECT_STREQ(other.GetUTF8(), "%u then y; %x");

    CQZGI18NString trailing = U8("done %");
    trailing.SmartSprintf(-1);
    EXPECT_STREQ(trailing.GetUTF8(), "done %");
}

TEST_F(CQZGI18NStringFormatTest, SixtyFourBitValuesKeepAllTheirBitsAndTheirNeighbours) {
    CQZGI18NString s = U8("%lld|%s|%I64d|%ld|%d");
    // Cut to 32 bits, 5,000,000,000 would print as 705,032,704. A value read with the wrong width
    // could also shift those after it, which the text and the 42 would reveal. The smallest value
    // is written as a subtraction because its digits without the sign do not fit in long long.
    s.SmartSprintf(-1, 5000000000LL, U16(u"mid"), -9223372036854775807LL - 1, 3000000000L, 42);
    EXPECT_STREQ(s.GetUTF8(), "5,000,000,000|mid|-9,223,372,036,854,775,808|3,000,000,000|42");
}

TEST_F(CQZGI18NStringFormatTest, PatternCharactersAndArgumentTextAreNeverPatternElements) {
    // Apostrophes and braces have a meaning in ICU patterns, so they must be quoted on the way in.
    // The argument's own braces are inserted as they are and not scanned again.
    CQZGI18NString s = U8("Can't {open} '%s' }{ '{'");
    s.SmartSprintf(-1, U16(u"{0} it's {1,number}"));
    EXPECT_STREQ(s.GetUTF8(), "Can't {open} '{0} it's {1,number}' }{ '{'");
}

TEST_F(CQZGI18NStringFormatTest, MaximumLengthRefusesLongerResultsAndKeepsTheValue) {
    CQZGI18NString s = U8("%s");
    std::string message;
    try {
        s.SmartSprintf(10, U16(u"elevenunits"));
    } catch (CQZGI18NBaseException const& e) {
        message = e.GetMessageCode() + " " + e.GetMessage();
    }
    EXPECT_NE(message.find("QZS8N030E"), std::string::npos) << message;
    EXPECT_NE(message.find("SmartSprintf result length [11] is greater than allocated [10]"),
              std::string::npos)
        << message;
    EXPECT_STREQ(s.GetUTF8(), "%s");  // the value is unchanged after a failure
    // The limit is inclusive: ten units pass where eleven were refused. The same string can be
    // used again because it still holds "%s".
    EXPECT_EQ(s.SmartSprintf(10, U16(u"tenunits!!")), 10u);
    CQZGI18NString any = U8("%s");
    EXPECT_EQ(any.SmartSprintf(-1, U16(u"no limit at all here")), 20u);
    EXPECT_EQ(any.GetSpecifiedLength(), -1);
}

TEST_F(CQZGI18NStringFormatTest, LongResultsAreFormattedInFull) {
    std::u16string const arg(300, u'z');
    CQZGI18NString s = U8("[%s]");
    // 300 units and two brackets: the length is that of the complete text.
    EXPECT_EQ(s.SmartSprintf(-1, U16(arg.c_str())), 302u);
    EXPECT_EQ(std::string(s.GetUTF8()), "[" + std::string(300, 'z') + "]");
    CQZGI18NString empty(0);
    EXPECT_EQ(empty.SmartSprintf(-1), 0u);
}

TEST_F(CQZGI18NStringFormatTest, PatternFromACodePageText) {
    CQZGI18NString s(0);
    // The length counts UTF-16 units, so alef adds one to the eight before it although it takes
    // two bytes in UTF-8.
    EXPECT_EQ(s.SmartSprintf("code %d: %s", 7, U16(u"\u05D0")), 9u);
    EXPECT_STREQ(s.GetUTF8(), "code 7: \xD7\x90");
    EXPECT_I18N_CODE(s.SmartSprintf(static_cast<char const*>(nullptr)), "QZS8N021E");
}

TEST_F(CQZGI18NStringFormatTest, NoConvertTakesAReadyMessagePattern) {
    CQZGI18NString s = U8("{0,number,integer}");
    s.SmartSprintfNoConvert(-1, 5);
    EXPECT_STREQ(s.GetUTF8(), "5");
    // To ICU "%d" is ordinary text, so the argument goes unused.
    CQZGI18NString literal = U8("%d");
    literal.SmartSprintfNoConvert(-1, 5);
    EXPECT_STREQ(literal.GetUTF8(), "%d");
    CQZGI18NString broken = U8("{0,number,integer");
    EXPECT_I18N_CODE(broken.SmartSprintfNoConvert(-1, 5), "QZS8N029E");
    EXPECT_STREQ(broken.GetUTF8(), "{0,number,integer");
}

TEST_F(CQZGI18NStringFormatTest, AReadyPatternFormatsAlikeInBothModes) {
    // A destructible string reads the argument list itself (so that it can wipe
    // what it formatted); the result is the same as ICU's own reading.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CQZGI18NString s = U8("{0,number,integer} {1} {3,number} {2}", mode);
        // Arguments are passed in the order of their numbers, not of their places in the text:
        // {3,number} stands before {2}, but 2.5 is still the fourth value.
        s.SmartSprintfNoConvert(-1, 1234, U16(u"ab"), U16(u"cd"), 2.5);
        EXPECT_STREQ(s.GetUTF8(), "1,234 ab 2.5 cd");

        // A number no argument uses still takes its place in the list.
        CQZGI18NString gap = U8("{0} {2,number,integer}", mode);
        gap.SmartSprintfNoConvert(-1, U16(u"x"), static_cast<void*>(nullptr), 7);
        EXPECT_STREQ(gap.GetUTF8(), "x 7");

        CQZGI18NString choice =
            U8("{0,choice,0#none|1#one|1<many} {1,plural,one{# file} other{# files}}", mode);
        // Choice and plural arguments are both passed as doubles. 2.0 lies above the last limit
        // and gives "many"; 1.0 selects the "one" form, where # becomes 1.
        choice.SmartSprintfNoConvert(-1, 2.0, 1.0);
        EXPECT_STREQ(choice.GetUTF8(), "many 1 file");
    }
    // Patterns the layer does not read itself are left to ICU: both modes
    // answer alike and a refusal keeps the pattern.
    std::string outcome[2];
    for (int mode : {0, 1}) {
        CQZGI18NString named = U8("{who}", mode);
        outcome[mode] =
            I18NCodeOf([&] { named.SmartSprintfNoConvert(-1, U16(u"x")); }) + " " + named.GetUTF8();
        CQZGI18NString nullText = U8("{0}", mode);
        outcome[mode] +=
            " " + I18NCodeOf([&] {
                nullText.SmartSprintfNoConvert(-1, static_cast<unsigned short const*>(nullptr));
            });
        EXPECT_STREQ(nullText.GetUTF8(), "{0}");
    }
    // No fixed code is expected, just the same answer from both modes.
    EXPECT_EQ(outcome[1], outcome[0]);
}

namespace {
// SmartSprintfInternal with a list of its own.
unsigned FormatReadyPattern(CQZGI18NString& s, int maxLength, ...) {
    va_list arguments;
    va_start(arguments, maxLength);
    unsigned const length = s.SmartSprintfInternal(maxLength, arguments);
    va_end(arguments);
    return length;
}
}  // namespace

TEST_F(CQZGI18NStringFormatTest, TheTwoStepsRunApart) {
    CQZGI18NString s = U8("File system error %d on file %s");
    s.ConvertFormatToIcuPattern();
    EXPECT_STREQ(s.GetUTF8(), "File system error {0,number,integer} on file {1}");
    // The grouping comma counts too: 18 + 5 + 9 + 5 = 37.
    EXPECT_EQ(FormatReadyPattern(s, -1, 1234, U16(u"a.txt")), 37u);
    EXPECT_STREQ(s.GetUTF8(), "File system error 1,234 on file a.txt");

    // Quotes and braces of the printf pattern become quoted literal text.
    CQZGI18NString quoted = U8("it's {x} %s");
    quoted.ConvertFormatToIcuPattern();
    EXPECT_STREQ(quoted.GetUTF8(), "it''s '{'x'}' {0}");
    FormatReadyPattern(quoted, -1, U16(u"ok"));
    EXPECT_STREQ(quoted.GetUTF8(), "it's {x} ok");

    // A result over the maximum is refused and the value stays the pattern.
    CQZGI18NString limited = U8("{0}");
    EXPECT_I18N_CODE(FormatReadyPattern(limited, 3, U16(u"four")), "QZS8N030E");
    EXPECT_STREQ(limited.GetUTF8(), "{0}");
}

TEST_F(CQZGI18NStringFormatTest, OnlyTheFirstHundredSpecifiersBecomeArguments) {
    std::string pattern;
    for (int i = 0; i < 101; ++i) {
        pattern += "%s";
    }
    CQZGI18NString s = U8(pattern.c_str());
    // Just the conversion runs, so no arguments have to be supplied for the specifiers.
    s.ConvertFormatToIcuPattern();
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        expected += "{" + std::to_string(i) + "}";
    }
    // Arguments are numbered 0 to 99, and specifier 101 stays as it was written.
    expected += "%s";
    EXPECT_EQ(Utf8Of(s), expected);
}
