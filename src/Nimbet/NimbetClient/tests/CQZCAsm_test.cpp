// Master-session sets against a real test Vault: one logon per Vault and
// credential file, duplicates handed out and given back, the keys by
// canonical path, and the refusals.
#include "Nimbet/NimbetClient/CQZCAsm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"

namespace {

class MasterSessions : public ClientRoad {
protected:
    void SetUp() override {
        ClientRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SQZGSessionCharacters session;
        session.SessionOptions = kSessionOptions;
        SQZGSessionInstanceCharacters instance;
        instance.SessionInstanceOptions = kInstanceOptions;
        m_pAsm = std::make_unique<CQZCAsm>("Keywd", session, instance, false, nullptr);
    }
    void TearDown() override {
        m_pAsm.reset();
        ClientRoad::TearDown();
    }
    int Get(std::string const& path, CQZCSession*& session) {
        return m_pAsm->CreateSession(kVault, path.c_str(), session, "", QZCErrorCallback());
    }
    std::size_t Logons() {
        std::size_t count = 0;
        for (TestVaultLogLine const& line : m_pVault->Log())
            count += line.Event() == "auth" ? 1 : 0;
        return count;
    }
    static std::string User(CQZCSession const* session) {
        return session->GetUserIdentifier().GetAscii();
    }

    std::unique_ptr<CQZCAsm> m_pAsm;
};

TEST_F(MasterSessions, OneMasterLogsOnOnceAndHandsOutDuplicates) {
    CQZCSession* first = nullptr;
    ASSERT_EQ(Get(m_Prov1, first), 0) << TopCode();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsLoggedOn());
    EXPECT_TRUE(first->HasAsm());
    std::size_t const logons = Logons();

    CQZCSession* second = nullptr;
    ASSERT_EQ(Get(m_Prov1, second), 0) << TopCode();
    EXPECT_EQ(Logons(), logons) << "the second duplicate logs nothing on";
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 1u);

    // Duplicates work on their own instances.
    SQZGSessionTransactionGenericParms none;
    SQZGSessionTransactionGenericResult done;
    EXPECT_EQ(second->IAmAlive(none, done), 0) << TopCode();

    EXPECT_EQ(m_pAsm->DeleteSession(first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 1u) << "the master stays while a duplicate lives";
    EXPECT_EQ(m_pAsm->DeleteSession(second), 0);
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 0u);
    CQZCSession* null = nullptr;
    EXPECT_EQ(m_pAsm->DeleteSession(null), -1);

    std::string const fields = "Vault=[KeywardVault], CredFile=[" + m_Prov1 + "], User=[Prov1].";
    EXPECT_EQ(m_pLog->Find("Creating master session and adding it to map. " + fields).size(), 1u);
    EXPECT_EQ(m_pLog->Find("Logon of master session. " + fields).size(), 1u);
    EXPECT_EQ(m_pLog->Find("Duplicated session was created. " + fields).size(), 2u);
    EXPECT_EQ(m_pLog->Find("Duplicated session was deleted. " + fields).size(), 2u);
    EXPECT_EQ(m_pLog->Find("Last duplication was deleted.").size(), 1u);
}

TEST_F(MasterSessions, CredentialFilesAreKeyedByTheirCanonicalPathExactly) {
    // Two files whose names differ only in letter case are two files, here of
    // two users; another spelling of the first path names the first.
    std::string const upper = CredFile("App.cred", "Prov1", "Prov1Secret");
    std::string const lower = CredFile("app.cred", "Prov2", "Prov2Secret");
    std::string const link = Folder() + "/sub/../App.cred";
    ASSERT_EQ(::mkdir((Folder() + "/sub").c_str(), 0700), 0);

    CQZCSession* one = nullptr;
    CQZCSession* other = nullptr;
    CQZCSession* linked = nullptr;
    ASSERT_EQ(Get(upper, one), 0) << TopCode();
    ASSERT_EQ(Get(lower, other), 0) << g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
    ASSERT_EQ(Get(link, linked), 0) << TopCode();
    EXPECT_EQ(User(one), "Prov1");
    EXPECT_EQ(User(other), "Prov2") << "never the master of the other file";
    EXPECT_EQ(User(linked), "Prov1");
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 2u);
    EXPECT_STREQ(linked->GetCredFilePath().Cstr(), one->GetCredFilePath().Cstr());
    for (CQZCSession** session : {&one, &other, &linked})
        EXPECT_EQ(m_pAsm->DeleteSession(*session), 0);
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 0u);
}

