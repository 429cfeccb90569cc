// What the test Vault offers the server half, seen through the transport:
// the replication check's raw answer, the password change with its security
// questions and its state across a restart, the logon refusals with the
// Vault's codes, the logon time stamps under a clock offset, several
// listeners and the connection count, the parameter files of the Safe
// KeywardConf, and a pause that drops every connection while the sessions
// stay.
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/TransportServices.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCUsers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"
#include "vqserv/VaultProtocol/QZVOutputConfigRecords.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kUsers[] = R"(
[User.alice]
Password = "Secret pass 1"
SecurityQuestions = 7, 9
[User.bob]
Password = "Bob pass 1"
Expired = Yes
)";

// One client of the test Vault: a block, its call information and a list.
class VaultClient {
public:
    explicit VaultClient(int port, char const* address = "127.0.0.1") {
        PrepareBlock(&m_block, static_cast<unsigned short>(port));
        std::strcpy(m_block.szServerAddress, address);
        EXPECT_EQ(m_block.ResolveAddress(), 0);
        m_info.lSize = sizeof m_info;
        m_info.pCommBlock = &m_block;
        m_info.pClientAppInfo = GetNimbetClientAppInfo();
        UITSOutputInit(&m_list);
    }
    VaultClient(VaultClient const&) = delete;
    VaultClient& operator=(VaultClient const&) = delete;
    ~VaultClient() {
        UITSOutputFree(&m_list);
        if (m_block.bOpen)
            Xtcpcls(&m_block);
    }

    long Logon(char const* user, char const* password, bool keepOtherSessions = false,
               std::int32_t options = 0, LogonResult* result = nullptr) {
        return PasswordLogon(&m_block, m_user, m_password, user, password, options, result,
                             keepOtherSessions);
    }
    long KeepAlive() { return UITSServNameOnly(&m_block, nullptr, "IAmAliveServ", 215); }
    int SetPass(char const* user, char const* password, char const* newPassword) {
        CQZGI18NString const name = Text(user);
        CQZGI18NDestructibleString current(I18N_ENCODING_UTF8, password);
        CQZGI18NDestructibleString next(I18N_ENCODING_UTF8, newPassword);
        VqsvcUserSetPassInfoNG change{};
        change.lSize = sizeof change;
        change.pPassword = &current;
        change.pNewPassword = &next;
        change.pUserName = &name;
        change.pOutput = &m_list;
        return VQSVCUserSetPass(&m_info, &change);
    }
    // The first 32-bit word of the replication check's answer, or -1.
    std::int64_t Replicated() {
        VQSVCWasObjectReplicatedByRequiredDRsInfoNG check{sizeof check, 0, "", "", &m_list};
        if (VQSVCWasObjectReplicatedByRequiredDRs(&m_info, &check) != 0 || m_list.pData == nullptr)
            return -1;
        std::uint32_t word = 0;
        std::memcpy(&word, m_list.pData, sizeof word);
        return word;
    }
    // Fetches Root\`name` of `safe` into memory: the call's result, the
    // content in `content`.
    int Fetch(char const* safe, char const* name, std::string& content) {
        char* data = nullptr;
        std::int64_t length = 0;
        FileReceiveParms parms;
        ReceiveToMemory(parms, &data, &length);
        char details[8192];
        VqsvcFileFetchInfoNG fetch =
            FetchInput(safe, "Root", name, &parms, details, sizeof details);
        int const result = VQSVCFileFetch(&m_info, &fetch);
        content = TakeContent(data, length);
        return result;
    }
    char const* Error() const { return m_block.szErrorText; }
    Comm_server_block& Block() { return m_block; }
    UITSOutput const& List() const { return m_list; }

    static CQZGI18NString Text(char const* text) {
        CQZGI18NString s;
        s.SetUTF8(text, -2);
        return s;
    }

private:
    Comm_server_block m_block;
    VQSVCInfoSTC m_info{};
    UITSOutput m_list{};
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
};

std::unique_ptr<TestVault> Started(std::string const& seed,
                                   TestVault::Options options = TestVault::Options()) {
    auto vault = std::make_unique<TestVault>(seed, options);
    std::string error;
    EXPECT_TRUE(vault->Start(&error)) << error;
    return vault;
}

