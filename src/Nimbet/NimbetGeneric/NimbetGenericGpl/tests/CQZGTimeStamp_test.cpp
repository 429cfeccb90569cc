/*
 * Checks the rendering, arithmetic, comparison and pattern checking of CQZGTimeStamp against fixed
 * instants. Expected texts depend on the process's time zone, so the fixture pins it before each
 * test and the zone test pins it again. Stamps are filled from a time_t, from a microsecond count
 * or from the clock, then read back as text, seconds or microseconds. The last test feeds custom
 * patterns to both renderers and follows a refusal through the exception to the thread's error
 * record.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

// Local time pinned to a known zone for the whole test.
class CQZGTimeStampTest : public ::testing::Test {
protected:
    // Runs before each test, so the switch to another zone in one test cannot leak into the next.
    // TZ belongs to the whole process, not to the fixture object.
    void SetUp() override { PinZone("UTC"); }
    // The 1 lets setenv replace a TZ that is already set. tzset then makes the C library reread
    // it, which localtime_r is not required to do by itself.
    static void PinZone(char const* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    // 2009-03-05 07:08:09 UTC.
    static constexpr time_t kMarch2009 = 1236236889;
};

// Copies into a std::string so that EXPECT_EQ compares characters, not pointers.
std::string Text(MuscleString const& s) {
    return s.Cstr();
}

TEST_F(CQZGTimeStampTest, RendersTheFixedPatterns) {
    time_t const epoch = 0;
    CQZGTimeStamp zero(epoch);
    EXPECT_EQ(Text(zero.Time2String()), "01/01/1970 - 00:00:00.000000");
    EXPECT_EQ(Text(zero.Time2SortableString()), "1970-01-01___00-00-00_000000");

    // Every pattern with both argument orders: day first (day, month, year,
    // ...) and year first (year, month, day, ...).
    CQZGTimeStamp march(kMarch2009);
    // Field widths belong to a position in the pattern, not to the day or the year. Pattern 2
    // opens with "%04d", so day first prints day 5 as "0005", while year first prints "2009"
    // there.
    struct Case {
        int index;
        char const* dayFirst;
        char const* yearFirst;
    } const cases[] = {
        {1, "05/03/2009 - 07:08:09.000000", "2009/03/0005 - 07:08:09.000000"},
        {2, "0005-03-2009___07-08-09_000000", "2009-03-05___07-08-09_000000"},
        {3, "05/03/2009 - 07:08:09", "2009/03/0005 - 07:08:09"},
        {4, "5/3/2009 - 07:08:09", "2009/3/5 - 07:08:09"},
        {5, "0005-03-2009_07-08-09", "2009-03-05_07-08-09"},
        // Outside the table: the defaults.
        {0, "05/03/2009 - 07:08:09.000000", "2009-03-05___07-08-09_000000"},
        {6, "05/03/2009 - 07:08:09.000000", "2009-03-05___07-08-09_000000"},
        {-1, "05/03/2009 - 07:08:09.000000", "2009-03-05___07-08-09_000000"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(Text(march.Time2String(c.index)), c.dayFirst);
        EXPECT_EQ(Text(march.Time2SortableString(c.index)), c.yearFirst);
    }
    // The static forms take a bare time_t, which carries no microseconds, hence the ".000000" a
    // few lines below.
    EXPECT_EQ(Text(CQZGTimeStamp::Time2String(kMarch2009, 4)), "5/3/2009 - 07:08:09");
    EXPECT_EQ(Text(CQZGTimeStamp::Time2SortableString(kMarch2009, 5)), "2009-03-05_07-08-09");
    EXPECT_EQ(Text(CQZGTimeStamp::Time2String(kMarch2009,
                                              MuscleString("%02d/%02d/%04d %02d:%02d:%02d.%06d"))),
              "05/03/2009 07:08:09.000000");
    EXPECT_EQ(Text(CQZGTimeStamp::Time2SortableString(
                  kMarch2009, MuscleString("%04d-%02d-%02d__%02d-%02d-%02d"))),
              "2009-03-05__07-08-09");
}

TEST_F(CQZGTimeStampTest, ClearedStampAndPatternTable) {
    CQZGTimeStamp cleared;
    // A cleared stamp prints zeros for day, month and year, unlike a stamp built from epoch 0,
    // which prints 01/01/1970. Both count 0 seconds.
    EXPECT_EQ(Text(cleared.Time2String()), "00/00/0000 - 00:00:00.000000");
    EXPECT_EQ(cleared.Seconds(), 0);
    EXPECT_EQ(cleared.uSeconds(), 0);
    // Pattern numbers start at 1 and end at 5; a number outside that range yields an empty string
    // here rather than an error.
    EXPECT_EQ(Text(CQZGTimeStamp::Time2StrPattern(2)), "%04d-%02d-%02d___%02d-%02d-%02d_%06d");
    EXPECT_EQ(Text(CQZGTimeStamp::Time2StrPattern(0)), "");
    EXPECT_EQ(Text(CQZGTimeStamp::Time2StrPattern(6)), "");
    EXPECT_EQ(CQZGTimeStamp::m_Time2StrPatternsVecSize, 5);
}

TEST_F(CQZGTimeStampTest, MicrosecondsAndLocalBreakdown) {
    CQZGTimeStamp stamp;
    // 1500000 microseconds split into 1 whole second and a remainder of 500000.
    stamp.uSeconds2TimeStamp(1500000);
    EXPECT_EQ(stamp.Seconds(), 1);
    EXPECT_EQ(stamp.GetMicroseconds(), 500000);
    EXPECT_EQ(Text(stamp.Time2String(3)), "01/01/1970 - 00:00:01");
    EXPECT_EQ(Text(stamp.Time2String()), "01/01/1970 - 00:00:01.500000");

    // TimeT2TimeStamp leaves the microseconds alone.
    stamp.TimeT2TimeStamp(kMarch2009);
    EXPECT_EQ(stamp.GetMicroseconds(), 500000);
    EXPECT_EQ(stamp.SecondsFromMidnight(), 7 * 3600 + 8 * 60 + 9);

    // The calendar fields follow the process's zone (five hours west).
    PinZone("EST5");
    // The cast selects the time_t constructor, since the class can also be built from a bool.
    // "EST5" lies five hours behind UTC, so epoch midnight becomes 19:00 on the previous day.
    CQZGTimeStamp west(static_cast<time_t>(0));
    EXPECT_EQ(Text(west.Time2String()), "31/12/1969 - 19:00:00.000000");
}

TEST_F(CQZGTimeStampTest, SixtyFourBitCountsSurvive) {
    // 2100-01-01 00:00:00 UTC: beyond 32-bit seconds and far beyond 32-bit
    // microsecond counts.
    time_t const later = 4102444800;
    // Widening before the multiplication keeps the product, about 4.1e15, in 64 bits.
    int64_t const us = static_cast<int64_t>(later) * 1000000 + 123456;
    CQZGTimeStamp stamp;
    stamp.uSeconds2TimeStamp(us);
    EXPECT_EQ(stamp.uSeconds(), us);
    EXPECT_EQ(stamp.Seconds(), later);
    EXPECT_EQ(Text(stamp.Time2SortableString()), "2100-01-01___00-00-00_123456");
    EXPECT_EQ(CQZGTimeStamp::SecsDiff(stamp, CQZGTimeStamp(static_cast<time_t>(0))), 4102444800LL);
}

TEST_F(CQZGTimeStampTest, DifferencesDurationsAndSums) {
    CQZGTimeStamp a, b;
    a.uSeconds2TimeStamp(10000000);
    b.uSeconds2TimeStamp(11900000);
    // The result is first minus second in whole seconds. The stamps are 1.9 s apart, giving 1 one
    // way and -1 the other; rounding down would give -2.
    EXPECT_EQ(CQZGTimeStamp::SecsDiff(b, a), 1);
    EXPECT_EQ(CQZGTimeStamp::SecsDiff(a, b), -1);
    CQZGTimeStamp c;
    c.uSeconds2TimeStamp(10001999);
    // Same rule in milliseconds: 1999 microseconds apart counts as 1.
    EXPECT_EQ(CQZGTimeStamp::MiliSecsDiff(c, a), 1);
    EXPECT_EQ(CQZGTimeStamp::MiliSecsDiff(a, c), -1);

    EXPECT_EQ(CQZGTimeStamp::Hours(1.5).Seconds(), 5400);
    EXPECT_EQ(CQZGTimeStamp::Minutes(2.5).Seconds(), 150);
    // The fraction is dropped toward zero, not carried into the microseconds: 2.9 gives 2 s and 0
    // microseconds.
    EXPECT_EQ(CQZGTimeStamp::Seconds(2.9).Seconds(), 2);
    EXPECT_EQ(CQZGTimeStamp::Seconds(-2.9).Seconds(), -2);
    EXPECT_EQ(CQZGTimeStamp::Seconds(2.9).GetMicroseconds(), 0);

    // 11.9 s plus 3 s is 14.9 s, so the sum keeps the microseconds of its left operand.
    CQZGTimeStamp sum = b + CQZGTimeStamp::Seconds(3);
    EXPECT_EQ(sum.uSeconds(), 14900000);
    EXPECT_EQ(sum.Seconds(), 14);
    EXPECT_EQ(sum.GetMicroseconds(), 900000);
}

TEST_F(CQZGTimeStampTest, ComparisonsLookAtTimeAndMicrosecondsOnly) {
    CQZGTimeStamp a;
    a.uSeconds2TimeStamp(5000001);
    // One microsecond less than a, so the whole seconds are equal and only the microseconds
    // decide.
    CQZGTimeStamp b(static_cast<time_t>(5));
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(b <= a);
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(a != b);
    CQZGTimeStamp same;
    same.uSeconds2TimeStamp(5000001);
    EXPECT_TRUE(a == same);
    EXPECT_TRUE(a >= same);
    // A cleared stamp has no calendar fields but the same count as epoch 0.
    EXPECT_TRUE(CQZGTimeStamp() == CQZGTimeStamp(static_cast<time_t>(0)));

    // Passing true reads the clock; the lower bound on the seconds below would fail if true were
    // merely converted to 1. Two readings may fall in the same microsecond, hence LE and not LT.
    CQZGTimeStamp before(true);
    CQZGTimeStamp after(true);
    EXPECT_LE(before.uSeconds(), after.uSeconds());
    EXPECT_GT(before.Seconds(), 1700000000);
    EXPECT_GE(before.GetMicroseconds(), 0);
    EXPECT_LT(before.GetMicroseconds(), 1000000);
}

TEST_F(CQZGTimeStampTest, RefusedPatternsRaiseTheAssertion) {
    CQZGTimeStamp stamp(kMarch2009);
    // The expected code is looked up by message name, and the test stops here unless it is
    // negative, because the checks below compare against it.
    long const number = CQZGMessages::GetCode(MuscleString("QZSGG001E"));
    ASSERT_LT(number, 0);
    // Seven values are available, so eight conversions are refused in both orders. Five are enough
    // for year first but not for day first.
    struct Case {
        char const* pattern;
        bool dayFirstRefused;
        bool yearFirstRefused;
    } const cases[] = {
        {"%d/%d/%d %d:%d", true, false},     // five
        {"%d%d%d%d%d%d%d%d", true, true},    // eight
        {"%d %d %d %d %d %s", true, true},   // would read a string
        {"%d %d %d %d %d %ld", true, true},  // would read a long
        {"%d %d %d %d %d %n", true, true},   // would write
        {"%d%% %d %d %d %d", false, false},  // "%%" counts twice: six
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.pattern);
        for (bool sortable : {false, true}) {
            bool const refused = sortable ? c.yearFirstRefused : c.dayFirstRefused;
            // Empties the thread's error record before each attempt; otherwise a code left by an
            // earlier refusal could satisfy the last check in the handler.
            g_ThreadError.GetRef().ClearError();
            try {
                MuscleString out = sortable ? stamp.Time2SortableString(MuscleString(c.pattern))
                                            : stamp.Time2String(MuscleString(c.pattern));
                // Reached only when nothing was thrown, so a pattern that should have been refused
                // fails here and shows what it rendered.
                EXPECT_FALSE(refused) << "rendered " << out.Cstr();
            } catch (CQZGExceptionAssertion const& e) {
                EXPECT_TRUE(refused);
                EXPECT_EQ(e.GetCode(), number);
                EXPECT_EQ(e.GetCodeEx(), 0);
                EXPECT_THAT(e.GetReason().Cstr(),
                            ::testing::HasSubstr("CQZGTimeStamp string pattern error."));
                // A refusal is reported twice: by the exception and in the thread's error record,
                // with the same code.
                EXPECT_EQ(g_ThreadError.GetRef().GetLastErrorCode(), number);
            }
        }
    }
    // Five conversions year first: the first five arguments.
    EXPECT_EQ(Text(stamp.Time2SortableString(MuscleString("%d/%d/%d %d:%d"))), "2009/3/5 7:8");
    // Neither the refusals nor the renderings changed the stamp.
    EXPECT_EQ(stamp.Seconds(), kMarch2009);
}

}  // namespace
