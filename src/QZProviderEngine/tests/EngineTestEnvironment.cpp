// The process set-up of the engine's tests, as the daemon's start-up does
// it: the engine's mapper table registered and the cache data cypher's key
// material built from the default settings and the provider user "prov1"
// (or, in a child process, from the client application named by
// QZCACHE_APP).

#include <gtest/gtest.h>

#include <cstdlib>

#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZCache/tests/QZCacheTestKit.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"

namespace {

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qzcachekit::PrepareProcess();
        QZOMDataMapperManager::GetInstance()->AddDataMapper(new QZEngineOMDataMapper());
        char const* const app = std::getenv("QZCACHE_APP");
        CQZCacheDataCypher::GetInstance()->Init(
            CQZCacheDataCypher::DEFAULT_KEY_FLAGS,
            app != nullptr ? app : CQZCacheDataCypher::DEFAULT_CLIENT_APP_NAME, "", "", "", "",
            "prov1");
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment());

}  // namespace
