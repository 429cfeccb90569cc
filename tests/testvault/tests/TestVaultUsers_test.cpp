// The users and groups the administration services make, kept in the state
// file: after a restart an added user logs on with its password, its group
// and membership are there, and the names still give the "exists" code.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testvault/TestVaultFixture.h"
#include "testvault/tests/MiniVaultClient.h"

namespace {

std::string const kSep = "\x1F";

constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
Groups = Ops
)";

class TestVaultUsers : public ::testing::Test {
protected:
    void SetUp() override {
        TestVault::Options options;
        options.state = true;
        m_pVault = std::make_unique<TestVault>(kSeed, options);
        std::string error;
        ASSERT_TRUE(m_pVault->Start(&error)) << error;
    }
    void TearDown() override { EXPECT_EQ(m_pVault->Stop(), 0); }
    bool LogOn(std::string const& user, std::string const& password) {
        m_pClient = std::make_unique<mini::Client>(m_pVault->Port());
        return m_pClient->Logon(user, password);
    }
    // The record types of the answer to one request, and its end block.
    std::vector<int> Ask(std::string const& text, mini::EndBlock* block = nullptr) {
        std::size_t const before = m_pVault->Log("answer").size();
        std::vector<mini::EndBlock> answer;
        if (!m_pClient->Send({text}) || !m_pClient->ReadAnswer(answer) || answer.size() != 1)
            return {-1};
        if (block != nullptr)
            *block = answer[0];
        std::vector<TestVaultLogLine> const answers = m_pVault->Log("answer");
        return answers.size() > before ? answers.back().records : std::vector<int>{-2};
    }
    std::string ErrorOf(std::string const& text) {
        mini::EndBlock block;
        Ask(text, &block);
        return block.error.substr(0, 9);
    }

    std::unique_ptr<TestVault> m_pVault;
    std::unique_ptr<mini::Client> m_pClient;
};

TEST_F(TestVaultUsers, AddedUsersAndGroupsOutliveARestart) {
    using V = std::vector<int>;
    ASSERT_TRUE(LogOn("alice", "Secret pass 1"));
    EXPECT_EQ(
        Ask("0=AddUser" + kSep + "22=carol" + kSep + "65=Carol pass 1" + kSep + "70=\\Ops" + kSep),
        (V{17}));
    EXPECT_EQ(Ask("0=AddGroupServ" + kSep + "105=Readers" + kSep + "4=Log readers" + kSep), (V{6}));
    EXPECT_EQ(Ask("0=AddGroupMemberServ" + kSep + "22=carol" + kSep + "105=Readers" + kSep), (V{}));
    EXPECT_EQ(Ask("0=UpdGroupServ" + kSep + "105=Readers" + kSep + "4=Readers" + kSep), (V{6, 5}));

    ASSERT_EQ(m_pVault->Stop(), 0);
    std::string error;
    ASSERT_TRUE(m_pVault->Start(&error)) << error;
    ASSERT_TRUE(LogOn("carol", "Carol pass 1"));
    EXPECT_EQ(Ask("0=UserDetails" + kSep + "22=carol" + kSep), (V{17, 4}));
    EXPECT_EQ(Ask("0=UserDetails" + kSep + "22=alice" + kSep), (V{17, 4}));  // the seed's Ops
    EXPECT_EQ(ErrorOf("0=AddUser" + kSep + "22=CAROL" + kSep + "65=x" + kSep), "OWBTS013E");
    EXPECT_EQ(ErrorOf("0=AddGroupServ" + kSep + "105=readers" + kSep), "OWBTS013E");
    EXPECT_EQ(ErrorOf("0=AddGroupMemberServ" + kSep + "22=carol" + kSep + "105=Readers" + kSep),
              "OWBTS262E");
    EXPECT_EQ(ErrorOf("0=AddGroupMemberServ" + kSep + "22=nobody" + kSep + "105=Readers" + kSep),
              "OWBTS012E");

    // The password is in neither the state nor the log.
    for (std::string const& path : {m_pVault->StatePath(), m_pVault->LogPath()}) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().size(), 0u) << path;
        EXPECT_EQ(text.str().find("Carol pass"), std::string::npos) << path;
    }
}

}  // namespace
