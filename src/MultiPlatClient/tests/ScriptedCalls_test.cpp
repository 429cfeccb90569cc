// User, group, notification and backup calls against a real test Vault that answers them from
// scripted seed answers: each call's keywords in order as the Vault logged
// them, and its answer read back through the call's record reader (or its
// failure text).
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/TransportServices.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCDirectory.h"
#include "MultiPlatClient/VQSVCLocations.h"
#include "MultiPlatClient/VQSVCLocks.h"
#include "MultiPlatClient/VQSVCSafeAdmin.h"
#include "MultiPlatClient/VQSVCSafes.h"
#include "MultiPlatClient/VQSVCUsers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"
#include "vqserv/VaultProtocol/QZVOutputConfigRecords.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRuleRecords.h"
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr char kAnswers[] = R"(
[Answer.UsersList.1]
Record.1 = 3
Record.1.UserName = ann
Record.1.Options = 7
Record.2 = 3
Record.2.UserName = bob
Record.2.i64UserObjectId = 4000000000
[Answer.GroupDetailsServ.1]
Record.1 = 5
Record.1.UserName = ann
Record.1.i64UserObjectId = 42
[Answer.DelUser.1]
[Answer.AddGroupMemberServ.1]
[Answer.RenameGroupServ.1]
[Answer.RegisterMeForNotification.1]
[Answer.GenerateFullBackupServ.1]
[Answer.FlushBinaryLogsServ.1]
[Answer.DelGroupServ.1]
Rc = -1
Text = "OWBTS101E Group Ops was not found."
)";

CQZGI18NString U(char const* text) {
    CQZGI18NString s;
    s.SetUTF8(text, -2);
    return s;
}

// Field `field` of record `i` of the list, read back from its host form.
template <class TRecord>
std::string Field(UITSOutput const& list, std::size_t i, char const* field, bool number,
                  BINVERSIONINFO const* version) {
    struct Entry {
        std::int32_t type;
        std::int32_t offset;
    };
    if (static_cast<std::int64_t>(i) >= list.iRecordCount)
        return "<no record>";
    std::vector<Entry> index(static_cast<std::size_t>(list.iRecordCount));
    std::memcpy(index.data(), list.pIndex, index.size() * sizeof(Entry));
    std::int64_t const end =
        i + 1 < index.size() ? index[i + 1].offset : static_cast<std::int64_t>(list.lLength);
    TRecord record;
    record.LoadHostForm(version, list.pData + index[i].offset,
                        static_cast<std::uint64_t>(end - index[i].offset));
    return number ? std::to_string(record.GetNumber(field)) : record.GetText(field);
}

// One call of a table: its keywords in order as the Vault logged them, its
// result, and its answer as the call's reader gives it (or the error text).
struct Case {
    char const* name;
    std::function<int()> call;
    std::vector<std::string> keywords;
    int result;
    std::function<std::string()> read;  // null: the block's error text
    std::string answer;
    bool refused = false;  // a row of Refused: the seed scripts its service's refusal
};

// The service a row calls: the value of its first keyword.
std::string ServiceOf(Case const& c) {
    return c.keywords.front().substr(std::strlen("ServiceName="));
}

// The row of a call the Vault refuses: the seed scripts the refusal of the
// row's service (whether or not the test Vault plays that service, so that
// the call's keywords are checked all the same), the call returns -1 and
// the refusal's text reaches the caller.
Case Refused(char const* name, std::function<int()> call, std::vector<std::string> keywords) {
    Case row{name, std::move(call), std::move(keywords), -1, nullptr, "", true};
    row.answer = "OWBTS090E " + ServiceOf(row) + " was refused.";
    return row;
}

// The row of a call the Vault serves with nothing to read back: it
// returns 0.
Case Served(char const* name, std::function<int()> call, std::vector<std::string> keywords) {
    return {name, std::move(call), std::move(keywords), 0, [] { return std::string(); }, ""};
}

// The scripted answers of the refused rows of `cases`.
std::string RefusalsOf(std::span<Case const> cases) {
    std::string answers;
    for (Case const& c : cases)
        if (c.refused)
            answers += "[Answer." + ServiceOf(c) + ".1]\nRc = -1\nText = \"" + c.answer + "\"\n";
    return answers;
}

// The seed of the tables: the Vault's version and alice, then `answers`.
std::string Seed(std::string const& answers) {
    return "[Vault]\nVersion = 9.80.0.0\n[User.alice]\nPassword = \"Secret pass 1\"\n" + answers;
}

void CheckCases(TestVault const& vault, Comm_server_block const& block,
                std::span<Case const> cases) {
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result) << block.szErrorText;
        std::vector<std::string> logged;
        std::vector<TestVaultLogLine> const requests = vault.Log("request");
        ASSERT_FALSE(requests.empty());
        for (TestVaultKeyword const& k : requests.back().keywords)
            logged.push_back(k.name + "=" + k.value);
        EXPECT_EQ(logged, c.keywords);
        try {
            EXPECT_EQ(c.read ? c.read() : std::string(block.szErrorText), c.answer);
        } catch (std::exception const& e) {
            ADD_FAILURE() << "the reader threw: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "the reader threw";
        }
    }
}

