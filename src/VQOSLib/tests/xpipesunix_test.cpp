// Message pipes between a server and a client in another process.
#include "VQOSLib/xpipesunix.h"
#include "VQOSLib/xsyncunix.h"

#include "xobjectstestroot.h"
#include "xsignalstorm.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace {

class XPipesUnixTest : public ::testing::Test {
protected:
    void SetUp() override { XObjectsTestRoot(); }

    // A pipe name unique to this test process.
    static std::string uniqueName(const char* base) {
        return std::string(base) + "-" + std::to_string(getpid());
    }

    // A server and a client of 16-byte messages on the pipe `name`, both
    // connected; the assertions fail the calling test (ASSERT_NO_FATAL_FAILURE).
    static void connectedPair(const std::string& name, XHANDLE& server, XHANDLE& client) {
        server = uxCreatePipe(16, 16, 1000, name.c_str(), true);
        ASSERT_NE(server, UX_PIPE_FAILED);
        client = uxCreatePipe(16, 16, 1000, name.c_str(), false);
        ASSERT_NE(client, UX_PIPE_FAILED);
        // One thread connects both ends, so the client goes first: its connect returns before the
        // server has taken the connection. A server asked first would wait for a client that this
        // thread has not connected yet.
        ASSERT_EQ(uxConnectPipe(client, -1), 1);
        ASSERT_EQ(uxConnectPipe(server, 1000), 1);
    }

