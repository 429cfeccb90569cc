// The clients' lock files are named after the connection's local port
// ("ZEL<port>" in ZEL_TEMP_FOLDER, else /tmp). Test programs that run at
// the same time talk to different daemons, and two of their connections can
// share a local port, so each system-test process keeps its lock files, and
// its daemons look for them, in a folder of its own. A folder set by the
// caller is kept.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "SystemTestSupport.h"

namespace {

class PrivateLockFolder : public testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("ZEL_TEMP_FOLDER") == nullptr && !m_folder.Path().empty())
            ::setenv("ZEL_TEMP_FOLDER", m_folder.Path().c_str(), 1);
        // The daemons the tests start run as the test's user; the clients
        // send only to root's listeners or that user's.
        if (::geteuid() != 0)
            ::setenv("ZEL_PROVIDER_UID", std::to_string(::geteuid()).c_str(), 0);
    }

private:
    SystemTempFolder m_folder;
};

testing::Environment* const kLockFolder = testing::AddGlobalTestEnvironment(new PrivateLockFolder);

}  // namespace
