// The engine's process and file investigators over real processes and files.

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "QZCallerFacts/tests/PeerProcessKit.h"
#include "QZProviderEngine/QZProcessInvestigator.h"

namespace {

// Sets or unsets ZEL_TEMP_FOLDER for one scope.
class TempFolderVariable {
public:
    explicit TempFolderVariable(char const* value) {
        if (value != nullptr)
            setenv("ZEL_TEMP_FOLDER", value, 1);
        else
            unsetenv("ZEL_TEMP_FOLDER");
    }
    ~TempFolderVariable() { unsetenv("ZEL_TEMP_FOLDER"); }
};

TEST(QZProcessInvestigator, TheProcessQuestionsNeedAProcessId) {
    QZProcessInvestigator investigator;
    EXPECT_EQ(-1, investigator.GetPid());
    EXPECT_EQ(0u, investigator.GetLockFilePrefix().Length());
    std::function<void()> const questions[] = {
        [&] { investigator.GetProcessOwnerName(); },
        [&] { investigator.GetProcessFilename(); },
        [&] { investigator.GetApplicationHash(); },
        [&] { investigator.GetReserved(); },
    };
    for (auto const& question : questions) {
        try {
            question();
            ADD_FAILURE() << "answered without a process id";
        } catch (QZProcInvestNotInitialized const& e) {
            EXPECT_EQ("KWDAP329E Invalid pid. Investigator was not initialized.", e.GetMessage());
        }
    }
    investigator.SetPid(0);
    EXPECT_EQ(0, investigator.GetReserved());
}

TEST(QZProcessInvestigator, AnswersForARunningProcess) {
    peerkit::AuthLogCapture log;
    QZProcessInvestigator investigator;
    investigator.SetPid(getpid());
    std::string const exe = peerkit::RealPath("/proc/self/exe");
    EXPECT_EQ(exe, investigator.GetProcessFilename().Cstr());
    EXPECT_EQ(peerkit::OpensslSha1(exe), investigator.GetApplicationHash().Cstr());
    EXPECT_TRUE(log.Has("264I Calculating hash value for file [" + exe + "]"));
    EXPECT_TRUE(log.Has("The calculated hash of the application: " + peerkit::OpensslSha1(exe)));
    EXPECT_EQ(std::string(getpwuid(geteuid())->pw_name), investigator.GetProcessOwnerName().Cstr());
}

TEST(QZProcessInvestigator, TheTemporaryFolderComesFromTheEnvironmentWithinItsLimit) {
    int const limit = QZProcessInvestigator::TempFolderLimit();
    EXPECT_EQ(4046, limit);
    std::string const longest(static_cast<size_t>(limit - 1), 'a');
    std::string const tooLong(static_cast<size_t>(limit), 'a');
    struct Case {
        char const* value;
        char const* folder;  // null: 305E
    } const cases[] = {
        {nullptr, "/tmp"},
        {"", ""},
        {"/var/run/zel", "/var/run/zel"},
        {longest.c_str(), longest.c_str()},
        {tooLong.c_str(), nullptr},
    };
    for (Case const& c : cases) {
        TempFolderVariable variable(c.value);
        QZProcessInvestigator investigator;
        if (c.folder != nullptr) {
            EXPECT_EQ(std::string(c.folder), investigator.GetTempFolder().Cstr());
            continue;
        }
        try {
            investigator.GetTempFolder();
            ADD_FAILURE() << "accepted a folder of " << std::strlen(c.value) << " bytes";
        } catch (CKWDAuthInitializationErrorException const& e) {
            EXPECT_EQ(
                "KWDAP305E Environment variable [ZEL_TEMP_FOLDER] is larger than the "
                "maximum allowed size [4046]",
                e.GetMessage());
        }
    }
}

TEST(QZProcessInvestigator, InitFromSocketFindsTheClientWithItsPrefixedLockFile) {
    peerkit::TempFolder folder;
    TempFolderVariable variable(folder.Path().c_str());
    peerkit::LoopbackListener listener;
    peerkit::PeerClient client(listener.Port(), folder.Path());
    int const accepted = listener.Accept();
    QZProcessInvestigator investigator;
    investigator.SetLockFilePrefix("ZEL");
    peerkit::AuthLogCapture log;
    investigator.InitFromSocket(accepted);
    EXPECT_EQ(client.Pid(), investigator.GetPid());
    EXPECT_EQ(peerkit::RealPath(peerkit::Python()), investigator.GetProcessFilename().Cstr());
    EXPECT_TRUE(log.Has("The lock holder " + std::to_string(client.Pid()) +
                        " holds the connection's socket"));
}

}  // namespace