TEST(ScriptedCalls, KeywordsInOrderAndAnswersThroughTheirReaders) {
    TestVault vault(Seed(kAnswers));
    std::string error;
    ASSERT_TRUE(vault.Start(&error)) << error;
    Comm_server_block block;
    PrepareBlock(&block, static_cast<unsigned short>(vault.Port()));
    CQZGI18NString user, password{1};
    ASSERT_EQ(PasswordLogon(&block, user, password, "alice", "Secret pass 1"), 0)
        << block.szErrorText;
    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = &block;
    info.pClientAppInfo = GetNimbetClientAppInfo();
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(&block);

    CQZGI18NString const pattern = U("a*"), location = U("\\"), ops = U("Ops"), dev = U("Dev"),
                         ann = U("ann"), bob = U("bob");
    UITSOutput list;
    UITSOutputInit(&list);
    VqsvcUsersListInfoNG users{sizeof users, 0, &pattern, &location, 1, 1, &list};
    VqsvcGroupDetailsInfoNG group{sizeof group, &ops, &list};
    VqsvcUserDeleteInfoNG removed{sizeof removed, &bob};
    VqsvcGroupAddMemberInfoNG member{sizeof member, &ops, &ann};
    VqsvcGroupRenameInfoNG renamed{sizeof renamed, &ops, &dev};
    VqsvcGroupDeleteInfoNG gone{sizeof gone, &ops};
    CQZGI18NString const safe = U("S1"), folder = U("Root"), file = U("o1");
    VQSVCRegisterMeForNotificationInfoNG notify{sizeof notify, &list, 3,       2, &safe,
                                                &folder,       &file, nullptr, 7};
    VQSVCGenerateFullBackupInfoNG backup{sizeof backup, "P1", 5, &list};
    VQSVCFlushBinaryLogsInfoNG flush{sizeof flush, "P1", 5, 1700000000, &list};
    Case const cases[] = {
        {"UsersList",
         [&] { return VQSVCUsersList(&info, &users); },
         {"ServiceName=UsersList", "UserPattern=a*", "Department=\\", "IncludeSubLocations=Y",
          "ExcludeUsersMask=1024"},
         0,
         [&] {
             return std::to_string(list.lRecordCount) + " " +
                    Field<UsersListOutputNG>(list, 0, "UserName", false, version) + " " +
                    Field<UsersListOutputNG>(list, 0, "Options", true, version) + " " +
                    Field<UsersListOutputNG>(list, 1, "UserName", false, version) + " " +
                    Field<UsersListOutputNG>(list, 1, "i64UserObjectId", true, version);
         },
         "2 ann 7 bob 4000000000"},
        {"GroupDetails",
         [&] { return VQSVCGroupDetails(&info, &group); },
         {"ServiceName=GroupDetailsServ", "GroupName=Ops"},
         0,
         [&] {
             return std::to_string(list.lRecordCount) + " " +
                    Field<GroupMemberOutputNG>(list, 0, "UserName", false, version) + " " +
                    Field<GroupMemberOutputNG>(list, 0, "i64UserObjectId", true, version);
         },
         "1 ann 42"},
        {"UserDelete",
         [&] { return VQSVCUserDelete(&info, &removed); },
         {"ServiceName=DelUser", "UserName=bob"},
         0,
         [&] { return std::string(block.szErrorText); },
         ""},
        // The request names the user first.
        {"GroupAddMember",
         [&] { return VQSVCGroupAddMember(&info, &member); },
         {"ServiceName=AddGroupMemberServ", "UserName=ann", "GroupName=Ops"},
         0,
         [&] { return std::string(block.szErrorText); },
         ""},
        {"GroupRename",
         [&] { return VQSVCGroupRename(&info, &renamed); },
         // The new name's id also carries a secret: the Vault's log masks it.
         {"ServiceName=RenameGroupServ", "GroupName=Ops", "NewGroupName=*"},
         0,
         [&] { return std::string(block.szErrorText); },
         ""},
        {"RegisterMeForNotification",
         [&] { return VQSVCRegisterMeForNotification(&info, &notify); },
         {"ServiceName=RegisterMeForNotification", "ProcessType=3", "VaultEntityType=2",
          "SafeName=S1", "FileName=Root\\o1", "VaultEntityName=", "RegistrationValidDays=7"},
         0,
         [&] { return std::string(block.szErrorText); },
         ""},
        // The legacy text form.
        {"GenerateFullBackup",
         [&] { return VQSVCGenerateFullBackup(&info, &backup); },
         {"ServiceName=GenerateFullBackupServ", "BackupPoolName=P1", "GenerateBackupOptions=5"},
         0,
         [&] { return std::to_string(list.lRecordCount); },
         "0"},
        {"FlushBinaryLogs",
         [&] { return VQSVCFlushBinaryLogs(&info, &flush); },
         {"ServiceName=FlushBinaryLogsServ", "BackupPoolName=P1", "GenerateBackupOptions=5",
          "LastReplicationTime=1700000000"},
         0,
         [&] { return std::to_string(list.lRecordCount); },
         "0"},
        {"GroupDelete",
         [&] { return VQSVCGroupDelete(&info, &gone); },
         {"ServiceName=DelGroupServ", "GroupName=Ops"},
         -1,
         [&] { return std::string(block.szErrorText); },
         "OWBTS101E Group Ops was not found."},
    };
    CheckCases(vault, block, cases);
    UITSOutputFree(&list);
    // A service with neither a handler nor a scripted answer.
    EXPECT_EQ(UITSServNameOnly(&block, nullptr, "NoSuchServ", 999), -1);
    EXPECT_EQ(std::string(block.szErrorText).rfind("OWBTS001E Service NoSuchServ", 0), 0u)
        << block.szErrorText;
    Xtcpcls(&block);
}

constexpr char kMoreAnswers[] = R"(
[Answer.GetImpersonationTicketServ.1]
Record.1 = 44
Record.1.Ticket = 00AB0101010101010101010101010101
[Answer.GetUserNameToImpersonateServ.1]
Record.1 = 92
Record.1.UserName = bob
[Answer.AddGroupServ.1]
Record.1 = 6
Record.1.i18nDescription = Operators
Record.2 = 5
Record.2.UserName = ann
[Answer.OlacGetObjectRulesServ.1]
Record.1 = 68
Record.1.i64RuleId = 7
Record.1.UserName = bob
[Answer.UserLog.1]
Record.1 = 9
[Answer.DelGroupMemberServ.1]
Rc = -1
Text = "OWBTS102E User ann is not a member of Group ops."
)";

// Starts the Vault and logs alice on; the call info of that session.
VQSVCInfoSTC LoggedOn(TestVault& vault, Comm_server_block& block, CQZGI18NString& user,
                      CQZGI18NString& password) {
    std::string error;
    EXPECT_TRUE(vault.Start(&error)) << error;
    PrepareBlock(&block, static_cast<unsigned short>(vault.Port()));
    EXPECT_EQ(PasswordLogon(&block, user, password, "alice", "Secret pass 1"), 0)
        << block.szErrorText;
    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = &block;
    info.pClientAppInfo = GetNimbetClientAppInfo();
    return info;
}

