// The Safes cache: parts stored and aged on their own, reads gated by the
// asking user's fresh records, the owner changes, and the lines it writes.

#include "Nimbet/NimbetServer/ServerBase/CQZSMDCSafes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ErrorLogCapture.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMDCSafesUserPersonal.h"
#include "Nimbet/NimbetServer/ServerBase/tests/ServerBaseTestKit.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

SQZGSafeDetails Details(char const* safe, std::int64_t maxSize) {
    SQZGSafeDetails details;
    details.SafeName = safe;
    details.MaxSafeSize = maxSize;
    return details;
}

SQZGSafeOwner Owner(char const* user, std::int64_t accessLevel) {
    SQZGSafeOwner owner;
    owner.UserName = user;
    owner.AccessLevel = accessLevel;
    return owner;
}

// The order and any names that differ merely in case are kept, which the tests of the first match
// need.
SQZGSafeOwnersList Owners(std::vector<SQZGSafeOwner> const& owners) {
    SQZGSafeOwnersList list;
    for (SQZGSafeOwner const& owner : owners)
        list.Owners.Append(std::make_unique<SQZGSafeOwner>(owner));
    return list;
}

// "user:level" per owner, in list order.
std::vector<std::string> Texts(SQZGSafeOwnersList const& list) {
    std::vector<std::string> texts;
    for (SQZGSafeOwner const* owner : list.Owners)
        texts.push_back(std::string(owner->UserName.Cstr()) + ":" +
                        std::to_string(owner->AccessLevel));
    return texts;
}

// Takes pairs rather than a map, so that one Id can occur twice and the order is the one written
// in the test.
SQZGSafeFileCategoriesList Categories(
    std::vector<std::pair<std::uint32_t, char const*>> const& items) {
    SQZGSafeFileCategoriesList list;
    for (auto const& [id, name] : items) {
        auto category = std::make_unique<SQZGSafeFileCategory>();
        category->Id = id;
        category->Name = name;
        list.Categorys.Append(std::move(category));
    }
    return list;
}

// "id:name" per category, in list order.
std::vector<std::string> Texts(SQZGSafeFileCategoriesList const& list) {
    std::vector<std::string> texts;
    for (SQZGSafeFileCategory const* category : list.Categorys)
        texts.push_back(std::to_string(category->Id) + ":" + category->Name.Cstr());
    return texts;
}

// Pairs the cache of the Safes with the personal cache of one user. Passing m_User to a read
// applies that user's gate; passing nullptr reads without one.
class CQZSMDCSafesTest : public ServerBaseFixture {
protected:
    void SetUp() override {
        ServerBaseFixture::SetUp();
        m_Cache = std::make_unique<CQZSMDCSafes>(30, &m_Session);
        m_User = std::make_unique<CQZSMDCSafesUserPersonal>(30, &m_Session);
    }
    void TearDown() override {
        // Both caches were given the session, and the Safes cache writes a closing line that names
        // the Vault, so they go before the base fixture is torn down.
        m_User.reset();
        m_Cache.reset();
        ServerBaseFixture::TearDown();
    }
    // The user's list names these Safes now.
    void UserSees(std::vector<char const*> const& names) {
        // Replaces the user's whole list and starts the age of its records anew. A failed
        // ASSERT_EQ in here leaves this helper but does not stop the test that called it.
        SQZGSafesList list;
        for (char const* name : names) {
            auto safe = std::make_unique<SQZGSafe>();
            safe->SafeName = name;
            list.Safes.Append(std::move(safe));
        }
        ASSERT_EQ(m_User->SetSafesList(list), 0);
    }
    // Reads without a user, so the answer depends on the cached owners and their age alone.
    long OwnersOf(char const* safe, SQZGSafeOwnersList& out) {
        return m_Cache->GetSafeOwners(nullptr, Stringic(safe), out);
    }
    static std::string Line(std::string const& text) { return text + " (Vault [Vault1] )"; }

