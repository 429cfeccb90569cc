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
    // The newest code and the Vault's text, for a failure's message.
    static std::string Why() {
        return TopCode() + " " + g_ThreadError.GetRef().GetErrorMessageFromLevel("OWB").Cstr();
    }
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
        ASSERT_EQ(c.call(), 0) << Why();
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

// The rest of a Safe's life: its owners listed and removed, shared, its
// history cleared, the user's options, events added and listed, renamed,
// closed and deleted; each request as the Vault read it and what came back.
TEST_F(ClientSafeAdmin, TheSafesLifeThroughEachOfItsOperations) {
    SQZGSafeOwner owner;
    ASSERT_EQ(AddSafe(NewSafe("Life")), 0) << TopCode();
    ASSERT_EQ(AddOwner(Owner("Life", "App1", true), owner), 0) << TopCode();

    SQZGSafeOwnersList owners;
    SQZGSafeEvent event;
    SQZGSafeEventsList events;
    SQZGSafeDetails renamed;
    SQZGSafeEX both;
    SQZGSessionTransactionGenericResult none;
    auto ownerNames = [&] {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < owners.Owners.size(); ++i)
            names.push_back(owners.Owners[i]->GetUserNameI18N().GetUTF8());
        return names;
    };
    struct Case {
        char const* what;
        std::function<long()> call;
        char const* service;
        Pairs keywords;
        std::function<void()> check;
    };
    Case const cases[] = {
        {"its owners",
         [&] {
             SQZGSafeOwnersParms parms;
             parms.SafePattern = "Life";
             return m_pSession->SafeOwnersList(parms, owners);
         },
         "OwnersList", Pairs{"122=Life"},
         [&] {
             EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Prov1", "App1"}));
         }},
        {"an owner removed",
         [&] {
             SQZGSafeOwnerDelParms parms;
             parms.SafeName = "Life";
             parms.UserName = "App1";
             return m_pSession->SafeOwnerDel(parms, none);
         },
         "DelOwner", Pairs{"1=Life", "22=App1"}, [] {}},
        {"shared",
         [&] {
             SQZGSafeAddShareParms parms;
             parms.SafeName = "Life";
             parms.UserName = "Prov2";
             return m_pSession->SafeAddShare(parms, none);
         },
         "AddSafeShareServ", Pairs{"1=Life", "22=Prov2"}, [] {}},
        {"no longer shared",
         [&] {
             SQZGSafeDelShareParms parms;
             parms.SafeName = "Life";
             parms.UserName = "Prov2";
             return m_pSession->SafeDelShare(parms, none);
         },
         "DelSafeShareServ", Pairs{"1=Life", "22=Prov2"}, [] {}},
        {"its history cleared",
         [&] {
             SQZGSafeClearHistoryParms parms;
             parms.SafeName = "Life";
             return m_pSession->SafeClearHistory(parms, none);
         },
         "DelSafeHistory", Pairs{"1=Life"}, [] {}},
        {"the user's options",
         [&] {
             SQZGSafeUpdateUserOptsParms parms;
             parms.SafeName = "Life";
             parms.bReadOnlyDefault = true;
             parms.FlagsMask = 3;
             return m_pSession->SafeUpdateUserOpts(parms, none);
         },
         "UpdUserSafeOptsServ", Pairs{"1=Life", "16=3", "141=Y"}, [] {}},
        {"an event",
         [&] {
             SQZGSafeEventAddParms parms;
             parms.SafeName = "Life";
             parms.iSourceId = 7;
             parms.iEventTypeId = 3;
             parms.EventData = CQZGI18NString(I18N_ENCODING_UTF8, "data 1");
             return m_pSession->SafeEventAdd(parms, event);
         },
         "SafeEventAddServ", Pairs{"1=Life", "236=7", "237=3", "238=data 1"},
         [&] {
             EXPECT_EQ(event.iEventTypeId, 3);
             EXPECT_EQ(std::string(event.EventData.GetUTF8()), "data 1");
             // The issuer's version reaches the version structure.
             EXPECT_EQ(event.IssuerClientVersionInfo.Version.parts[1], 80);
             EXPECT_EQ(event.IssuerClientVersionInfo.Version.parts[3], 2);
         }},
        {"the events",
         [&] {
             SQZGSafeEventsListParms parms;
             parms.SafesPattern = "Li*";
             return m_pSession->SafesEventsList(parms, events);
         },
         "SafesEventsListServ", Pairs{"239=Li*"},
         [&] {
             ASSERT_EQ(events.Events.size(), 1u);
             EXPECT_EQ(events.Events[0]->iSourceId, 7);
             EXPECT_EQ(events.Events[0]->IssuerClientVersionInfo.Version.parts[2], 1);
         }},
        {"renamed",
         [&] {
             SQZGSafeRenameParms parms;
             parms.NewSafeName = "Life2";
             parms.SafeName = "Life";
             return m_pSession->SafeRename(parms, renamed);
         },
         // The log masks 366, an id that a secret keyword shares.
         "RenameSafeServ", Pairs{"1=Life", "366=*"},
         [&] { EXPECT_EQ(renamed.SafeName, Stringic("Life2")); }},
        {"a Safe listed with its details in one bundle",
         [&] {
             SQZGSafeOneListParms parms;
             parms.SafeName = "S1";
             return m_pSession->SafeOneListEx(parms, both);
         },
         "SafeDetails", Pairs{"1=S1"},
         [&] {
             EXPECT_EQ(both.Safe.SafeName, Stringic("S1"));
             EXPECT_EQ(both.SafeDetails.SafeName, Stringic("S1"));
             std::vector<TestVaultLogLine> const requests = Requests();
             EXPECT_EQ(requests[requests.size() - 2].Get("service"), "OneSafeListServ");
             // Both are cached now: the next one asks the Vault nothing.
             SQZGSafeOneListParms again;
             again.SafeName = "S1";
             SQZGSafeEX cached;
             EXPECT_EQ(m_pSession->SafeOneListEx(again, cached), 0) << Why();
             EXPECT_EQ(Requests().size(), requests.size());
             EXPECT_EQ(cached.Safe.SafeName, Stringic("S1"));
         }},
        {"opened and closed",
         [&] {
             SQZGSafeOpenParms open;
             open.SafeName = "Life2";
             SQZGSafe opened;
             if (long const rc = m_pSession->SafeOpen(open, opened))
                 return static_cast<long>(rc);
             SQZGSafeCloseParms parms;
             parms.SafeName = "Life2";
             return static_cast<long>(m_pSession->SafeClose(parms, none));
         },
         "CloseSafe", Pairs{"1=Life2"},
         [&] {
             // The cache knows it closed: closing again asks the Vault nothing.
             std::size_t const before = Requests().size();
             SQZGSafeCloseParms parms;
             parms.SafeName = "Life2";
             EXPECT_EQ(m_pSession->SafeClose(parms, none), 0) << Why();
             EXPECT_EQ(Requests().size(), before);
         }},
        {"deleted",
         [&] {
             SQZGSafeDelParms parms;
             parms.SafeName = "Life2";
             return m_pSession->SafeDel(parms, none);
         },
         "DelSafe", Pairs{"1=Life2"}, [] {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.call(), 0) << Why();
        std::vector<TestVaultLogLine> const requests = Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().Get("service"), c.service);
        EXPECT_TRUE(InOrder(Keywords(requests.back()), c.keywords));
        c.check();
    }

    // Gone: neither the old nor the new name exists, and the owner removed
    // before is no longer listed for a Safe made again under the old name.
    SQZGSafeOneListParms gone;
    gone.SafeName = "Life2";
    SQZGSafe safe;
    EXPECT_NE(m_pSession->DoesSafeExist(gone, safe), 0);
    EXPECT_EQ(VaultCode(), "");
    gone.SafeName = "Life";
    EXPECT_NE(m_pSession->DoesSafeExist(gone, safe), 0);
    ASSERT_EQ(AddSafe(NewSafe("Life")), 0) << TopCode();
    EXPECT_EQ(m_pSession->DoesSafeExist(gone, safe), 0) << TopCode();
    owners.Owners.Clear();
    SQZGSafeOwnersParms parms;
    parms.SafePattern = "Life";
    ASSERT_EQ(m_pSession->SafeOwnersList(parms, owners), 0) << TopCode();
    EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Prov1"}));
}

