// The bound of the refusals audited one by one: per uid, the first of each
// minute in full, the rest counted by application and reason and given
// once when the minute is over; no count is lost, and one uid's flood
// leaves another uid's refusals audited in full. The served requests: per
// uid, the first of each minute (as many as the old audit logs' bound gives)
// in full, the rest counted by application and program and given once the
// minute is over, by the stop, or by the timer when no request comes; their
// texts in full up to their bytes a minute. No line is longer than its
// figure. Each minute ends on the clock, whatever comes next: the lines of
// refusals, of unreadable messages and of served requests, with the
// provider's clock driven.

#include "Keyward/KWDAuditBound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Keyward/CKWDPRVController.h"
#include "Keyward/KWDAuditSummaryTimer.h"
#include "Keyward/KWDAuditWriter.h"
#include "Keyward/KWDUnreadMessage.h"
#include "Keyward/tests/PasswordRequestKit.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"
#include "QZCache/tests/FakeClocks.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"

namespace {

using testing::HasSubstr;
using Clock = KWDAuditBound::Clock;
constexpr unsigned kFull = KWDAuditBound::kFullPerMinute;

// Whether a served request of a uid whose figure is never reached has its
// caller texts of `bytes` in full.
bool TextsInFull(KWDAuditBound& bound, std::optional<uid_t> uid, std::size_t bytes,
                 Clock::time_point now) {
    return bound.AdmitServed(uid, "App", "/bin/p", &KWDAuditCallerText, 1000, bytes, now) ==
           KWDAuditBound::Served::kInFull;
}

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
    EXPECT_EQ("KWDAP087E", due[0].pairs[0].second);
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
        EXPECT_EQ(KWDAuditBound::kApplicationKept, pair.application.find("...(cut from 5"));
        EXPECT_EQ("KWDAP087E", pair.second);
        counted += pair.count;
    }
    EXPECT_EQ(due[0].total, counted);
    std::string const text = due[0].Text();
    EXPECT_LT(text.size(), 2000u);
    EXPECT_THAT(text, HasSubstr("; other applications and reasons: 42"));
}

