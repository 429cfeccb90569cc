// The Safe administration operations through a client session, the local
// bridge and the server half against a real test Vault: the keywords each
// sends, in order, what comes back, and the "exists" code of an object made
// twice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {

using Pairs = std::vector<std::string>;

class ClientSafeAdmin : public ClientRoad {
protected:
    void SetUp() override {
        ClientRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateProviderSession(m_pSession);
        if (HasFatalFailure())
            return;
        SQZGLogonFromCredFileParms logon;
        logon.bDisconnect = true;
        logon.bChangePassword = false;
        SQZGLogonInfo info;
        ASSERT_EQ(m_pSession->LogonFromCredFile(logon, info), 0) << TopCode();
    }
    void TearDown() override {
        if (m_pSession != nullptr)
            EndSession(m_pSession, true);
        ClientRoad::TearDown();
    }
    std::vector<TestVaultLogLine> Requests() { return m_pVault->Log("request"); }
    // The code of the Vault's newest refusal on the thread's error stack.
    static std::string VaultCode() {
        char const* code = g_ThreadError.GetRef().GetErrorStrCodeFromLevel("OWB");
        return code != nullptr ? code : "";
    }
    // The request's pairs by keyword id, in the order they were sent.
    static Pairs Keywords(TestVaultLogLine const& line) {
        Pairs pairs;
        for (TestVaultKeyword const& keyword : line.keywords)
            pairs.push_back(std::to_string(keyword.id) + "=" + keyword.value);
        return pairs;
    }
    // `expected` appears in `sent` in this order (other pairs may lie between).
    static ::testing::AssertionResult InOrder(Pairs const& sent, Pairs const& expected) {
        std::size_t at = 0;
        for (std::string const& pair : expected) {
            while (at < sent.size() && sent[at] != pair)
                ++at;
            if (at == sent.size()) {
                std::string all;
                for (std::string const& s : sent)
                    all += s + " ";
                return ::testing::AssertionFailure()
                       << pair << " missing or out of order in " << all;
            }
            ++at;
        }
        return ::testing::AssertionSuccess();
    }

    static SQZGSafeAddUpdateParms NewSafe(char const* name) {
        SQZGSafeAddUpdateParms parms;
        parms.SafeName = name;
        parms.bAddSafe = true;
        parms.SafeDetails.Options = 0x10012;
        parms.SafeDetails.WSSecurityLevel = 0;
        return parms;
    }
    static SQZGSafeOwnerAddUpdParms Owner(char const* safe, char const* user, bool add) {
        SQZGSafeOwnerAddUpdParms parms;
        parms.SafeName = safe;
        parms.UserName = user;
        parms.nAuthsMask = 0x1B;
        parms.bAdd = add;
        return parms;
    }
    static SQZGLocationAddUpdateParms Location(char const* path) {
        SQZGLocationAddUpdateParms parms;
        parms.Department = path;
        parms.nMaxQuota = -1;
        return parms;
    }
    static SQZGSafeFileCategoryAddParms Category(char const* safe, char const* name) {
        SQZGSafeFileCategoryAddParms parms;
        parms.SafeName = safe;
        parms.FileCategoryName = name;
        parms.iFileCategoryType = 3;
        parms.FileCategoryValidValues = "a,b";
        parms.FileCategoryDefaultValue = "a";
        return parms;
    }

    long AddSafe(SQZGSafeAddUpdateParms parms) {
        SQZGSessionTransactionGenericResult result;
        return static_cast<long>(m_pSession->SafeAddUpdate(parms, result));
    }
    long AddOwner(SQZGSafeOwnerAddUpdParms parms, SQZGSafeOwner& owner) {
        return static_cast<long>(m_pSession->SafeOwnerAddUpdate(parms, owner));
    }
    long AddLocation(SQZGLocationAddUpdateParms parms, SQZGLocationsList& list) {
        return static_cast<long>(m_pSession->LocationAdd(parms, list));
    }
    long AddCategory(SQZGSafeFileCategoryAddParms parms, SQZGSafeFileCategory& category) {
        return static_cast<long>(m_pSession->SafeFileCategoryAdd(parms, category));
    }

    CQZCSession* m_pSession = nullptr;
};

