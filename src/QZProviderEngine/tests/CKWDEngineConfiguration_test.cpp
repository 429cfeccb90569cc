// The engine's view of the configuration layer and the configuration's view
// of the daemon: the basic file's values kept by the parameters manager, and
// the configuration's exceptions raised as members of the daemon's family;
// the wait of a stop that ShutdownTimeoutSec gives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QZProviderEngine/CKWDEngineConfiguration.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDParametersManager.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/tests/ConfigurationStateGuard.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"

namespace {

TEST(CKWDEngineConfiguration, HandsTheBasicFileValuesToTheParametersManager) {
    ConfigurationStateGuard const restore;
    CKWDEngineConfiguration configuration(nullptr);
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

// ShutdownTimeoutSec -1 (no limit) waits as long as a pool allows.
TEST(CKWDKeyward, AStopWaitsForTheShutdownTimeout) {
    EXPECT_EQ(0xFFFFFFFFul,
              CKWDKeyward::ShutdownWaitMs(QZEngineConfSupplier::SHUTDOWN_TIMEOUT_NO_LIMIT))
        << "no limit waits unbounded";
    EXPECT_EQ(7000ul, CKWDKeyward::ShutdownWaitMs(7));
    EXPECT_EQ(0ul, CKWDKeyward::ShutdownWaitMs(0));
    EXPECT_EQ(0xFFFFFFFFul, CKWDKeyward::ShutdownWaitMs(5000000));
}

}  // namespace