// An application's name at the summary's bound of 100 bytes: whole up to
// it, else cut before the character or the escape that would pass it and
// marked with the whole name's length and digest (written out here from the
// bytes), so that the line stays UTF-8; the same in a refusals' and a
// served requests' summary.
TEST(KWDAuditBound, ASummaryCutsAnApplicationOnACharacterAndMarksTheCut) {
    std::string const euro = "\xE2\x82\xAC";
    std::string const eAcute = "\xC3\xA9";
    auto const a = [](std::size_t n) { return std::string(n, 'a'); };
    struct Case {
        char const* what;
        std::string application;
        std::string shown;
    } const cases[] = {
        {"99 bytes, a three-byte letter last", a(96) + euro, a(96) + euro},
        {"100 bytes, a three-byte letter last", a(97) + euro, a(97) + euro},
        {"100 bytes, a two-byte letter last", a(98) + eAcute, a(98) + eAcute},
        {"101 bytes, the bound inside a three-byte letter", a(98) + euro,
         a(98) + "...(cut from 101 bytes, SHA-256 9bfd4bbf1c875b75)"},
        {"101 bytes, the bound inside a two-byte letter", a(99) + eAcute,
         a(99) + "...(cut from 101 bytes, SHA-256 d63a4ad3fb436600)"},
        {"102 bytes, the bound on a three-byte letter's first byte", a(99) + euro,
         a(99) + "...(cut from 102 bytes, SHA-256 31e5be2856d3b15d)"},
        {"100 bytes whose escaped last delimiter passes the bound", a(99) + "]",
         a(99) + "...(cut from 100 bytes, SHA-256 52f853af3ba0057d)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        KWDAuditBound bound;
        Clock::time_point const now{};
        for (unsigned i = 0; i <= kFull; ++i)
            bound.Admit(7u, c.application, "KWDAP087E Application authentication failure", now);
        bound.AdmitServed(7u, c.application, "/bin/p", &KWDAuditCallerText, 0, 0, now);
        auto const due = bound.Due(now, true);
        ASSERT_EQ(2u, due.size());
        EXPECT_THAT(due[0].Text(), testing::EndsWith(": [" + c.shown + "] [KWDAP087E]: 1"));
        EXPECT_THAT(due[1].Text(), testing::EndsWith(": [" + c.shown + "] [/bin/p]: 1"));
        for (auto const& summary : due)
            EXPECT_TRUE(Utf8IsWellFormed(summary.Text().data(), summary.Text().size()));
    }
}

// A uid's served requests, with the provider's clock driven: the first
// `inFull` of its minute audited in full, the rest counted by application and
// program with the times of the first and the last counted; each uid has its
// own figure, the refusals theirs in the same minute; nothing is given before
// the minute is over, and the next minute is in full again.
// The writer's cut of a counted program, counted: it is made for the
// counted requests only.
int g_shown = 0;
std::string Shown(std::string_view program) {
    ++g_shown;
    return KWDAuditCallerText(program);
}

TEST(KWDAuditBound, TheServedRequestsOfAUidBeyondItsFigureAreCountedByApplicationAndProgram) {
    struct Step {
        char kind;  // 'S' served, 'R' refused
        std::optional<uid_t> uid;
        char const* application;
        char const* program;
        int second;
    };
    struct Given {
        bool served;
        std::optional<uid_t> uid;
        uint64_t total;
        int first;  // served: the seconds of the first and last counted
        int last;
        std::vector<std::string> pairs;  // "application program count"
    };
    struct Case {
        char const* what;
        unsigned inFull;
        std::vector<Step> steps;
        char const* admitted;  // one letter a step: Y audited in full, N counted
        int dueAt;
        std::vector<Given> given;
    };
    // An application longer than its field: its pair is told by the field.
    std::string const longApp(KWDAuditBound::kApplicationKept + 50, 'A');
    std::string const longField = KWDAuditField(longApp, KWDAuditBound::kApplicationKept);
    std::vector<Case> const cases = {
        {"within the figure",
         3,
         {{'S', 7u, "App1", "/bin/p", 0},
          {'S', 7u, "App1", "/bin/p", 1},
          {'S', 7u, "App1", "/bin/p", 2}},
         "YYY",
         60,
         {}},
        {"beyond it",
         2,
         {{'S', 7u, "App1", "/bin/p", 0},
          {'S', 7u, "App1", "/bin/p", 1},
          {'S', 7u, "App1", "/bin/p", 3},
          {'S', 7u, "App1", "/bin/p", 4},
          {'S', 7u, "App1", "/bin/p", 9}},
         "YYNNN",
         60,
         {{true, 7u, 3, 3, 9, {"App1 /bin/p 3"}}}},
        {"by application and program",
         1,
         {{'S', 7u, "App1", "/bin/p", 0},
          {'S', 7u, "App1", "/bin/q", 1},
          {'S', 7u, "App2", "/bin/p", 2},
          {'S', 7u, "App1", "/bin/q", 3}},
         "YNNN",
         60,
         {{true, 7u, 3, 1, 3, {"App1 /bin/q 2", "App2 /bin/p 1"}}}},
        {"one application from two programs, two pairs",
         0,
         {{'S', 7u, "App1", "/bin/p", 0},
          {'S', 7u, "App1", "/bin/q", 1},
          {'S', 7u, "App1", "/bin/p", 2},
          {'S', 7u, "App2", "/bin/q", 3}},
         "NNNN",
         60,
         {{true, 7u, 4, 0, 3, {"App1 /bin/p 2", "App1 /bin/q 1", "App2 /bin/q 1"}}}},
        {"a long application, one pair",
         0,
         {{'S', 7u, longApp.c_str(), "/bin/p", 0}, {'S', 7u, longApp.c_str(), "/bin/p", 1}},
         "NN",
         60,
         {{true, 7u, 2, 0, 1, {longField + " /bin/p 2"}}}},
        {"each uid its own figure",
         2,
         {{'S', 7u, "App1", "/bin/p", 0},
          {'S', 7u, "App1", "/bin/p", 0},
          {'S', 7u, "App1", "/bin/p", 0},
          {'S', 0u, "App1", "/bin/p", 1},
          {'S', std::nullopt, "App1", "", 1},
          {'S', 0u, "App1", "/bin/p", 2},
          {'S', std::nullopt, "App1", "", 2}},
         "YYNYYYY",
         61,
         {{true, 7u, 1, 0, 0, {"App1 /bin/p 1"}}}},
        {"refusals and served requests share the minute, not their figures",
         1,
         {{'R', 7u, "App1", "", 0},
          {'R', 7u, "App1", "", 0},
          {'R', 7u, "App1", "", 0},
          {'R', 7u, "App1", "", 0},
          {'R', 7u, "App1", "", 0},
          {'S', 7u, "App1", "/bin/p", 1},
          {'R', 7u, "App1", "", 2},
          {'S', 7u, "App1", "/bin/p", 3}},
         "YYYYYYNN",
         60,
         {{false, 7u, 1, 0, 0, {"App1 KWDAP087E 1"}}, {true, 7u, 1, 3, 3, {"App1 /bin/p 1"}}}},
        {"not before the minute is over",
         0,
         {{'S', 7u, "App1", "/bin/p", 0}, {'S', 7u, "App1", "/bin/p", 30}},
         "NN",
         59,
         {}},
        {"in full again in the next minute, each minute given as it stood",
         1,
         {{'S', 7u, "App1", "/bin/p", 0},
          {'S', 7u, "App1", "/bin/p", 30},
          {'S', 7u, "App1", "/bin/p", 60},
          {'S', 7u, "App1", "/bin/p", 61},
          {'S', 7u, "App1", "/bin/p", 62}},
         "YNYNN",
         120,
         {{true, 7u, 1, 30, 30, {"App1 /bin/p 1"}}, {true, 7u, 2, 61, 62, {"App1 /bin/p 2"}}}},
    };
    for (Case const& c : cases) {
        FakeClocks clocks;
        auto const wall0 =
            std::chrono::system_clock::time_point(std::chrono::microseconds(clocks.WallNow()));
        KWDAuditBound bound;
        int at = 0;
        std::string admitted;
        int cut = 0;
        g_shown = 0;
        for (Step const& step : c.steps) {
            clocks.Pass(step.second - at);
            at = step.second;
            bool const full =
                step.kind == 'S'
                    ? bound.AdmitServed(step.uid, step.application, step.program, &Shown, c.inFull,
                                        0, KWDAuditBound::Now()) != KWDAuditBound::Served::kCounted
                    : bound.Admit(step.uid, step.application, "KWDAP087E", KWDAuditBound::Now());
            admitted += full ? 'Y' : 'N';
            cut += step.kind == 'S' && !full ? 1 : 0;
        }
        EXPECT_EQ(c.admitted, admitted) << c.what;
        clocks.Pass(c.dueAt - at);
        auto const due = bound.Due(KWDAuditBound::Now());
        ASSERT_EQ(c.given.size(), due.size()) << c.what;
        // The program is cut for a counted request only, at least once for
        // each pair of its summary (the same short texts again are counted
        // without it).
        auto const rest = bound.Due(KWDAuditBound::Now(), true);
        std::size_t pairs = 0;
        for (auto const* summaries : {&due, &rest})
            for (KWDAuditBound::Summary const& summary : *summaries)
                if (summary.kind == KWDAuditBound::Summary::Kind::kServed)
                    pairs += summary.pairs.size();
        EXPECT_LE(pairs, static_cast<std::size_t>(g_shown)) << c.what;
        EXPECT_LE(g_shown, cut) << c.what;
        for (std::size_t i = 0; i < due.size(); ++i) {
            Given const& given = c.given[i];
            KWDAuditBound::Summary const& summary = due[i];
            EXPECT_EQ(given.served, summary.kind == KWDAuditBound::Summary::Kind::kServed)
                << c.what;
            EXPECT_EQ(given.uid, summary.uid) << c.what;
            EXPECT_EQ(given.total, summary.total) << c.what;
            if (given.served) {
                EXPECT_EQ(wall0 + std::chrono::seconds(given.first), summary.first) << c.what;
                EXPECT_EQ(wall0 + std::chrono::seconds(given.last), summary.last) << c.what;
            }
            std::vector<std::string> pairs;
            for (auto const& pair : summary.pairs)
                pairs.push_back(pair.application + " " + pair.second + " " +
                                std::to_string(pair.count));
            EXPECT_EQ(given.pairs, pairs) << c.what;
        }
    }
}

// The figure of served requests in full follows the old audit logs' bound,
// and at every bound a uid's longest lines of an hour (61 minutes of it:
// five refusals, the figure's served requests and two summaries each) stay
// within 1/64 of it. The figures are stated in keyward(8).
TEST(KWDServedInFullPerMinute, OneUidsLinesOfAnHourStayWithinASixtyFourthOfTheBound) {
    struct Case {
        int64_t megabytes;
        unsigned inFull;
    } const cases[] = {
        {1024, 15}, {0, 15},  {-1, 15},   {256, 0},   {512, 4},
        {338, 0},   {339, 1}, {2048, 37}, {4096, 80}, {10240, 211},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.inFull, KWDServedInFullPerMinute(c.megabytes)) << c.megabytes;
        uint64_t const share =
            static_cast<uint64_t>(c.megabytes > 0 ? c.megabytes : 1024) * 1024 * 1024 / 64;
        uint64_t const minute = KWDAuditBound::kFullPerMinute * KWDAuditLongestRefusedLine() +
                                2 * KWDAuditLongestSummaryLine() +
                                KWDServedInFullPerMinute(c.megabytes) * KWDAuditLongestServedLine();
        if (c.inFull != 0) {
            EXPECT_LE(61 * minute, share) << c.megabytes;
        }
    }
}

