// The client infrastructure: the counted start and end of the in-process
// server half, the I18N exposure switch of the Vault structures, and the
// input check of the Vault-definition forwarders.
#include "Nimbet/NimbetClient/CQZCInfra.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Nimbet/NimbetClient/CQZCSingleton.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGI18NExposure.h"

namespace {

// Starts and ends an in-process server half through CQZCInfra and checks what the calls return and
// what they leave behind for the whole process. The fixture gives each test its own temporary
// folder and settings. The start count, the Vault agent manager, the exposure flags and the
// infrastructure count are shared by all instances in the process. A test that starts the server
// half therefore ends it as many times as it started it, so that the next test begins from zero.
class CQZCInfraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/qzcinfra_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_Folder = folder;
        m_Settings.LogsFolder = m_Folder.c_str();
        m_Settings.TempFolder = m_Folder.c_str();
        m_Settings.bFIPSMode = false;  // no FIPS provider on this platform
        m_Settings.bNoBackgroundJobs = true;
    }
    void TearDown() override {
        // The error_code overload reports a failed removal through its argument and does not throw
        // out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    std::string m_Folder;
    SQZGServerInfraGlobal m_Settings;
};

TEST_F(CQZCInfraTest, ServerHalfIsCountedAcrossStartsAndEnds) {
    CQZCInfra infra;
    long const started = infra.InitServer(m_Settings, nullptr, nullptr);
    ASSERT_EQ(started, 1) << g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
    EXPECT_EQ(infra.InitServer(m_Settings, nullptr, nullptr), 2);
    infra.TermServer();
    EXPECT_TRUE(CQZSVaultAgentMgr::IsInitialized()) << "one start is still counted";
    infra.TermServer();
    // The count went 1, 2 on the starts and 1, 0 on the ends; only the step to 0 takes the agent
    // manager down.
    EXPECT_FALSE(CQZSVaultAgentMgr::IsInitialized());
    // A later start in the same process works again.
    EXPECT_EQ(infra.InitServer(m_Settings, nullptr, nullptr), 1);
    infra.TermServer();
}

TEST_F(CQZCInfraTest, EndingAServerHalfThatNeverStartedIsAnInternalError) {
    CQZCInfra infra;
    // Checked first, because with a start still counted TermServer would count down and not throw.
    ASSERT_FALSE(CQZSVaultAgentMgr::IsInitialized());
    EXPECT_THROW(infra.TermServer(), CQZGExceptionAssertion);
}

TEST_F(CQZCInfraTest, EachInfrastructureSwitchesExposureOffAndCountsItself) {
    auto exposed = [] { return SQZGI18NExposedFlag(ESQZGI18NClass::File).load(); };
    // Later counts are compared with this value, since the singleton may already count other
    // infrastructures.
    unsigned const before = CQZCSingleton::GetInstance()->GetInfraCount();
    // Switched on beforehand, so that a false below can only come from the constructor.
    SQZGSetAllI18NExposed(true);
    {
        CQZCInfra first;
        EXPECT_FALSE(exposed());
        EXPECT_FALSE(SQZGI18NExposedFlag(ESQZGI18NClass::LDAPBranchDetails).load());
        first.SetI18NExposed();
        EXPECT_TRUE(exposed());
        EXPECT_TRUE(first.IsI18NExposed());
        {
            CQZCInfra second;
            EXPECT_FALSE(exposed()) << "a further infrastructure switches exposure off again";
            EXPECT_EQ(CQZCSingleton::GetInstance()->GetInfraCount(), before + 2);
        }
        EXPECT_EQ(CQZCSingleton::GetInstance()->GetInfraCount(), before + 1);
    }
    EXPECT_EQ(CQZCSingleton::GetInstance()->GetInfraCount(), before);
}

TEST_F(CQZCInfraTest, VaultDefinitionWithABadInputNeverReachesTheServerHalf) {
    CQZCInfra infra;
    long const started = infra.InitServer(m_Settings, nullptr, nullptr);
    ASSERT_EQ(started, 1) << g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
    SQZGAddVaultParms add;
    add.VaultDetails.VaultName = "Checked";
    add.VaultDetails.ProxyUser = "proxy*user";  // a wildcard in a strict user name
    add.VaultAddress = CQZGIP("127.0.0.1", false);
    SQZGSessionTransactionGenericResult ignored;
    std::int64_t const rc = infra.AddVault(add, ignored);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(rc, g_ThreadError.GetRef().GetLastErrorCode());
    // Compares the first five characters, so any code of that family passes, whatever its number.
    EXPECT_EQ(std::string(g_ThreadError.GetRef().GetLastErrorStrCode()).substr(0, 5), "QZSVL");

    SQZGGetVaultDetailsParms query;
    query.VaultName = "Checked";
    SQZGVaultDetails details;
    EXPECT_LT(infra.GetVaultDetails(query, details), 0) << "the Vault was never defined";
    infra.TermServer();
}

}  // namespace
