// Whole sessions against a real test Vault with the small hand-written
// client: logon to the final answer, sealed requests in the 9.80 layouts,
// sessions that outlive their TCP connection, logoff, and the faults that
// act on the control connection.

#include <gtest/gtest.h>

#include "testvault/TestVaultFixture.h"
#include "testvault/tests/MiniVaultClient.h"

namespace {

constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
SealKind = 2
[User.alice]
Password = "Secret pass 1"
Groups = Ops
[User.app1]
Password = "app secret"
[Safe.S1]
Member.alice = list, retrieve
Member.app1 = list, retrieve
[Object.S1.1]
Name = o1
Content = S3cr3t
Category.Address = host1
)";

std::string const kSep = "\x1F";

class TestVaultSession : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_Vault.Start(&error)) << error;
    }
    // The Vault ends cleanly: status 0 (a crash, a sanitizer's finding or a
    // leak would give another).
    void TearDown() override { EXPECT_EQ(m_Vault.Stop(), 0) << m_Vault.LogText().size(); }
    TestVault m_Vault{kSeed};
};

TEST_F(TestVaultSession, LogonEndsWithOneLogonRecordSealedWithTheSessionSeal) {
    mini::Client client(m_Vault.Port());
    std::vector<mini::EndBlock> answer;
    ASSERT_TRUE(client.Logon("alice", "Secret pass 1", &answer));
    EXPECT_EQ(client.userIndex, 1);
    EXPECT_EQ(client.sealType, 2);
    // The session record: User_Index 1 (least significant byte first), key,
    // ticket, "TestVault", two time stamps, the cipher suite byte 2.
    EXPECT_EQ(Hex(Slice(client.sessionRecord, 0, 2)), "01 00 ");
    EXPECT_EQ(std::string(client.sessionRecord.begin() + 98, client.sessionRecord.begin() + 107),
              "TestVault");
    EXPECT_EQ(client.sessionRecord[146], 2);
    // The final header in the 5.00 layout: operation 304, one block.
    EXPECT_EQ(mini::LE(client.lastHeader, 8), 304u);
    EXPECT_EQ(mini::LE(client.lastHeader, 149), 1u);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].count, 1);
    EXPECT_EQ(answer[0].size, 172);  // LogonOutputNG at 9.80 with empty texts
    EXPECT_EQ(answer[0].length, 38 + 172);
    EXPECT_EQ(Hex(Slice(answer[0].records, 0, 4)), "00 00 00 18 ");
}

// A client that serves one session on several connections reads their
// answers in whatever order its threads get to them. Each answer must chain
// only to messages of its own connection: an answer that names, as its
// predecessor, an answer still unread on another connection is refused by
// the client's replay window, and every later answer would chain to the
// refused one.
TEST_F(TestVaultSession, AnswersOnParallelConnectionsOpenInAnyOrder) {
    mini::Client client(m_Vault.Port());
    ASSERT_TRUE(client.Logon("alice", "Secret pass 1"));
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    std::unique_ptr<RawPeer> first = client.SwapControl(std::make_unique<RawPeer>(m_Vault.Port()));
    ASSERT_TRUE(first->Readable()) << "the first answer is sent before the second request";
    ASSERT_TRUE(client.Send({"0=SafesList" + kSep + "22=alice" + kSep}));

    std::vector<mini::EndBlock> answer;
    ASSERT_TRUE(client.ReadAnswer(answer)) << "the later answer, read first";
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].count, 1);
    std::unique_ptr<RawPeer> second = client.SwapControl(std::move(first));
    answer.clear();
    ASSERT_TRUE(client.ReadAnswer(answer)) << "the earlier answer, read last";
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].rc, 0);
    EXPECT_EQ(answer[0].count, 0);

    // Both connections go on serving the session.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
        answer.clear();
        ASSERT_TRUE(client.ReadAnswer(answer)) << "round " << round;
        EXPECT_EQ(answer[0].rc, 0);
        second = client.SwapControl(std::move(second));
    }
}

TEST_F(TestVaultSession, ServesSealedRequestsAndKeepsTheSessionAcrossConnections) {
    mini::Client client(m_Vault.Port());
    ASSERT_TRUE(client.Logon("alice", "Secret pass 1"));
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    std::vector<mini::EndBlock> answer;
    ASSERT_TRUE(client.ReadAnswer(answer));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].rc, 0);
    EXPECT_EQ(answer[0].length, 38);  // the 9.80 end block with empty texts
    EXPECT_EQ(answer[0].count, 0);

    // A new TCP connection carries on the same session.
    client.Reconnect();
    ASSERT_TRUE(client.Send({"0=SafesList" + kSep + "22=alice" + kSep, "0=NoSuchServ" + kSep}));
    answer.clear();
    ASSERT_TRUE(client.ReadAnswer(answer));
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].rc, 0);
    EXPECT_EQ(answer[0].count, 1);
    EXPECT_EQ(Hex(Slice(answer[0].records, 0, 7)), "00 00 00 01 53 31 00 ");  // 1, "S1"
    EXPECT_NE(answer[1].rc, 0);
    EXPECT_NE(answer[1].error.find("NoSuchServ"), std::string::npos) << answer[1].error;

    ASSERT_TRUE(client.Send({"0=Logoff" + kSep}));
    answer.clear();
    ASSERT_TRUE(client.ReadAnswer(answer));
    EXPECT_EQ(answer[0].rc, 0);
    // The session is gone: its session word is refused.
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    EXPECT_TRUE(client.Control().Ended());
    std::vector<TestVaultLogLine> const refused = m_Vault.Log("refused");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Get("reason"), "no session with session word 1");
}