// A uid's served requests show its texts in full up to the minute's bytes;
// the one that would pass them, and every later one of the minute, not; a
// smaller one that still fits does. Another uid has its own bytes, and the
// next minute begins anew once the last one is over.
TEST(KWDAuditBound, AServedRequestsTextsStandInFullUpToTheUidsBytesAMinute) {
    KWDAuditBound bound;
    Clock::time_point const start{};
    constexpr std::size_t kBytes = KWDAuditBound::kTextBytesPerMinute;
    EXPECT_TRUE(TextsInFull(bound, 12345u, kBytes - 100, start));
    EXPECT_FALSE(TextsInFull(bound, 12345u, 101, start + std::chrono::seconds(1)));
    EXPECT_TRUE(TextsInFull(bound, 12345u, 100, start + std::chrono::seconds(2)));
    EXPECT_FALSE(TextsInFull(bound, 12345u, 1, start + std::chrono::seconds(3)));
    EXPECT_TRUE(TextsInFull(bound, 0u, kBytes, start + std::chrono::seconds(3)));
    EXPECT_TRUE(TextsInFull(bound, std::nullopt, kBytes, start));
    // Served requests alone leave no summary.
    EXPECT_TRUE(bound.Due(start + std::chrono::seconds(61)).empty());
    EXPECT_TRUE(TextsInFull(bound, 12345u, kBytes, start + std::chrono::seconds(61)));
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
        EXPECT_TRUE(TextsInFull(bound, 7u, 10, at(0)));
        for (unsigned i = 0; i < kFull; ++i)
            EXPECT_TRUE(bound.Admit(7u, "App", "KWDAP087E", at(30)));
        EXPECT_FALSE(bound.Admit(7u, "App", "KWDAP087E", at(59)));
        EXPECT_TRUE(bound.Admit(7u, "App", "KWDAP087E", at(60)));
        // and the texts' bytes count anew after a minute of refusals.
        EXPECT_TRUE(TextsInFull(bound, 7u, KWDAuditBound::kTextBytesPerMinute, at(61)));
        EXPECT_FALSE(TextsInFull(bound, 7u, 1, at(62)));
        EXPECT_TRUE(TextsInFull(bound, 7u, KWDAuditBound::kTextBytesPerMinute, at(121)));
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
    void TearDown() override {
        KWDAuditBound::Shared().Due({}, true);
        QZEngineConfSupplier::GetInstance()->SetNumber("OldAuditLogsRetentionOnSizeMB", 1024);
    }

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

    // A served request of `uid`'s program /usr/bin/prog.
    static KWDRequestAudit Served(uid_t uid) {
        KWDRequestAudit record = Refusal(uid);
        record.finding.reset();
        record.failure.clear();
        record.password = "o1";
        record.program = "/usr/bin/prog";
        record.caller =
            "Caller: uid [" + std::to_string(uid) + "], pid [42], program [" + record.program + "]";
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
    // Old audit logs of 10 GiB: more records of the minute in full than the
    // texts' bound holds.
    QZEngineConfSupplier::GetInstance()->SetNumber("OldAuditLogsRetentionOnSizeMB", 10240);
    ASSERT_GT(KWDServedInFullPerMinute(10240), inFull + 3);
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

// The figure follows the setting: with the old audit logs bounded to 2 GiB, a
// uid's first requests of the minute are in full up to it, the rest leave one
// 008I line in the audit log and on the console once the minute is over
// (none before), another uid's are in full up to its own figure, and the
// next minute is in full again.
TEST_F(KWDAuditBoundLines, AUidsServedRequestsBeyondTheFigureLeaveOneSummaryOnceTheMinuteIsOver) {
    pwkit::LineCapture const lines;
    QZEngineConfSupplier::GetInstance()->SetNumber("OldAuditLogsRetentionOnSizeMB", 2048);
    unsigned const inFull = KWDServedInFullPerMinute(2048);
    ASSERT_NE(KWDServedInFullPerMinute(1024), inFull);
    for (unsigned i = 0; i < inFull + 7; ++i)
        KWDAuditWriter::Served(Served(4245u));
    m_clocks.Pass(30);
    for (unsigned i = 0; i < inFull; ++i)
        KWDAuditWriter::Served(Served(0u));
    EXPECT_EQ(inFull, Lines(kAudit,
                            "001I Provider Prov1 has successfully fetched password [o1] "
                            "with query [Safe=S1;Folder=Root;Object=o1] for application "
                            "[AppX]. Fetch reason: []. Caller: uid [4245], pid [42], "
                            "program [/usr/bin/prog]",
                            lines));
    EXPECT_EQ(inFull, Lines(kAudit, "Caller: uid [0]", lines));
    m_clocks.Pass(29);
    KWDAuditWriter::WriteSummaries(false);
    EXPECT_EQ(0u, Lines(kAudit | kConsole, "008I", lines));
    m_clocks.Pass(1);
    KWDAuditWriter::WriteSummaries(false);
    std::string const summary =
        "008I 7 further successful fetches of a password by uid [4245] from ";
    EXPECT_EQ(1u, Lines(kAudit, summary, lines));
    EXPECT_EQ(1u, Lines(kConsole, summary, lines));
    EXPECT_EQ(1u, Lines(kAudit,
                        " were not audited one by one (each one's time and pid are not kept); by "
                        "application and program: [AppX] [/usr/bin/prog]: 7",
                        lines));
    EXPECT_EQ(1u, Lines(kAudit, "008I", lines));
    KWDAuditWriter::Served(Served(4245u));
    EXPECT_EQ(inFull + 1, Lines(kAudit, "Caller: uid [4245]", lines));
}

// Where no request comes after a uid's minute ends, the timer writes its
// summary; at the stop, the controller writes the counts of a minute not yet
// over, of served requests and refusals alike.
TEST_F(KWDAuditBoundLines, EverySummaryIsWrittenWithoutAFurtherRequestOrAtTheStop) {
    pwkit::LineCapture const lines;
    unsigned const inFull = KWDServedInFullPerMinute(1024);
    {
        KWDAuditSummaryTimer timer;
        timer.Start();
        for (unsigned i = 0; i < inFull + 2; ++i)
            KWDAuditWriter::Served(Served(4246u));
        m_clocks.Pass(60);
        // The timer wakes every second; a loaded host may hold it longer.
        for (int i = 0; i < 300 && Lines(kAudit, "008I", lines) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        timer.Stop();
    }
    EXPECT_EQ(
        1u, Lines(kAudit, "008I 2 further successful fetches of a password by uid [4246]", lines));
    for (unsigned i = 0; i < inFull + 3; ++i)
        KWDAuditWriter::Served(Served(4247u));
    for (unsigned i = 0; i < kFull + 4; ++i)
        KWDAuditWriter::Refused(Refusal(4247u));
    CKWDPRVController controller;
    controller.RequestsEnded();
    EXPECT_EQ(
        1u, Lines(kAudit, "008I 3 further successful fetches of a password by uid [4247]", lines));
    EXPECT_EQ(1u,
              Lines(kAudit, "007W 4 further failures to fetch a password of uid [4247]", lines));
}

// The bytes a line of each record takes in the audit log, its texts of
// 10,000 bytes each (every text of the daemon's, of the caller's and of the
// caller's facts), on every road: within the figure the uid's share is
// worked out from. The log's columns of a piece: "[dd/mm/yyyy hh:mm:ss]",
// " | ", " :: ", " | " and the line end; a piece at least 698 bytes.
TEST_F(KWDAuditBoundLines, NoRecordsLineIsLongerThanItsFigureWhateverItsTextsHold) {
    auto const inLog = [](std::string const& text) {
        return text.size() + (text.size() + 697) / 698 * 32;
    };
    std::string const big(10000, 'x');
    for (KWDAuditRoad road :
         {KWDAuditRoad::kLocal, KWDAuditRoad::kProxy, KWDAuditRoad::kWebservice}) {
        pwkit::LineCapture const lines;
        KWDAuditBound::Shared().Due({}, true);
        KWDRequestAudit record;
        record.road = road;
        for (std::string* text :
             {&record.provider, &record.password, &record.query, &record.application,
              &record.reason, &record.remoteType, &record.remote, &record.failure, &record.program})
            *text = big;
        record.caller = "Caller: uid [4248], pid [42], program [" + big + "], script [" + big + "]";
        record.uid = 4248u;
        record.source = "test";
        KWDAuditWriter::Served(record);
        KWDAuditWriter::Refused(record);
        std::vector<std::string> const served = lines.With(kAudit, "I Provider");
        std::vector<std::string> const refused = lines.With(kAudit, "E Provider");
        ASSERT_EQ(1u, served.size());
        ASSERT_EQ(1u, refused.size());
        EXPECT_LE(inLog(served[0]), KWDAuditLongestServedLine());
        EXPECT_LE(inLog(refused[0]), KWDAuditLongestRefusedLine());
        // The caller's facts close the record, cut and marked.
        EXPECT_NE(std::string::npos, served[0].find("...(cut from 20051 bytes, SHA-256 "));
    }
    // A summary naming more applications and programs than it keeps.
    pwkit::LineCapture const lines;
    for (int i = 0; i < 20; ++i) {
        KWDRequestAudit record = Served(4249u);
        record.application = std::to_string(i) + big;
        record.program = std::to_string(i) + big;
        for (unsigned j = 0; j <= KWDServedInFullPerMinute(1024); ++j)
            KWDAuditWriter::Served(record);
        record.failure = "KWDAP087E" + big;
        for (unsigned j = 0; j <= kFull; ++j)
            KWDAuditWriter::Refused(record);
    }
    KWDAuditWriter::WriteSummaries(true);
    std::vector<std::string> const summaries = lines.With(kAudit, " further ");
    ASSERT_EQ(2u, summaries.size());
    for (std::string const& summary : summaries)
        EXPECT_LE(inLog(summary), KWDAuditLongestSummaryLine()) << summary.substr(0, 80);
}

}  // namespace
