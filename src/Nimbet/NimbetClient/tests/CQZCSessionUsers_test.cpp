// The user and group administration through a client session, the local
// bridge and the server half against a real test Vault: the keywords each
// operation sends, in order, what its answer fills, the "exists" codes that
// change nothing, and an added user logging on with the password it got.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {

using Pairs = std::vector<std::string>;

class ClientUsers : public ClientRoad {
protected:
    void SetUp() override {
        ClientRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateProviderSession(m_pSession);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Logon(m_pSession), 0) << TopCode();
    }
    void TearDown() override {
        if (m_pSession != nullptr)
            EndSession(m_pSession, true);
        ClientRoad::TearDown();
    }
    static long Logon(CQZCSession* session) {
        SQZGLogonFromCredFileParms logon;
        logon.bDisconnect = true;
        logon.bChangePassword = false;
        SQZGLogonInfo info;
        return static_cast<long>(session->LogonFromCredFile(logon, info));
    }
    std::vector<TestVaultLogLine> Requests() { return m_pVault->Log("request"); }
    static Pairs Keywords(TestVaultLogLine const& line) {
        Pairs pairs;
        for (TestVaultKeyword const& keyword : line.keywords)
            pairs.push_back(keyword.name + "=" + keyword.value);
        return pairs;
    }
    // True when `expected` stands in `sent` in this order (other keywords
    // may come between).
    static bool InOrder(Pairs const& sent, Pairs const& expected) {
        std::size_t at = 0;
        for (std::string const& pair : sent)
            if (at < expected.size() && pair == expected[at])
                ++at;
        return at == expected.size();
    }
    static std::string Joined(Pairs const& pairs) {
        std::string text;
        for (std::string const& pair : pairs)
            text += pair + " | ";
        return text;
    }
    static SQZGUserAddUpdParms NewUser(char const* name, char const* password) {
        SQZGUserAddUpdParms parms;
        parms.UserDetails.UserName = name;
        parms.UserDetails.UserPersonalDetails.FirstName = "Carol";
        parms.UserDetails.UserPersonalDetails.Email1 = "carol@example.test";
        parms.Password = password;
        parms.Department = "\\Ops";
        return parms;
    }
    static SQZGGroupAddUpdateParms NewGroup(char const* name) {
        SQZGGroupAddUpdateParms parms;
        parms.GroupName = name;
        parms.Description = "Readers of the log";
        parms.GroupOptions = 2;
        return parms;
    }
    static SQZGGroupAddMemberParms Member(char const* group, char const* user) {
        SQZGGroupAddMemberParms parms;
        parms.GroupName = group;
        parms.UserName = user;
        return parms;
    }
    // The Vault's code among the errors of the call (the manager's own code
    // stands above it).
    static std::string VaultCode() {
        CQZGError const& errors = g_ThreadError.GetRef();
        for (unsigned i = 0; i < errors.GetErrorsStackSize(); ++i) {
            char const* code = errors.GetErrorStrCode(static_cast<int>(i));
            if (code != nullptr && std::string(code).rfind("OWBTS", 0) == 0)
                return code;
        }
        return TopCode();
    }
    static std::vector<std::string> GroupsOf(SQZGUserDetailsEX const& details) {
        std::vector<std::string> groups;
        for (SQZGUserGroup const* group : details.UserGroupLists)
            groups.emplace_back(group->GroupName.Cstr());
        return groups;
    }

    CQZCSession* m_pSession = nullptr;
};