TEST_F(MasterSessions, RefusalsLeaveNoSessionWithTheCaller) {
    struct Case {
        char const* name;
        std::string path;
        int kind;
        char const* code;  // empty: the credential file's own error
        std::size_t masters;
    } const cases[] = {
        {"a kind that creates no master", m_Prov1, 1, "QZSAS011E", 0},
        {"a missing credential file", Folder() + "/missing.cred", 0, "", 0},
    };
    for (Case const& c : cases) {
        CQZCSession* session = reinterpret_cast<CQZCSession*>(1);
        g_ThreadError.GetRef().ClearError();
        int const rc =
            m_pAsm->CreateSession(kVault, c.path.c_str(), c.kind, session, "", QZCErrorCallback());
        EXPECT_LT(rc, 0) << c.name;
        EXPECT_EQ(session, nullptr) << c.name;
        if (c.code[0] != '\0') {
            EXPECT_EQ(TopCode(), c.code) << c.name;
        }
        EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), c.masters) << c.name;
    }
}

TEST_F(MasterSessions, AMasterWhoseLogonFailsIsRetriedByTheNextCall) {
    std::string const wrong = CredFile("wrong.cred", "Prov2", "NotThePassword");
    CQZCSession* session = nullptr;
    EXPECT_LT(Get(wrong, session), 0);
    EXPECT_EQ(TopCode(), "QZSAS031E");
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 1u) << "the entry stays, not logged on";
    EXPECT_LT(Get(wrong, session), 0);
    EXPECT_EQ(m_pLog->Find("Logon of master session.").size(), 2u);
}

}  // namespace

namespace {

// Linger sets of the client infrastructure, on the set's own clock.
class LingerSessions : public ClientRoad {
protected:
    void SetUp() override {
        ClientRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SQZGClientInfraGlobal settings;
        settings.bEnableAsmSessionsLinger = true;
        settings.uiLingerGarbageCollectorJobIntervalInSecs = 60;
        ASSERT_EQ(m_Infra.InitClient(settings, nullptr), 0) << TopCode();
        SQZGSessionCharacters session;
        session.SessionOptions = kSessionOptions;
        SQZGSessionInstanceCharacters instance;
        instance.SessionInstanceOptions = kInstanceOptions;
        ASSERT_EQ(m_Infra.CreateLingerAsm(m_pAsm, "Keywd", session, instance, false, nullptr, 30),
                  0);
        m_pAsm->SetClock([this] { return m_Now; });
    }
    void TearDown() override {
        m_Infra.TermClient();
        ClientRoad::TearDown();
    }

    CQZCAsm* m_pAsm = nullptr;  // the infrastructure's
    std::time_t m_Now = 1'000'000;
};

TEST_F(LingerSessions, AReleasedMasterStaysUntilIdleLongerThanItsLife) {
    CQZCSession* session = nullptr;
    ASSERT_EQ(m_pAsm->CreateSession(kVault, m_Prov1.c_str(), session, "", QZCErrorCallback()), 0)
        << TopCode();
    ASSERT_EQ(m_pAsm->DeleteSession(session), 0);
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 1u);

    m_Now += 30;  // equal to the idle life: kept
    EXPECT_EQ(m_Infra.RunAsmLingerGarbageCollection(), 0);
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 1u);
    // A new duplicate reuses the logged-on master, and holding it keeps it.
    ASSERT_EQ(m_pAsm->CreateSession(kVault, m_Prov1.c_str(), session, "", QZCErrorCallback()), 0);
    m_Now += 100;
    EXPECT_EQ(m_Infra.RunAsmLingerGarbageCollection(), 0);
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 1u);
    ASSERT_EQ(m_pAsm->DeleteSession(session), 0);

    m_Now += 31;
    EXPECT_EQ(m_Infra.RunAsmLingerGarbageCollection(), 0);
    EXPECT_EQ(m_pAsm->GetMasterSessionsCount(), 0u);
}

TEST_F(MasterSessions, APlainSetHasNoLingerCleanUp) {
    EXPECT_THROW(m_pAsm->SessionsLingerGarbageCollector(), CQZGExceptionAssertion);
}

}  // namespace