    std::unique_ptr<CQZSMDCSafes> m_Cache;
    std::unique_ptr<CQZSMDCSafesUserPersonal> m_User;
};

TEST_F(CQZSMDCSafesTest, DetailsAreFreshToTheMicrosecondOfTheirPeriod) {
    ASSERT_EQ(m_Cache->SetSafeDetails(Details("Finance", 500)), 0);
    TestClock::Advance(30 * TestClock::kSecond);
    SQZGSafeDetails out;
    ASSERT_EQ(m_Cache->GetSafeDetails(nullptr, Stringic("FINANCE"), out), 0);
    EXPECT_EQ(out.MaxSafeSize, 500);
    TestClock::Advance(1);
    // Filled beforehand to show that a failed read leaves the caller's object as it was.
    SQZGSafeDetails untouched = Details("untouched", 1);
    EXPECT_EQ(m_Cache->GetSafeDetails(nullptr, Stringic("Finance"), untouched), -1);
    EXPECT_EQ(untouched.MaxSafeSize, 1);

    // A new store renews the part; a new period applies to stored parts.
    ASSERT_EQ(m_Cache->SetSafeDetails(Details("Finance", 700)), 0);
    // The period is applied when a part is read, not fixed when it is stored: the details were
    // stored under 30 seconds, yet are refused just past 5.
    m_Cache->SetExpirationPeriod(5);
    TestClock::Advance(5 * TestClock::kSecond + 1);
    EXPECT_EQ(m_Cache->GetSafeDetails(nullptr, Stringic("Finance"), out), -1);
}

// Another user of a shared (agent) cache filled it: a user is served only
// the Safes of that user's fresh records.
TEST_F(CQZSMDCSafesTest, ReadsAreGatedByTheUsersFreshRecords) {
    ASSERT_EQ(m_Cache->SetSafeDetails(Details("Finance", 500)), 0);
    ASSERT_EQ(m_Cache->SetSafeOwners(Stringic("Finance"), Owners({Owner("alice", 1)})), 0);
    SQZGSafeDetails details;
    SQZGSafeOwnersList owners;
    // The personal cache has no list yet, and that closes the gate: the data is there, but the
    // user gets -1 as for a miss.
    EXPECT_EQ(m_Cache->GetSafeDetails(m_User.get(), Stringic("Finance"), details), -1);
    EXPECT_EQ(m_Cache->GetSafeOwners(m_User.get(), Stringic("Finance"), owners), -1);
    UserSees({"Ops"});
    EXPECT_EQ(m_Cache->GetSafeDetails(m_User.get(), Stringic("Finance"), details), -1);
    // The gate compares names without regard to case, so FINANCE opens the Safe stored as Finance.
    UserSees({"FINANCE"});
    EXPECT_EQ(m_Cache->GetSafeDetails(m_User.get(), Stringic("Finance"), details), 0);
    EXPECT_EQ(m_Cache->GetSafeOwners(m_User.get(), Stringic("Finance"), owners), 0);
    EXPECT_THAT(Texts(owners), ElementsAre("alice:1"));

    // The user's record ages before the cache's parts do.
    TestClock::Advance(10 * TestClock::kSecond);
    // Renews the details at 10 seconds, so that they outlive the user's record, which dates from
    // 0.
    ASSERT_EQ(m_Cache->SetSafeDetails(Details("Finance", 600)), 0);
    TestClock::Advance(20 * TestClock::kSecond + 1);
    // Just past 30 seconds the user's record has aged while the details are some 20 seconds old.
    // The read without a user below proves that the gate refused this one, not the age of the
    // part.
    EXPECT_EQ(m_Cache->GetSafeDetails(m_User.get(), Stringic("Finance"), details), -1);
    EXPECT_EQ(m_Cache->GetSafeDetails(nullptr, Stringic("Finance"), details), 0);
    EXPECT_EQ(details.MaxSafeSize, 600);
}

