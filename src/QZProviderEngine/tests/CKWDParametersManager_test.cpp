// The basic configuration file's values kept for after the start-up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "QZProviderEngine/CKWDParametersManager.h"
#include "QZProviderEngine/tests/ConfigurationStateGuard.h"

namespace {

using ::testing::ElementsAre;

TEST(ParametersManager, KeepsTheValuesItIsGivenAndHandsOutCopies) {
    ConfigurationStateGuard const restore;
    CKWDParametersManager* const manager = CKWDParametersManager::GetInstance();
    EXPECT_EQ(manager->GetRemoteProviderType().Length(), 0u);
    manager->SetTempFolder("/var/tmp/kw");
    Stringic copy = manager->GetTempFolder();
    copy += MuscleString("/changed");
    EXPECT_STREQ(manager->GetTempFolder().Cstr(), "/var/tmp/kw");
    manager->SetInitialTraceLevels({"3", "1"});
    EXPECT_THAT(manager->GetInitialTraceLevels(), ElementsAre(Stringic("3"), Stringic("1")));
    manager->SetInitialTraceLevels({"2"});
    EXPECT_THAT(manager->GetInitialTraceLevels(), ElementsAre(Stringic("2")));
}

TEST(ParametersManager, ThreadsStartingAtOnceGetOneManager) {
    std::vector<std::thread> threads;
    std::vector<CKWDParametersManager*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i]() { seen[i] = CKWDParametersManager::GetInstance(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<CKWDParametersManager*>(seen.begin(), seen.end()).size(), 1u);
}

}  // namespace
