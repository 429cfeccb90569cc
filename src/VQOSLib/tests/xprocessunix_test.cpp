// Child processes: start, exit codes through both waits, termination, exec
// failure, environment, redirection and the start callback.
#include "VQOSLib/xprocessunix.h"

#include "xobjectstestroot.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <string>

namespace {

class XProcessUnixTest : public ::testing::Test {
protected:
    void SetUp() override { XObjectsTestRoot(); }

    // A failed start is recorded here but does not stop the test, and the handle stays null, so
    // callers check it with ASSERT_NE before they use it.
    static XHANDLE start(const char* commandLine, const char* environment = nullptr) {
        XHANDLE process = nullptr;
        EXPECT_TRUE(XCreateProcess(commandLine, environment, nullptr, &process)) << commandLine;
        return process;
    }
    // The code starts at -2, which no test expects, so a failed query cannot pass for a clean exit
    // with 0.
    static int64_t exitCode(XHANDLE process) {
        int64_t code = -2;
        EXPECT_TRUE(XGetExitCodeProcess(process, &code));
        return code;
    }
};

TEST_F(XProcessUnixTest, ExitCodeThroughEitherWait) {
    for (bool orReturn : {false, true}) {
        XHANDLE process = start("/bin/sh -c \"exit 3\"");
        ASSERT_NE(process, nullptr);
        EXPECT_GT(XGetProcessId(process), 0);
        XWAITRESULT r = orReturn ? XWaitForSingleObjectOrReturn(process, XINFINITE)
                                 : XWaitForSingleObject(process, XINFINITE);
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(exitCode(process), 3) << orReturn;
        // Once a child is reaped the kernel has no status left to give, so the second wait has to
        // be answered from what the first one recorded.
        EXPECT_EQ(XWaitForSingleObject(process, XINFINITE), 0u)
            << "a second wait sees the end again";
        // The process id of a reaped child may be given to another process, and a signal sent to
        // it now could hit that one.
        EXPECT_FALSE(XTerminateProcess(process)) << "an ended child is not signalled";
        EXPECT_TRUE(XCloseObject(process));
    }
}

TEST_F(XProcessUnixTest, KilledChildReportsTheSignal) {
    for (bool orReturn : {false, true}) {
        XHANDLE process = start("/bin/sleep 30");
        ASSERT_NE(process, nullptr);
        EXPECT_TRUE(XTerminateProcess(process));
        // The plain wait gets a time-out of 0, so the end of the child must already be visible
        // when XTerminateProcess returns; the other wait may block until it is.
        XWAITRESULT r = orReturn ? XWaitForSingleObjectOrReturn(process, XINFINITE)
                                 : XWaitForSingleObject(process, 0);
        EXPECT_EQ(r, 0u);
        // A killed child is never reported as a clean exit.
        EXPECT_EQ(exitCode(process), 128 + SIGKILL) << orReturn;
        XCloseObject(process);
    }
}

TEST_F(XProcessUnixTest, RunningChildTimesOut) {
    XHANDLE process = start("/bin/sleep 30");
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(XWaitForSingleObjectOrReturn(process, 0), XWAIT_TIMEOUT);
    // A running child is reported as 259. Exit statuses end at 255, so this cannot be mistaken for
    // the code of a child that has ended.
    EXPECT_EQ(exitCode(process), 259);
    EXPECT_EQ(XWaitForSingleObjectOrReturn(process, 150), XWAIT_TIMEOUT);
    EXPECT_EQ(XWaitForSingleObject(process, 150), XWAIT_TIMEOUT);
    // Not to be waited for among other objects.
    XHANDLE both[2] = {process, process};
    EXPECT_EQ(XWaitForMultipleObjects(2, both, false, 0), 0x1000u);
    // Without this the child would sleep on for up to 30 seconds after the test.
    EXPECT_TRUE(XTerminateProcess(process));
    EXPECT_EQ(XWaitForSingleObject(process, XINFINITE), 0u);
    XCloseObject(process);
}

TEST_F(XProcessUnixTest, ProgramThatCannotRunIsAFailedStart) {
    // The program is found to be unusable only when it is executed, yet the caller sees a false
    // return with that errno, not a handle whose child exits with an error. "sh" without a slash
    // is taken as a file in the working folder, hence ENOENT.
    struct Case {
        const char* commandLine;
        int error;
    } cases[] = {
        {"/nonexistent/program --flag", ENOENT},
        {"/tmp", EACCES},        // a folder
        {"sh -c true", ENOENT},  // no search of PATH
    };
    for (const Case& c : cases) {
        // Starting from a value that is not null shows that a failed start clears the handle
        // itself.
        XHANDLE process = reinterpret_cast<XHANDLE>(1);
        errno = 0;
        EXPECT_FALSE(XCreateProcess(c.commandLine, nullptr, nullptr, &process)) << c.commandLine;
        EXPECT_EQ(errno, c.error) << c.commandLine;
        EXPECT_EQ(process, nullptr);
    }
    XHANDLE process = nullptr;
    EXPECT_FALSE(XCreateProcess("", nullptr, nullptr, &process));
    EXPECT_FALSE(XCreateProcess(nullptr, nullptr, nullptr, &process));
}

TEST_F(XProcessUnixTest, EnvironmentBlockIsTheChildsEnvironment) {
    // Each entry ends with a zero and an empty entry ends the block. The literal's own terminator
    // supplies that last zero after "OTHER=x\0"; no length is passed, so the end can be found only
    // this way.
    const char block[] = "ANSWER=forty two\0OTHER=x\0";
    // After both levels of quoting the shell runs: test "$ANSWER" = 'forty two' && test -z
    // "$HOME". The second half shows that the block replaces the parent's environment and is not
    // merged into it.
    XHANDLE process =
        start("/bin/sh -c \"test \\\"$ANSWER\\\" = 'forty two' && test -z \\\"$HOME\\\"\"", block);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(XWaitForSingleObject(process, XINFINITE), 0u);
    EXPECT_EQ(exitCode(process), 0);
    XCloseObject(process);

    setenv("VQOSLIB_TEST_MARK", "inherited", 1);
    process = start("/bin/sh -c \"test \\\"$VQOSLIB_TEST_MARK\\\" = inherited\"");
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(XWaitForSingleObject(process, XINFINITE), 0u);
    EXPECT_EQ(exitCode(process), 0) << "no block: the current environment";
    XCloseObject(process);
    // The variable belongs to the whole test process, so it is removed before other tests start
    // children that would inherit it.
    unsetenv("VQOSLIB_TEST_MARK");
}

// Reads until read returns 0, which happens on a pipe only when every write end is closed, or
// until it fails. A caller that still holds a write end would block here forever.
std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

TEST_F(XProcessUnixTest, OutputRedirection) {
    int out[2];
    int err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    XHANDLE process = nullptr;
    // The error descriptor comes before the output descriptor in this call; swapping them would
    // swap the two texts checked below.
    ASSERT_TRUE(XCreateProcessWithOutputRedirection("/bin/sh -c \"echo to-out; echo to-err >&2\"",
                                                    nullptr, nullptr, &err[1], &out[1], &process));
    // The child has its own copies of the write ends. These must go before readAll, or it would
    // never see the end of the data.
    close(out[1]);
    close(err[1]);
    // Reading one pipe to its end before the other works because each line is a few bytes. A child
    // that filled the error pipe would block while this read still waited for it.
    EXPECT_EQ(readAll(out[0]), "to-out\n");
    EXPECT_EQ(readAll(err[0]), "to-err\n");
    EXPECT_EQ(XWaitForSingleObject(process, XINFINITE), 0u);
    close(out[0]);
    close(err[0]);
    XCloseObject(process);
}

// Sends the text without its terminating zero, so whoever receives it has to end the string.
int announce(void* context, void* value, int writeEnd) {
    const char* text = static_cast<const char*>(context);
    ssize_t n = write(writeEnd, text, strlen(text));
    (void)n;
    return value != nullptr ? 1 : 0;
}

TEST_F(XProcessUnixTest, CallbackAnswerAndFolder) {
    // Zero-filled and offered as 63 of its 64 bytes, so the five bytes of "ready" are followed by
    // a zero, and so would be an answer that used all the room.
    char answer[64] = {};
    XHANDLE process = nullptr;
    char context[] = "ready";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_TRUE(XCreateProcessWithCallBack("/bin/sh -c \"test \\\"$(pwd)\\\" = /\"", nullptr, "/",
                                           announce, context, nullptr, answer, sizeof answer - 1,
                                           &process));
    close(out[1]);
    close(out[0]);
    EXPECT_STREQ(answer, "ready");
    EXPECT_EQ(XWaitForSingleObject(process, XINFINITE), 0u);
    EXPECT_EQ(exitCode(process), 0) << "ran in the given folder";
    XCloseObject(process);

    errno = 0;
    // The missing folder alone must fail the start, with the error of the folder change passed on
    // in errno.
    EXPECT_FALSE(XCreateProcessWithCallBack("/bin/true", nullptr, "/nonexistent-folder", nullptr,
                                            nullptr, nullptr, nullptr, 0, &process));
    EXPECT_EQ(errno, ENOENT);

    // The list ends with a null pointer. "exit 5" is one argument as it stands, so no quoting is
    // needed as it is in a command line.
    char* arguments[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                         const_cast<char*>("exit 5"), nullptr};
    ASSERT_TRUE(XCreateProcessWithCallBackAndArgs(arguments, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, 0, &process));
    EXPECT_EQ(XWaitForSingleObject(process, XINFINITE), 0u);
    EXPECT_EQ(exitCode(process), 5);
    XCloseObject(process);
}

TEST_F(XProcessUnixTest, CallbackStartReportsAFailedProgramWithTheCommandText) {
    char* arguments[] = {const_cast<char*>("/nonexistent-program"), nullptr};
    XHANDLE process = nullptr;
    testing::internal::CaptureStdout();
    errno = 0;
    const bool started = XCreateProcessWithCallBackAndArgs(arguments, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, 0, &process);
    // Saved before the captured output is fetched, because that does file work of its own and may
    // change errno.
    const int error = errno;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(started);
    EXPECT_EQ(error, ENOENT);
    // The 2 is ENOENT and the reason is the system's text for it, so this comparison depends on
    // the C library's wording and on the locale.
    EXPECT_EQ(printed,
              "Error creating process for command. Error: 2, Executable: [/nonexistent-program], "
              "Reason: No such "
              "file or directory\n");
}

TEST_F(XProcessUnixTest, ProcessIdOfOtherHandleType) {
    // An event is a valid handle of the wrong kind. The answer 0 is never the id of a started
    // child, so it can stand for failure, with the reason in errno.
    XHANDLE event = XCreateEvent(nullptr, true, false, nullptr);
    errno = 0;
    EXPECT_EQ(XGetProcessId(event), 0);
    EXPECT_EQ(errno, EINVAL);
    XCloseObject(event);
}

}  // namespace