// Each operation in turn (each row builds on the rows before it): the
// service it runs, the keywords it sends in order, and what its answer
// filled.
TEST_F(ClientUsers, EachOperationSendsItsKeywordsAndReadsItsAnswer) {
    struct Row {
        char const* operation;
        std::function<std::int64_t(CQZCSession&)> run;
        char const* service;
        Pairs keywords;
    };
    Row const rows[] = {
        {"UserAdd",
         [](CQZCSession& s) {
             SQZGUserAddUpdParms parms = NewUser("carol", "Carol-First-1");
             SQZGUserDetailsEX result;
             std::int64_t const rc = s.UserAdd(parms, result);
             EXPECT_STREQ(result.UserDetails.UserName.Cstr(), "carol");
             EXPECT_STREQ(result.UserDetails.Location.Cstr(), "\\Ops");
             EXPECT_STREQ(result.UserDetails.UserPersonalDetails.FirstName.Cstr(), "Carol");
             return rc;
         },
         "AddUser",
         {"ServiceName=AddUser", "UserName=carol", "Password=*", "Department=\\Ops",
          "FirstName=Carol", "EMAILAddress1=carol@example.test"}},
        {"UserUpdate",
         [](CQZCSession& s) {
             SQZGUserAddUpdParms parms = NewUser("carol", "");
             parms.UserDetails.UserPersonalDetails.FirstName = "Caroline";
             parms.UserFieldsToUpdateFlag = 5;
             SQZGUserDetailsEX result;
             std::int64_t const rc = s.UserUpdate(parms, result);
             EXPECT_STREQ(result.UserDetails.UserPersonalDetails.FirstName.Cstr(), "Caroline");
             return rc;
         },
         "UpdUser",
         {"ServiceName=UpdUser", "UserName=carol", "Department=\\Ops", "FirstName=Caroline",
          "UserFieldsToUpdateFlag=5"}},
        {"GroupAdd",
         [](CQZCSession& s) {
             SQZGGroupAddUpdateParms parms = NewGroup("Auditors");
             SQZGGroupDetails result;
             std::int64_t const rc = s.GroupAdd(parms, result);
             EXPECT_STREQ(result.GroupName.Cstr(), "Auditors");
             EXPECT_STREQ(result.Description.Cstr(), "Readers of the log");
             EXPECT_EQ(result.iGroupOptions, 2);
             EXPECT_EQ(result.GroupMemberLists.size(), 0u);
             return rc;
         },
         "AddGroupServ",
         {"ServiceName=AddGroupServ", "GroupName=Auditors", "Department=\\",
          "Description=Readers of the log", "ExternalGroupName=", "GroupOptions=2"}},
        {"GroupAddMember",
         [](CQZCSession& s) {
             SQZGGroupAddMemberParms parms = Member("Auditors", "carol");
             SQZGSessionTransactionGenericResult result;
             return s.GroupAddMember(parms, result);
         },
         "AddGroupMemberServ",
         {"ServiceName=AddGroupMemberServ", "UserName=carol", "GroupName=Auditors"}},
        {"GroupUpdate",
         [](CQZCSession& s) {
             SQZGGroupAddUpdateParms parms = NewGroup("Auditors");
             parms.Description = "Log readers";
             SQZGGroupDetails result;
             std::int64_t const rc = s.GroupUpdate(parms, result);
             EXPECT_STREQ(result.Description.Cstr(), "Log readers");
             EXPECT_EQ(result.GroupMemberLists.size(), 1u);
             if (result.GroupMemberLists.size() == 1) {
                 EXPECT_STREQ(result.GroupMemberLists[0]->UserName.Cstr(), "carol");
             }
             return rc;
         },
         "UpdGroupServ",
         {"ServiceName=UpdGroupServ", "GroupName=Auditors", "Description=Log readers"}},
        {"UserDetails",
         [](CQZCSession& s) {
             SQZGUserParms parms;
             parms.UserName = "carol";
             SQZGUserDetailsEX result;
             std::int64_t const rc = s.UserDetails(parms, result);
             EXPECT_STREQ(result.UserDetails.UserPersonalDetails.FirstName.Cstr(), "Caroline");
             EXPECT_EQ(GroupsOf(result), (std::vector<std::string>{"Auditors"}));
             return rc;
         },
         "UserDetails",
         {"ServiceName=UserDetails", "UserName=carol"}},
        {"UserRename",
         [](CQZCSession& s) {
             SQZGUserRenameParms parms;
             parms.UserName = "carol";
             parms.NewUserName = "carla";
             SQZGUserDetailsEX result;
             std::int64_t const rc = s.UserRename(parms, result);
             EXPECT_STREQ(result.UserDetails.UserName.Cstr(), "carla");
             EXPECT_EQ(GroupsOf(result), (std::vector<std::string>{"Auditors"}));
             return rc;
         },
         "RenameUserServ",
         {"ServiceName=RenameUserServ", "UserName=carol", "NewUserName=carla"}},
    };
    for (Row const& row : rows) {
        std::size_t const before = Requests().size();
        EXPECT_EQ(row.run(*m_pSession), 0) << row.operation << ": " << TopCode();
        std::vector<TestVaultLogLine> const requests = Requests();
        ASSERT_EQ(requests.size(), before + 1) << row.operation;
        EXPECT_EQ(requests.back().Get("service"), row.service) << row.operation;
        Pairs const sent = Keywords(requests.back());
        EXPECT_TRUE(InOrder(sent, row.keywords)) << row.operation << " sent " << Joined(sent);
    }
    // The old name is gone.
    SQZGUserParms parms;
    parms.UserName = "carol";
    SQZGUserDetailsEX result;
    EXPECT_LT(m_pSession->UserDetails(parms, result), 0);
    EXPECT_EQ(VaultCode(), "OWBTS012E");
}

