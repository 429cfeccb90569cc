// The Safe administration operations through a client session, the local
// bridge and the server half against a real test Vault: the keywords each
// sends, in order, what comes back, and the "exists" code of an object made
// twice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientSafeAdminFixture.h"

namespace {

// Each operation's request as the Vault read it, and the answer it gives
// back to the caller.
TEST_F(ClientSafeAdmin, EachOperationSendsItsKeywordsInOrderAndReadsTheAnswer) {
    // The table's lambdas hold these three by reference: a row's call fills one and the same row's
    // check reads it. They have to stand before the table and outlive the loop that runs it.
    SQZGSafeOwner owner;
    SQZGLocationsList locations;
    SQZGSafeFileCategory category;
    // The rows share one Vault and build on each other, so their order matters: \Dept has to exist
    // before the Safe placed in it, Level4 before its change, and NewSafe before its owner is
    // added and then changed.
    RequestCase const cases[] = {
        {"a location", [&] { return AddLocation(Location("\\Dept"), locations); },
         "AddLocationServ", Pairs{"70=\\Dept", "160=-1"},
         [&] {
             ASSERT_EQ(locations.Locations.size(), 1u);
             EXPECT_EQ(std::string(locations.Locations[0]->GetLocationNameI18N().GetUTF8()),
                       "\\Dept");
             EXPECT_NE(locations.Locations[0]->i64LocationId, 0);
         }},
        {"a Safe with extended options and security level 0",
         [&] {
             SQZGSafeAddUpdateParms parms = NewSafe("NewSafe");
             parms.SafeDetails.Location = "\\Dept";
             return AddSafe(parms);
         },
         "AddSafe",
         Pairs{"1=NewSafe", "15=9", "17=2", "18=N", "142=Y", "165=0", "70=\\Dept", "285=0",
               "336=1"},
         [] {}},
        {"a Safe with security level 4",
         [&] {
             SQZGSafeAddUpdateParms parms = NewSafe("Level4");
             // The row above, with level 0, expects 9 in keyword 15. With level 4 the same keyword
             // is 13, which is 9 + 4.
             parms.SafeDetails.WSSecurityLevel = 4;
             return AddSafe(parms);
         },
         "AddSafe", Pairs{"1=Level4", "15=13"}, [] {}},
        {"a change of a Safe",
         [&] {
             SQZGSafeAddUpdateParms parms = NewSafe("Level4");
             // This flag picks the service: the same helper and the same input type send UpdSafe
             // here instead of AddSafe.
             parms.bAddSafe = false;
             parms.SafeDetails.SafeDesc = "changed";
             return AddSafe(parms);
         },
         "UpdSafe", Pairs{"1=Level4", "4=changed"}, [] {}},
        {"an owner", [&] { return AddOwner(Owner("NewSafe", "App1", true), owner); }, "AddOwner",
         Pairs{"1=NewSafe", "22=App1", "23=27", "24=0", "141=N", "392=0"},
         [&] {
             EXPECT_EQ(std::string(owner.GetUserNameI18N().GetUTF8()), "App1");
             // 0x1B is 16 + 8 + 2 + 1 = 27, the number that went out in keyword 23, so the mask
             // comes back as it was sent.
             EXPECT_EQ(owner.AccessLevel, 0x1B);
         }},
        {"a change of an owner",
         [&] {
             SQZGSafeOwnerAddUpdParms parms = Owner("NewSafe", "App1", false);
             // Both bits of 3 are already in 0x1B. A mask merged with the old one would stay 0x1B,
             // so reading back 3 shows that the change replaces it.
             parms.nAuthsMask = 0x3;
             return AddOwner(parms, owner);
         },
         "UpdOwner", Pairs{"1=NewSafe", "22=App1", "23=3"},
         [&] { EXPECT_EQ(owner.AccessLevel, 0x3); }},
        {"a file category", [&] { return AddCategory(Category("S1", "Owner"), category); },
         "AddSafeFileCategoryServ",
         Pairs{"1=S1", "148=Owner", "144=3", "145=N", "146=a,b", "147=a", "154=Y"},
         [&] {
             // The test needs an id to be filled in but expects no particular value.
             EXPECT_NE(category.Id, 0u);
             EXPECT_EQ(category.Type, 3);
             EXPECT_EQ(std::string(category.GetNameI18N().GetUTF8()), "Owner");
         }},
    };
    for (RequestCase const& c : cases)
        ExpectRequest(c);

    // The new Safe is there for its creator: listed, and opened without a
    // Safe-closed refusal.
    SQZGSafeOneListParms one;
    one.SafeName = "NewSafe";
    SQZGSafe listed;
    ASSERT_EQ(m_pSession->SafeOneList(one, listed), 0) << TopCode();
    EXPECT_EQ(listed.SafeName, Stringic("NewSafe"));
}

// An object made a second time gives the Vault's "exists" code, and the
// session goes on: the next call works.
TEST_F(ClientSafeAdmin, AnObjectMadeTwiceGivesItsExistsCode) {
    SQZGSafeOwner owner;
    SQZGLocationsList locations;
    SQZGSafeFileCategory category;
    // These four adds use ASSERT because a refusal below means nothing unless the first object was
    // really made.
    ASSERT_EQ(AddLocation(Location("\\Dept"), locations), 0) << TopCode();
    ASSERT_EQ(AddSafe(NewSafe("Twice")), 0) << TopCode();
    ASSERT_EQ(AddOwner(Owner("Twice", "App1", true), owner), 0) << TopCode();
    ASSERT_EQ(AddCategory(Category("Twice", "Kind"), category), 0) << TopCode();
    // Several rows repeat a name in other letter case, such as \dept for \Dept, app1 for App1 and
    // KIND for Kind, so each also shows that the Vault matches that name without regard to case.
    RefusalCase const cases[] = {
        {"the same location", [&] { return AddLocation(Location("\\dept"), locations); },
         "OWBTS350E"},
        {"the same Safe", [&] { return AddSafe(NewSafe("twice")); }, "OWBTS019E"},
        {"a Safe of the seed", [&] { return AddSafe(NewSafe("S1")); }, "OWBTS019E"},
        {"the same owner", [&] { return AddOwner(Owner("Twice", "app1", true), owner); },
         "OWBTS031E"},
        {"a member of the seed as owner",
         [&] { return AddOwner(Owner("S1", "Prov2", true), owner); }, "OWBTS031E"},
        {"the same category", [&] { return AddCategory(Category("Twice", "KIND"), category); },
         "OWBTS331E"},
    };
    for (RefusalCase const& c : cases)
        ExpectRefusal(c);
    EXPECT_EQ(locations.Locations.size(), 1u);  // a refused add appends nothing
    // A new name in the same Safe is accepted, so the refusal was about the name Kind and not
    // about the Safe or the session.
    ASSERT_EQ(AddCategory(Category("Twice", "Other"), category), 0) << TopCode();
    EXPECT_EQ(std::string(category.GetNameI18N().GetUTF8()), "Other");
}

// Bad input fails before anything is sent, and the next call goes.
TEST_F(ClientSafeAdmin, BadInputSendsNothing) {
    // A row here needs no service, keywords or Vault code, since no request is expected, so a name
    // and a call are enough.
    struct Case {
        char const* what;
        std::function<long()> call;
    };
    SQZGSafeOwner owner;
    SQZGSafeFileCategory category;
    SQZGOlacObjectRuleDetails rule;
    Case const cases[] = {
        {"a dot in the Safe name", [&] { return AddSafe(NewSafe("New.Safe")); }},
        {"an owner of no Safe", [&] { return AddOwner(Owner("", "App1", true), owner); }},
        {"a category of a Safe with a slash",
         [&] { return AddCategory(Category("S/1", "Kind"), category); }},
        {"a rule effect beyond 16 bits",
         [&] {
             SQZGOlacObjectRuleAddParms parms;
             parms.UserName = "App1";
             parms.SafeName = "S1";
             parms.FileName = "Root\\o1";
             // The largest 16-bit value is 65535, so 65536 is the first one that does not fit.
             parms.Effect = 65536;
             return static_cast<long>(m_pSession->OlacObjectRuleAdd(parms, rule));
         }},
    };
    for (Case const& c : cases) {
        // The checks below are the same lines for every row, so the trace is what names the
        // failing row.
        SCOPED_TRACE(c.what);
        std::size_t const before = Requests().size();
        EXPECT_LT(c.call(), 0);
        // rfind with position 0 looks only at the start of the string: it gives 0 when the code
        // begins with QZSVL and npos otherwise. The refusals above carry OWBTS codes instead.
        EXPECT_EQ(TopCode().rfind("QZSVL", 0), 0u) << TopCode();
        // The Vault's own log is the proof: a request that got through would make it longer, even
        // if the call failed afterwards.
        EXPECT_EQ(Requests().size(), before);
    }
    ASSERT_EQ(AddSafe(NewSafe("Good")), 0) << TopCode();
    EXPECT_EQ(Requests().back().Get("service"), "AddSafe");
}

}  // namespace
