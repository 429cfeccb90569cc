// The rest of a Safe's life through a client session, the local bridge and
// the server half against a real test Vault: owners, shares, history, the
// user's options, events, rename, close, delete, the Safe with its details,
// the Vault's refusals, and a wait for a Safe update that another session
// ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ClientSafeAdminFixture.h"

namespace {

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
    RequestCase const cases[] = {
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
    for (RequestCase const& c : cases)
        ExpectRequest(c);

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
    RefusalCase const cases[] = {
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
    for (RefusalCase const& c : cases)
        ExpectRefusal(c);
    EXPECT_EQ(details.SafeName, Stringic(""));  // a refused rename fills nothing
    SQZGSafeOneListParms mine;
    mine.SafeName = "Mine";
    SQZGSafe safe;
    EXPECT_EQ(m_pSession->DoesSafeExist(mine, safe), 0) << TopCode();
}

// A wait for a Safe update ends when another session changes a Safe: the
// Safe another user adds is what the first session waited for.
TEST_F(ClientSafeAdmin, AWaitForASafeUpdateEndsWithAnotherSessionsChange) {
    // Another user's session: the provider's sessions share one connection.
    SQZGCreateSessionFromFileParms probe;
    probe.VaultName = kVault;
    probe.CredFileName = CredFile("other.cred", "Probe", "ProbeSecret").c_str();
    CQZCSession* other = nullptr;
    ASSERT_EQ(CreateSessionFromFile(probe, other), 0) << TopCode();
    ASSERT_NE(other, nullptr);
    SQZGLogonFromCredFileParms logon;
    logon.bDisconnect = true;
    logon.bChangePassword = false;
    SQZGLogonInfo info;
    ASSERT_EQ(other->LogonFromCredFile(logon, info), 0) << TopCode();

    std::int64_t waited = -99;
    std::thread waiter([&] {
        SQZGWaitForSafeUpdateParms parms;
        SQZGSessionTransactionGenericResult none;
        waited = m_pSession->WaitForSafeUpdate(parms, none);
    });
    bool const waiting = [&] {
        for (int i = 0; i < 500; ++i) {
            for (TestVaultLogLine const& line : Requests())
                if (line.Get("service") == "WaitForSafeUpdate")
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }();
    SQZGSafeAddUpdateParms parms = NewSafe("Waited");
    SQZGSessionTransactionGenericResult none;
    long const added = static_cast<long>(other->SafeAddUpdate(parms, none));
    waiter.join();
    EndSession(other, true);
    ASSERT_TRUE(waiting);
    ASSERT_EQ(added, 0) << TopCode();
    EXPECT_EQ(waited, 0);
    std::vector<TestVaultLogLine> const waits = m_pVault->Log("safe update wait");
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].Get("changed"), "true");
}

// A category changed or removed by its name alone: its id is looked up in
// the Safe's list first and sent; the caller's input keeps its 0; a name the
// Safe lacks sends no change.
TEST_F(ClientSafeAdmin, ACategoryNamedAloneIsFoundByItsIdFirst) {
    ASSERT_EQ(AddSafe(NewSafe("Cats")), 0) << Why();
    SQZGSafeFileCategory category;
    ASSERT_EQ(AddCategory(Category("Cats", "Kind"), category), 0) << Why();
    EXPECT_NE(AddCategory(Category("Cats", "Kind"), category), 0);
    EXPECT_EQ(VaultCode(), "OWBTS331E");

    SQZGSafeFileCategoryUpdateParms update;
    update.SafeName = "Cats";
    update.FileCategoryName = "Kind";
    update.FileCategoryValidValues = "a,b,c";
    SQZGSafeFileCategory changed;
    std::size_t before = Requests().size();
    ASSERT_EQ(m_pSession->SafeFileCategoryUpdate(update, changed), 0) << Why();
    std::vector<TestVaultLogLine> const requests = Requests();
    // The Safe may be opened first; then the list, then the change.
    while (before < requests.size() &&
           requests[before].Get("service") != "SafeFileCategoriesListServ")
        ++before;
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_TRUE(InOrder(Keywords(requests[before]), {"1=Cats", "224="}));
    EXPECT_EQ(requests[before + 1].Get("service"), "UpdateSafeFileCategoryServ");
    Pairs const sent = Keywords(requests[before + 1]);
    EXPECT_TRUE(InOrder(sent, {"143=" + std::to_string(category.Id), "146=a,b,c"}));
    for (std::string const& pair : sent)
        EXPECT_NE(pair.rfind("144=", 0), 0u) << pair;
    EXPECT_EQ(update.nFileCategoryId, 0);
    EXPECT_EQ(std::string(changed.GetValidValuesI18N().GetUTF8()), "a,b,c");

    SQZGSafeFileCategoryDeleteParms gone;
    gone.SafeName = "Cats";
    gone.FileCategoryName = "Missing";
    SQZGSessionTransactionGenericResult none;
    EXPECT_NE(m_pSession->SafeFileCategoryDelete(gone, none), 0);
    EXPECT_EQ(TopCode(), "QZSTM122E");
    EXPECT_EQ(Requests().back().Get("service"), "SafeFileCategoriesListServ");  // no removal
    gone.FileCategoryName = "kind";
    ASSERT_EQ(m_pSession->SafeFileCategoryDelete(gone, none), 0) << Why();
    EXPECT_EQ(Requests().back().Get("service"), "DeleteSafeFileCategoryServ");
    ASSERT_EQ(AddCategory(Category("Cats", "Kind"), category), 0) << Why();
}

// A location changed, renamed, listed and removed; each request as the
// Vault read it and the locations that came back.
TEST_F(ClientSafeAdmin, ALocationsLifeThroughEachOfItsOperations) {
    SQZGLocationsList added;
    ASSERT_EQ(AddLocation(Location("\\Ops"), added), 0) << Why();
    SQZGLocationsList changed, renamed, listed;
    SQZGSessionTransactionGenericResult none;
    RequestCase const cases[] = {
        {"its quota changed",
         [&] {
             SQZGLocationAddUpdateParms parms = Location("\\Ops");
             parms.nMaxQuota = 50;
             return m_pSession->LocationUpdate(parms, changed);
         },
         "UpdLocationServ", Pairs{"70=\\Ops", "160=50"},
         [&] {
             ASSERT_EQ(changed.Locations.size(), 1u);
             EXPECT_EQ(changed.Locations[0]->nQuota, 50);
         }},
        {"renamed",
         [&] {
             SQZGLocationRenameParms parms;
             parms.Department = "\\Ops";
             parms.NewDepartment = "\\Ops2";
             return m_pSession->LocationRename(parms, renamed);
         },
         "RenameLocationServ", Pairs{"70=\\Ops", "369=\\Ops2"},
         [&] {
             ASSERT_EQ(renamed.Locations.size(), 1u);
             EXPECT_EQ(std::string(renamed.Locations[0]->GetLocationNameI18N().GetUTF8()),
                       "\\Ops2");
         }},
        {"listed",
         [&] {
             SQZGDepartmentsListParms parms;
             parms.LocationPattern = "\\Op*";
             return m_pSession->DepartmentsList(parms, listed);
         },
         "DepList", Pairs{"223=\\Op*"}, [&] { EXPECT_EQ(listed.Locations.size(), 1u); }},
        {"removed",
         [&] {
             SQZGLocationDeleteParms parms;
             parms.Department = "\\Ops2";
             return m_pSession->LocationDelete(parms, none);
         },
         "DelLocationServ", Pairs{"70=\\Ops2"}, [] {}},
    };
    for (RequestCase const& c : cases)
        ExpectRequest(c);
    // Gone: it can be added again.
    ASSERT_EQ(AddLocation(Location("\\Ops2"), added), 0) << Why();
}

}  // namespace