// A name that exists (as a user or as a group), a member that is one
// already and an unknown member fail with the Vault's code, change nothing
// and leave the session working.
TEST_F(ClientUsers, ExistingNamesAndMembersAreRefusedAndChangeNothing) {
    {
        SQZGGroupAddUpdateParms group = NewGroup("Auditors");
        SQZGGroupDetails details;
        ASSERT_EQ(m_pSession->GroupAdd(group, details), 0) << TopCode();
        SQZGGroupAddMemberParms member = Member("Auditors", "App1");
        SQZGSessionTransactionGenericResult ignored;
        ASSERT_EQ(m_pSession->GroupAddMember(member, ignored), 0) << TopCode();
    }
    struct Case {
        char const* what;
        std::function<std::int64_t(CQZCSession&)> run;
        char const* code;
    };
    Case const cases[] = {
        {"a user that exists",
         [](CQZCSession& s) {
             SQZGUserAddUpdParms parms = NewUser("app1", "Other-Pass-1");
             SQZGUserDetailsEX result;
             return s.UserAdd(parms, result);
         },
         "OWBTS013E"},
        {"a user named as a group",
         [](CQZCSession& s) {
             SQZGUserAddUpdParms parms = NewUser("Auditors", "Other-Pass-1");
             SQZGUserDetailsEX result;
             return s.UserAdd(parms, result);
         },
         "OWBTS013E"},
        {"a group that exists",
         [](CQZCSession& s) {
             SQZGGroupAddUpdateParms parms = NewGroup("AUDITORS");
             SQZGGroupDetails result;
             return s.GroupAdd(parms, result);
         },
         "OWBTS013E"},
        {"a group named as a user",
         [](CQZCSession& s) {
             SQZGGroupAddUpdateParms parms = NewGroup("Prov2");
             SQZGGroupDetails result;
             return s.GroupAdd(parms, result);
         },
         "OWBTS013E"},
        {"a member that is one",
         [](CQZCSession& s) {
             SQZGGroupAddMemberParms parms = Member("Auditors", "app1");
             SQZGSessionTransactionGenericResult result;
             return s.GroupAddMember(parms, result);
         },
         "OWBTS262E"},
        {"a member that is no user",
         [](CQZCSession& s) {
             SQZGGroupAddMemberParms parms = Member("Auditors", "nobody1");
             SQZGSessionTransactionGenericResult result;
             return s.GroupAddMember(parms, result);
         },
         "OWBTS012E"},
        {"a rename onto a user",
         [](CQZCSession& s) {
             SQZGUserRenameParms parms;
             parms.UserName = "App1";
             parms.NewUserName = "Prov2";
             SQZGUserDetailsEX result;
             return s.UserRename(parms, result);
         },
         "OWBTS013E"},
        {"an update of no user",
         [](CQZCSession& s) {
             SQZGUserAddUpdParms parms = NewUser("nobody1", "");
             SQZGUserDetailsEX result;
             return s.UserUpdate(parms, result);
         },
         "OWBTS012E"},
    };
    for (Case const& c : cases) {
        EXPECT_LT(c.run(*m_pSession), 0) << c.what;
        EXPECT_EQ(VaultCode(), c.code) << c.what;
    }
    // Nothing changed: App1 is what the seed made it, in the one group.
    SQZGUserParms parms;
    parms.UserName = "App1";
    SQZGUserDetailsEX details;
    ASSERT_EQ(m_pSession->UserDetails(parms, details), 0) << TopCode();
    EXPECT_STREQ(details.UserDetails.UserName.Cstr(), "App1");
    EXPECT_STREQ(details.UserDetails.UserPersonalDetails.FirstName.Cstr(), "");
    EXPECT_EQ(GroupsOf(details), (std::vector<std::string>{"Auditors"}));
}

