// The transport against a real test Vault on 127.0.0.1: logon with both seal
// types, a keep-alive and logoff; the faults of authentication and of the
// exchange; the unlock of a locked user.
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/SocketWait.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/TransportServices.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The Vault's starting configuration: the seal type and one user. The name and password must match
// those that Start puts into the logon record.
std::string Seed(int sealKind) {
    return "[Vault]\nVersion = 9.80.0.0\nSealKind = " + std::to_string(sealKind) +
           "\n[User.alice]\nPassword = \"Secret pass 1\"\n";
}

// Gives each test its own Vault, block and logon record. A test calls Start itself, because the
// seal type is its choice, and then Logon before any service call.
class TransportWithTestVault : public ::testing::Test {
protected:
    void Start(int sealKind = 2) {
        // A second Start in the same test replaces the earlier Vault, and with it the port, so the
        // block is prepared anew below.
        m_vault = std::make_unique<TestVault>(Seed(sealKind));
        std::string error;
        ASSERT_TRUE(m_vault->Start(&error)) << error;
        PrepareBlock(&m_block, static_cast<unsigned short>(m_vault->Port()));
        m_user.SetAscii("alice", -2);
        m_password.SetAscii("Secret pass 1", -2);
        // The record points to the members, so a test can change m_password and the next Logon
        // uses the new text.
        m_info.pUserName = &m_user;
        m_info.Material.pUserName = &m_user;
        m_info.Material.pPassword = &m_password;
    }
    // Also called by hand between the rounds of the seal type test; a block without an open
    // connection is left alone.
    void TearDown() override {
        if (m_block.bOpen)
            Xtcpcls(&m_block);
    }
    long Logon() {
        return UITSLogon(&m_block, "TestVault", nullptr, &m_info, nullptr, false, "CLI");
    }
    long Call(char const* service, long serviceId) {
        return UITSServNameOnly(&m_block, nullptr, service, serviceId);
    }
    // The names of the requests the Vault has logged, in order, taken from each request's first
    // keyword. A request without keywords still gives an empty entry, so the count stays right.
    std::vector<std::string> LoggedServices() {
        std::vector<std::string> services;
        for (TestVaultLogLine const& line : m_vault->Log("request"))
            services.push_back(line.keywords.empty() ? "" : line.keywords[0].value);
        return services;
    }

    // Members are destroyed in reverse order: the logon record goes before the strings it points
    // to, and the Vault goes last.
    std::unique_ptr<TestVault> m_vault;
    Comm_server_block m_block;
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
    LogonRequestInfo m_info;
};

TEST_F(TransportWithTestVault, LogonKeepAliveAndLogoffWithBothSealTypes) {
    // Each round gets a new Vault, so the log checked at its end holds that round's three requests
    // and nothing from the round before.
    for (int sealKind : {2, 1}) {
        SCOPED_TRACE(sealKind);
        Start(sealKind);
        ASSERT_EQ(Logon(), 0) << m_block.szErrorText;
        EXPECT_EQ(m_block.lUserIndex, 1);
        ASSERT_NE(m_block.GetSeal(), nullptr);
        EXPECT_EQ(m_block.GetSeal()->GetSealType(), sealKind);
        EXPECT_EQ(Call("IAmAliveServ", 215), 0) << m_block.szErrorText;
        EXPECT_EQ(UITSLogoff(&m_block, nullptr), 0) << m_block.szErrorText;
        EXPECT_EQ(LoggedServices(), (std::vector<std::string>{"Logon", "IAmAliveServ", "Logoff"}));
        // Closes this round's connection before the next Start prepares the same block again.
        TearDown();
    }
}