TEST_F(CQZSMDCSafesTest, EachPartIsAbsentUntilStored) {
    ASSERT_EQ(m_Cache->SetSafeOwners(Stringic("Ops"), Owners({Owner("bob", 3)})), 0);
    SQZGSafeDetails details;
    // The Safe has an entry because of its owners, but that is not enough: details that were never
    // stored are a miss, not a set of default values.
    EXPECT_EQ(m_Cache->GetSafeDetails(nullptr, Stringic("Ops"), details), -1);
    SQZGSafeOwnersList owners;
    EXPECT_EQ(OwnersOf("Ops", owners), 0);
    ASSERT_EQ(m_Cache->SetSafeDetails(Details("Ops", 9)), 0);
    EXPECT_EQ(m_Cache->GetSafeDetails(nullptr, Stringic("Ops"), details), 0);

    // The parts age on their own.
    TestClock::Advance(20 * TestClock::kSecond);
    // Renews the owners at 20 seconds and leaves the details at 0. Just past 30 the details have
    // aged and the owners are about 10 seconds old.
    ASSERT_EQ(m_Cache->SetSafeOwners(Stringic("Ops"), Owners({Owner("bob", 4)})), 0);
    TestClock::Advance(10 * TestClock::kSecond + 1);
    EXPECT_EQ(m_Cache->GetSafeDetails(nullptr, Stringic("Ops"), details), -1);
    EXPECT_EQ(OwnersOf("Ops", owners), 0);
    EXPECT_THAT(Texts(owners), ElementsAre("bob:4"));

    // An owner change on a Safe whose owners were never stored: done, absent.
    ASSERT_EQ(m_Cache->SetSafeDetails(Details("HR", 1)), 0);
    // The 0 says that the Safe has an entry, not that carol was kept. A list made up of her alone
    // would be served as if it were the full set of owners.
    EXPECT_EQ(m_Cache->AddSafeOwner(Stringic("HR"), Owner("carol", 1)), 0);
    EXPECT_EQ(OwnersOf("HR", owners), -1);
}

TEST_F(CQZSMDCSafesTest, OwnerChangesActOnTheFirstMatchWithoutRegardToCase) {
    // One row per change: the call, its result, and the owners expected afterwards.
    struct Case {
        char const* what;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing. That is also why they name the Safe themselves instead of using the helper that
        // follows.
        long (*change)(CQZSMDCSafes&);
        long result;
        std::vector<std::string> owners;
    };
    auto const safe = [] { return Stringic("Finance"); };
    // The seed holds Bob:2 and bob:3, the same name but for case. An update for BOB with level 9
    // replaces the first of them, spelling included, and gives BOB:9 next to an unchanged bob:3.
    // An update or delete without a match still answers 0; the result -1 is for a Safe without an
    // entry.
    std::vector<Case> const cases = {
        {"add appends",
         [](CQZSMDCSafes& c) { return c.AddSafeOwner(Stringic("finance"), Owner("dave", 7)); },
         0,
         {"alice:1", "Bob:2", "bob:3", "dave:7"}},
        {"update takes the first of the name",
         [](CQZSMDCSafes& c) { return c.UpdateSafeOwner(Stringic("Finance"), Owner("BOB", 9)); },
         0,
         {"alice:1", "BOB:9", "bob:3"}},
        {"update without a match changes nothing",
         [](CQZSMDCSafes& c) { return c.UpdateSafeOwner(Stringic("Finance"), Owner("eve", 9)); },
         0,
         {"alice:1", "Bob:2", "bob:3"}},
        {"delete removes the first of the name, the rest keep order",
         [](CQZSMDCSafes& c) { return c.DeleteSafeOwner(Stringic("Finance"), Stringic("BOB")); },
         0,
         {"alice:1", "bob:3"}},
        {"delete without a match changes nothing",
         [](CQZSMDCSafes& c) { return c.DeleteSafeOwner(Stringic("Finance"), Stringic("eve")); },
         0,
         {"alice:1", "Bob:2", "bob:3"}},
        {"a Safe without entry",
         [](CQZSMDCSafes& c) { return c.AddSafeOwner(Stringic("Missing"), Owner("dave", 7)); },
         -1,
         {"alice:1", "Bob:2", "bob:3"}},
    };
    for (Case const& c : cases) {
        // Cleared and filled again for each row, so that no row sees the changes of another.
        m_Cache->Clear();
        ASSERT_EQ(m_Cache->SetSafeOwners(
                      safe(), Owners({Owner("alice", 1), Owner("Bob", 2), Owner("bob", 3)})),
                  0);
        EXPECT_EQ(c.change(*m_Cache), c.result) << c.what;
        SQZGSafeOwnersList out;
        // Also read after the failing row, to show that a change to a missing Safe leaves Finance
        // alone.
        ASSERT_EQ(OwnersOf("Finance", out), 0) << c.what;
        EXPECT_THAT(Texts(out), ElementsAreArray(c.owners)) << c.what;
    }
    EXPECT_EQ(m_Cache->DeleteSafeOwner(Stringic("Missing"), Stringic("alice")), -1);
    EXPECT_EQ(m_Cache->UpdateSafeOwner(Stringic("Missing"), Owner("alice", 1)), -1);

    // Changes do not renew the part.
    TestClock::Advance(20 * TestClock::kSecond);
    // The owners were stored at 0 and this change comes at 20 seconds. If it renewed them they
    // would be about 10 seconds old at the last read; instead they count as just past 30 and are
    // refused.
    EXPECT_EQ(m_Cache->AddSafeOwner(safe(), Owner("frank", 1)), 0);
    TestClock::Advance(10 * TestClock::kSecond + 1);
    SQZGSafeOwnersList out;
    EXPECT_EQ(OwnersOf("Finance", out), -1);
}