// The user an add made logs on with the password the add gave it (and not
// with another); the Vault's log holds the password's length, never the
// password.
TEST_F(ClientUsers, AnAddedUserLogsOnWithThePasswordTheAddGaveIt) {
    SQZGUserAddUpdParms parms = NewUser("dave", "Dave-Pass-42");
    SQZGUserDetailsEX result;
    ASSERT_EQ(m_pSession->UserAdd(parms, result), 0) << TopCode();

    struct Attempt {
        char const* file;
        char const* password;
        bool succeeds;
    };
    for (Attempt const& attempt : {Attempt{"dave.cred", "Dave-Pass-42", true},
                                   Attempt{"dave-wrong.cred", "Dave-Pass-43", false}}) {
        SQZGCreateSessionFromFileParms create;
        create.VaultName = kVault;
        create.CredFileName = CredFile(attempt.file, "dave", attempt.password).c_str();
        CQZCSession* session = nullptr;
        ASSERT_EQ(CreateSessionFromFile(create, session), 0) << TopCode();
        long const rc = Logon(session);
        std::string const code = TopCode();
        EndSession(session, true);
        EXPECT_EQ(rc == 0, attempt.succeeds) << attempt.password << ": " << code;
    }

    std::vector<TestVaultLogLine> const added = m_pVault->Log("user");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].Get("user"), "dave");
    EXPECT_EQ(added[0].Get("passwordLength"), "12");
    std::ifstream log(m_pVault->LogPath());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str().find("Dave-Pass-4"), std::string::npos);
}

// The bench with the scripted answers of the services whose answers the
// test Vault keeps no state for.
class ClientUsersScripted : public ClientUsers {
protected:
    std::string SeedExtra() const override {
        return "[Answer.SetMode.1]\nRc = 0\n"
               "[Answer.MetaDataOperationServ.1]\nRc = 0\n"
               "[Answer.ExternalObjectOperationServ.1]\nRecord.1 = 67\n"
               "Record.1.i18nUserName = erin-ext\n";
    }
    static std::vector<std::string> UserNames(SQZGUsersList const& list) {
        std::vector<std::string> names;
        for (SQZGUser const* user : list.Users)
            names.emplace_back(user->UserName.Cstr());
        return names;
    }
    static std::vector<std::string> Members(SQZGGroupDetails const& group) {
        std::vector<std::string> names;
        for (SQZGGroupMember const* member : group.GroupMemberLists)
            names.emplace_back(member->UserName.Cstr());
        return names;
    }
};