// The services of the logged requests, in order.
std::vector<std::string> Services(TestVault const& vault) {
    std::vector<std::string> services;
    for (TestVaultLogLine const& line : vault.Log("request"))
        services.push_back(line.keywords.empty() ? "" : line.keywords[0].value);
    return services;
}

// The replication check answers the word of the seed's Vault section; the
// request carries the object type and the two names (empty: the current
// password of the logged-on user).
TEST(TestVaultThroughTransport, ReplicationCheckAnswersTheSeedsWord) {
    struct Case {
        char const* vaultSection;
        std::int64_t word;
    } const cases[] = {
        {"", 0},
        {"[Vault]\nReplicated = 1\n", 1},
        {"[Vault]\nReplicated = 0x80000000\n", 0x80000000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.vaultSection);
        std::unique_ptr<TestVault> vault = Started(std::string(c.vaultSection) + kUsers);
        VaultClient client(vault->Port());
        ASSERT_EQ(client.Logon("alice", "Secret pass 1"), 0) << client.Error();
        EXPECT_EQ(client.Replicated(), c.word) << client.Error();
        std::vector<std::string> keywords;
        std::vector<TestVaultLogLine> const requests = vault->Log("request");
        for (TestVaultKeyword const& k : requests.back().keywords)
            keywords.push_back(k.name + "=" + k.value);
        EXPECT_EQ(keywords,
                  (std::vector<std::string>{"ServiceName=WasObjectReplicatedByRequiredDRsServ",
                                            "ReplicationObjectType=0", "SafeName=", "FileName="}));
    }
    EXPECT_FALSE(TestVault("[Vault]\nReplicated = 0x100000000\n").Start());
}

// SetPass checks the current password, keeps the new one's verifier (also
// in the state file, across a restart) and answers the user's security
// questions, one 78 each.
TEST(TestVaultThroughTransport, PasswordChangeAnswersTheQuestionsAndOutlivesARestart) {
    TestVault::Options options;
    options.state = true;
    std::unique_ptr<TestVault> vault = Started(kUsers, options);
    {
        VaultClient client(vault->Port());
        ASSERT_EQ(client.Logon("alice", "Secret pass 1"), 0) << client.Error();
        EXPECT_EQ(client.SetPass("alice", "not the password", "Secret pass 2"), -1);
        EXPECT_STREQ(client.Error(), "OWBTS096E The new password of User alice was refused.\n");
        ASSERT_EQ(client.SetPass("alice", "Secret pass 1", "Secret pass 2"), 0) << client.Error();
        // The list's index: per record its type and its offset in the data.
        UITSOutput const& list = client.List();
        ASSERT_EQ(list.iRecordCount, 2);
        struct Entry {
            std::int32_t type, offset;
        } index[2];
        std::memcpy(index, list.pIndex, sizeof index);
        std::vector<std::int64_t> questions;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(index[i].type, 78);
            std::int64_t const end = i == 0 ? index[1].offset : list.lLength;
            UserSecuiryQuestionsOutputNG record;
            record.LoadHostForm(GetCommBlockVaultVersion(&client.Block()),
                                list.pData + index[i].offset,
                                static_cast<std::uint64_t>(end - index[i].offset));
            EXPECT_EQ(record.GetNumber("i64UserId"), 1);
            questions.push_back(record.GetNumber("i64QuestionId"));
        }
        EXPECT_EQ(questions, (std::vector<std::int64_t>{7, 9}));
    }
    ASSERT_EQ(vault->Stop(), 0);
    std::string error;
    ASSERT_TRUE(vault->Start(&error)) << error;
    VaultClient again(vault->Port());
    EXPECT_EQ(again.Logon("alice", "Secret pass 1"), -1);
    EXPECT_STREQ(again.Error(), "OWBTS004E Authentication failure for User alice.\n");
    EXPECT_EQ(again.Logon("alice", "Secret pass 2"), 0) << again.Error();
}

