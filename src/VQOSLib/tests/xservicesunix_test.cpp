#include "VQOSLib/xservicesunix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xtempfolder.h"

namespace {

// A folder of init scripts: "svc" keeps its state in a file beside it,
// "broken" fails to start, "stuck" claims to run whatever it is asked.
class XServicesUnixTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        Script("svc",
               "state=\"$(dirname \"$0\")/svc.state\"\n"
               "echo \"$1\" >> \"$(dirname \"$0\")/svc.calls\"\n"
               "case \"$1\" in\n"
               "  status) if [ -f \"$state\" ]; then echo 'svc is running'; else echo 'svc is "
               "stopped'; fi ;;\n"
               "  start) touch \"$state\" ;;\n"
               "  stop) rm -f \"$state\" ;;\n"
               "esac\n");
        Script("broken", "[ \"$1\" = start ] && exit 3\necho 'broken is stopped'\nexit 0\n");
        Script("stuck", "echo 'stuck is running'\nexit 0\n");
        XSetServiceScriptFolder(root_.c_str());
    }
    void TearDown() override { XSetServiceScriptFolder(nullptr); }
    void Script(const std::string& name, const std::string& body) {
        ASSERT_TRUE(folder_.Write(name, "#!/bin/sh\n" + body));
        ASSERT_EQ(chmod((folder_ / name).c_str(), 0700), 0);
    }
    std::string Calls() const {
        const std::string calls = folder_.Read("svc.calls");
        return calls == "<missing>" ? "" : calls;
    }
    XTempFolder folder_{"xservices"};
    const std::string& root_ = folder_.path();
};

TEST_F(XServicesUnixTest, StartQueryStop) {
    int state = -1;
    EXPECT_TRUE(XQueryServiceStatus("svc", &state));
    EXPECT_EQ(state, XSERVICE_STATE_STOPPED);
    XServiceRecord record{};
    strcpy(record.name, "svc");
    record.length = 3;
    EXPECT_TRUE(XStartService(&record));
    EXPECT_TRUE(XQueryServiceStatus("svc", &state));
    EXPECT_EQ(state, XSERVICE_STATE_RUNNING);
    EXPECT_EQ(uxStartService("svc", 3, nullptr), XSERVICE_ERROR_ALREADY_RUNNING);
    EXPECT_TRUE(XStopService("svc"));
    EXPECT_TRUE(XQueryServiceStatus("svc", &state));
    EXPECT_EQ(state, XSERVICE_STATE_STOPPED);
    EXPECT_EQ(Calls(),
              "status\nstatus\nstart\nstatus\nstatus\nstatus\nstatus\nstop\nstatus\nstatus\n");
}

TEST_F(XServicesUnixTest, StoppingAServiceThatIsNotRunningRunsNoStopScript) {
    EXPECT_EQ(uxStopService("svc"), XSERVICE_ERROR_NOT_ACTIVE);
    EXPECT_EQ(Calls(), "status\n");
    EXPECT_EQ(uxStopService("broken"), XSERVICE_ERROR_NOT_ACTIVE);
}

TEST_F(XServicesUnixTest, ScriptFailuresAndStates) {
    EXPECT_EQ(uxStartService("broken", 6, nullptr), 3);
    // The script runs but never stops claiming to run: start is refused.
    EXPECT_EQ(uxStartService("stuck", 5, nullptr), XSERVICE_ERROR_ALREADY_RUNNING);
    int state = -1;
    EXPECT_TRUE(XQueryServiceStatus("missing", &state));
    EXPECT_EQ(state, XSERVICE_STATE_STOPPED);
}

TEST_F(XServicesUnixTest, NamesThatLeaveTheFolderAreRefused) {
    struct Case {
        const char* name;
    };
    const Case cases[] = {{""}, {"../svc"}, {"/bin/sh"}, {"sub/svc"}, {".."}, {".hidden"}};
    for (const Case& c : cases) {
        EXPECT_EQ(uxStartService(c.name, 3, nullptr), XSERVICE_ERROR_BAD_NAME) << c.name;
        EXPECT_EQ(uxStopService(c.name), XSERVICE_ERROR_BAD_NAME) << c.name;
        int state = -1;
        EXPECT_TRUE(XQueryServiceStatus(c.name, &state));
        EXPECT_EQ(state, XSERVICE_STATE_UNKNOWN) << c.name;
    }
    EXPECT_EQ(uxStartService(nullptr, 0, nullptr), XSERVICE_ERROR_BAD_NAME);
    EXPECT_EQ(uxStartService("svc", 261, nullptr), XSERVICE_ERROR_BAD_NAME);
    EXPECT_EQ(Calls(), "");
}

}  // namespace