// The lists, details, removals, renames, metadata, external object and
// batch mode, each in turn after two users and a group were made: the
// service, the keywords in order, and what the answer filled.
TEST_F(ClientUsersScripted, TheOtherRowsSendTheirKeywordsAndReadTheirAnswers) {
    using Names = std::vector<std::string>;
    for (auto const& [name, location] :
         {std::pair<char const*, char const*>{"erin", "\\Ops\\East"}, {"frank", "\\Ops"}}) {
        SQZGUserAddUpdParms parms = NewUser(name, "Pass-Of-User-1");
        parms.Department = location;
        SQZGUserDetailsEX ignored;
        ASSERT_EQ(m_pSession->UserAdd(parms, ignored), 0) << name << ": " << TopCode();
    }
    {
        SQZGGroupAddUpdateParms group = NewGroup("OpsTeam");
        SQZGGroupDetails details;
        ASSERT_EQ(m_pSession->GroupAdd(group, details), 0) << TopCode();
        SQZGGroupAddMemberParms member = Member("OpsTeam", "erin");
        SQZGSessionTransactionGenericResult ignored;
        ASSERT_EQ(m_pSession->GroupAddMember(member, ignored), 0) << TopCode();
    }
    struct Row {
        char const* operation;
        std::function<std::int64_t(CQZCSession&)> run;
        char const* service;
        Pairs keywords;
    };
    Row const rows[] = {
        {"UsersList below a location",
         [](CQZCSession& s) {
             SQZGUsersListParms parms;
             parms.UserPattern = "*";
             parms.Department = "\\Ops";
             parms.IncludeSubLocations = true;
             SQZGUsersList result;
             std::int64_t const rc = s.UsersList(parms, result);
             EXPECT_EQ(UserNames(result), (Names{"erin", "frank"}));
             return rc;
         },
         "UsersList",
         {"ServiceName=UsersList", "UserPattern=*", "Department=\\Ops", "IncludeSubLocations=Y",
          "ExcludeUsersMask=0"}},
        {"UsersList of known users in the location only",
         [](CQZCSession& s) {
             SQZGUsersListParms parms;
             parms.KnownUsers = true;
             parms.Department = "\\Ops";
             parms.ExcludeDisabledUsers = true;
             SQZGUsersList result;
             std::int64_t const rc = s.UsersList(parms, result);
             EXPECT_EQ(UserNames(result), (Names{"frank"}));
             return rc;
         },
         "KnownUsersListServ",
         {"ServiceName=KnownUsersListServ", "Department=\\Ops", "IncludeSubLocations=N",
          "ExcludeUsersMask=1024"}},
        {"GroupDetails",
         [](CQZCSession& s) {
             SQZGGroupDetailsParms parms;
             parms.GroupName = "OpsTeam";
             SQZGGroupDetails result;
             std::int64_t const rc = s.GroupDetails(parms, result);
             EXPECT_STREQ(result.GroupName.Cstr(), "OpsTeam");
             EXPECT_EQ(Members(result), (Names{"erin"}));
             return rc;
         },
         "GroupDetailsServ",
         {"ServiceName=GroupDetailsServ", "GroupName=OpsTeam"}},
        {"GroupDeleteMember",
         [](CQZCSession& s) {
             SQZGGroupDeleteMemberParms parms;
             parms.GroupName = "OpsTeam";
             parms.UserName = "erin";
             SQZGSessionTransactionGenericResult result;
             return s.GroupDeleteMember(parms, result);
         },
         "DelGroupMemberServ",
         {"ServiceName=DelGroupMemberServ", "UserName=erin", "GroupName=OpsTeam"}},
        {"GroupRename",
         [](CQZCSession& s) {
             SQZGGroupRenameParms parms;
             parms.GroupName = "OpsTeam";
             parms.NewGroupName = "Operators";
             SQZGSessionTransactionGenericResult result;
             return s.GroupRename(parms, result);
         },
         "RenameGroupServ",
         {"ServiceName=RenameGroupServ", "GroupName=OpsTeam"}},
        {"GroupDetails after the rename",
         [](CQZCSession& s) {
             SQZGGroupDetailsParms parms;
             parms.GroupName = "Operators";
             SQZGGroupDetails result;
             std::int64_t const rc = s.GroupDetails(parms, result);
             EXPECT_EQ(Members(result), Names{});
             return rc;
         },
         "GroupDetailsServ",
         {"ServiceName=GroupDetailsServ", "GroupName=Operators"}},
        {"GroupDelete",
         [](CQZCSession& s) {
             SQZGGroupDeleteParms parms;
             parms.GroupName = "Operators";
             SQZGSessionTransactionGenericResult result;
             return s.GroupDelete(parms, result);
         },
         "DelGroupServ",
         {"ServiceName=DelGroupServ", "GroupName=Operators"}},
        {"UserDelete",
         [](CQZCSession& s) {
             SQZGUserParms parms;
             parms.UserName = "frank";
             SQZGSessionTransactionGenericResult result;
             return s.UserDelete(parms, result);
         },
         "DelUser",
         {"ServiceName=DelUser", "UserName=frank"}},
        {"MetaDataOperation",
         [](CQZCSession& s) {
             SQZGFindUserOutputMetaDataParms parms;
             parms.UserID = 5;
             parms.MetaDataOperationCode = 2;
             parms.UserApplicationMetadata = CQZGI18NString(I18N_ENCODING_UTF8, "app=2");
             SQZGSessionTransactionGenericResult result;
             return s.MetaDataOperation(parms, result);
         },
         "MetaDataOperationServ",
         {"ServiceName=MetaDataOperationServ", "UserID=5", "MetaDataOperationCode=2",
          "UserApplicationMetadata=app=2"}},
        {"ExternalObjectOperation",
         [](CQZCSession& s) {
             SQZGExternalObjectOperationParms parms;
             parms.UserName = "erin";
             parms.ObjectLDAPDirName = "dir1";
             parms.ExternalObjectType = 1;
             parms.ExternalObjectOperationMode = 2;
             SQZGExternalObjectDetails result;
             std::int64_t const rc = s.ExternalObjectOperation(parms, result);
             EXPECT_STREQ(result.UserName.Cstr(), "erin-ext");
             return rc;
         },
         "ExternalObjectOperationServ",
         {"ServiceName=ExternalObjectOperationServ", "UserName=erin", "ExternalObjectType=1",
          "ExternalObjectOperationMode=2", "ObjectLDAPDirName=dir1"}},
        {"SetMode",
         [](CQZCSession& s) {
             SQZGSetModeParms parms;
             parms.BatchMode = true;
             SQZGSessionTransactionGenericResult result;
             return s.SetMode(parms, result);
         },
         "SetMode",
         {"ServiceName=SetMode", "BatchMode=Y"}},
    };
    for (Row const& row : rows) {
        std::size_t const before = Requests().size();
        EXPECT_EQ(row.run(*m_pSession), 0) << row.operation << ": " << TopCode();
        std::vector<TestVaultLogLine> const requests = Requests();
        ASSERT_EQ(requests.size(), before + 1) << row.operation;
        EXPECT_EQ(requests.back().Get("service"), row.service) << row.operation;
        Pairs const sent = Keywords(requests.back());
        EXPECT_TRUE(InOrder(sent, row.keywords)) << row.operation << " sent " << Joined(sent);
    }
    // What went is gone: the group, the deleted user (who no longer logs on).
    SQZGGroupDetailsParms group;
    group.GroupName = "Operators";
    SQZGGroupDetails details;
    EXPECT_LT(m_pSession->GroupDetails(group, details), 0);
    EXPECT_EQ(VaultCode(), "OWBTS012E");
    SQZGCreateSessionFromFileParms create;
    create.VaultName = kVault;
    create.CredFileName = CredFile("frank.cred", "frank", "Pass-Of-User-1").c_str();
    CQZCSession* frank = nullptr;
    ASSERT_EQ(CreateSessionFromFile(create, frank), 0) << TopCode();
    EXPECT_NE(Logon(frank), 0);
    EndSession(frank, true);
}