TEST(ScriptedCalls, TheOtherUserAccessRuleNotificationAndBackupCalls) {
    Comm_server_block block;
    CQZGI18NString user, password{1};
    // The session's, once the Vault runs: its seed holds the table's refusals.
    VQSVCInfoSTC info{};
    BINVERSIONINFO const* version = nullptr;
    CQZGI18NString const ann = U("ann"), bob = U("bob"), ops = U("ops"), t = U("t"), safe = U("S1"),
                         folder = U("Root"), file = U("a.txt"), entity = U("e"), data = U("n");
    UITSOutput list;
    UITSOutputInit(&list);
    auto count = [&] { return std::to_string(list.lRecordCount); };
    auto error = [&] { return std::string(block.szErrorText); };
    VqsvcUserRenameInfoNG renamed{sizeof renamed, &ann, &t, nullptr};
    VqsvcUserClearHistoryInfoNG history{sizeof history, &ann};
    VqsvcUserLogInfoNG log{sizeof log, &ann, "30", 1, &list};
    VqsvcUserGetImpersonationTicketInfoNG ticket{sizeof ticket, &list};
    VqsvcGetUserDetailsByIdentifierInfoNG byId{sizeof byId, 2, "cn=ann", nullptr};
    VqsvcGetUserNameToImpersonateInfoNG toImpersonate{sizeof toImpersonate, &ann, &t, &list};
    VqsvcGroupAddUpdateInfoNG group{sizeof group, 3011, &ops, &t, &t, &t, 6, &list};
    VqsvcGroupDelMemberInfoNG member{sizeof member, &ops, &ann};
    VQSVCOlacObjectRuleAddInfoNG ruleAdd{
        sizeof ruleAdd, &bob, "S1", "f", 1, 2, "<x/>", 0, 1, 0, 9, "d", 7, nullptr};
    VQSVCOlacObjectRuleDeleteInfoNG ruleDelete{
        sizeof ruleDelete, &bob, "S1", "f", 1, 7, 0, 1, 9, "d"};
    VQSVCOlacGetObjectRulesInfoNG rules{sizeof rules, "S1", "f", 0, 1, 1, 9, "d", &list};
    VQSVCWaitForNotificationInfoNG wait{sizeof wait, nullptr, 12};
    VQSVCPublishNotificationInfoNG publish{sizeof publish, nullptr, 1,     2, 3, &safe, &folder,
                                           &file,          &entity, &data, 4, 5, 6};
    VQSVCUnregisterMeForNotificationInfoNG unregister{sizeof unregister, nullptr, 1,      3, &safe,
                                                      &folder,           &file,   &entity};
    VQSVCLoadMetadataToBackupDatabaseInfoNG load{sizeof load, "P"};
    std::string const path = "Root\\a.txt";
    Case const cases[] = {
        Refused("UserRename", [&] { return VQSVCUserRename(&info, &renamed); },
                {"ServiceName=RenameUserServ", "UserName=ann", "NewUserName=t"}),
        Refused("UserClearHistory", [&] { return VQSVCUserClearHistory(&info, &history); },
                {"ServiceName=DelUserHistory", "UserName=ann"}),
        {"UserLog",
         [&] { return VQSVCUserLog(&info, &log); },
         {"ServiceName=UserLog", "UserName=ann", "LogDays=30", "LogAlert=Y"},
         0,
         count,
         "1"},
        // The ticket's 16 bytes come back through the record's reader.
        {"UserGetImpersonationTicket",
         [&] { return VQSVCUserGetImpersonationTicket(&info, &ticket); },
         {"ServiceName=GetImpersonationTicketServ"},
         0,
         // The list has no index: the record's host form, counted as
         // (length - 16) / 16.
         [&] {
             ImpersonationTicketOutputNG record;
             record.LoadHostForm(version, list.pData, static_cast<std::uint64_t>(list.lLength));
             unsigned char bytes[16] = {};
             record.GetBytes("Ticket", bytes, sizeof bytes);
             return count() + " " + ToHex(bytes, sizeof bytes);
         },
         "2 00ab0101010101010101010101010101"},
        Refused("GetUserDetailsByIdentifier",
                [&] { return VQSVCGetUserDetailsByIdentifier(&info, &byId); },
                {"ServiceName=GetUserDetailsByIdentifierServ", "AlternateUserIdentifierType=2",
                 "AlternateUserIdentifier=Y249YW5u"}),
        {"GetUserNameToImpersonate",
         [&] { return VQSVCGetUserNameToImpersonate(&info, &toImpersonate); },
         {"ServiceName=GetUserNameToImpersonateServ", "UserName=ann", "DomainName=t"},
         0,
         [&] {
             return count() + " " +
                    Field<UserNameToImpersonateDetailsOutputNG>(list, 0, "UserName", false,
                                                                version);
         },
         "1 bob"},
        // The group's 6, then a 5 per member: the members counted.
        {"GroupAddUpdate",
         [&] { return VQSVCGroupAddUpdate(&info, &group); },
         {"ServiceName=AddGroupServ", "GroupName=ops", "Department=t", "Description=t",
          "ExternalGroupName=t", "GroupOptions=6"},
         0,
         [&] {
             return count() + " " +
                    Field<GroupDetailsOutputNG>(list, 0, "i18nDescription", false, version);
         },
         "1 Operators"},
        {"GroupDelMember",
         [&] { return VQSVCGroupDelMember(&info, &member); },
         {"ServiceName=DelGroupMemberServ", "UserName=ann", "GroupName=ops"},
         -1,
         error,
         "OWBTS102E User ann is not a member of Group ops."},
        Refused("OlacObjectRuleAdd", [&] { return VQSVCOlacObjectRuleAdd(&info, &ruleAdd); },
                {"ServiceName=OlacObjectRuleAddServ", "UserName=bob", "SafeName=S1", "FileName=f",
                 "RuleEffect=2", "RuleAttributesXmlStream=<x/>", "RuleOptions=5",
                 "ExternalObjectId=9", "ExternalObjectData=d", "RuleId=7"}),
        Refused(
            "OlacObjectRuleDelete", [&] { return VQSVCOlacObjectRuleDelete(&info, &ruleDelete); },
            {"ServiceName=OlacObjectRuleDeleteServ", "UserName=bob", "SafeName=S1", "FileName=f",
             "RuleId=7", "RuleOptions=3", "ExternalObjectId=9", "ExternalObjectData=d"}),
        {"OlacGetObjectRules",
         [&] { return VQSVCOlacGetObjectRules(&info, &rules); },
         {"ServiceName=OlacGetObjectRulesServ", "SafeName=S1", "FileName=f", "RuleOptions=6",
          "ExternalObjectId=9", "ExternalObjectData=d"},
         0,
         [&] {
             return Field<OlacObjectRuleDetailsOutputNG>(list, 0, "i64RuleId", true, version) +
                    " " + Field<OlacObjectRuleDetailsOutputNG>(list, 0, "UserName", false, version);
         },
         "7 bob"},
        Refused("WaitForNotification", [&] { return VQSVCWaitForNotification(&info, &wait); },
                {"ServiceName=WaitForNotification", "NotificationStamp=12"}),
        Refused("PublishNotification", [&] { return VQSVCPublishNotification(&info, &publish); },
                {"ServiceName=PublishNotification", "ProcessType=1", "ProcessPhase=2",
                 "VaultEntityType=3", "SafeName=S1", "FileName=" + path, "VaultEntityName=e",
                 "NotificationData=n", "NotificationOptions=4", "WaitForSendsTimeout=5",
                 "WaitForApprovalsTimeout=6"}),
        Refused("UnregisterMeForNotification",
                [&] { return VQSVCUnregisterMeForNotification(&info, &unregister); },
                {"ServiceName=UnregisterMeForNotification", "ProcessType=1", "VaultEntityType=3",
                 "SafeName=S1", "FileName=" + path, "VaultEntityName=e"}),
        Refused("LoadMetadataToBackupDatabase",
                [&] { return VQSVCLoadMetadataToBackupDatabase(&info, &load); },
                {"ServiceName=LoadMetadataToBackupDBServ", "BackupPoolName=P"}),
    };
    TestVault vault(Seed(kMoreAnswers + RefusalsOf(cases)));
    info = LoggedOn(vault, block, user, password);
    version = GetCommBlockVaultVersion(&block);
    CheckCases(vault, block, cases);
    UITSOutputFree(&list);
    Xtcpcls(&block);
}