TEST_F(CQZSMDCSafesTest, RemoveClearAndTheLinesOfTheCache) {
    ErrorLogCapture log(8);
    {
        // A cache of its own inside a block, so that its first line and its last both fall within
        // the capture; m_Cache was already made in SetUp.
        CQZSMDCSafes cache(30, &m_Session);
        UserSees({"Finance"});
        ASSERT_EQ(cache.SetSafeDetails(Details("Finance", 1)), 0);
        ASSERT_EQ(cache.SetSafeOwners(Stringic("Finance"), Owners({Owner("alice", 1)})), 0);
        SQZGSafeDetails details;
        SQZGSafeOwnersList owners;
        // Asked for as finance, and the line of the hit keeps that spelling, not the stored
        // Finance.
        ASSERT_EQ(cache.GetSafeDetails(m_User.get(), Stringic("finance"), details), 0);
        ASSERT_EQ(cache.GetSafeOwners(nullptr, Stringic("Finance"), owners), 0);
        EXPECT_EQ(cache.RemoveSafe(Stringic("FINANCE")), 0);
        EXPECT_EQ(cache.RemoveSafe(Stringic("Missing")), 0);
        EXPECT_EQ(cache.GetSafeDetails(nullptr, Stringic("Finance"), details), -1);
        ASSERT_EQ(cache.SetSafeDetails(Details("Ops", 1)), 0);
        cache.Clear();
        EXPECT_EQ(cache.GetSafeDetails(nullptr, Stringic("Ops"), details), -1);
    }
    // Checked after the block because the closing line is written when the cache is destroyed. The
    // stores, the removals, Clear and the two misses write no line.
    EXPECT_THAT(log.Lines(),
                ElementsAre(Line("Started Safes-Meta-Data-Cache."),
                            Line("Safe [finance] SQZGSafeDetails data prepared from "
                                 "Safes-Meta-Data-Cache."),
                            Line("Safe [Finance] OwnersList prepared from Safes-Meta-Data-Cache."),
                            Line("Ended Safes-Meta-Data-Cache.")));
}