// The area, directory-branch, station and administration rows, on the
// Vault's scripted answers (the template add also on the Vault's users).
class ClientUsersAdministration : public ClientUsers {
protected:
    std::string SeedExtra() const override {
        std::string extra;
        for (char const* service :
             {"AddArea", "UpdArea", "DelArea", "AddAddress", "ActStation", "DeActStation"})
            extra += std::string("[Answer.") + service + ".1]\nRc = 0\n";
        extra +=
            "[Answer.AreasList.1]\nRecord.1 = 21\nRecord.1.AreaDesc = North\n"
            "Record.2 = 21\nRecord.2.AreaDesc = South\nRecord.2.WSSecurityLevel = 4\n"
            "Record.3 = 3\nRecord.3.UserName = stray\n"
            "Record.4 = 21\nRecord.4.AreaDesc = East\n";
        for (char const* service :
             {"AddObjectLDAPBranchServ", "UpdObjectLDAPBranchServ", "DelObjectLDAPBranchServ"})
            extra += std::string("[Answer.") + service +
                     ".1]\nRecord.1 = 62\nRecord.1.i64OLBRecordId = 7\n"
                     "Record.1.i18nLDAPBranchName = \"OU=Ops\"\n";
        extra +=
            "[Answer.ObjectLDAPBranchesListServ.1]\nRecord.1 = 62\nRecord.1.i64OLBRecordId = 7\n"
            "Record.2 = 62\nRecord.2.i64OLBRecordId = 8\n"
            "[Answer.ControlVaultConfiguration.1]\nRecord.1 = 84\nRecord.1.Status = 1\n"
            "Record.2 = 86\nRecord.2.Directory = d1\nRecord.3 = 85\nRecord.3.Host = h1\n"
            "Record.4 = 85\nRecord.4.Host = h2\nRecord.5 = 86\nRecord.5.Directory = d2\n"
            "Record.6 = 85\nRecord.6.Host = h3\n"
            "[Answer.ControlVaultConfiguration.2]\nRecord.1 = 86\nRecord.1.Directory = d1\n"
            "Record.2 = 84\nRecord.3 = 85\nRecord.3.Host = h1\n"
            "[Answer.GetUserNameToImpersonateServ.1]\nRecord.1 = 92\nRecord.1.UserName = u1\n"
            "Record.2 = 92\nRecord.2.UserName = u2\n";
        return extra;
    }
};

