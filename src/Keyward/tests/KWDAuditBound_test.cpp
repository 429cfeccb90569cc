// The bound of the refusals audited one by one: per uid, the first of each
// minute in full, the rest counted by application and reason and given
// once when the minute is over; no count is lost, and one uid's flood
// leaves another uid's refusals audited in full. The served requests' texts
// in full: per uid, up to their bytes a minute.

#include "Keyward/KWDAuditBound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testing::HasSubstr;
using Clock = KWDAuditBound::Clock;
constexpr unsigned kFull = KWDAuditBound::kFullPerMinute;

TEST(KWDAuditBound, EachUidHasItsOwnMinuteAndEveryRefusalIsCounted) {
    KWDAuditBound bound;
    Clock::time_point const start{};
    unsigned full = 0;
    for (int i = 0; i < 1000; ++i)
        full += bound.Admit(12345u, "AppRoot", "KWDAP087E Application authentication failure",
                            start + std::chrono::milliseconds(i));
    EXPECT_EQ(kFull, full);
    // The lines a refusal writes before its audit ask without counting one.
    EXPECT_FALSE(bound.InFull(12345u, start + std::chrono::seconds(1)));
    EXPECT_TRUE(bound.InFull(12345u, start + std::chrono::seconds(60)));
    EXPECT_TRUE(bound.InFull(777u, start));
    // Another uid and the refusals without a uid, within the attacker's
    // minute: each in full up to its own bound.
    for (unsigned i = 0; i < kFull; ++i) {
        EXPECT_TRUE(bound.Admit(0u, "AppX", "KWDAP004E", start + std::chrono::seconds(1)));
        EXPECT_TRUE(bound.Admit(std::nullopt, "AppX", "KWDAP004E", start));
    }
    EXPECT_FALSE(bound.Admit(0u, "AppX", "KWDAP004E", start + std::chrono::seconds(2)));

    // Nothing is given before the minute is over.
    EXPECT_TRUE(bound.Due(start + std::chrono::seconds(59)).empty());
    auto const due = bound.Due(start + std::chrono::seconds(60));
    ASSERT_EQ(1u, due.size());
    EXPECT_EQ(12345u, due[0].uid);
    EXPECT_EQ(1000u - kFull, due[0].total);
    ASSERT_EQ(1u, due[0].pairs.size());
    EXPECT_EQ("AppRoot", due[0].pairs[0].application);
    EXPECT_EQ("KWDAP087E", due[0].pairs[0].reason);
    EXPECT_EQ(1000u - kFull, due[0].pairs[0].count);
    EXPECT_THAT(due[0].Text(), HasSubstr("995 further failures to fetch a password of uid [12345] "
                                         "in the minute from "));
    EXPECT_THAT(due[0].Text(), HasSubstr(" were not audited one by one; by application and "
                                         "reason: [AppRoot] [KWDAP087E]: 995"));
    // Given once; the uid's next minute starts in full again.
    EXPECT_TRUE(bound.Due(start + std::chrono::seconds(60)).empty());
    EXPECT_TRUE(bound.Admit(12345u, "AppRoot", "KWDAP087E", start + std::chrono::seconds(60)));
    // uid 0's minute began a second later.
    auto const next = bound.Due(start + std::chrono::seconds(61));
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(0u, next[0].uid);
    EXPECT_EQ(1u, next[0].total);
    EXPECT_THAT(next[0].Text(), HasSubstr("[AppX] [KWDAP004E]: 1"));
    // Minutes with nothing counted give nothing, at the stop either.
    EXPECT_TRUE(bound.Due(start + std::chrono::seconds(61), true).empty());
}

// The caller chooses the application and the query: a summary stays
// bounded however many it names, and its counts still add up. At the stop
// a minute not yet over is given too.
TEST(KWDAuditBound, ASummaryKeepsABoundedNumberOfPairsAndCountsTheRest) {
    KWDAuditBound bound;
    Clock::time_point const now{};
    for (unsigned i = 0; i < kFull; ++i)
        bound.Admit(7u, "App", "KWDAP087E", now);
    std::string const longName(5000, 'a');
    constexpr int kNames = 50;
    for (int i = 0; i < kNames; ++i)
        bound.Admit(7u, std::to_string(i) + longName, "KWDAP087E \x1B[2J detail", now);
    auto const due = bound.Due(now, true);
    ASSERT_EQ(1u, due.size());
    EXPECT_EQ(static_cast<uint64_t>(kNames), due[0].total);
    ASSERT_EQ(KWDAuditBound::kPairsKept, due[0].pairs.size());
    uint64_t counted = due[0].others;
    for (auto const& pair : due[0].pairs) {
        EXPECT_EQ(KWDAuditBound::kApplicationKept, pair.application.size());
        EXPECT_EQ("KWDAP087E", pair.reason);
        counted += pair.count;
    }
    EXPECT_EQ(due[0].total, counted);
    std::string const text = due[0].Text();
    EXPECT_LT(text.size(), 2000u);
    EXPECT_THAT(text, HasSubstr("; other applications and reasons: 42"));
}

// A uid's served requests show its texts in full up to the minute's bytes;
// the one that would pass them, and every later one of the minute, not; a
// smaller one that still fits does. Another uid has its own bytes, and the
// next minute begins anew once the last one is over.
TEST(KWDAuditBound, AServedRequestsTextsStandInFullUpToTheUidsBytesAMinute) {
    KWDAuditBound bound;
    Clock::time_point const start{};
    constexpr std::size_t kBytes = KWDAuditBound::kTextBytesPerMinute;
    EXPECT_TRUE(bound.TextsInFull(12345u, kBytes - 100, start));
    EXPECT_FALSE(bound.TextsInFull(12345u, 101, start + std::chrono::seconds(1)));
    EXPECT_TRUE(bound.TextsInFull(12345u, 100, start + std::chrono::seconds(2)));
    EXPECT_FALSE(bound.TextsInFull(12345u, 1, start + std::chrono::seconds(3)));
    EXPECT_TRUE(bound.TextsInFull(0u, kBytes, start + std::chrono::seconds(3)));
    EXPECT_TRUE(bound.TextsInFull(std::nullopt, kBytes, start));
    // Served requests alone leave no summary.
    EXPECT_TRUE(bound.Due(start + std::chrono::seconds(61)).empty());
    EXPECT_TRUE(bound.TextsInFull(12345u, kBytes, start + std::chrono::seconds(61)));
}

}  // namespace
