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

#include "ClientUsersBench.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {

using Pairs = ClientUsers::Pairs;
using Row = ClientUsers::Row;

// Each operation in turn (each row builds on the rows before it): the
// service it runs, the keywords it sends in order, and what its answer
// filled.
TEST_F(ClientUsers, EachOperationSendsItsKeywordsAndReadsItsAnswer) {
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
    ASSERT_NO_FATAL_FAILURE(RunRows(rows));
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
    // A name holding the request's separator is refused before anything is
    // sent.
    std::size_t const sent = Requests().size();
    SQZGUserAddUpdParms separated = NewUser(
        "eve\x1F"
        "22=root",
        "Other-Pass-1");
    SQZGUserDetailsEX ignored;
    EXPECT_LT(m_pSession->UserAdd(separated, ignored), 0);
    EXPECT_EQ(TopCode().rfind("QZSVL", 0), 0u) << TopCode();
    EXPECT_EQ(Requests().size(), sent);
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
    ASSERT_NO_FATAL_FAILURE(RunRows(rows));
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

}  // namespace