TEST_F(ClientUsersAdministration, EachRowSendsItsKeywordsAndReadsItsAnswer) {
    using Names = std::vector<std::string>;
    struct Row {
        char const* operation;
        std::function<std::int64_t(CQZCSession&)> run;
        char const* service;
        Pairs keywords;
    };
    Row const rows[] = {
        {"AreaAdd",
         [](CQZCSession& s) {
             SQZGAreaAddUpdateParms parms;
             parms.Action = 3029;  // the mode's code goes whatever the input holds
             parms.AreaDescription = "North";
             parms.SecLevel = 4;
             parms.AreaOptions = 2;
             SQZGSessionTransactionGenericResult result;
             return s.AreaAdd(parms, result);
         },
         "AddArea",
         {"ServiceName=AddArea", "AreaDescription=North", "SecLevel=4", "AreaOptions=2"}},
        {"AreaUpdate",
         [](CQZCSession& s) {
             SQZGAreaAddUpdateParms parms;
             parms.Action = 3009;
             parms.AreaDescription = "North";
             SQZGSessionTransactionGenericResult result;
             return s.AreaUpdate(parms, result);
         },
         "UpdArea",
         {"ServiceName=UpdArea", "AreaDescription=North", "SecLevel=0"}},
        {"AreasList",
         [](CQZCSession& s) {
             SQZGAreasListParms parms;
             SQZGAreasList result;
             std::int64_t const rc = s.AreasList(parms, result);
             Names areas;
             for (SQZGArea const* area : result.Areas)
                 areas.emplace_back(area->AreaDesc.Cstr());
             EXPECT_EQ(areas, (Names{"North", "South", "East"}));
             if (result.Areas.size() == 3) {
                 EXPECT_EQ(result.Areas[1]->WSSecurityLevel, 4);
             }
             return rc;
         },
         "AreasList",
         {"ServiceName=AreasList"}},
        {"AreaAddressAdd",
         [](CQZCSession& s) {
             SQZGAreaAddressAddParms parms;
             parms.AreaDescription = "North";
             parms.FromAddress = "10.0.0.1";
             parms.ToAddress = "10.0.0.9";
             parms.MaskSize = 24;
             SQZGSessionTransactionGenericResult result;
             return s.AreaAddressAdd(parms, result);
         },
         "AddAddress",
         {"ServiceName=AddAddress", "AreaDescription=North", "FromAddress=10.0.0.1", "MaskSize=24",
          "ToAddress=10.0.0.9"}},
        {"AreaDelete",
         [](CQZCSession& s) {
             SQZGAreaDeleteParms parms;
             parms.AreaDescription = "North";
             SQZGSessionTransactionGenericResult result;
             return s.AreaDelete(parms, result);
         },
         "DelArea",
         {"ServiceName=DelArea", "AreaDescription=North"}},
        {"LDAPBranchAdd",
         [](CQZCSession& s) {
             SQZGAddLDAPBranchParms parms;
             parms.UserName = "Prov1";
             parms.ObjectLDAPDirName = "dir1";
             parms.ObjectLDAPBranchName = "OU=Ops";
             parms.ObjectLDAPQuery = "(cn=*)";
             SQZGLDAPBranchDetails result;
             std::int64_t const rc = s.LDAPBranchAdd(parms, result);
             EXPECT_EQ(result.LDAPBranchId, 7);
             EXPECT_STREQ(result.LDAPBranchName.Cstr(), "OU=Ops");
             return rc;
         },
         "AddObjectLDAPBranchServ",
         {"ServiceName=AddObjectLDAPBranchServ", "UserName=Prov1", "ObjectLDAPDirName=dir1"}},
        {"LDAPBranchUpdate",
         [](CQZCSession& s) {
             SQZGUpdateLDAPBranchParms parms;
             parms.UserName = "Prov1";
             parms.ObjectLDAPBranchId = 7;
             parms.ObjectLDAPDirName = "dir1";
             SQZGLDAPBranchDetails result;
             std::int64_t const rc = s.LDAPBranchUpdate(parms, result);
             EXPECT_EQ(result.LDAPBranchId, 7);
             return rc;
         },
         "UpdObjectLDAPBranchServ",
         {"ServiceName=UpdObjectLDAPBranchServ", "UserName=Prov1", "ObjectLDAPDirName=dir1",
          "ObjectLDAPBranchId=7"}},
        {"LDAPBranchDelete",
         [](CQZCSession& s) {
             SQZGDeleteLDAPBranchParms parms;
             parms.UserName = "Prov1";
             parms.ObjectLDAPBranchId = 7;
             SQZGLDAPBranchDetails result;
             return s.LDAPBranchDelete(parms, result);
         },
         "DelObjectLDAPBranchServ",
         {"ServiceName=DelObjectLDAPBranchServ", "UserName=Prov1", "ObjectLDAPBranchId=7"}},
        {"LDAPBranchesList",
         [](CQZCSession& s) {
             SQZGLDAPBranchesListParms parms;
             parms.UserName = "Prov1";
             SQZGLDAPBrancesList result;
             std::int64_t const rc = s.LDAPBranchesList(parms, result);
             EXPECT_EQ(result.LDAPBranchDetails.size(), 2u);
             return rc;
         },
         "ObjectLDAPBranchesListServ",
         {"ServiceName=ObjectLDAPBranchesListServ", "UserName=Prov1"}},
        {"StationActDeAct",
         [](CQZCSession& s) {
             SQZGStationActDeActParms parms;
             parms.Action = SQZGStationActDeActParms::kActivate;
             parms.TrusterName = CQZGI18NString(I18N_ENCODING_UTF8, "App1");
             parms.StationDescription = "host-1";
             SQZGSessionTransactionGenericResult result;
             return s.StationActDeAct(parms, result);
         },
         "ActStation",
         {"ServiceName=ActStation", "TrusterName=App1", "StationDescription=host-1"}},
        {"ControlVaultConfiguration",
         [](CQZCSession& s) {
             SQZGControlVaultConfigurationParms parms;
             parms.ConfigurationStream = CQZGI18NString(I18N_ENCODING_UTF8, "<conf/>");
             parms.CVCOptions = 3;
             SQZGControlVaultConfigurationDetails result;
             std::int64_t const rc = s.ControlVaultConfiguration(parms, result);
             EXPECT_EQ(result.Status, 1);
             std::vector<std::size_t> hosts;
             for (SQZGLDAPDirectoryConfTestDetails const* test :
                  result.LDAPDirectoryConfTestDetailsLists)
                 hosts.push_back(test->LDAPHostConfTestDetailsLists.size());
             EXPECT_EQ(hosts, (std::vector<std::size_t>{2, 1}));
             return rc;
         },
         "ControlVaultConfiguration",
         {"ServiceName=ControlVaultConfiguration", "CVCOptions=3"}},
        {"GetUserNameToImpersonate",
         [](CQZCSession& s) {
             SQZGGetUserNameToImpersonateParms parms;
             parms.UserName = "App1";
             parms.DomainName = "corp";
             SQZGUserNameToImpersonateDetails result;
             std::int64_t const rc = s.GetUserNameToImpersonate(parms, result);
             EXPECT_STREQ(result.UserName.GetUTF8(), "u2");  // the last one stands
             return rc;
         },
         "GetUserNameToImpersonateServ",
         {"ServiceName=GetUserNameToImpersonateServ", "UserName=App1"}},
        {"AddUserByTemplate",
         [](CQZCSession& s) {
             SQZGAddUserByTemplateParms parms;
             parms.UserName = "gina";
             parms.TemplateName = "App1";
             parms.Password = "Gina-Pass-1";
             parms.AddUserByTemplateSecret.SetUTF8("template-secret", -2);
             parms.PersonalDetails.LastName = "Gray";
             SQZGSessionTransactionGenericResult result;
             return s.AddUserByTemplate(parms, result);
         },
         "AddUserByTemplate",
         {"ServiceName=AddUserByTemplate", "UserName=gina", "TemplateName=App1", "Password=*",
          "LastName=Gray", "AddUserByTemplateSecret=*"}},
    };
    for (Row const& row : rows) {
        std::size_t const before = Requests().size();
        EXPECT_EQ(row.run(*m_pSession), 0) << row.operation << ": " << TopCode();
        std::vector<TestVaultLogLine> const requests = Requests();
        ASSERT_EQ(requests.size(), before + 1) << row.operation;
        EXPECT_EQ(requests.back().Get("service"), row.service) << row.operation;
        Pairs const sent = Keywords(requests.back());
        EXPECT_TRUE(InOrder(sent, row.keywords)) << row.operation << " sent " << Joined(sent);
    }

    // The template's user exists with its details and logs on.
    SQZGUserParms parms;
    parms.UserName = "gina";
    SQZGUserDetailsEX details;
    ASSERT_EQ(m_pSession->UserDetails(parms, details), 0) << TopCode();
    EXPECT_STREQ(details.UserDetails.UserPersonalDetails.LastName.Cstr(), "Gray");
    SQZGCreateSessionFromFileParms create;
    create.VaultName = kVault;
    create.CredFileName = CredFile("gina.cred", "gina", "Gina-Pass-1").c_str();
    CQZCSession* gina = nullptr;
    ASSERT_EQ(CreateSessionFromFile(create, gina), 0) << TopCode();
    EXPECT_EQ(Logon(gina), 0) << TopCode();
    EndSession(gina, true);

    // A host test after an 84 has no directory test: the walk stops there,
    // keeping what it read, and the session goes on.
    SQZGControlVaultConfigurationParms again;
    SQZGControlVaultConfigurationDetails result;
    EXPECT_LT(m_pSession->ControlVaultConfiguration(again, result), 0);
    std::string const errors = g_ThreadError.GetRef().GetAllErrors().Cstr();
    EXPECT_NE(errors.find("item [LDAPHostConfTestDetails] out of [LDAPDirectoryConfTestDetails] "
                          "context."),
              std::string::npos)
        << errors;
    EXPECT_EQ(result.LDAPDirectoryConfTestDetailsLists.size(), 1u);
    SQZGAreasListParms list;
    SQZGAreasList areas;
    EXPECT_EQ(m_pSession->AreasList(list, areas), 0) << TopCode();
}

}  // namespace
