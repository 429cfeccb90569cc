// The clients' lock files are named after the connection's local port
// ("ZEL<port>" in ZEL_TEMP_FOLDER, else /tmp). Test programs that run at
// the same time talk to different daemons, and two of their connections can
// share a local port, so each system-test process keeps its lock files, and
// its daemons look for them, in a folder of its own. A folder set by the
// caller is kept.

#include <gtest/gtest.h>

#include <cstdlib>

#include "SystemTestSupport.h"

namespace {

class PrivateLockFolder : public testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("ZEL_TEMP_FOLDER") == nullptr && !m_folder.Path().empty())
            ::setenv("ZEL_TEMP_FOLDER", m_folder.Path().c_str(), 1);
    }

private:
    SystemTempFolder m_folder;
};

testing::Environment* const kLockFolder = testing::AddGlobalTestEnvironment(new PrivateLockFolder);

}  // namespace