TEST_F(TestVaultSession, AWrongPasswordFailsTheLogonWithTheVaultsText) {
    mini::Client client(m_Vault.Port());
    EXPECT_FALSE(client.Logon("alice", "wrong"));
    ASSERT_TRUE(m_Vault.WaitForLog("answer"));
    std::vector<TestVaultLogLine> const answers = m_Vault.Log("answer");
    EXPECT_EQ(answers[0].Get("rc"), "-1");
    EXPECT_EQ(answers[0].Get("error"), "OWBTS004E Authentication failure for User alice.\n");
}

TEST_F(TestVaultSession, ARequestOfALockedSessionGetsTheLockTextAgain) {
    mini::Client client(m_Vault.Port());
    ASSERT_TRUE(client.Logon("alice", "Secret pass 1"));
    ASSERT_EQ(m_Vault.Control("fault Kind=Rc Service=SafeDetails Text=OWBTS093E User alice is "
                              "locked.\\n"),
              "ok");
    std::vector<mini::EndBlock> answer;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client.Send({"0=SafeDetails" + kSep + "1=S1" + kSep}));
        answer.clear();
        ASSERT_TRUE(client.ReadAnswer(answer));
        EXPECT_EQ(answer[0].error, "OWBTS093E User alice is locked.\n") << i;
    }
}

TEST_F(TestVaultSession, FaultsOnTheControlConnection) {
    mini::Client client(m_Vault.Port());
    ASSERT_TRUE(client.Logon("alice", "Secret pass 1"));

    // Reset before the answer: the connection ends without a byte.
    ASSERT_EQ(m_Vault.Control("fault Kind=ResetBeforeAnswer Service=IAmAliveServ"), "ok");
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    EXPECT_TRUE(client.Control().Receive(1, 3000).empty());

    // A final header with TotalLength 183 (its wire word 108) and no body.
    client.Reconnect();
    ASSERT_EQ(m_Vault.Control("fault Kind=FinalTotalLength Service=IAmAliveServ Value=183"), "ok");
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    Bytes const header = mini::Client::ReceiveSealed(client.Control(), client.Seal(), 153);
    ASSERT_EQ(header.size(), 153u);
    EXPECT_EQ(mini::LE(header, 0), 108u);
    EXPECT_EQ(mini::LE(header, 8), 304u);

    // The session survives the resets.
    client.Reconnect();
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    std::vector<mini::EndBlock> answer;
    ASSERT_TRUE(client.ReadAnswer(answer));
    EXPECT_EQ(answer[0].rc, 0);

    // Interim headers without end until the client leaves (the sealed headers
    // it leaves unread break the seal's chain: the session ends with it).
    client.Reconnect();
    ASSERT_EQ(m_Vault.Control("fault Kind=EndlessStatus Service=IAmAliveServ"), "ok");
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    for (int i = 0; i < 3; ++i) {
        Bytes const status = mini::Client::ReceiveSealed(client.Control(), client.Seal(), 153);
        ASSERT_EQ(status.size(), 153u) << i;
        EXPECT_EQ(mini::LE(status, 8), 318u);
    }
}

}  // namespace

