// The bound of the refusals audited one by one: per uid, the first of each
// minute in full, the rest counted by application and reason and given
// once when the minute is over; no count is lost, and one uid's flood
// leaves another uid's refusals audited in full. The served requests' texts
// in full: per uid, up to their bytes a minute. Each minute ends on the
// clock, whatever comes next: the lines of refusals, of unreadable messages
// and of served requests' texts, with the provider's clock driven.

#include "Keyward/KWDAuditBound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "Keyward/KWDAuditWriter.h"
#include "Keyward/KWDUnreadMessage.h"
#include "Keyward/tests/PasswordRequestKit.h"
#include "QZCache/tests/FakeClocks.h"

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

// A minute is over once its 60 seconds are, whether the uid's next record
// is a refusal, an unreadable message or a served request: it begins anew
// there, and the counts of the minute that ended are given once.
TEST(KWDAuditBound, AMinuteEndsOnTheClockWhateverComesNext) {
    Clock::time_point const start{};
    auto const at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
    {
        KWDAuditBound bound;
        for (int i = 0; i < 20; ++i)
            bound.Admit(4242u, "", "KWDPR001E", at(0));
        // No summary was asked for in between.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(bound.Admit(4242u, "", "KWDPR001E", at(66))) << i;
        auto const due = bound.Due(at(66));
        ASSERT_EQ(1u, due.size());
        EXPECT_EQ(15u, due[0].total);
        EXPECT_TRUE(bound.Due(at(200), true).empty());
    }
    {
        // A served request's texts begin the minute; its refusals are in full
        // again once it is over.
        KWDAuditBound bound;
        EXPECT_TRUE(bound.TextsInFull(7u, 10, at(0)));
        for (unsigned i = 0; i < kFull; ++i)
            EXPECT_TRUE(bound.Admit(7u, "App", "KWDAP087E", at(30)));
        EXPECT_FALSE(bound.Admit(7u, "App", "KWDAP087E", at(59)));
        EXPECT_TRUE(bound.Admit(7u, "App", "KWDAP087E", at(60)));
        // and the texts' bytes count anew after a minute of refusals.
        EXPECT_TRUE(bound.TextsInFull(7u, KWDAuditBound::kTextBytesPerMinute, at(61)));
        EXPECT_FALSE(bound.TextsInFull(7u, 1, at(62)));
        EXPECT_TRUE(bound.TextsInFull(7u, KWDAuditBound::kTextBytesPerMinute, at(121)));
        auto const due = bound.Due(at(121));
        ASSERT_EQ(1u, due.size());
        EXPECT_EQ(1u, due[0].total);
    }
}

// The lines each bound writes, through the daemon's writers, with the
// provider's clock driven: a uid's unreadable messages (360E), its
// refusals (the 087E finding, the audit record and its console copy), the
// summaries (007W) and its served requests' texts; each bound's minute
// ends on the clock.
class KWDAuditBoundLines : public testing::Test {
protected:
    void SetUp() override { KWDAuditBound::Shared().Due({}, true); }
    void TearDown() override { KWDAuditBound::Shared().Due({}, true); }

    static std::size_t Lines(unsigned int mask, std::string const& text,
                             pwkit::LineCapture const& lines) {
        return lines.With(mask, text).size();
    }

    static KWDRequestAudit Refusal(uid_t uid) {
        KWDRequestAudit record;
        record.provider = "Prov1";
        record.query = "Safe=S1;Folder=Root;Object=o1";
        record.application = "AppX";
        record.failure = "KWDAP087E Application authentication failure";
        record.finding = KWDCheckFinding{false, "AppX", "the path differs"};
        record.uid = uid;
        record.source = "test";
        return record;
    }

    static constexpr unsigned kConsole = 1;
    static constexpr unsigned kAudit = 4096;
    FakeClocks m_clocks;
};

TEST_F(KWDAuditBoundLines, TheUnreadMessagesOfAUidAreInFullAgainOnceTheirMinuteIsOver) {
    pwkit::LineCapture const lines;
    for (int i = 0; i < 20; ++i)
        KWDNoteUnreadMessage(4242u, 40000 + i, "no readable header");
    EXPECT_EQ(kFull, Lines(kConsole, "360E", lines));
    m_clocks.Pass(66);
    for (int i = 0; i < 3; ++i)
        KWDNoteUnreadMessage(4242u, 41000 + i, "no readable header");
    EXPECT_EQ(kFull + 3, Lines(kConsole, "360E", lines));
    // The minute that ended is given as it stood: 15 counted, none of the
    // next minute's.
    EXPECT_EQ(1u, Lines(kConsole,
                        "007W 15 further failures to fetch a password of uid [4242] in "
                        "the minute from ",
                        lines));
    KWDAuditWriter::WriteSummaries(true);
    EXPECT_EQ(1u, Lines(kConsole, "007W", lines));
}

TEST_F(KWDAuditBoundLines, TheRefusalsOfAUidAndTheirConsoleLinesAreInFullAgainEachMinute) {
    pwkit::LineCapture const lines;
    for (unsigned i = 0; i < kFull + 2; ++i)
        KWDAuditWriter::Refused(Refusal(4243u));
    EXPECT_EQ(kFull, Lines(kAudit, "002E", lines));
    EXPECT_EQ(kFull, Lines(kConsole, "087E Application authentication failure for", lines));
    EXPECT_EQ(kFull, Lines(kConsole, "002E", lines));
    // An unreadable message of the same uid is counted in the same minute.
    KWDNoteUnreadMessage(4243u, 40000, "no readable header");
    EXPECT_EQ(0u, Lines(kConsole, "360E", lines));
    m_clocks.Pass(60);
    // The next minute's first record is an unreadable message: it is in
    // full, and the minute that ended is given.
    KWDNoteUnreadMessage(4243u, 40001, "no readable header");
    EXPECT_EQ(1u, Lines(kConsole, "360E", lines));
    EXPECT_EQ(1u,
              Lines(kAudit, "007W 3 further failures to fetch a password of uid [4243]", lines));
    KWDAuditWriter::Refused(Refusal(4243u));
    EXPECT_EQ(kFull + 1, Lines(kAudit, "002E", lines));
    EXPECT_EQ(kFull + 1, Lines(kConsole, "087E Application authentication failure for", lines));
}

TEST_F(KWDAuditBoundLines, AServedRequestsTextsAreInFullAgainOnceTheirMinuteIsOver) {
    pwkit::LineCapture const lines;
    KWDRequestAudit served = Refusal(4244u);
    served.finding.reset();
    served.failure.clear();
    served.password = "o1";
    // Texts of the whole kept length: the minute holds this many records of them.
    served.reason = std::string(kCallerTextKept, 'r');
    served.query = std::string(kCallerTextKept, 'q');
    served.application = std::string(kCallerTextKept, 'a');
    std::size_t const perRecord = 3 * kCallerTextKept;
    std::size_t const inFull = KWDAuditBound::kTextBytesPerMinute / perRecord;
    // The minute begins with an unreadable message.
    KWDNoteUnreadMessage(4244u, 40000, "no readable header");
    for (std::size_t i = 0; i < inFull + 2; ++i)
        KWDAuditWriter::Served(served);
    EXPECT_EQ(inFull, Lines(kAudit, served.reason, lines));
    EXPECT_EQ(inFull + 2, Lines(kAudit, "001I", lines));
    m_clocks.Pass(61);
    KWDAuditWriter::Served(served);
    EXPECT_EQ(inFull + 1, Lines(kAudit, served.reason, lines));
}

}  // namespace