    // Reaps the child and folds its status into one number: the exit code, or 100 plus the signal
    // that killed it. SIGSEGV (11) gives 111, which stays apart from the codes 0, 1 and 10 to 14
    // that the children here exit with.
    static int waitChild(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
};

TEST_F(XPipesUnixTest, MessagesBetweenProcesses) {
    std::string name = uniqueName("exchange");
    // Created before the fork, so the pipe already exists when the child looks for it by name.
    XHANDLE server = uxCreatePipe(64, 64, 1000, name.c_str(), true);
    ASSERT_NE(server, UX_PIPE_FAILED);

    pid_t pid = fork();
    // A failed assertion in the child would not reach the parent's test result, so each step that
    // fails has its own exit code. _exit also skips the exit handlers and stdio buffers copied
    // from the parent.
    if (pid == 0) {
        XHANDLE client = uxCreatePipe(64, 64, 1000, name.c_str(), false);
        if (client == UX_PIPE_FAILED)
            _exit(10);
        if (uxConnectPipe(client, -1) != 1)
            _exit(11);
        size_t written = 0;
        if (!uxWritePipe(client, "0123456789", 10, &written) || written != 10)
            _exit(12);
        char reply[32] = {};
        size_t got = 0;
        if (!uxReadPipe(client, reply, sizeof reply, &got))
            _exit(13);
        if (got != 5 || memcmp(reply, "thank", 5) != 0)
            _exit(14);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(uxConnectPipe(server, 5000), 1);
    char buffer[64] = {};
    size_t got = 0;
    ASSERT_TRUE(uxReadPipe(server, buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 10u) << "one message arrives as one read";
    EXPECT_EQ(std::string(buffer, got), "0123456789");
    size_t written = 0;
    EXPECT_TRUE(uxWritePipe(server, "thank", 5, &written));
    EXPECT_EQ(written, 5u);
    // Any value but 0 names the step that failed; 14, for instance, means the reply was not the
    // five bytes "thank". Waiting here also ensures that the child has read the reply before the
    // server disconnects.
    EXPECT_EQ(waitChild(pid), 0);
    uxDisconnectPipe(server);
    EXPECT_TRUE(XCloseObject(server));
}

TEST_F(XPipesUnixTest, PipeHandleIsSignalledWhileDataWaits) {
    std::string name = uniqueName("signalled");
    XHANDLE server = nullptr;
    XHANDLE client = nullptr;
    ASSERT_NO_FATAL_FAILURE(connectedPair(name, server, client));
    // A time-out of 0 only asks for the present state: connected, but with nothing to read.
    EXPECT_EQ(XWaitForSingleObject(server, 0), XWAIT_TIMEOUT);
    ASSERT_TRUE(uxWritePipe(client, "x", 1, nullptr));
    EXPECT_EQ(XWaitForSingleObject(server, 1000), 0u);
    char c = 0;
    size_t got = 0;
    EXPECT_TRUE(uxReadPipe(server, &c, 1, &got));
    EXPECT_EQ(c, 'x');
    XCloseObject(client);
    XCloseObject(server);
}

TEST_F(XPipesUnixTest, LongMessageFailsWithoutSpoilingTheNext) {
    std::string name = uniqueName("long");
    XHANDLE server = nullptr;
    XHANDLE client = nullptr;
    ASSERT_NO_FATAL_FAILURE(connectedPair(name, server, client));
    ASSERT_TRUE(uxWritePipe(client, "abcdefghijkl", 12, nullptr));
    ASSERT_TRUE(uxWritePipe(client, "next", 4, nullptr));
    char buffer[8] = {};
    size_t got = 0;
    errno = 0;
    // The limit of 5 cuts the 12-byte message: "abcde" is delivered, got says 5, and the other 7
    // bytes are dropped. Were they kept, the next read would begin with "fghijkl" and not with
    // "next".
    EXPECT_FALSE(uxReadPipe(server, buffer, 5, &got));
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    ASSERT_TRUE(uxReadPipe(server, buffer, sizeof buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "next");

    // A peer that goes away mid-stream ends the read with an error.
    XCloseObject(client);
    // A successful call need not reset errno, so it is cleared to make sure that the value checked
    // comes from this read.
    errno = 0;
    EXPECT_FALSE(uxReadPipe(server, buffer, sizeof buffer, &got));
    EXPECT_EQ(errno, ECONNRESET);
    XCloseObject(server);
}

TEST_F(XPipesUnixTest, ServerTimesOutWithoutClient) {
    std::string name = uniqueName("lonely");
    XHANDLE server = uxCreatePipe(16, 16, 1000, name.c_str(), true);
    ASSERT_NE(server, UX_PIPE_FAILED);
    // uxConnectPipe answers 1 for connected, 2 for a time-out and 0 for a failure, so its result
    // must not be tested as a plain true or false.
    EXPECT_EQ(uxConnectPipe(server, 50), 2);
    XCloseObject(server);
}

TEST_F(XPipesUnixTest, SignalsNeitherEndNorRestartTheWaitForAClient) {
    std::string name = uniqueName("interrupted");
    XHANDLE server = uxCreatePipe(16, 16, 1000, name.c_str(), true);
    ASSERT_NE(server, UX_PIPE_FAILED);
    // A signal every 20 ms for 30 s: a wait that started again at a signal
    // would end only after the storm, far beyond a bound that a loaded or
    // sanitized machine keeps for the half-second wait.
    XSignalStorm storm(20, 30000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(uxConnectPipe(server, 500), 2);
    const auto took = std::chrono::steady_clock::now() - start;
    // About 25 signals fall into the 500 ms. A wait that ended at the first of them would take
    // some 20 ms and fail here; the 50 ms below the full time are slack.
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::seconds(20)) << "the time-out started again";

    // The child connects only after 200 ms, so the server is already waiting, with signals still
    // arriving, when the client comes. It is the same server that timed out above, which must
    // remain usable after that.
    pid_t pid = fork();
    if (pid == 0) {
        usleep(200 * 1000);
        XHANDLE client = uxCreatePipe(16, 16, 1000, name.c_str(), false);
        _exit(client != UX_PIPE_FAILED && uxConnectPipe(client, -1) == 1 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(uxConnectPipe(server, 3000), 1);
    EXPECT_EQ(waitChild(pid), 0);
    uxDisconnectPipe(server);
    XCloseObject(server);
}

TEST_F(XPipesUnixTest, ClosingRemovesTheSocketFile) {
    XHANDLE server = uxCreatePipe(16, 16, 1000, nullptr, true);
    ASSERT_NE(server, UX_PIPE_FAILED);
    // The path is built while the handle is still open, since the handle's data must not be read
    // once XCloseObject has been called.
    std::string socketFile = std::string(static_cast<UXHandle*>(server)->data->directory) + "~Data";
    EXPECT_EQ(access(socketFile.c_str(), F_OK), 0);
    XCloseObject(server);
    EXPECT_NE(access(socketFile.c_str(), F_OK), 0);
}

TEST_F(XPipesUnixTest, CreationArgumentsAreChecked) {
    struct Case {
        int64_t in, out, timeout;
    } cases[] = {{0, 16, 10}, {16, 0, 10}, {16, 16, 0}, {-1, 16, 10}};
    // Each row breaks one argument: a zero input size, a zero output size, a zero time-out and a
    // negative size. The fixed name "args" can be shared because no pipe comes into being.
    for (const Case& c : cases) {
        EXPECT_EQ(uxCreatePipe(c.in, c.out, c.timeout, "args", true), UX_PIPE_FAILED);
        EXPECT_EQ(errno, EINVAL);
    }
    // A client with no server fails to connect after its attempts.
    XHANDLE client = uxCreatePipe(16, 16, 10, uniqueName("nobody").c_str(), false);
    // Creating the client succeeds even with nobody to talk to; the missing server shows only when
    // it connects.
    ASSERT_NE(client, UX_PIPE_FAILED);
    EXPECT_EQ(uxConnectPipe(client, -1), 0);
    XCloseObject(client);
}

}  // namespace
