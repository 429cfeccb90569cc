// The daemon's figures by message code: which texts give a code, the table
// that stays bounded whatever codes come, and the counts that threads add at
// once without a lock.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QZProviderEngine/KWDDaemonFigures.h"

namespace {

using Counts = std::vector<std::pair<std::string, uint64_t>>;

TEST(KWDDaemonFiguresTest, TheCodeIsTheMessageCodeAtTheTextsStart) {
    struct Case {
        char const* text;
        char const* code;
    } const cases[] = {
        {"KWDAP331E Maintenance requests are accepted only from root", "KWDAP331E"},
        {"OWBCM012S", "OWBCM012S"},
        {"QZSAS031E: refused", "QZSAS031E"},
        {"KWDAP331", ""},                // no closing letter
        {"KWDAP3E refused", ""},         // one digit
        {"331E refused", ""},            // no letters before the digits
        {"KWDAP331Ex refused", ""},      // the word goes on
        {"kwdap331e refused", ""},       // not as codes are written
        {"ABCDEFGHIJKLMNOP331E x", ""},  // longer than a code can be
        {"", ""},
        {"The user doesn't exist.", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KWDCodeCounts::CodeOf(c.text), c.code);
    }
}

TEST(KWDDaemonFiguresTest, CodesBeyondTheTableCountAsOther) {
    KWDCodeCounts counts;
    // Every slot taken by a code of its own, then one more code, and a text
    // with no code at all.
    for (std::size_t i = 0; i < KWDCodeCounts::kSlots; ++i)
        counts.Add("KWDAP" + std::to_string(100 + i) + "E text");
    std::size_t const beyond = counts.Add("KWDAP999E text");
    counts.Add("no code here");
    counts.Add("KWDAP100E again");
    EXPECT_EQ(beyond, KWDCodeCounts::kSlots);
    EXPECT_EQ(counts.CodeAt(beyond), "other");
    Counts const all = counts.Counts();
    ASSERT_EQ(all.size(), KWDCodeCounts::kSlots + 1);
    EXPECT_EQ(all.front(), (std::pair<std::string, uint64_t>("KWDAP100E", 2)));
    EXPECT_EQ(all.back(), (std::pair<std::string, uint64_t>("other", 2)));
    EXPECT_EQ(counts.Total(), KWDCodeCounts::kSlots + 3);
}

TEST(KWDDaemonFiguresTest, ThreadsThatAddAtOnceLoseNoCount) {
    KWDCodeCounts counts;
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&counts, t] {
            for (int i = 0; i < kEach; ++i)
                counts.Add(i % 2 == 0 ? "KWDAP331E x" : (t % 2 == 0 ? "OWBCM012S" : "QZSAS031E"));
        });
    for (std::thread& thread : threads)
        thread.join();
    // A code two threads claimed at once may sit in two slots: it is
    // reported once, with both counts.
    Counts const expected = {{"KWDAP331E", kThreads * kEach / 2},
                             {"OWBCM012S", kThreads / 2 * kEach / 2},
                             {"QZSAS031E", kThreads / 2 * kEach / 2}};
    EXPECT_EQ(counts.Counts(), expected);
}

TEST(KWDDaemonFiguresTest, TheVaultIsLostFromItsFirstLossUntilItIsBack) {
    KWDDaemonFigures figures;
    EXPECT_EQ(figures.VaultLostSince(), 0);
    uint64_t const before = figures.Changes();
    figures.NoteVaultLost(1000);
    figures.NoteVaultLost(2000);
    EXPECT_EQ(figures.VaultLostSince(), 1000);
    figures.NoteVaultBack();
    figures.NoteVaultBack();
    EXPECT_EQ(figures.VaultLostSince(), 0);
    // One change for the loss, one for the return.
    EXPECT_EQ(figures.Changes(), before + 2);
    figures.NoteVaultError("OWBCM012S");
    figures.NoteVaultError("KWDAP007E Connection to the Vault has failed");
    EXPECT_EQ(figures.LastVaultError(), "KWDAP007E");
}

TEST(KWDDaemonFiguresTest, TimesAreWrittenInUtc) {
    EXPECT_EQ(KWDDaemonFigures::TimeText(0), "none");
    EXPECT_EQ(KWDDaemonFigures::TimeText(int64_t{1798892564} * 1000000 + 999999),
              "2027-01-02T12:22:44Z");
}

}  // namespace
