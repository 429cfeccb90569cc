// The user-personal Safes cache: the user's list and records, their ages to
// the microsecond, open and closed Safes, and the lines of its hits.

#include "Nimbet/NimbetServer/ServerBase/CQZSMDCSafesUserPersonal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ErrorLogCapture.h"
#include "Nimbet/NimbetServer/ServerBase/tests/ServerBaseTestKit.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A nonzero opened marks the Safe as open for the user; the default 0 leaves it closed.
SQZGSafe Safe(char const* name, std::int64_t accessLevel, std::int64_t opened = 0) {
    SQZGSafe safe;
    safe.SafeName = name;
    safe.AccessLevel = accessLevel;
    safe.Opened = opened;
    return safe;
}

// Each Safe is copied into an object of its own that is handed to the list, so the vector passed
// in may be a temporary.
SQZGSafesList List(std::vector<SQZGSafe> const& safes) {
    SQZGSafesList list;
    for (SQZGSafe const& safe : safes)
        list.Safes.Append(std::make_unique<SQZGSafe>(safe));
    return list;
}

// Keeps the order of the list without sorting, so a check on the result is a check on the cache's
// own order.
std::vector<std::string> Names(SQZGSafesList const& list) {
    std::vector<std::string> names;
    for (SQZGSafe const* safe : list.Safes)
        names.emplace_back(safe->SafeName.Cstr());
    return names;
}

class CQZSMDCSafesUserPersonalTest : public ServerBaseFixture {
protected:
    // Has to match the 30 seconds given to m_Cache below; change the two together.
    static constexpr std::int64_t kPeriod = 30 * TestClock::kSecond;
    static std::string Line(std::string const& text) { return text + " (Vault [Vault1] )"; }
    CQZSMDCSafesUserPersonal m_Cache{30, &m_Session};
};

TEST_F(CQZSMDCSafesUserPersonalTest, TheListKeepsTheFirstOfANameAndAnswersInNameOrder) {
    EXPECT_FALSE(m_Cache.IsUpdated());  // never filled
    ASSERT_EQ(m_Cache.SetSafesList(List({Safe("Ops", 1), Safe("Finance", 2), Safe("FINANCE", 3)})),
              0);
    EXPECT_TRUE(m_Cache.IsUpdated());
    SQZGSafe safe;
    // Finance and FINANCE are one name here. The level 2 and the spelling show that the first was
    // kept and the later one with level 3 dropped.
    ASSERT_EQ(m_Cache.GetSafe(Stringic("finance"), safe), 0);
    EXPECT_EQ(safe.AccessLevel, 2);
    EXPECT_STREQ(safe.SafeName.Cstr(), "Finance");

    // Made just before the call under test, so that the expected line is that of GetSafesList.
    ErrorLogCapture log(8);
    SQZGSafesList out;
    ASSERT_EQ(m_Cache.GetSafesList(out), 0);
    EXPECT_THAT(Names(out), ElementsAre("Finance", "Ops"));
    EXPECT_THAT(log.Lines(), ElementsAre(Line("Safes list prepared from Safes-Meta-Data-Cache.")));

    // A new list replaces every record.
    ASSERT_EQ(m_Cache.SetSafesList(List({Safe("HR", 1)})), 0);
    EXPECT_FALSE(m_Cache.IsSafeListed(Stringic("Ops")));
    EXPECT_TRUE(m_Cache.IsSafeListed(Stringic("hr")));
}