TEST_F(TransportWithTestVault, WrongServerProofAndWrongPassword) {
    Start();
    // Here the password is right and the Vault's proof is wrong, so the client must reject the
    // Vault. The second attempt turns this round, and the two cases must give different error
    // texts.
    ASSERT_EQ(m_vault->Control("fault Kind=WrongServerProof Service=Logon"), "ok");
    EXPECT_EQ(Logon(), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBTS251E Vault authentication failed. Make sure the Vault's DN is entered "
                 "correctly.\n");
    m_password.SetAscii("not the password", -2);
    EXPECT_EQ(Logon(), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBTS004E Authentication failure for User alice.\n");
}

TEST_F(TransportWithTestVault, LockedUserIsUnlockedAndTheCallSentAgain) {
    Start();
    ASSERT_EQ(Logon(), 0) << m_block.szErrorText;
    // The doubled backslash sends a backslash and an n, not a real line break, inside the control
    // command.
    ASSERT_EQ(m_vault->Control(
                  "fault Kind=Rc Service=IAmAliveServ Text=OWBTS093E User alice is locked.\\n"),
              "ok");
    g_TestUnlockInfo = &m_info;
    // The callback table is shared by the process, so the null slot is put back right after the
    // call, before any check can end the test.
    UIGetCallbacks()->pfnUnlockUser = &TestUnlockSlot;
    long const result = Call("IAmAliveServ", 215);
    UIGetCallbacks()->pfnUnlockUser = &NullUIUnlockUser;
    EXPECT_EQ(result, 0) << m_block.szErrorText;
    // The first IAmAliveServ meets the lock, the slot sends UnlockServ, and the transport repeats
    // the call. The caller sees only the final 0.
    EXPECT_EQ(LoggedServices(),
              (std::vector<std::string>{"Logon", "IAmAliveServ", "UnlockServ", "IAmAliveServ"}));
}

TEST_F(TransportWithTestVault, SeparatorInAValueNeverReachesTheVault) {
    Start();
    ASSERT_EQ(Logon(), 0) << m_block.szErrorText;
    QZVServiceInParms request(m_block.szSeparator, GetCommBlockVaultVersion(&m_block));
    request.AddParm(0, "SafeDetails");
    // The literal is split because a hex escape takes every hex digit that follows: "\x1F2" would
    // be read as one escape. Unsplit by the builder, this value would pass for an extra parameter
    // 2.
    EXPECT_THROW(request.AddParm(1,
                                 "S1\x1F"
                                 "2=x"),
                 QZVaultProtocolBaseException);
    std::string const text = std::string("0=SafeDetails\x1F") +
                             "1=S1\x1F"
                             "2=x\x1F";
    // The second barrier, for a text that did not come from the builder: it holds three separators
    // where two are expected, so it is refused.
    EXPECT_EQ(CheckSeparatorCount(text, &m_block, 2), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM068S Illegal use of separator in transaction.\n");
    // Only the logon was logged, which shows that neither attempt sent anything.
    EXPECT_EQ(LoggedServices(), (std::vector<std::string>{"Logon"}));
}

// Three faults on one session. The reset has to come last, because it logs the user off and would
// leave no session for the others.
TEST_F(TransportWithTestVault, FaultsOfTheExchange) {
    Start();
    ASSERT_EQ(Logon(), 0) << m_block.szErrorText;
    ASSERT_EQ(m_vault->Control("fault Kind=FinalTotalLength Service=IAmAliveServ Value=183"), "ok");
    EXPECT_EQ(Call("IAmAliveServ", 215), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM023S Communication error (Diagnostic information: 523)\n");

    ASSERT_EQ(m_vault->Control("fault Kind=EndlessStatus Service=IAmAliveServ"), "ok");
    // Bounds a service whose status messages never end: the call must give up by itself after
    // about 2.5 seconds. The limit is set back to -1 below so that it does not affect the next
    // fault.
    m_block.lMaxServiceDuration = 2500;
    std::int64_t const started = MonotonicMs();
    EXPECT_EQ(Call("IAmAliveServ", 215), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM094E Abandon transaction. Reason: service max duration exceeded.\n");
    EXPECT_LT(MonotonicMs() - started, 20000);  // not endless; a margin a loaded machine keeps
    m_block.lMaxServiceDuration = -1;

    ASSERT_EQ(m_vault->Control("fault Kind=ResetBeforeAnswer Service=IAmAliveServ"), "ok");
    EXPECT_EQ(Call("IAmAliveServ", 215), -1);
    EXPECT_EQ(m_block.bLoggedOff, 1u);
    // rfind with position 0 can match only at the start, so this checks how the message begins and
    // leaves the rest open.
    EXPECT_EQ(
        std::string(m_block.szErrorText).rfind("OWBCM040S User was automatically logged off", 0),
        0u);
}

// The keywords of the last logged request, as "Name=value".
std::vector<std::string> LastKeywords(TestVault const& vault) {
    std::vector<std::string> out;
    std::vector<TestVaultLogLine> const requests = vault.Log("request");
    // back() on an empty vector is undefined, so an empty log gives an empty list.
    if (!requests.empty())
        for (TestVaultKeyword const& k : requests.back().keywords)
            out.push_back(k.name + "=" + k.value);
    return out;
}

TEST_F(TransportWithTestVault, LogonAnswerRecordAndTransportLevelCalls) {
    Start();
    LogonOutputNG record;
    LogonResult result;
    // The result only points to the record, so the record must stay alive through the logon.
    result.pRecord = &record;
    ASSERT_EQ(UITSLogon(&m_block, "TestVault", nullptr, &m_info, &result, false, "CLI"), 0)
        << m_block.szErrorText;
    // Client and Vault run on the same machine, so their clocks should nearly agree; the margin
    // allows for a second changing during the logon.
    EXPECT_LT(std::abs(result.lClockDifference), 5);

    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = &m_block;
    info.pClientAppInfo = GetNimbetClientAppInfo();
    VQSVCCanUserLogonInfoNG logon{sizeof logon, &m_user, "AppX", "10.0.0.9", 0, 1};
    EXPECT_EQ(VQSVCCanUserLogon(&info, &logon), 0) << m_block.szErrorText;
    EXPECT_EQ(
        LastKeywords(*m_vault),
        (std::vector<std::string>{"ServiceName=CanUserLogonServ", "UserName=alice", "ClientID=AppX",
                                  "ClientIP=10.0.0.9", "AuthType=P", "Options=0"}));
    logon.usAuthMethod = 10;
    // An unknown authentication method must be refused on the client's side: the number of logged
    // requests may not grow during the call.
    std::size_t const before = m_vault->Log("request").size();
    EXPECT_EQ(VQSVCCanUserLogon(&info, &logon), -1);
    EXPECT_STREQ(m_block.szErrorText, "Invlid authentication type.");
    EXPECT_EQ(m_vault->Log("request").size(), before);

    UITSOutput output;
    UITSOutputInit(&output);
    VQSVCWasObjectReplicatedByRequiredDRsInfoNG replicated{sizeof replicated, 1, "S1", "o1",
                                                           &output};
    // Answered by the Vault's replication word (0 by default: not replicated).
    EXPECT_EQ(VQSVCWasObjectReplicatedByRequiredDRs(&info, &replicated), 0) << m_block.szErrorText;
    EXPECT_EQ(LastKeywords(*m_vault),
              (std::vector<std::string>{"ServiceName=WasObjectReplicatedByRequiredDRsServ",
                                        "ReplicationObjectType=1", "SafeName=S1", "FileName=o1"}));
    ASSERT_NE(output.pData, nullptr);
    // Starts at 1 so that the 0 checked below can only come from the answer. Copying with memcpy
    // makes no demand on the alignment of the data.
    std::uint32_t word = 1;
    std::memcpy(&word, output.pData, sizeof word);
    EXPECT_EQ(word, 0u);
    UITSOutputFree(&output);
}

}  // namespace