// Sessions' instances read through their user's gate while others refill
// the user's list and the Safes' parts: the reads see whole records and the
// two locks, always taken in one order, never block each other for good.
TEST_F(CQZSMDCSafesTest, ReadersAndWritersOfBothCachesRunTogether) {
    UserSees({"S0", "S1", "S2", "S3"});
    // The parts are stored before the threads start, with the values that the readers will check:
    // a size of 100 and the owner alice.
    for (int s = 0; s < 4; ++s) {
        std::string const name = "S" + std::to_string(s);
        ASSERT_EQ(m_Cache->SetSafeDetails(Details(name.c_str(), 100)), 0);
        ASSERT_EQ(m_Cache->SetSafeOwners(Stringic(name.c_str()), Owners({Owner("alice", 1)})), 0);
    }
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    // Six threads share three roles by t % 3, two threads to each: reading, changing the Safes'
    // parts, and changing the user's records.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([this, t, &served] {
            for (int i = 0; i < 300; ++i) {
                // All threads walk the same four names, so that they meet on the same entries.
                std::string const name = "S" + std::to_string(i % 4);
                Stringic const safe(name.c_str());
                switch (t % 3) {
                    case 0: {
                        SQZGSafeDetails details;
                        // A miss is allowed, as another thread may just have removed the user's
                        // record; the contents are checked only when the read succeeds.
                        if (m_Cache->GetSafeDetails(m_User.get(), safe, details) == 0) {
                            // The writers store 100 as well, so any other size would mean a record
                            // read in the middle of a change.
                            EXPECT_EQ(details.MaxSafeSize, 100);
                            ++served;
                        }
                        SQZGSafeOwnersList owners;
                        if (m_Cache->GetSafeOwners(m_User.get(), safe, owners) == 0) {
                            // alice is never deleted, so a list that is served has at least one
                            // owner at any moment.
                            EXPECT_FALSE(owners.Owners.empty());
                        }
                        break;
                    }
                    case 1:
                        m_Cache->SetSafeDetails(Details(name.c_str(), 100));
                        m_Cache->AddSafeOwner(safe, Owner("bob", 2));
                        // Takes out the first bob, which may be the one added by the other writer.
                        // Adds and deletes come in pairs, so the list does not grow over the
                        // rounds.
                        m_Cache->DeleteSafeOwner(safe, Stringic("bob"));
                        break;
                    default:
                        // Refills the list that the next line takes a Safe from, so the gate opens
                        // and closes throughout the run.
                        UserSees({"S0", "S1", "S2", "S3"});
                        m_User->RemoveSafe(safe);
                        m_User->MarkAllSafesClosed();
                        break;
                }
            }
        });
    }
    // The threads use served and the fixture's caches by reference, so they have to end before
    // either goes. A std::thread destroyed while still joinable would end the program.
    for (std::thread& t : threads)
        t.join();
    // Guards against an empty success: if the gate had refused each read, the checks inside the
    // threads would not have run at all.
    EXPECT_GT(served.load(), 0);
}

}  // namespace

