#include "VQOSLib/xtime.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(XTimeTest, ConversionsBetweenSecondsAndMicroseconds) {
    struct Case {
        int64_t micros;
        time_t seconds;
    };
    // Truncation toward zero, also for negative values and beyond 32 bits.
    const Case cases[] = {
        {0, 0},
        {1999999, 1},
        {-1500000, -1},
        {-999999, 0},
        {4102444800000000LL, 4102444800LL},  // 2100-01-01, past the 32-bit range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Time_tFrom_XVQTime(c.micros), c.seconds) << c.micros;
    }
    EXPECT_EQ(XVQTimeFrom_time_t(4102444800LL), 4102444800000000LL);
    EXPECT_EQ(XVQTimeFromString("-9223372036854775807"), -9223372036854775807LL);
    EXPECT_EQ(XVQTimeFromString("1700000000123456"), 1700000000123456LL);
    EXPECT_EQ(XVQTimeDiff(10, 25), -15);
}

TEST(XTimeTest, NowFollowsTheSystemClockInMicroseconds) {
    XVQTimeInit();
    XVQTimeInit();  // later calls change nothing
    EXPECT_EQ(XVQTimeGetResolution(), 1.0);
    const int64_t before = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    XVQTimeValue stored = 0;
    const XVQTimeValue now = XVQTime(&stored);
    EXPECT_EQ(now, stored);
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 5000000);
}

TEST(XTimeTest, FileTimeCountsHundredNanosecondsSince1601) {
    XSystemTime st{};
    st.seconds = 0;
    XFileTime ft{};
    ASSERT_TRUE(XSystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(ft.dwLowDateTime, 116444736000000000ULL);
    EXPECT_EQ(ft.dwHighDateTime, 0x019DB1DEULL);
    EXPECT_EQ(ft.seconds, 0);

    XSystemTime later{};
    later.seconds = 1;
    XFileTime ft2{};
    ASSERT_TRUE(XSystemTimeToFileTime(&later, &ft2));
    EXPECT_EQ(ft2.dwLowDateTime, 116444736010000000ULL);
    EXPECT_EQ(XCompareFileTime(&ft, &ft2), -1);
    EXPECT_EQ(XCompareFileTime(&ft2, &ft), 1);
    EXPECT_EQ(XCompareFileTime(&ft, &ft), 0);
}

TEST(XTimeTest, SleepSplitsSecondsAndMilliseconds) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(XSleep(120), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
    EXPECT_EQ(XSleep(0), 0);
}

TEST(XTimeTest, SystemTimeMatchesLocalTime) {
    XSystemTime st{};
    XGetSystemTime(&st);
    time_t seconds = st.seconds;
    struct tm local;
    ASSERT_NE(Xlocaltime_r(&seconds, &local), nullptr);
    EXPECT_EQ(st.wYear, local.tm_year + 1900);
    EXPECT_EQ(st.wMonth, local.tm_mon + 1);
    EXPECT_EQ(st.wDay, local.tm_mday);
    EXPECT_EQ(st.wDayOfWeek, local.tm_wday);
    EXPECT_LT(st.wMilliseconds, 1000);

    XMSTime ms{};
    XGetMSTime(&ms);
    EXPECT_LT(ms.millitm, 1000);
    EXPECT_GE(ms.time, st.seconds);
    int out = -1;
    EXPECT_EQ(xGetMS(&out), out);
    EXPECT_GE(out, 0);
    EXPECT_LT(out, 1000);
}

TEST(XTimeDeathTest, TimeBeforeTheBaseStopsTheProcess) {
    // A fresh process, so that no earlier test has set the base up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(XVQTime(nullptr), "time base not initialised");
}

}  // namespace
