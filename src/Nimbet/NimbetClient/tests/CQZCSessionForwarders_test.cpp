// The client session's forwarders over a server session that never logged
// on (no Vault is reached): the input check stops a call before the bridge,
// a failure below reaches the error callback once per call, control
// operations reach the instance, and Logoff always logs the session off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetClient/CQZCInfra.h"
#include "Nimbet/NimbetClient/CQZCSession.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/tests/ServerStartSettings.h"

namespace {

class Forwarders : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/qzcforward_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_Folder = folder;
        SQZGServerInfraGlobal const settings = ServerStartSettings(m_Folder);
        ASSERT_EQ(m_Infra.InitServer(settings, nullptr, nullptr), 1) << ThreadErrorCode();
        m_bStarted = true;
        SQZGAddVaultParms add;
        add.VaultDetails.VaultName = "ForwardVault";
        add.VaultDetails.Port = 1;  // never reached
        add.VaultAddress = CQZGIP(Stringic("127.0.0.1"), false);
        SQZGSessionTransactionGenericResult ignored;
        ASSERT_GE(m_Infra.AddVault(add, ignored), 0) << ThreadErrorCode();

        CQZGI18NString user;
        user.SetAscii("alice", -2);
        CQZSSessionInstance* instance = nullptr;
        SQZGSessionFactoryResult result;
        ASSERT_EQ(CQZSVaultAgentMgr::GetInstance()->GetSessionMgr()->CreateSession(
                      MuscleString(), user, Stringic("ForwardVault"), SQZGSessionCharacters(),
                      SQZGSessionInstanceCharacters(), instance, result, 0),
                  0)
            << ThreadErrorCode();
        m_pSession =
            std::make_unique<CQZCSession>(MuscleString("ForwardVault"), user, result.Token, false);
        m_pSession->SetErrorCallback(
            [this](stVaultOWBErrorDetails const& details) { m_Reported.push_back(details); });
    }
    void TearDown() override {
        m_pSession.reset();
        if (m_bStarted)
            m_Infra.TermServer();
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    CQZCInfra m_Infra;
    bool m_bStarted = false;
    std::string m_Folder;
    std::unique_ptr<CQZCSession> m_pSession;
    std::vector<stVaultOWBErrorDetails> m_Reported;
};

TEST_F(Forwarders, AnInputThatFailsItsCheckStopsBeforeTheBridge) {
    struct Case {
        char const* name;
        std::function<std::int64_t(CQZCSession&)> call;
    };
    std::vector<Case> const cases = {
        {"FindFilesEx with a backslash in the Safe's name",
         [](CQZCSession& s) {
             SQZGFindFilesParms parms;
             parms.SafeName = "S\\1";
             SQZGFilesListEX found;
             return s.FindFilesEx(parms, found);
         }},
        {"SafeOpen without a Safe",
         [](CQZCSession& s) {
             SQZGSafeOpenParms parms;
             SQZGSafe safe;
             return s.SafeOpen(parms, safe);
         }},
        {"FileDetails without a Safe",
         [](CQZCSession& s) {
             SQZGFileDetailsParms parms;
             parms.Folder = "Root";
             parms.FileName = "o1";
             SQZGFile file;
             return s.FileDetails(parms, file);
         }},
        {"GetPasswordObject without a Safe",
         [](CQZCSession& s) {
             SQZGGetPasswordObjectParms parms;
             parms.Folder = "Root";
             parms.FileName = "o1";
             SQZGPasswordObject object;
             return s.GetPasswordObject(parms, object);
         }},
    };
    for (Case const& c : cases) {
        g_ThreadError.GetRef().SetError("QZSSE001E");  // an error of an earlier call
        std::int64_t const rc = c.call(*m_pSession);
        EXPECT_LT(rc, 0) << c.name;
        EXPECT_EQ(rc, g_ThreadError.GetRef().GetLastErrorCode()) << c.name;
        EXPECT_EQ(ThreadErrorCode().substr(0, 5), "QZSVL") << c.name << ": " << ThreadErrorCode();
        EXPECT_EQ(g_ThreadError.GetRef().GetErrorsStackSize(), 1u)
            << c.name << ": the stack was cleared first and holds the check's message only";
    }
    EXPECT_TRUE(m_Reported.empty()) << "a refused input reaches no error callback";
}

TEST_F(Forwarders, AFailureBelowReachesTheErrorCallbackOncePerCall) {
    SQZGSessionTransactionGenericParms none;
    SQZGSessionTransactionGenericResult done;
    std::int64_t const first = m_pSession->IAmAlive(none, done);
    EXPECT_LT(first, 0) << "never logged on";
    std::string const code = ThreadErrorCode();
    EXPECT_LT(m_pSession->IAmAlive(none, done), 0);
    ASSERT_EQ(m_Reported.size(), 2u);
    EXPECT_EQ(m_Reported[1].pSession, m_pSession.get());
    EXPECT_EQ(ThreadErrorCode(), code);
    EXPECT_EQ(g_ThreadError.GetRef().GetErrorsStackSize(), 1u) << "the second call started afresh";
}

TEST_F(Forwarders, ControlOperationsReachTheInstance) {
    SQZGSetSessionInstanceCharactersParms set;
    set.SessionInstanceCharacters.SessionInstanceOptions = 0x7D;
    SQZGSessionInstanceCharactersResult ignored;
    EXPECT_EQ(m_pSession->SetSessionInstanceCharacters(set, ignored), 0) << ThreadErrorCode();

    SQZGSessionParms query;
    SQZGSessionInstanceCharactersResult read;
    EXPECT_EQ(m_pSession->GetSessionInstanceCharacters(query, read), 0) << ThreadErrorCode();
    EXPECT_EQ(read.SessionInstanceCharacters.SessionInstanceOptions, 0x7Du);

    SQZGSessionTransactionGenericParms none;
    SQZGGetErrorTypeResult type;
    EXPECT_GE(m_pSession->GetErrorType(none, type), 0) << ThreadErrorCode();
}

TEST_F(Forwarders, LogoffLeavesTheSessionLoggedOffWhateverTheVaultSays) {
    SQZGLogonInfo info;
    info.UserName.SetAscii("alice", -2);
    m_pSession->OnLogonSucceeded(info);
    ASSERT_TRUE(m_pSession->IsLoggedOn());
    SQZGLogoffParms logoff;
    SQZGSessionTransactionGenericResult done;
    m_pSession->Logoff(logoff, done);
    EXPECT_FALSE(m_pSession->IsLoggedOn());

    SQZGLogonInfo test;
    test.bCredFileTest = true;
    m_pSession->OnLogonSucceeded(test);
    EXPECT_FALSE(m_pSession->IsLoggedOn()) << "a credential-file test logs nothing on";
}

}  // namespace