// A Safe's file categories: stored whole, changed by their Id, gated by the
// user's list except for the Vault's own ("System" in any case).
TEST_F(CQZSMDCSafesTest, CategoriesChangeByTheirIdAndTheVaultsAreServedToEveryone) {
    using Change = long (*)(CQZSMDCSafes&);
    // Built like the table for the owners: the change, its result, and the list expected
    // afterwards as id:name.
    struct Case {
        char const* what;
        Change change;
        long result;
        std::vector<std::string> categories;
    };
    // Serves the calls outside the table. The lambdas in the rows must convert to plain function
    // pointers, so they cannot capture it and build their categories by hand.
    auto const kind = [](std::uint32_t id, char const* name) {
        SQZGSafeFileCategory category;
        category.Id = id;
        category.Name = name;
        return category;
    };
    // The seed has the Id 5 twice, as Kind and Other. An update of 5 turns the first into 5:Type,
    // a delete of 5 removes the first, and in both cases 5:Other stays where it was.
    std::vector<Case> const cases = {
        {"add appends",
         [](CQZSMDCSafes& c) {
             SQZGSafeFileCategory added;
             added.Id = 9;
             added.Name = "Site";
             return c.AddSafeFileCategory(Stringic("finance"), added);
         },
         0,
         {"3:Owner", "5:Kind", "5:Other", "9:Site"}},
        {"update takes the first of the id",
         [](CQZSMDCSafes& c) {
             SQZGSafeFileCategory changed;
             changed.Id = 5;
             changed.Name = "Type";
             return c.UpdateSafeFileCategory(Stringic("Finance"), changed);
         },
         0,
         {"3:Owner", "5:Type", "5:Other"}},
        {"delete removes the first of the id, the rest keep order",
         [](CQZSMDCSafes& c) { return c.DeleteSafeFileCategory(Stringic("Finance"), 5); },
         0,
         {"3:Owner", "5:Other"}},
        {"delete of an id not there changes nothing",
         [](CQZSMDCSafes& c) { return c.DeleteSafeFileCategory(Stringic("Finance"), 4); },
         0,
         {"3:Owner", "5:Kind", "5:Other"}},
        {"a Safe without entry",
         [](CQZSMDCSafes& c) { return c.DeleteSafeFileCategory(Stringic("Missing"), 3); },
         -1,
         {"3:Owner", "5:Kind", "5:Other"}},
    };
    for (Case const& c : cases) {
        // Each row starts from the seed again. The last row leaves Finance as seeded, which the
        // gate check further down relies on.
        m_Cache->Clear();
        ASSERT_EQ(m_Cache->SetSafeFileCategories(
                      Stringic("Finance"), Categories({{3, "Owner"}, {5, "Kind"}, {5, "Other"}})),
                  0);
        EXPECT_EQ(c.change(*m_Cache), c.result) << c.what;
        SQZGSafeFileCategoriesList out;
        ASSERT_EQ(m_Cache->GetSafeFileCategories(nullptr, Stringic("Finance"), out), 0) << c.what;
        EXPECT_THAT(Texts(out), ElementsAreArray(c.categories)) << c.what;
    }
    EXPECT_EQ(m_Cache->UpdateSafeFileCategory(Stringic("Missing"), kind(3, "x")), -1);

    // Details stored first: categories are absent until stored, and a
    // change then stores nothing.
    ASSERT_EQ(m_Cache->SetSafeDetails(Details("HR", 1)), 0);
    // Answers 0 because HR has an entry through its details, yet no list comes into being, so the
    // read below still misses.
    EXPECT_EQ(m_Cache->AddSafeFileCategory(Stringic("HR"), kind(1, "Owner")), 0);
    SQZGSafeFileCategoriesList out;
    EXPECT_EQ(m_Cache->GetSafeFileCategories(nullptr, Stringic("HR"), out), -1);

    // The user's list gates a Safe's categories, never the Vault's.
    ASSERT_EQ(m_Cache->SetSafeFileCategories(Stringic("System"), Categories({{1, "Vault"}})), 0);
    UserSees({"Ops"});
    // Finance is still stored and fresh at this point, so the -1 comes from the gate: the user's
    // list names Ops alone.
    EXPECT_EQ(m_Cache->GetSafeFileCategories(m_User.get(), Stringic("Finance"), out), -1);
    // Served although System is not on the user's list either, and in a spelling that differs from
    // the stored one.
    EXPECT_EQ(m_Cache->GetSafeFileCategories(m_User.get(), Stringic("sYSTEM"), out), 0);
    EXPECT_THAT(Texts(out), ElementsAre("1:Vault"));

    // Changes do not renew the part.
    TestClock::Advance(20 * TestClock::kSecond);
    // Being free of the gate does not free System from ageing: stored at 0 and changed at 20
    // seconds, it is refused just past 30, even when read without a user.
    EXPECT_EQ(m_Cache->AddSafeFileCategory(Stringic("System"), kind(2, "More")), 0);
    TestClock::Advance(10 * TestClock::kSecond + 1);
    EXPECT_EQ(m_Cache->GetSafeFileCategories(nullptr, Stringic("System"), out), -1);
}
