/*
 * Checks the conversions between text and numbers, the hours-minutes-seconds format and the
 * current time with an offset. Attempt runs a conversion and turns either result, value or
 * exception, into an Outcome, so one table can hold both accepted and refused texts. Message
 * builds the full exception text that a refused row must give. The expected limits are those of a
 * 64-bit long.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGConverter.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>

namespace {

// What a text conversion gives: a value, or the message of its exception.
struct Outcome {
    bool thrown = false;
    std::string message;
    long long value = 0;
};

// Takes any callable whose result can be cast to long long. Only ConversionException is caught;
// another exception type leaves the helper and fails the test.
template <typename F>
Outcome Attempt(F convert) {
    Outcome o;
    try {
        o.value = static_cast<long long>(convert());
    } catch (ConversionException const& e) {
        o.thrown = true;
        o.message = e.GetMessage();
        EXPECT_EQ(e.GetClassName(), "CQZGConverter");
        EXPECT_EQ(e.GetExceptionName(), "ConversionException");
    }
    return o;
}

// The kind is the type named in the message, which need not be the type the caller asked for.
std::string Message(char const* kind, char const* code, char const* text, int diagnostic) {
    return std::string(code) + " Wrong conversion from string to " + kind + ". Converted string [" +
           text + "]. Diagnostic info [" + std::to_string(diagnostic) + "]";
}

enum Kind { kLong, kUnsignedLong, kInt, kUnsignedInt };

long long Convert(Kind kind, char const* text, int base) {
    MuscleString const s(text);
    switch (kind) {
        case kLong:
            return CQZGConverter::ConvertToLong(s, base);
        case kUnsignedLong:
            // An unsigned long above LLONG_MAX turns negative here: ULONG_MAX becomes -1, as the
            // row for "-1" expects.
            return static_cast<long long>(CQZGConverter::ConvertToUnsignedLong(s, base));
        case kInt:
            return CQZGConverter::ConvertToInt(s, base);
        case kUnsignedInt:
            return CQZGConverter::ConvertToUnsignedInt(s, base);
    }
    // Reached only for a value outside the enum.
    return 0;
}

TEST(CQZGConverterTest, TextToNumberFollowsTheStrictChecks) {
    // Empty text gives 0 without an error, and leading blanks are accepted while a trailing one is
    // refused. A 0x prefix is accepted in base 16 but not in base 10.
    struct Case {
        Kind kind;
        char const* text;
        int base;
        long long value;           // when no exception
        // For the narrow types this tells which check failed. ConvertToInt reports "long" for
        // "12a", which is no number at all, but "int" for 2147483648, which fits a long and only
        // exceeds INT_MAX.
        char const* expectedKind;  // "" when no exception
        char const* code;
        // In these rows 1 means that a fully numeric text exceeds the long type itself. 2 means
        // that text is left over, even after an overflow, or that the value does not fit the
        // narrower int type.
        int diagnostic;
    } const cases[] = {
        {kLong, "", 10, 0, "", "", 0},
        {kUnsignedLong, "", 10, 0, "", "", 0},
        {kInt, "", 10, 0, "", "", 0},
        {kUnsignedInt, "", 10, 0, "", "", 0},
        {kInt, "  42", 10, 42, "", "", 0},
        {kLong, "42 ", 10, 0, "long", "QZSCV004E", 2},
        {kLong, "abc", 10, 0, "long", "QZSCV004E", 2},
        {kLong, "0x1F", 16, 31, "", "", 0},
        {kLong, "1f", 16, 31, "", "", 0},
        {kLong, "0x1F", 10, 0, "long", "QZSCV004E", 2},
        {kUnsignedLong, "18446744073709551616", 10, 0, "unsigned long", "QZSCV005E", 1},
        {kUnsignedLong, "18446744073709551616a", 10, 0, "unsigned long", "QZSCV005E", 2},
        {kUnsignedLong, "-1", 10, -1, "", "", 0},  // ULONG_MAX, seen as long long
        {kUnsignedInt, "-1", 10, 0, "unsigned int", "QZSCV001E", 2},
        {kUnsignedInt, "4294967295", 10, 4294967295LL, "", "", 0},
        {kUnsignedInt, "4294967296", 10, 0, "unsigned int", "QZSCV001E", 2},
        {kUnsignedInt, "x", 10, 0, "unsigned long", "QZSCV005E", 2},
        {kInt, "2147483647", 10, INT_MAX, "", "", 0},
        {kInt, "-2147483648", 10, INT_MIN, "", "", 0},
        {kInt, "2147483648", 10, 0, "int", "QZSCV002E", 2},
        {kInt, "-2147483649", 10, 0, "int", "QZSCV002E", 2},
        {kInt, "12a", 10, 0, "long", "QZSCV004E", 2},
        {kLong, "9223372036854775808", 10, 0, "long", "QZSCV004E", 1},
        {kLong, "-9223372036854775808", 10, LLONG_MIN, "", "", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(c.kind));
        Outcome const o = Attempt([&] { return Convert(c.kind, c.text, c.base); });
        // An empty code marks a row that must convert.
        if (*c.code == '\0') {
            EXPECT_FALSE(o.thrown) << o.message;
            EXPECT_EQ(o.value, c.value);
        } else {
            EXPECT_TRUE(o.thrown);
            EXPECT_EQ(o.message, Message(c.expectedKind, c.code, c.text, c.diagnostic));
        }
    }
}

// LONG_MIN has no positive counterpart in a long, so a conversion that negated the number first
// would overflow. The constants have different types, so signed and unsigned input are both
// covered.
TEST(CQZGConverterTest, NumberToTextCoversTheExtremes) {
    EXPECT_STREQ(CQZGConverter::ConvertToString(LONG_MIN).Cstr(), "-9223372036854775808");
    EXPECT_STREQ(CQZGConverter::ConvertToString(UINT_MAX).Cstr(), "4294967295");
    EXPECT_STREQ(CQZGConverter::ConvertToString(ULONG_MAX).Cstr(), "18446744073709551615");
    EXPECT_STREQ(CQZGConverter::ConvertToString(-7).Cstr(), "-7");
}

// Hours are not wrapped at a day and may take more than two digits: 360000 / 3600 gives 100. 3661
// is 3600 + 60 + 1, one of each unit.
TEST(CQZGConverterTest, HHMMSSTime) {
    struct Case {
        int seconds;
        char const* text;
    } const cases[] = {
        {0, "00:00:00"}, {3661, "01:01:01"}, {86399, "23:59:59"}, {360000, "100:00:00"}};
    for (Case const& c : cases)
        EXPECT_STREQ(CQZGConverter::GetHHMMSSTime(c.seconds).Cstr(), c.text);
    // Length() only gives Attempt a number to cast; the negative input must throw before it is
    // called.
    Outcome const o = Attempt([] { return CQZGConverter::GetHHMMSSTime(-1).Length(); });
    EXPECT_TRUE(o.thrown);
    EXPECT_EQ(o.message, "QZSCV003E Wrong conversion to HHMMSS format");
}

// The clock is read before and after the calls, so the bounds hold even if a second passes in
// between. An offset of -100 is subtracted and so gives a time 100 seconds ahead.
TEST(CQZGConverterTest, NormalizedCurrentTimeSubtractsTheOffset) {
    long long const before = static_cast<long long>(std::time(nullptr));
    long long const now = std::stoll(CQZGConverter::GetNormalizedCurrentTime(0).Cstr());
    long long const later = std::stoll(CQZGConverter::GetNormalizedCurrentTime(-100).Cstr());
    long long const after = static_cast<long long>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_GE(later, before + 100);
    EXPECT_LE(later, after + 100);
}

}  // namespace