// A Vault's refusal of each change reaches the caller with its code, and
// the session goes on.
TEST_F(ClientSafeAdmin, ARefusedChangeGivesTheVaultsCode) {
    SQZGSessionTransactionGenericResult none;
    SQZGSafeDetails details;
    struct Case {
        char const* what;
        std::function<long()> call;
        char const* code;
    };
    Case const cases[] = {
        {"removing an owner it does not have",
         [&] {
             SQZGSafeOwnerDelParms parms;
             parms.SafeName = "S1";
             parms.UserName = "Nobody";
             return m_pSession->SafeOwnerDel(parms, none);
         },
         "OWBTS032E"},
        {"renaming onto a Safe that exists",
         [&] {
             if (AddSafe(NewSafe("Mine")) != 0)
                 return 0L;
             SQZGSafeRenameParms parms;
             parms.NewSafeName = "S1";
             parms.SafeName = "Mine";
             return static_cast<long>(m_pSession->SafeRename(parms, details));
         },
         "OWBTS019E"},
        {"deleting a Safe the Vault keeps",
         [&] {
             SQZGSafeDelParms parms;
             parms.SafeName = "S1";
             return m_pSession->SafeDel(parms, none);
         },
         "OWBTS042E"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.call(), 0);
        EXPECT_EQ(VaultCode(), c.code);
    }
    EXPECT_EQ(details.SafeName, Stringic(""));  // a refused rename fills nothing
    SQZGSafeOneListParms mine;
    mine.SafeName = "Mine";
    SQZGSafe safe;
    EXPECT_EQ(m_pSession->DoesSafeExist(mine, safe), 0) << TopCode();
}

}  // namespace
