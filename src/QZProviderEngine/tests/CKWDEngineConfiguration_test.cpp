// The engine's view of the configuration layer and the configuration's view
// of the daemon: values read through to the engine supplier, the basic
// file's values kept by the parameters manager, and the configuration's
// exceptions raised as members of the daemon's family.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QZProviderEngine/CKWDEngineConfiguration.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDParametersManager.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/tests/ConfigurationStateGuard.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"

namespace {

TEST(CKWDEngineConfiguration, ReadsTheCurrentEngineValues) {
    ConfigurationStateGuard const restore;
    CKWDEngineConfiguration configuration(nullptr);
    QZEngineConfSupplier* supplier = QZEngineConfSupplier::GetInstance();
    supplier->SetPort(18999);
    supplier->SetVaultAccessInterval(-1);
    supplier->SetShutdownTimeoutSec(QZEngineConfSupplier::SHUTDOWN_TIMEOUT_NO_LIMIT);
    supplier->SetProviderHostNames({Stringic("b.example"), Stringic("a.example")});
    EXPECT_EQ(18999, configuration.GetPort());
    EXPECT_EQ(-1, configuration.GetVaultAccessInterval());
    EXPECT_EQ(UINT64_MAX, configuration.GetShutdownTimeoutSec()) << "no limit waits unbounded";
    supplier->SetShutdownTimeoutSec(7);
    EXPECT_EQ(7u, configuration.GetShutdownTimeoutSec());
    EXPECT_EQ(2u, configuration.GetProviderHostNames().size());
    configuration.SetKeywardDebugLevels({MuscleString("1"), MuscleString("2")});
    EXPECT_EQ((std::list<MuscleString>{MuscleString("1"), MuscleString("2")}),
              configuration.GetKeywardDebugLevels());
    configuration.SetAutomaticParmsRefreshInterval(600);
    EXPECT_EQ(600, supplier->GetAutomaticParmsRefreshInterval());

    SKWDBasicFileValues values;
    values.m_strMainParmsSafe = Stringic("KeywardConf");
    values.m_strRemoteProviderType = Stringic("Linux");
    values.m_initialTraceLevels = {MuscleString("2")};
    configuration.SetBasicFileValues(values);
    CKWDParametersManager* manager = CKWDParametersManager::GetInstance();
    EXPECT_EQ(Stringic("KeywardConf"), manager->GetParmsSafe());
    EXPECT_EQ(Stringic("Linux"), manager->GetRemoteProviderType());
    ASSERT_EQ(1u, manager->GetInitialTraceLevels().size());
}

TEST(CKWDEngineConfiguration, RaisesTheDaemonsOwnClassesByName) {
    EngineLogCapture lines;
    CKWDEngineConfiguration configuration(nullptr);
    try {
        configuration.RaiseException(QZEngineException::kConnectionToVault, "C",
                                     "007E Connection to the Vault has failed", -1, -1, "f", 1);
    } catch (CKWDKeywardErrorConnectionToVaultException const& e) {
        EXPECT_EQ(QZEngineException::kConnectionToVault, e.GetExceptionName());
        EXPECT_TRUE(QZIsEngineException(e, QZEngineException::kConnectionToVault));
    }
    // A class the family does not declare keeps its name.
    try {
        configuration.RaiseException(QZEngineException::kFatal, "C", "001E fatal", -1, -1, "f", 1);
    } catch (CKWDBaseException const& e) {
        EXPECT_TRUE(QZIsEngineException(e, QZEngineException::kFatal));
    }
    EXPECT_EQ(2u, lines.With("009E").size()) << "each raise logs its line once";
}

}  // namespace