// A Vault before 4.50 takes expiry dates in the client's local time: one
// hour west of UTC, 86400 arrives as 82800.
TEST(ScriptedCalls, AnExpiryDateReachesAVaultBefore450InLocalTime) {
    char const* saved = std::getenv("TZ");
    std::string const old = saved != nullptr ? saved : "";
    ::setenv("TZ", "<-01>1", 1);
    ::tzset();
    TestVault vault(
        "[Vault]\nVersion = 4.0.0.0\n[User.alice]\nPassword = \"Secret pass 1\"\n"
        "[Answer.AddOwner.1]\n");
    Comm_server_block block;
    CQZGI18NString user, password{1};
    VQSVCInfoSTC info = LoggedOn(vault, block, user, password);
    CQZGI18NString const safe = U("S1"), bob = U("bob");
    VqsvcSafeAddUpdateOwnerInfoNG owner{sizeof owner, &safe, 3001, &bob, 5, 86400, 0, 0, nullptr};
    EXPECT_EQ(VQSVCSafeAddUpdateOwner(&info, &owner), 0) << block.szErrorText;
    std::vector<TestVaultLogLine> const requests = vault.Log("request");
    ASSERT_FALSE(requests.empty());
    std::string expiry = "<absent>";
    for (TestVaultKeyword const& k : requests.back().keywords)
        if (k.name == "Expdt")
            expiry = k.value;
    EXPECT_EQ(expiry, "82800");
    Xtcpcls(&block);
    if (saved != nullptr)
        ::setenv("TZ", old.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// A partial impersonation: the answer's session record makes the
// target session a child of the caller's, with its own user index, ticket and
// seal, and none of the caller's sockets.
TEST(ScriptedCalls, APartialImpersonationMakesTheChildSession) {
    // The session key: the bytes 01 to 80 (hexadecimal 01 ... 50).
    std::string key;
    for (int i = 1; i <= 80; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", i);
        key += hex;
    }
    TestVault vault(
        "[Vault]\nVersion = 9.80.0.0\n[User.alice]\nPassword = \"Secret pass 1\"\n"
        "[Answer.PartImpersonateServ.1]\nRecord.1 = 45\nRecord.1.User_Index = 7\n"
        "Record.1.Session_Key = " +
        key + "\nRecord.1.Ticket = 0102030405060708090a0b0c0d0e0f10\n");
    Comm_server_block block;
    CQZGI18NString user, password{1};
    VQSVCInfoSTC info = LoggedOn(vault, block, user, password);
    CQZGI18NString const bob = U("bob");
    Comm_server_block child;
    VQSVCPartImpersonateInfoNG part{sizeof part, &bob, {0x00, 0xAB}, "1.2.3.4", &child, nullptr};
    for (int i = 2; i < 16; ++i)
        part.Ticket[i] = 0x01;
    ASSERT_EQ(VQSVCPartImpersonate(&info, &part), 0) << block.szErrorText;
    std::vector<TestVaultLogLine> const requests = vault.Log("request");
    ASSERT_FALSE(requests.empty());
    std::vector<std::string> logged;
    for (TestVaultKeyword const& k : requests.back().keywords)
        logged.push_back(k.name + "=" + k.value);
    // The ticket is a secret: the Vault's log masks it (its hexadecimal form
    // is checked where the request is built).
    EXPECT_EQ(logged, (std::vector<std::string>{"ServiceName=PartImpersonateServ", "UserName=bob",
                                                "ImpersonationTicket=*", "Address=1.2.3.4"}));
    EXPECT_EQ(child.lUserIndex, 7);
    EXPECT_EQ(child.pParent, &block);
    EXPECT_NE(child.GetSeal(), nullptr);
    EXPECT_NE(child.GetSeal(), block.GetSeal());
    EXPECT_EQ(ToHex(reinterpret_cast<unsigned char const*>(child.szTicket), 16),
              "0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(child.iControlSocket, 0);
    EXPECT_EQ(child.iDataSocket, 0);
    EXPECT_EQ(child.iOutputSocket, 0);
    EXPECT_NE(block.iControlSocket, 0);  // the caller's session keeps its own
    Xtcpcls(&block);
}

constexpr char kAreaAnswers[] = R"(
[Answer.AddArea.1]
[Answer.ReleaseGwLocksServ.1]
[Answer.DelObjectLDAPBranchServ.1]
Rc = -1
Text = "OWBTS321E Branch 12 was not found."
)";

// Area, location, directory and lock calls: their keywords in order as the
// Vault logged them, the Vault's refusal text reaching the caller, and the
// session going on after each.
TEST(ScriptedCalls, AreaDirectoryAndLockCalls) {
    Comm_server_block block;
    CQZGI18NString user, password{1};
    // The session's, once the Vault runs: its seed holds the table's refusals.
    VQSVCInfoSTC info{};
    CQZGI18NString const ann = U("ann"), location = U("L1"), t = U("t"), branch = U("ou=x"),
                         query = U("q");
    auto error = [&] { return std::string(block.szErrorText); };
    VqsvcAreaAddUpdateInfoNG area{sizeof area, 3009, "A\\B", -2, 5};
    VqsvcAreaAddressAddInfoNG address{sizeof address, "A", "10.0.0.1", "10.0.0.9", 24};
    VqsvcLocationAddUpdateInfoNG addLocation{sizeof addLocation, 3023, &location, 50, nullptr};
    VqsvcAddObjectLDAPBranchInfoNG addBranch{sizeof addBranch, &ann, &branch, &t,
                                             &query,           &t,   nullptr};
    VqsvcDeleteObjectLDAPBranchInfoNG delBranch{sizeof delBranch, &ann, 12, nullptr};
    VqsvcByteLevelLockInfoNG lock{sizeof lock, "S1", "F\\a.txt", "ann", 0, -1, nullptr, 0};
    VqsvcReleaseGwLocksInfoNG release{sizeof release, "S1", 2};
    Case const cases[] = {
        Served("AreaAddUpdate", [&] { return VQSVCAreaAddUpdate(&info, &area); },
               {"ServiceName=AddArea", "AreaDescription=A\\B", "SecLevel=-2", "AreaOptions=5"}),
        Refused("AreaAddressAdd", [&] { return VQSVCAreaAddressAdd(&info, &address); },
                {"ServiceName=AddAddress", "AreaDescription=A", "FromAddress=10.0.0.1",
                 "MaskSize=24", "ToAddress=10.0.0.9"}),
        Refused("LocationAddUpdate", [&] { return VQSVCLocationAddUpdate(&info, &addLocation); },
                {"ServiceName=AddLocationServ", "Department=L1", "MaxQuota=50"}),
        // Directory texts travel in Base64.
        Refused("AddObjectLDAPBranch", [&] { return VQSVCAddObjectLDAPBranch(&info, &addBranch); },
                {"ServiceName=AddObjectLDAPBranchServ", "UserName=ann", "ObjectLDAPDirName=t",
                 "ObjectLDAPBranchName=b3U9eA==", "ObjectLDAPQuery=cQ==", "LdapGroupMatch=t"}),
        {"DeleteObjectLDAPBranch",
         [&] { return VQSVCDeleteObjectLDAPBranch(&info, &delBranch); },
         {"ServiceName=DelObjectLDAPBranchServ", "UserName=ann", "ObjectLDAPBranchId=12"},
         -1,
         error,
         "OWBTS321E Branch 12 was not found."},
        Refused("ByteLevelLock", [&] { return VQSVCByteLevelLock(&info, &lock); },
                {"ServiceName=ByteLevelLockServ", "SafeName=S1", "FileName=F\\a.txt",
                 "UserName=ann", "LockBeginOffest=0", "LockEndOffest=-1"}),
        Served("ReleaseGwLocks", [&] { return VQSVCReleaseGwLocks(&info, &release); },
               {"ServiceName=ReleaseGwLocksServ", "SafeName=S1", "GwLockType=2"}),
    };
    TestVault vault(Seed(kAreaAnswers + RefusalsOf(cases)));
    info = LoggedOn(vault, block, user, password);
    CheckCases(vault, block, cases);
    EXPECT_EQ(UITSServNameOnly(&block, nullptr, "IAmAliveServ", 999), 0) << block.szErrorText;
    Xtcpcls(&block);
}

// The rest of the location, area, station, directory, provisioning and lock
// calls, each answered by a scripted answer: lists counted by their record
// type (a record of another type in the answer is not counted), a field read
// back through the record class, refusals reaching the caller.
constexpr char kDirectoryAnswers[] = R"(
[Answer.AreasList.1]
Record.1 = 21
Record.2 = 21
[Answer.UpdArea.1]
[Answer.RenameAreaServ.1]
[Answer.MoveAreaServ.1]
[Answer.AddressesList.1]
Record.1 = 21
[Answer.DelAddress.1]
[Answer.StationsList.1]
Record.1 = 19
Record.2 = 19
Record.3 = 19
[Answer.AddStation.1]
[Answer.ActStation.1]
[Answer.DeActStation.1]
[Answer.DepList.1]
Record.1 = 34
Record.1.i18nLocation = \L1
Record.1.nQuota = 50
Record.2 = 21
[Answer.UpdLocationServ.1]
Record.1 = 34
Record.1.i18nLocation = \L1
[Answer.DelLocationServ.1]
[Answer.RenameLocationServ.1]
[Answer.KnownAgentsListServ.1]
Record.1 = 3
[Answer.FWNetworkAreaUpdateServ.1]
[Answer.UpdObjectLDAPBranchServ.1]
[Answer.ObjectLDAPBranchesListServ.1]
Record.1 = 62
Record.1.i64OLBRecordId = 12
Record.1.i18nObjectName = "ou=x"
[Answer.GetLDAPConfigurationDataServ.1]
[Answer.AddUpdateProvisionedUserServ.1]
[Answer.ProvisionedUserTaskOperationServ.1]
[Answer.SetUserProvisioningConfigurationServ.1]
[Answer.CreateReteriveUnixUserDetailsServ.1]
[Answer.GetUserProvisioningConfigurationServ.1]
[Answer.GetProvisionedUserGroupsServ.1]
[Answer.GetUserSSHPublicKeysServ.1]
[Answer.AddUserSSHPublicKeyServ.1]
[Answer.StartTunnelServ.1]
[Answer.FindLockedFilesThroughGWServ.1]
[Answer.UnLockFileThroughGWServ.1]
[Answer.ValidateObjectContentServ.1]
)";

TEST(ScriptedCalls, TheOtherLocationDirectoryAndLockCalls) {
    Comm_server_block block;
    CQZGI18NString user, password{1};
    // The session's, once the Vault runs: its seed holds the table's refusals.
    VQSVCInfoSTC info{};
    BINVERSIONINFO const* version = nullptr;
    CQZGI18NString const ann = U("ann"), location = U("L1"), t = U("t"), branch = U("ou=x"),
                         query = U("q"), safe = U("S1");
    UITSOutput list;
    UITSOutputInit(&list);
    // Each call starts from an empty list, so that a count is this call's.
    auto fresh = [&](auto call) {
        return [&, call] {
            UITSOutputFree(&list);
            UITSOutputInit(&list);
            return call();
        };
    };
    auto count = [&] { return std::to_string(list.lRecordCount); };

    VqsvcAreasListInfoNG areas{sizeof areas, &list};
    VqsvcAreaAddUpdateInfoNG updArea{sizeof updArea, 0, "A\\B", -2, 5};
    VqsvcAreaDeleteInfoNG delArea{sizeof delArea, "A"};
    VqsvcAreaRenameMoveInfoNG rename{sizeof rename, 3010, "A", "B"};
    VqsvcAreaRenameMoveInfoNG move{sizeof move, 0, "A", "B"};
    VqsvcAreaAddressesListInfoNG addresses{sizeof addresses, "A", &list};
    VqsvcAreaAddressDeleteInfoNG delAddress{sizeof delAddress, "A", "10.0.0.1"};
    VqsvcStationsListInfoNG stations{sizeof stations, &ann, &list};
    VqsvcStationDetails station = SampleStation();
    VqsvcStationAddUpdateInfoNG addStation{sizeof addStation, 3006, &ann, &station};
    VqsvcStationActDeActInfoNG activate{sizeof activate, 3007, &ann, "WS1"};
    VqsvcStationActDeActInfoNG deactivate{sizeof deactivate, 0, &ann, "WS1"};
    VqsvcStationDeleteInfoNG delStation{sizeof delStation, &ann, "WS1"};
    VqsvcDepartmentsListInfoNG departments{sizeof departments, &list, &location};
    VqsvcLocationAddUpdateInfoNG updLocation{sizeof updLocation, 0, &location, 50, &list};
    VqsvcLocationDeleteInfoNG delLocation{sizeof delLocation, &location};
    VqsvcLocationRenameInfoNG renameLocation{sizeof renameLocation, &location, &ann, nullptr};
    VqsvcKnownAgentsListInfoNG agents{sizeof agents, &list};
    std::int64_t unused = 8;
    VqsvcUpdateObjectLDAPBranchInfoNG updBranch{sizeof updBranch, &ann, &branch, &t,
                                                &query,           12,   &t,      nullptr};
    VqsvcObjectLDAPBranchesListInfoNG branches{sizeof branches, &ann, &list};
    VqsvcExternalObjectOperationInfoNG external{sizeof external, &ann, &t, &branch, 2, 3, nullptr};
    VqsvcGetLDAPConfigurationDataInfoNG config{sizeof config, -1, nullptr};
    VqsvcAddUpdateProvisionedUserInfoNG provision{sizeof provision, &ann, &t, 5, 1001, 2, 8, &t, &t,
                                                  nullptr};
    VqsvcProvisionedUserTaskOperationInfoNG task{sizeof task, 1, 2, 3, 4, nullptr};
    VqsvcGetProvisionedUserTasksInfoNG tasks{sizeof tasks, 4, 7, 60, nullptr};
    VqsvcSetUserProvisioningConfigurationInfoNG setConfig{sizeof setConfig, 1, &t, 9, &t, nullptr};
    VqsvcCreateReteriveUnixUserDetailsInfoNG unixUser{sizeof unixUser, &ann, 1001, nullptr};
    VqsvcGetUserProvisioningConfigurationInfoNG getConfig{sizeof getConfig, &t, nullptr};
    VqsvcGetProvisionedUserGroupsInfoNG groups{sizeof groups, &ann, &t, 5, nullptr};
    VqsvcGetUserSSHPublicKeysInfoNG keys{sizeof keys, &ann, 1, nullptr};
    VqsvcAddUserSSHPublicKeyInfoNG addKey{sizeof addKey, &ann, &t, nullptr};
    VqsvcDeleteUserSSHPublicKeyInfoNG delKey{sizeof delKey, &ann, &t, nullptr};
    VqsvcFindLockedFilesThroughGWInfoNG find{sizeof find, "S1", &list};
    VqsvcFileUnlockThroughGWInfoNG unlock{
        sizeof unlock, "S1", "F", "a.txt", nullptr, 0, 0, 1, 3, 1};
    VqsvcByteLevelUnLockInfoNG unlockRange{
        sizeof unlockRange, "S1", "F", "a.txt", 10, 20, nullptr, 0};
    VqsvcValidateObjectContentInfoNG validate{sizeof validate, nullptr, &safe, &t, 1, &t, &t, "ff"};
    Case const cases[] = {
        {"AreasList",
         fresh([&] { return VQSVCAreasList(&info, &areas); }),
         {"ServiceName=AreasList"},
         0,
         count,
         "2"},
        Served("AreaUpdate", [&] { return VQSVCAreaAddUpdate(&info, &updArea); },
               {"ServiceName=UpdArea", "AreaDescription=A\\B", "SecLevel=-2", "AreaOptions=5"}),
        Refused("AreaDelete", [&] { return VQSVCAreaDelete(&info, &delArea); },
                {"ServiceName=DelArea", "AreaDescription=A"}),
        Served("AreaRename", [&] { return VQSVCAreaRenameMove(&info, &rename); },
               {"ServiceName=RenameAreaServ", "Source=A", "Destination=B"}),
        Served("AreaMove", [&] { return VQSVCAreaRenameMove(&info, &move); },
               {"ServiceName=MoveAreaServ", "Source=A", "Destination=B"}),
        {"AreaAddressesList",
         fresh([&] { return VQSVCAreaAddressesList(&info, &addresses); }),
         {"ServiceName=AddressesList", "AreaDescription=A"},
         0,
         // The record factory makes no 20 (an address): the 21 is not one.
         count,
         "0"},
        Served("AreaAddressDelete", [&] { return VQSVCAreaAddressDelete(&info, &delAddress); },
               {"ServiceName=DelAddress", "AreaDescription=A", "Address=10.0.0.1"}),
        {"StationsList",
         fresh([&] { return VQSVCStationsList(&info, &stations); }),
         {"ServiceName=StationsList", "TrusterName=ann"},
         0,
         count,
         "3"},
        Served("StationAdd", [&] { return VQSVCStationAddUpdate(&info, &addStation); },
               {"ServiceName=AddStation", "TrusterName=ann", "AreaDescription=WS1", "MaxViol=3",
                "FromHour=-1", "ToHour=22", "AuthType=-3", "Expdt=100"}),
        Served("StationActivate", [&] { return VQSVCStationActDeAct(&info, &activate); },
               {"ServiceName=ActStation", "TrusterName=ann", "StationDescription=WS1"}),
        Served("StationDeactivate", [&] { return VQSVCStationActDeAct(&info, &deactivate); },
               {"ServiceName=DeActStation", "TrusterName=ann", "StationDescription=WS1"}),
        Refused("StationDelete", [&] { return VQSVCStationDelete(&info, &delStation); },
                {"ServiceName=DelStation", "TrusterName=ann", "StationDescription=WS1"}),
        // The 21 behind the location is not counted.
        {"DepartmentsList",
         fresh([&] { return VQSVCDepartmentsList(&info, &departments); }),
         {"ServiceName=DepList", "LocationPattern=L1"},
         0,
         [&] {
             return count() + " " +
                    Field<LocationsOutputNG>(list, 0, "i18nLocation", false, version) + " " +
                    Field<LocationsOutputNG>(list, 0, "nQuota", true, version);
         },
         "1 \\L1 50"},
        {"LocationUpdate",
         fresh([&] { return VQSVCLocationAddUpdate(&info, &updLocation); }),
         {"ServiceName=UpdLocationServ", "Department=L1", "MaxQuota=50"},
         0,
         [&] {
             return count() + " " +
                    Field<LocationsOutputNG>(list, 0, "i18nLocation", false, version);
         },
         "1 \\L1"},
        Served("LocationDelete", [&] { return VQSVCLocationDelete(&info, &delLocation); },
               {"ServiceName=DelLocationServ", "Department=L1"}),
        Served("LocationRename", [&] { return VQSVCLocationRename(&info, &renameLocation); },
               {"ServiceName=RenameLocationServ", "Department=L1", "NewDepartment=ann"}),
        {"KnownAgentsList",
         fresh([&] { return VQSVCKnownAgentsList(&info, &agents); }),
         {"ServiceName=KnownAgentsListServ"},
         0,
         count,
         "1"},
        Served("FWNetworkAreaUpdate", [&] { return VQSVCFWNetworkAreaUpdate(&info, &unused); },
               {"ServiceName=FWNetworkAreaUpdateServ"}),
        Served("UpdateObjectLDAPBranch",
               [&] { return VQSVCUpdateObjectLDAPBranch(&info, &updBranch); },
               {"ServiceName=UpdObjectLDAPBranchServ", "UserName=ann", "ObjectLDAPDirName=t",
                "ObjectLDAPBranchName=b3U9eA==", "ObjectLDAPQuery=cQ==", "ObjectLDAPBranchId=12",
                "LdapGroupMatch=t"}),
        {"ObjectLDAPBranchesList",
         fresh([&] { return VQSVCObjectLDAPBranchesList(&info, &branches); }),
         {"ServiceName=ObjectLDAPBranchesListServ", "UserName=ann"},
         0,
         [&] {
             return count() + " " +
                    Field<ObjectLDAPBranchOutputNG>(list, 0, "i64OLBRecordId", true, version) +
                    " " +
                    Field<ObjectLDAPBranchOutputNG>(list, 0, "i18nObjectName", false, version);
         },
         "1 12 ou=x"},
        Refused("ExternalObjectOperation",
                [&] { return VQSVCExternalObjectOperation(&info, &external); },
                {"ServiceName=ExternalObjectOperationServ", "UserName=ann", "ExternalObjectType=2",
                 "ExternalObjectOperationMode=3", "ObjectLDAPDirName=t", "LDAPFullDN=b3U9eA=="}),
        Served("GetLDAPConfigurationData",
               [&] { return VQSVCGetLDAPConfigurationData(&info, &config); },
               {"ServiceName=GetLDAPConfigurationDataServ", "DirectoryUsageFilter=-1"}),
        Served("AddUpdateProvisionedUser",
               [&] { return VQSVCAddUpdateProvisionedUser(&info, &provision); },
               {"ServiceName=AddUpdateProvisionedUserServ", "UserName=ann", "SafeName=t",
                "FileNumber=5", "ProvisionUnixID=1001", "ProvisionState=2", "ProvisionOptions=8",
                "ProvisionAdditionalData=t", "AssignedGroupsList=t"}),
        Served("ProvisionedUserTaskOperation",
               [&] { return VQSVCProvisionedUserTaskOperation(&info, &task); },
               {"ServiceName=ProvisionedUserTaskOperationServ", "UserID=1", "SafeId=2",
                "FileNumber=3", "TaskType=4"}),
        Refused("GetProvisionedUserTasks",
                [&] { return VQSVCGetProvisionedUserTasks(&info, &tasks); },
                {"ServiceName=GetProvisionedUserTasksServ", "TaskType=4", "RunRecalc=Y",
                 "RetentionThresholdMinutes=60"}),
        Served("SetUserProvisioningConfiguration",
               [&] { return VQSVCSetUserProvisioningConfiguration(&info, &setConfig); },
               {"ServiceName=SetUserProvisioningConfigurationServ", "ConfigDataType=1",
                "ConfigParameter=t", "NumericValue=9", "LiteralValue=t"}),
        Served("CreateReteriveUnixUserDetails",
               [&] { return VQSVCCreateReteriveUnixUserDetails(&info, &unixUser); },
               {"ServiceName=CreateReteriveUnixUserDetailsServ", "UserName=ann", "UID=1001"}),
        Served("GetUserProvisioningConfiguration",
               [&] { return VQSVCGetUserProvisioningConfiguration(&info, &getConfig); },
               {"ServiceName=GetUserProvisioningConfigurationServ", "ConfigParameter=t"}),
        Served("GetProvisionedUserGroups",
               [&] { return VQSVCGetProvisionedUserGroups(&info, &groups); },
               {"ServiceName=GetProvisionedUserGroupsServ", "UserName=ann", "SafeName=t",
                "FileNumber=5"}),
        Served("GetUserSSHPublicKeys", [&] { return VQSVCGetUserSSHPublicKeys(&info, &keys); },
               {"ServiceName=GetUserSSHPublicKeysServ", "UserName=ann", "SSHKeysManagementType=1"}),
        Served("AddUserSSHPublicKey", [&] { return VQSVCAddUserSSHPublicKey(&info, &addKey); },
               {"ServiceName=AddUserSSHPublicKeyServ", "UserName=ann", "SSHPublicKey=t"}),
        Refused("DeleteUserSSHPublicKey",
                [&] { return VQSVCDeleteUserSSHPublicKey(&info, &delKey); },
                {"ServiceName=DeleteUserSSHPublicKeyServ", "UserName=ann",
                 "SSHPublicKeyFingerprint=t"}),
        Served("StartTunnel", [&] { return VQSVCStartTunnel(&info, &unused); },
               {"ServiceName=StartTunnelServ"}),
        // No locked file: an empty list.
        {"FindLockedFilesThroughGW",
         fresh([&] { return VQSVCFindLockedFilesThroughGW(&info, &find); }),
         {"ServiceName=FindLockedFilesThroughGWServ", "SafeName=S1"},
         0,
         count,
         "0"},
        Served("FileUnlockThroughGW", [&] { return VQSVCFileUnlockThroughGW(&info, &unlock); },
               {"ServiceName=UnLockFileThroughGWServ", "SafeName=S1", "FileName=F\\a.txt",
                "Explicit=Y", "GwLockType=3", "SmbLockOptions=3", "SmbLockBehalfOnGw=Y"}),
        Refused("ByteLevelUnLock", [&] { return VQSVCByteLevelUnLock(&info, &unlockRange); },
                {"ServiceName=ByteLevelUnLockServ", "SafeName=S1", "FileName=F\\a.txt",
                 "LockBeginOffest=10", "LockEndOffest=20"}),
        Served(
            "ValidateObjectContent", [&] { return VQSVCValidateObjectContent(&info, &validate); },
            {"ServiceName=ValidateObjectContentServ", "SafeName=S1", "FileName=t",
             "ValidateAction=1", "OperationReason=t", "FileTable=t", "FingerprintToOverride=ff"}),
    };
    TestVault vault(Seed(kDirectoryAnswers + RefusalsOf(cases)));
    info = LoggedOn(vault, block, user, password);
    version = GetCommBlockVaultVersion(&block);
    CheckCases(vault, block, cases);
    UITSOutputFree(&list);
    // The session goes on after the refusals.
    EXPECT_EQ(UITSServNameOnly(&block, nullptr, "IAmAliveServ", 999), 0) << block.szErrorText;
    Xtcpcls(&block);
}

// The Safe administration calls, each answered by a scripted answer: lists
// counted by their record type, an empty answer handing over an empty list,
// refusals reaching the caller.
constexpr char kSafeAdminAnswers[] = R"(
[Answer.SafeFileCategoriesListServ.1]
Record.1 = 39
Record.2 = 21
Record.3 = 39
[Answer.AddSafeFileCategoryServ.1]
[Answer.DeleteSafeFileCategoryServ.1]
[Answer.EnableVaultFileCategoriesServ.1]
[Answer.TakeQuotaOwnershipServ.1]
[Answer.AddSafeShareServ.1]
[Answer.SyncSafeServ.1]
[Answer.BackupFilesListServ.1]
Record.1 = 47
[Answer.RenameSafeServ.1]
[Answer.DelReq.1]
[Answer.HideReqServ.1]
[Answer.SafeEventAddServ.1]
[Answer.SafesEventsListServ.1]
[Answer.WriteAuditLogServ.1]
)";