// The password change inside a logon: the record goes out as it is, 314
// bytes from 7.00 and 80 before, without its type number in front; the
// Vault takes the new password and a later logon uses it.
TEST(TestVaultThroughTransport, ALogonChangesAnExpiredPasswordAtEveryVersion) {
    for (char const* version : {"9.80.0.0", "7.00.0.0", "6.50.0.0"}) {
        SCOPED_TRACE(version);
        std::unique_ptr<TestVault> vault =
            Started(std::string("[Vault]\nVersion = ") + version + "\n" + kUsers);
        VaultClient client(vault->Port());
        CQZGI18NString user;
        CQZGI18NString password;
        CQZGI18NString next;
        next.SetAscii("Bob pass 2", -2);
        EXPECT_EQ(PasswordLogon(&client.Block(), user, password, "bob", "Bob pass 1", 0, nullptr,
                                false, &next),
                  0)
            << client.Error();
        std::vector<TestVaultLogLine> const changes = vault->Log("password change");
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].Get("accepted"), "true") << changes[0].Get("reason");
        VaultClient again(vault->Port());
        EXPECT_EQ(again.Logon("bob", "Bob pass 2"), 0) << again.Error();
    }
}

// Refusals of a logon, each with the Vault's code: a wrong password, an
// expired password (unless the logon changes it right after, Options "1"),
// and a logon that keeps the user's other sessions while one lives.
TEST(TestVaultThroughTransport, LogonRefusalsCarryTheVaultsCodes) {
    std::unique_ptr<TestVault> vault = Started(kUsers);
    VaultClient first(vault->Port());
    ASSERT_EQ(first.Logon("alice", "Secret pass 1"), 0) << first.Error();
    struct Case {
        char const* user;
        char const* password;
        bool keepOtherSessions;
        std::int32_t options;
        char const* error;  // null: logged on
    } const cases[] = {
        {"alice", "wrong", false, 0, "OWBTS004E Authentication failure for User alice.\n"},
        {"bob", "Bob pass 1", false, 0, "OWBTS203E The password of User bob has expired.\n"},
        {"bob", "wrong", false, 0, "OWBTS203E The password of User bob has expired.\n"},
        {"bob", "Bob pass 1", false, 1, nullptr},
        {"alice", "Secret pass 1", true, 0, "OWBTS515E User alice is already logged on.\n"},
        {"alice", "wrong", true, 0, "OWBTS515E User alice is already logged on.\n"},
        {"alice", "Secret pass 1", false, 0, nullptr},  // ends the other session
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.password + " " +
                     std::to_string(c.keepOtherSessions) + " " + std::to_string(c.options));
        VaultClient client(vault->Port());
        long const result = client.Logon(c.user, c.password, c.keepOtherSessions, c.options);
        if (c.error == nullptr) {
            EXPECT_EQ(result, 0) << client.Error();
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_STREQ(client.Error(), c.error);
        }
    }
    // Every logon was answered; the first session was replaced by the last
    // logon, so its call is not.
    EXPECT_NE(first.KeepAlive(), 0);
    EXPECT_EQ(vault->Log("answer").size(), 1 + std::size(cases));
}

// The logon's time stamps (session record and logon record) are the
// Vault's clock: this host's moved by the seed's offset, which the
// transport reports as the clock difference.
TEST(TestVaultThroughTransport, LogonTimeStampsFollowTheSeedsClockOffset) {
    for (std::int64_t const offset : {std::int64_t{0}, std::int64_t{3600}, std::int64_t{-86400}}) {
        SCOPED_TRACE(offset);
        std::unique_ptr<TestVault> vault =
            Started("[Vault]\nClockOffset = " + std::to_string(offset) + "\n" + kUsers);
        VaultClient client(vault->Port());
        LogonOutputNG record;
        LogonResult result;
        result.pRecord = &record;
        std::int64_t const before = static_cast<std::int64_t>(std::time(nullptr));
        ASSERT_EQ(client.Logon("alice", "Secret pass 1", false, 0, &result), 0) << client.Error();
        std::int64_t const after = static_cast<std::int64_t>(std::time(nullptr));
        EXPECT_LE(std::llabs(result.lClockDifference + offset), 2);
        std::int64_t const last = record.GetNumber("LastLogonDate");
        EXPECT_GE(last, before + offset);
        EXPECT_LE(last, after + offset);
    }
    EXPECT_FALSE(TestVault("[Vault]\nClockOffset = soon\n").Start());
}

