// The control commands that change the test Vault's seed while it runs, as
// its answers and its services show them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testvault/TestVaultFixture.h"
#include "testvault/tests/MiniVaultClient.h"

namespace {

// Ends each keyword pair of a request text, the last one included: a text without the closing
// separator is refused as a whole.
std::string const kSep = "\x1F";
// The record lists expected below rest on this seed: o1 has one category and o2 has none. The
// three app users give the remove, lock and expire commands one user each, so alice stays
// untouched as the control case.
constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
[User.app1]
Password = "a"
[User.app2]
Password = "b"
[User.app3]
Password = "c"
[Safe.S1]
Member.alice = list, retrieve
[Object.S1.1]
Name = o1
Content = S3cr3t
Category.Address = host1
[Object.S1.2]
Name = o2
Content = other
)";

// Each test gets its own Vault built from kSeed, so objects or users that one test changes or
// removes are there again for the next.
class VaultControlSeed : public ::testing::Test {
protected:
    void SetUp() override {
        m_pVault = std::make_unique<TestVault>(kSeed);
        std::string error;
        ASSERT_TRUE(m_pVault->Start(&error)) << error;
    }
    void TearDown() override { EXPECT_EQ(m_pVault->Stop(), 0); }
    // The record types of the answer to a search of S1's objects by name.
    std::vector<int> Find(mini::Client& client, std::string const& name) {
        // Counted before sending, because the records are read from the Vault's log and not from
        // the answer itself. Without a new "answer" line, back() would give the records of an
        // earlier request; -2 is returned instead, and -1 when sending or reading fails. Neither
        // equals an expected list, not even the empty one.
        std::size_t const before = m_pVault->Log("answer").size();
        std::string const text = "0=FindFilesServ" + kSep + "1=S1" + kSep + "27=Root\\" + name +
                                 kSep + "54=Y" + kSep + "44=65535" + kSep + "246=1" + kSep +
                                 "281=24" + kSep;
        std::vector<mini::EndBlock> answer;
        if (!client.Send({text}) || !client.ReadAnswer(answer))
            return {-1};
        std::vector<TestVaultLogLine> const answers = m_pVault->Log("answer");
        return answers.size() > before ? answers.back().records : std::vector<int>{-2};
    }
    // Logs on over a connection of its own, which ends on return. Logon gives only true or false
    // here, so the refusal text is taken from the newest "answer" line of the log.
    bool LogsOn(char const* user, char const* password, std::string* refusal = nullptr) {
        mini::Client client(m_pVault->Port());
        bool const on = client.Logon(user, password);
        std::vector<TestVaultLogLine> const answers = m_pVault->Log("answer");
        if (refusal != nullptr && !answers.empty())
            *refusal = answers.back().Get("error");
        return on;
    }
    std::unique_ptr<TestVault> m_pVault;
};

TEST_F(VaultControlSeed, UnknownNamesAndBadValuesAreRefusedWithTheirReason) {
    struct Case {
        char const* command;
        // Compared with the whole reply. An unknown Safe is reported as a missing object, as the
        // S9 row shows.
        char const* answer;
    } const cases[] = {
        {"content Safe=S1 Name=nothing Text=x", "error no object nothing in Safe S1"},
        {"category Safe=S9 Name=o1 Category=A Text=x", "error no object o1 in Safe S9"},
        {"category Safe=S1 Name=o1 Text=x", "error no Category"},
        {"deny Safe=S1 Name=o1", "error no User"},
        {"record Safe=S1 Name=o1 Text=x", "error no Field"},
        {"lock-user Name=nobody", "error no user nobody"},
        {"clock Offset=soon", "error Offset is not a number"},
        {"clock Offset=3600", "ok"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.answer, m_pVault->Control(c.command)) << c.command;
}

TEST_F(VaultControlSeed, ObjectsChangeBetweenRequests) {
    using V = std::vector<int>;
    mini::Client client(m_pVault->Port());
    ASSERT_TRUE(client.Logon("alice", "Secret pass 1"));
    // One session sees every change. One 41 follows the 13 for each category: Address alone gives
    // {13, 41}, and adding UserName gives {13, 41, 41}. The command for "address" changes the
    // existing Address, as a third 41 would show if case mattered.
    EXPECT_EQ((V{13, 41}), Find(client, "o1"));
    ASSERT_EQ("ok", m_pVault->Control("category Safe=s1 Name=O1 Category=UserName Text=root"));
    ASSERT_EQ("ok", m_pVault->Control("category Safe=S1 Name=o1 Category=address Text=host2"));
    EXPECT_EQ((V{13, 41, 41}), Find(client, "o1"));
    ASSERT_EQ("ok", m_pVault->Control("remove-object Safe=S1 Name=o1"));
    EXPECT_EQ((V{}), Find(client, "o1"));
    EXPECT_EQ((V{13}), Find(client, "o2"));
    EXPECT_EQ("error no object o1 in Safe S1", m_pVault->Control("content Safe=S1 Name=o1 Text=x"));
}

TEST_F(VaultControlSeed, UsersAreRemovedLockedOrExpired) {
    // Shows that app1's password works first, so the failure after remove-user comes from the
    // removal.
    ASSERT_TRUE(LogsOn("app1", "a"));
    ASSERT_EQ("ok", m_pVault->Control("remove-user Name=app1"));
    ASSERT_EQ("ok", m_pVault->Control("lock-user Name=app2 Text=OWBTS004E Authentication failure"));
    ASSERT_EQ("ok", m_pVault->Control("expire-user Name=APP3"));
    std::string refusal;
    EXPECT_FALSE(LogsOn("app2", "b", &refusal));
    // The command's Text had no line end; the Vault's answer carries one.
    EXPECT_EQ("OWBTS004E Authentication failure\n", refusal);
    EXPECT_FALSE(LogsOn("app3", "c", &refusal));
    EXPECT_EQ("OWBTS203E The password of User app3 has expired.\n", refusal);
    EXPECT_FALSE(LogsOn("app1", "a"));
    EXPECT_EQ("error no user app1", m_pVault->Control("lock-user Name=app1"));
    EXPECT_TRUE(LogsOn("alice", "Secret pass 1"));
}

}  // namespace
