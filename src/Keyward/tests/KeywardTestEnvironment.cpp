// The process set-up of the provider's tests, as the daemon's start-up does
// it: the provider's and the engine's mapper tables registered (in that
// order) and the cache data cypher's key material built from the default
// settings and the provider user "prov1".

#include <gtest/gtest.h>

#include "Keyward/CKWDOMDataMapper.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZCache/tests/QZCacheTestKit.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"

namespace {

class KeywardEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qzcachekit::PrepareProcess();
        QZOMDataMapperManager::GetInstance()->AddDataMapper(new CKWDOMDataMapper());
        QZOMDataMapperManager::GetInstance()->AddDataMapper(new QZEngineOMDataMapper());
        CQZCacheDataCypher::GetInstance()->Init(CQZCacheDataCypher::DEFAULT_KEY_FLAGS,
                                                CQZCacheDataCypher::DEFAULT_CLIENT_APP_NAME, "", "",
                                                "", "", "prov1");
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new KeywardEnvironment());

}  // namespace