namespace {

class TestVaultLogonFaults : public TestVaultSession {};

TEST_F(TestVaultLogonFaults, TheSessionRecordAndTheServerProofAsTheFaultsMakeThem) {
    {
        ASSERT_EQ(m_Vault.Control("fault Kind=WrongServerProof Service=Logon"), "ok");
        mini::Client client(m_Vault.Port());
        mini::Client::LogonOptions options;
        EXPECT_FALSE(client.Logon("alice", "Secret pass 1", options));
        EXPECT_FALSE(options.agreement.serverProofMatches);
    }
    {
        ASSERT_EQ(m_Vault.Control("fault Kind=NegativeUserIndex Service=Logon Value=-5"), "ok");
        mini::Client client(m_Vault.Port());
        mini::Client::LogonOptions options;
        options.stopAfterSessionRecord = true;
        ASSERT_TRUE(client.Logon("alice", "Secret pass 1", options));
        EXPECT_EQ(Hex(Slice(client.sessionRecord, 0, 2)), "FB FF ");
    }
    {
        ASSERT_EQ(m_Vault.Control("fault Kind=CipherByteMismatch Service=Logon"), "ok");
        mini::Client client(m_Vault.Port());
        mini::Client::LogonOptions options;
        options.stopAfterSessionRecord = true;
        ASSERT_TRUE(client.Logon("alice", "Secret pass 1", options));
        EXPECT_EQ(client.sessionRecord[146], 1);
    }
    // None of them left a session behind; a clean logon still works.
    mini::Client client(m_Vault.Port());
    EXPECT_TRUE(client.Logon("alice", "Secret pass 1"));
}

TEST_F(TestVaultLogonFaults, UnlockReauthenticatesAndRekeysTheSession) {
    mini::Client client(m_Vault.Port());
    ASSERT_TRUE(client.Logon("alice", "Secret pass 1"));
    ASSERT_EQ(m_Vault.Control("fault Kind=Rc Service=IAmAliveServ Text=OWBTS093E User alice is "
                              "locked.\\n"),
              "ok");
    std::vector<mini::EndBlock> answer;
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    ASSERT_TRUE(client.ReadAnswer(answer));
    EXPECT_EQ(answer[0].error, "OWBTS093E User alice is locked.\n");
    answer.clear();
    ASSERT_TRUE(client.Unlock("alice", "Secret pass 1", answer));
    EXPECT_EQ(answer[0].rc, 0);
    answer.clear();
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    ASSERT_TRUE(client.ReadAnswer(answer));
    EXPECT_EQ(answer[0].rc, 0) << answer[0].error;
}

TEST(TestVaultPasswordChange, AnExpiredPasswordChangesAtLogonAndOutlivesARestart) {
    TestVault::Options options;
    options.state = true;
    TestVault vault("[User.bob]\nPassword = \"old pass\"\nExpired = Yes\n", options);
    std::string error;
    ASSERT_TRUE(vault.Start(&error)) << error;
    {
        mini::Client client(vault.Port());
        std::vector<mini::EndBlock> answer;
        EXPECT_FALSE(client.Logon("bob", "old pass", &answer));  // refused before the data phase
    }
    {
        mini::Client client(vault.Port());
        mini::Client::LogonOptions change;
        change.newPassword = "new pass 2";
        EXPECT_TRUE(client.Logon("bob", "old pass", change));
    }
    ASSERT_EQ(vault.Stop(), 0);
    ASSERT_TRUE(vault.Start(&error)) << error;
    mini::Client client(vault.Port());
    mini::Client::LogonOptions again;
    again.newPassword = "third pass";
    EXPECT_TRUE(client.Logon("bob", "new pass 2", again));
    std::vector<TestVaultLogLine> const changes = vault.Log("password change");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].Get("accepted"), "true");
}

}  // namespace

namespace {

TEST_F(TestVaultSession, StallsResetsAfterTheAnswerAndLyingUnicodeLengths) {
    mini::Client client(m_Vault.Port());
    ASSERT_TRUE(client.Logon("alice", "Secret pass 1"));
    std::vector<mini::EndBlock> answer;

    // A stall of one second, then the answer.
    ASSERT_EQ(m_Vault.Control("fault Kind=Stall Service=IAmAliveServ Value=1"), "ok");
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    EXPECT_TRUE(client.Control().Receive(1, 500).empty());
    ASSERT_TRUE(client.ReadAnswer(answer));
    EXPECT_EQ(answer[0].rc, 0);

    // The answer arrives whole, then the connection ends.
    ASSERT_EQ(m_Vault.Control("fault Kind=ResetAfterAnswer Service=IAmAliveServ"), "ok");
    ASSERT_TRUE(client.Send({"0=IAmAliveServ" + kSep}));
    answer.clear();
    ASSERT_TRUE(client.ReadAnswer(answer));
    EXPECT_TRUE(client.Control().Ended());

    // The found file's name announces 1,000 bytes more than follow.
    client.Reconnect();
    ASSERT_EQ(m_Vault.Control("fault Kind=LyingUnicodeLength Service=FindFilesServ"), "ok");
    ASSERT_TRUE(client.Send(
        {"0=FindFilesServ" + kSep + "1=S1" + kSep + "27=Root\\o1" + kSep + "281=24" + kSep}));
    answer.clear();
    ASSERT_TRUE(client.ReadAnswer(answer));
    ASSERT_GT(answer[0].records.size(), 9u);
    EXPECT_EQ(answer[0].records[4], 0xBA);  // FileName, the first field of a 13
    EXPECT_EQ(mini::BE(answer[0].records, 5, 4), 27u + 4 + 1000);  // "o1" in UTF-16
}

}  // namespace