TEST_F(CQZSMDCSafesUserPersonalTest, RecordsAndTheListAgeByTheirOwnTimes) {
    ASSERT_EQ(m_Cache.SetSafesList(List({Safe("Finance", 2), Safe("Ops", 1)})), 0);
    TestClock::Advance(20 * TestClock::kSecond);
    // Renews the record of Ops at 20 seconds, but not the time of the list: that still ages from
    // 0, as the checks after 30 seconds show.
    ASSERT_EQ(m_Cache.SetSafe(Safe("Ops", 5, 1)), 0);  // after a SafeOpen
    TestClock::Advance(10 * TestClock::kSecond);
    // Fresh at the very microsecond of time + period.
    EXPECT_TRUE(m_Cache.IsUpdated());
    EXPECT_TRUE(m_Cache.IsSafeListed(Stringic("Finance")));
    TestClock::Advance(1);
    EXPECT_FALSE(m_Cache.IsUpdated());
    EXPECT_FALSE(m_Cache.IsSafeListed(Stringic("Finance")));
    SQZGSafe safe = Safe("untouched", 9);
    EXPECT_EQ(m_Cache.GetSafe(Stringic("Finance"), safe), -1);
    EXPECT_STREQ(safe.SafeName.Cstr(), "untouched");
    // Ops is 10 seconds old and still answers, with the level 5 of its later store, though the
    // list it came with has aged.
    ASSERT_EQ(m_Cache.GetSafe(Stringic("OPS"), safe), 0);
    EXPECT_EQ(safe.AccessLevel, 5);

    // One aged record gives the whole list up: out is emptied, no line.
    ErrorLogCapture log(8);
    // Holds a Safe beforehand to show that a failed GetSafesList empties its output, whereas a
    // failed GetSafe above left its output as it was.
    SQZGSafesList out = List({Safe("Stale", 1)});
    EXPECT_EQ(m_Cache.GetSafesList(out), -1);
    EXPECT_THAT(out.Safes, IsEmpty());
    EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST_F(CQZSMDCSafesUserPersonalTest, OpenedClosedAndMarkedClosed) {
    ASSERT_EQ(m_Cache.SetSafesList(List({Safe("Finance", 2, 1), Safe("Ops", 1, 1)})), 0);
    EXPECT_TRUE(m_Cache.IsSafeOpened(Stringic("finance")));
    EXPECT_FALSE(m_Cache.IsSafeOpened(Stringic("Missing")));
    TestClock::Advance(5 * TestClock::kSecond);
    // Replaces one record and renews it at 5 seconds, which the age checks further down depend on.
    ASSERT_EQ(m_Cache.SetSafe(Safe("Finance", 2, 0)), 0);  // after a SafeClose
    EXPECT_FALSE(m_Cache.IsSafeOpened(Stringic("Finance")));
    EXPECT_TRUE(m_Cache.IsSafeOpened(Stringic("Ops")));

    TestClock::Advance(5 * TestClock::kSecond);
    // Closes the Safes without dropping their records, so Ops is still listed.
    m_Cache.MarkAllSafesClosed();  // a new logon
    EXPECT_FALSE(m_Cache.IsSafeOpened(Stringic("Ops")));
    EXPECT_TRUE(m_Cache.IsSafeListed(Stringic("Ops")));
    // The record times stay: Ops ages with its list.
    TestClock::Advance(20 * TestClock::kSecond + 1);
    // The clock stands just past 30 seconds. Ops dates from 0 and has aged; Finance was renewed at
    // 5 and is about 25 seconds old.
    EXPECT_FALSE(m_Cache.IsSafeListed(Stringic("Ops")));
    EXPECT_TRUE(m_Cache.IsSafeListed(Stringic("Finance")));

    // An opened record that has aged is not open.
    ASSERT_EQ(m_Cache.SetSafe(Safe("HR", 1, 1)), 0);
    TestClock::Advance(kPeriod + 1);
    EXPECT_FALSE(m_Cache.IsSafeOpened(Stringic("HR")));
}

TEST_F(CQZSMDCSafesUserPersonalTest, ResetRemoveAndClear) {
    ASSERT_EQ(m_Cache.SetSafesList(List({Safe("Finance", 2), Safe("Ops", 1)})), 0);
    // Ages the list alone, so that IsUpdated asks for a new one while the single records go on
    // answering.
    ASSERT_EQ(m_Cache.ResetUpdateTime(), 0);
    EXPECT_FALSE(m_Cache.IsUpdated());
    SQZGSafe safe;
    EXPECT_EQ(m_Cache.GetSafe(Stringic("Finance"), safe), 0);  // records still answer

    ErrorLogCapture log(8);
    // Removing a Safe that is not cached also answers 0, but writes no line. The line that is
    // written has the caller's spelling, FINANCE, not the stored one.
    EXPECT_EQ(m_Cache.RemoveSafe(Stringic("FINANCE")), 0);
    EXPECT_EQ(m_Cache.RemoveSafe(Stringic("Missing")), 0);
    EXPECT_EQ(m_Cache.GetSafe(Stringic("Finance"), safe), -1);
    EXPECT_THAT(log.Lines(),
                ElementsAre(Line("Safe [FINANCE] was deleted out of the Safes-Meta-Data-Cache.")));

    m_Cache.SetExpirationPeriod(100);
    ASSERT_EQ(m_Cache.SetSafesList(List({Safe("HR", 1)})), 0);
    // With the former period of 30 seconds the list would have aged by now.
    TestClock::Advance(99 * TestClock::kSecond);
    EXPECT_TRUE(m_Cache.IsUpdated());
    m_Cache.Clear();
    EXPECT_FALSE(m_Cache.IsUpdated());
    EXPECT_FALSE(m_Cache.IsSafeListed(Stringic("HR")));
    SQZGSafesList out;
    // With no records left none can be aged, so the empty list counts as a hit. A 0 from here does
    // not prove that a list was ever stored; IsUpdated tells that.
    EXPECT_EQ(m_Cache.GetSafesList(out), 0);  // empty and complete
    EXPECT_THAT(out.Safes, IsEmpty());
}

}  // namespace
