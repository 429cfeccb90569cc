// User, group, notification and backup calls against a real test Vault that answers them from
// scripted seed answers: each call's keywords in order as the Vault logged
// them, and its answer read back through the call's record reader (or its
// failure text).
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/TransportServices.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCUsers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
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

TEST(ScriptedCalls, KeywordsInOrderAndAnswersThroughTheirReaders) {
    TestVault vault(std::string("[Vault]\nVersion = 9.80.0.0\n[User.alice]\n"
                                "Password = \"Secret pass 1\"\n") +
                    kAnswers);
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
    struct Case {
        char const* name;
        std::function<int()> call;
        std::vector<std::string> keywords;
        int result;
        // The answer as the reader gives it, or the error text.
        std::function<std::string()> read;
        std::string answer;
    } const cases[] = {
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
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result) << block.szErrorText;
        std::vector<std::string> logged;
        std::vector<TestVaultLogLine> const requests = vault.Log("request");
        ASSERT_FALSE(requests.empty());
        for (TestVaultKeyword const& k : requests.back().keywords)
            logged.push_back(k.name + "=" + k.value);
        EXPECT_EQ(logged, c.keywords);
        EXPECT_EQ(c.read(), c.answer);
    }
    UITSOutputFree(&list);
    // A service with neither a handler nor a scripted answer.
    EXPECT_EQ(UITSServNameOnly(&block, nullptr, "NoSuchServ", 999), -1);
    EXPECT_EQ(std::string(block.szErrorText).rfind("OWBTS001E Service NoSuchServ", 0), 0u)
        << block.szErrorText;
    Xtcpcls(&block);
}

}  // namespace