// A Vault listens on every address it is given and on nothing else; its log
// counts the connections: a logon opens the control and the data connection,
// calls on the session reuse the control connection.
TEST(TestVaultThroughTransport, ListensOnEveryAddressGivenAndCountsConnections) {
    TestVault::Options options;
    options.listen = "127.0.0.1:0,127.0.0.3:0";
    std::unique_ptr<TestVault> vault = Started(kUsers, options);
    ASSERT_EQ(vault->Address(1).rfind("127.0.0.3:", 0), 0u);
    {
        VaultClient elsewhere(vault->Port(0), "127.0.0.2");
        EXPECT_EQ(elsewhere.Logon("alice", "Secret pass 1"), -1);
    }
    EXPECT_EQ(vault->Connections(), 0u);
    VaultClient client(vault->Port(1), "127.0.0.3");
    ASSERT_EQ(client.Logon("alice", "Secret pass 1"), 0) << client.Error();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(client.KeepAlive(), 0) << client.Error();
    EXPECT_EQ(vault->Connections(), 2u);
    EXPECT_EQ(vault->OpenConnections(), 2);
    std::vector<TestVaultLogLine> const connects = vault->Log("connect");
    EXPECT_EQ(connects[1].Get("conn"), "2");
    EXPECT_EQ(connects[1].Get("open"), "2");
    VaultClient second(vault->Port(0));
    ASSERT_EQ(second.Logon("bob", "Bob pass 1", false, 1), 0) << second.Error();
    EXPECT_EQ(vault->Connections(), 4u);
}

// The parameter files are file objects of the Safe KeywardConf; the
// provider's file is optional, and its absence is the Vault's OWBTS053E.
TEST(TestVaultThroughTransport, ParameterFilesComeFromTheirSafe) {
    std::string const main = "[Main]\nPollingInterval = 30\n";
    std::string const provider = "[Provider]\nName = Prov1\n";
    for (bool const withProvider : {false, true}) {
        SCOPED_TRACE(withProvider);
        TestVault vault(kUsers);
        vault.AddParameterFiles("alice", main, withProvider ? &provider : nullptr);
        std::string error;
        ASSERT_TRUE(vault.Start(&error)) << error;
        VaultClient client(vault.Port());
        ASSERT_EQ(client.Logon("alice", "Secret pass 1"), 0) << client.Error();
        std::string content;
        ASSERT_EQ(client.Fetch(TestVault::kParmsSafe, TestVault::kMainParmsFile, content), 0)
            << client.Error();
        EXPECT_EQ(content, main);
        int const result =
            client.Fetch(TestVault::kParmsSafe, TestVault::kProviderParmsFile, content);
        if (withProvider) {
            EXPECT_EQ(result, 0) << client.Error();
            EXPECT_EQ(content, provider);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_STREQ(client.Error(),
                         "OWBTS053E File Root\\main_keyward.conf.Prov1 was not found in Safe "
                         "KeywardConf.\n");
        }
    }
}

// A pause closes the listeners and drops every connection, as a network
// outage would; after the resume the same session goes on, on a new
// connection, without a new logon.
TEST(TestVaultThroughTransport, PauseDropsEveryConnectionAndResumeKeepsTheSessions) {
    std::unique_ptr<TestVault> vault = Started(kUsers);
    VaultClient client(vault->Port());
    ASSERT_EQ(client.Logon("alice", "Secret pass 1"), 0) << client.Error();
    ASSERT_EQ(client.KeepAlive(), 0) << client.Error();

    ASSERT_TRUE(vault->Pause());
    EXPECT_EQ(vault->Control("pause"), "error the Vault is already paused");
    std::vector<TestVaultLogLine> const stopped = vault->Log("Vault stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].Get("dropped"), "2");
    EXPECT_NE(client.KeepAlive(), 0);  // the dropped connection
    EXPECT_NE(client.KeepAlive(), 0);  // nothing listens
    {
        VaultClient other(vault->Port());
        EXPECT_EQ(other.Logon("alice", "Secret pass 1"), -1);
    }
    EXPECT_TRUE(vault->WaitForLog("close"));

    ASSERT_TRUE(vault->Resume());
    EXPECT_EQ(vault->Control("resume"), "error the Vault is not paused");
    EXPECT_EQ(vault->Log("Vault started").size(), 1u);
    EXPECT_EQ(client.KeepAlive(), 0) << client.Error();
    EXPECT_EQ(Services(*vault),
              (std::vector<std::string>{"Logon", "IAmAliveServ", "IAmAliveServ"}));
    EXPECT_EQ(vault->Stop(), 0);
}

}  // namespace