// Each operation's request as the Vault read it, and the answer it gives
// back to the caller.
TEST_F(ClientSafeAdmin, EachOperationSendsItsKeywordsInOrderAndReadsTheAnswer) {
    SQZGSafeOwner owner;
    SQZGLocationsList locations;
    SQZGSafeFileCategory category;
    struct Case {
        char const* what;
        std::function<long()> call;
        char const* service;
        Pairs keywords;
        std::function<void()> check;
    };
    Case const cases[] = {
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
             parms.SafeDetails.WSSecurityLevel = 4;
             return AddSafe(parms);
         },
         "AddSafe", Pairs{"1=Level4", "15=13"}, [] {}},
        {"a change of a Safe",
         [&] {
             SQZGSafeAddUpdateParms parms = NewSafe("Level4");
             parms.bAddSafe = false;
             parms.SafeDetails.SafeDesc = "changed";
             return AddSafe(parms);
         },
         "UpdSafe", Pairs{"1=Level4", "4=changed"}, [] {}},
        {"an owner", [&] { return AddOwner(Owner("NewSafe", "App1", true), owner); }, "AddOwner",
         Pairs{"1=NewSafe", "22=App1", "23=27", "24=0", "141=N", "392=0"},
         [&] {
             EXPECT_EQ(std::string(owner.GetUserNameI18N().GetUTF8()), "App1");
             EXPECT_EQ(owner.AccessLevel, 0x1B);
         }},
        {"a change of an owner",
         [&] {
             SQZGSafeOwnerAddUpdParms parms = Owner("NewSafe", "App1", false);
             parms.nAuthsMask = 0x3;
             return AddOwner(parms, owner);
         },
         "UpdOwner", Pairs{"1=NewSafe", "22=App1", "23=3"},
         [&] { EXPECT_EQ(owner.AccessLevel, 0x3); }},
        {"a file category", [&] { return AddCategory(Category("S1", "Owner"), category); },
         "AddSafeFileCategoryServ",
         Pairs{"1=S1", "148=Owner", "144=3", "145=N", "146=a,b", "147=a", "154=Y"},
         [&] {
             EXPECT_NE(category.Id, 0u);
             EXPECT_EQ(category.Type, 3);
             EXPECT_EQ(std::string(category.GetNameI18N().GetUTF8()), "Owner");
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.call(), 0) << TopCode();
        std::vector<TestVaultLogLine> const requests = Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().Get("service"), c.service);
        EXPECT_TRUE(InOrder(Keywords(requests.back()), c.keywords));
        c.check();
    }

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
    ASSERT_EQ(AddLocation(Location("\\Dept"), locations), 0) << TopCode();
    ASSERT_EQ(AddSafe(NewSafe("Twice")), 0) << TopCode();
    ASSERT_EQ(AddOwner(Owner("Twice", "App1", true), owner), 0) << TopCode();
    ASSERT_EQ(AddCategory(Category("Twice", "Kind"), category), 0) << TopCode();
    struct Case {
        char const* what;
        std::function<long()> call;
        char const* code;
    };
    Case const cases[] = {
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
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.call(), 0);
        EXPECT_EQ(VaultCode(), c.code);
    }
    EXPECT_EQ(locations.Locations.size(), 1u);  // a refused add appends nothing
    ASSERT_EQ(AddCategory(Category("Twice", "Other"), category), 0) << TopCode();
    EXPECT_EQ(std::string(category.GetNameI18N().GetUTF8()), "Other");
}

// Bad input fails before anything is sent, and the next call goes.
TEST_F(ClientSafeAdmin, BadInputSendsNothing) {
    struct Case {
        char const* what;
        std::function<long()> call;
    };
    SQZGSafeOwner owner;
    SQZGSafeFileCategory category;
    Case const cases[] = {
        {"a dot in the Safe name", [&] { return AddSafe(NewSafe("New.Safe")); }},
        {"an owner of no Safe", [&] { return AddOwner(Owner("", "App1", true), owner); }},
        {"a category of a Safe with a slash",
         [&] { return AddCategory(Category("S/1", "Kind"), category); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t const before = Requests().size();
        EXPECT_LT(c.call(), 0);
        EXPECT_EQ(TopCode().rfind("QZSVL", 0), 0u) << TopCode();
        EXPECT_EQ(Requests().size(), before);
    }
    ASSERT_EQ(AddSafe(NewSafe("Good")), 0) << TopCode();
    EXPECT_EQ(Requests().back().Get("service"), "AddSafe");
}

}  // namespace