TEST(ScriptedCalls, SafeAdministrationCalls) {
    Comm_server_block block;
    CQZGI18NString user, password{1};
    // The session's, once the Vault runs: its seed holds the table's refusals.
    VQSVCInfoSTC info{};
    CQZGI18NString const safe = U("S1"), ann = U("ann"), t = U("t");
    UITSOutput list;
    UITSOutputInit(&list);
    // A list that holds something that is not this call's answer: an empty
    // answer must replace it.
    auto fresh = [&](auto call) {
        return [&, call] {
            UITSOutputFree(&list);
            UITSOutputInit(&list);
            list.lRecordCount = 99;
            return call();
        };
    };
    auto count = [&] { return std::to_string(list.lRecordCount); };

    VqsvcSafeFileCategoriesListInfoNG categories{sizeof categories, &list, &safe, &t};
    VqsvcAddSafeFileCategoryInfoNG add{sizeof add, &safe, &t, 3, 1, &t, &t, nullptr, 0};
    VqsvcUpdateSafeFileCategoryInfoNG update{sizeof update, &safe, 44, &t, 0, &t, &t, nullptr, 1};
    VqsvcDeleteSafeFileCategoryInfoNG del{sizeof del, &safe, 44};
    VqsvcEnableVaultFileCategoriesInfoNG enable{sizeof enable, 1};
    VqsvcSafeFileCategoriesStatusInfoNG status{sizeof status, &list, "S1"};
    VqsvcSafeTakeQuotaOwnershipInfoNG quota{sizeof quota, "S1", &ann};
    VqsvcSafeAddShareInfoNG share{sizeof share, nullptr, &safe, &ann};
    VqsvcSafePostRestoreInfoNG restore{sizeof restore, &list, "S1", "S2"};
    VqsvcSafeBackupFilesListInfoNG backups{sizeof backups, &safe, 86400, &list};
    VqsvcSafeRenameInfoNG rename{sizeof rename, "S1", "S2", nullptr};
    VqsvcConfirmationStatusListInfoNG confirmations{sizeof confirmations, nullptr, &safe, 7, 2};
    VqsvcReqDeleteInfoNG request{sizeof request, nullptr, &safe, 7};
    VQSVCSafeReqConfirmRejectInfoNG confirm{sizeof confirm, nullptr, 1, &safe, 7, &t};
    VqsvcSafeEventAddInfoNG event{sizeof event, 5, 6, "S1", &t, 2, 8, &list};
    VqsvcSafesEventsListInfoNG events{sizeof events, "S*", "5",  100,    "sub", 10, "6", 1,
                                      200,           3,    "c1", "re.*", 9000,  4,  12,  &list};
    VqsvcWriteAuditLogInfoNG audit{sizeof audit, &safe, &ann, -1, &t,      0,
                                   &t,           &t,    -1,   32, nullptr, &t};
    VqsvcRunBLServiceInfoNG bl{sizeof bl, nullptr, &ann, &t, &t};
    Case const cases[] = {
        // The 21 between the categories is not counted.
        {"SafeFileCategoriesList",
         fresh([&] { return VQSVCSafeFileCategoriesList(&info, &categories); }),
         {"ServiceName=SafeFileCategoriesListServ", "SafeName=S1", "FileCategoryPattern=t"},
         0,
         count,
         "2"},
        Served("AddSafeFileCategory", [&] { return VQSVCAddSafeFileCategory(&info, &add); },
               {"ServiceName=AddSafeFileCategoryServ", "SafeName=S1", "FileCategoryName=t",
                "FileCategoryType=3", "FileCategoryRequired=Y", "FileCategoryValidValues=t",
                "FileCategoryDefaultValue=t", "SafeIsOpen=N"}),
        Refused("UpdateSafeFileCategory",
                [&] { return VQSVCUpdateSafeFileCategory(&info, &update); },
                {"ServiceName=UpdateSafeFileCategoryServ", "SafeName=S1", "FileCategoryId=44",
                 "FileCategoryName=t", "FileCategoryRequired=N", "FileCategoryValidValues=t",
                 "FileCategoryDefaultValue=t", "SafeIsOpen=Y"}),
        Served("DeleteSafeFileCategory", [&] { return VQSVCDeleteSafeFileCategory(&info, &del); },
               {"ServiceName=DeleteSafeFileCategoryServ", "SafeName=S1", "FileCategoryId=44"}),
        Served("EnableVaultFileCategories",
               [&] { return VQSVCEnableVaultFileCategories(&info, &enable); },
               {"ServiceName=EnableVaultFileCategoriesServ", "EnableVaultFileCategories=Y"}),
        Refused("SafeFileCategoriesStatus",
                [&] { return VQSVCSafeFileCategoriesStatus(&info, &status); },
                {"ServiceName=SafeFileCategoriesStatusServ", "SafeName=S1"}),
        Served("SafeTakeQuotaOwnership", [&] { return VQSVCSafeTakeQuotaOwnership(&info, &quota); },
               {"ServiceName=TakeQuotaOwnershipServ", "SafeName=S1", "UserName=ann"}),
        Served("SafeAddShare", [&] { return VQSVCSafeAddShare(&info, &share); },
               {"ServiceName=AddSafeShareServ", "SafeName=S1", "UserName=ann"}),
        Refused("SafeDelShare", [&] { return VQSVCSafeDelShare(&info, &share); },
                {"ServiceName=DelSafeShareServ", "SafeName=S1", "UserName=ann"}),
        {"SafePostRestore",
         fresh([&] { return VQSVCSafePostRestore(&info, &restore); }),
         {"ServiceName=SyncSafeServ", "SafeName=S1", "TargetSafeName=S2"},
         0,
         count,
         "0"},
        {"SafeBackupFilesList",
         fresh([&] { return VQSVCSafeBackupFilesList(&info, &backups); }),
         {"ServiceName=BackupFilesListServ", "SafeName=S1", "FromDate=86400"},
         0,
         count,
         "1"},
        // The new name's id also carries a secret: the Vault's log masks it.
        Served("SafeRename", [&] { return VQSVCSafeRename(&info, &rename); },
               {"ServiceName=RenameSafeServ", "SafeName=S1", "NewSafeName=*"}),
        Refused("ConfirmationStatusList",
                [&] { return VQSVCConfirmationStatusList(&info, &confirmations); },
                {"ServiceName=ConfirmationStatusListServ", "SafeName=S1", "RequestID=7",
                 "ConfirmationsListFilter=2"}),
        Served("ReqDelete", [&] { return VQSVCReqDelete(&info, &request); },
               {"ServiceName=DelReq", "SafeName=S1", "RequestID=7"}),
        Served("ReqHide", [&] { return VQSVCReqHide(&info, &request); },
               {"ServiceName=HideReqServ", "SafeName=S1", "RequestID=7"}),
        Refused("ReqConfirm", [&] { return VQSVCReqConfirmReject(&info, &confirm); },
                {"ServiceName=ConfirmReq", "SafeName=S1", "RequestID=7", "RequestConfirm=Y",
                 "OperationReason=t"}),
        {"SafeEventAdd",
         fresh([&] { return VQSVCSafeEventAdd(&info, &event); }),
         {"ServiceName=SafeEventAddServ", "SafeName=S1", "SourceID=5", "EventTypeID=6",
          "EventData=t", "EventVersion=2", "EventOptions=8"},
         0,
         count,
         "0"},
        {"SafesEventsList",
         fresh([&] { return VQSVCSafesEventsList(&info, &events); }),
         {"ServiceName=SafesEventsListServ", "SafesPattern=S*", "SourceID=5", "FromTime=100",
          "EventDataSubstring=sub", "LastRequiredEvents=10", "EventTypeId=6", "CaseSensitive=Y",
          "ToTime=200", "FilterByClientID=c1", "EventMinVersion=3", "EventDataRegExp=re.*",
          "NewerThanEventId=9000", "EventOptions=4", "EventsQueryOptions=12"},
         0,
         count,
         "0"},
        Served("WriteAuditLog", [&] { return VQSVCWriteAuditLog(&info, &audit); },
               {"ServiceName=WriteAuditLogServ", "SafeName=S1", "UserName=ann",
                "SafeLogMsgCode=", "SafeLogMsgData=t", "UserLogMsgCode=0", "UserLogMsgData=t",
                "FileName=t", "LogExternalCreationDate=", "Options=32", "ExternalIdentifier=t"}),
        Refused("RunBLService", [&] { return VQSVCRunBLService(&info, &bl); },
                {"ServiceName=RunBLServiceServ", "ServiceSender=ann", "ServiceMethod=t",
                 "ServiceArguments=t"}),
    };
    TestVault vault(Seed(kSafeAdminAnswers + RefusalsOf(cases)));
    info = LoggedOn(vault, block, user, password);
    CheckCases(vault, block, cases);
    UITSOutputFree(&list);
    EXPECT_EQ(UITSServNameOnly(&block, nullptr, "IAmAliveServ", 999), 0) << block.szErrorText;
    Xtcpcls(&block);
}

}  // namespace
