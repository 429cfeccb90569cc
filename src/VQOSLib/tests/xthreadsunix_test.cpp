// Layer threads: life cycle, waits, exit codes, termination, alive files,
// attached threads and thread-local storage.
#include "VQOSLib/xthreadsunix.h"
#include "VQOSLib/xsyncunix.h"

#include "xobjectstestroot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

namespace {

class XThreadsUnixTest : public ::testing::Test {
protected:
    void SetUp() override { XObjectsTestRoot(); }
};

// What a test thread sees and does.
struct Probe {
    XHANDLE gate = nullptr;     // the thread waits for it, when set
    XHANDLE reached = nullptr;  // set once the thread runs
    std::atomic<XHANDLE> self{nullptr};
    std::atomic<int64_t> threadId{0};
    std::atomic<bool> finished{false};
};

void* probeBody(void* argument) {
    auto* probe = static_cast<Probe*>(argument);
    probe->self = XGetCurrentThread();
    probe->threadId = XGetCurrentThreadId();
    if (probe->reached != nullptr)
        XSetEvent(probe->reached);
    if (probe->gate != nullptr)
        XWaitForSingleObject(probe->gate, XINFINITE);
    probe->finished = true;
    return nullptr;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string aliveFile(int64_t threadId) {
    return std::string(Get_UXOBJECT_OBJECTS_PATH()) + "Threads/" + std::to_string(getpid()) + "-" +
           std::to_string(threadId) + "-~Alive";
}

TEST_F(XThreadsUnixTest, ThreadLifeCycle) {
    Probe probe;
    probe.gate = XCreateEvent(nullptr, true, false, nullptr);
    probe.reached = XCreateEvent(nullptr, true, false, nullptr);
    XHANDLE thread = XCreateThread(nullptr, probeBody, &probe, false, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(XWaitForSingleObject(probe.reached, 5000), 0u);
    EXPECT_EQ(probe.self.load(), thread) << "the thread knows its own handle";
    EXPECT_EQ(XGetCurrentThread(), nullptr) << "not a layer thread";

    int64_t code = -1;
    EXPECT_TRUE(XGetThreadExitCode(thread, &code));
    EXPECT_EQ(code, 259);
    EXPECT_TRUE(uxIsThreadAlive(getpid(), probe.threadId));
    EXPECT_TRUE(exists(aliveFile(probe.threadId)));
    EXPECT_EQ(XWaitForSingleObject(thread, 20), XWAIT_TIMEOUT);

    XSetEvent(probe.gate);
    EXPECT_EQ(XWaitForSingleObject(thread, XINFINITE), 0u);
    EXPECT_TRUE(probe.finished.load());
    EXPECT_TRUE(XGetThreadExitCode(thread, &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(exists(aliveFile(probe.threadId)));
    EXPECT_EQ(XWaitForSingleObject(thread, 0), 0u) << "stays signalled";
    EXPECT_TRUE(XCloseObject(thread));
    XCloseObject(probe.gate);
    XCloseObject(probe.reached);
}

TEST_F(XThreadsUnixTest, WaitAnyOverThreads) {
    Probe slow;
    Probe quick;
    slow.gate = XCreateEvent(nullptr, true, false, nullptr);
    XHANDLE threads[2] = {XCreateThread(nullptr, probeBody, &slow, false, nullptr),
                          XCreateThread(nullptr, probeBody, &quick, false, nullptr)};
    ASSERT_NE(threads[0], nullptr);
    ASSERT_NE(threads[1], nullptr);
    EXPECT_EQ(XWaitForMultipleObjects(2, threads, false, XINFINITE), 1u);
    XSetEvent(slow.gate);
    EXPECT_EQ(XWaitForMultipleObjects(2, threads, true, XINFINITE), 0u);
    XCloseObject(threads[0]);
    XCloseObject(threads[1]);
    XCloseObject(slow.gate);
}

// Blocks in a plain read that never returns; the thread is to be terminated.
int g_neverReadable[2] = {-1, -1};
char g_readByte;

void* blockedBody(void* argument) {
    auto* probe = static_cast<Probe*>(argument);
    probe->threadId = XGetCurrentThreadId();
    XSetEvent(probe->reached);
    while (read(g_neverReadable[0], &g_readByte, 1) != 0) {
    }
    probe->finished = true;
    return nullptr;
}

TEST_F(XThreadsUnixTest, TerminateStoresExitCode) {
    ASSERT_EQ(pipe(g_neverReadable), 0);
    Probe probe;
    probe.reached = XCreateEvent(nullptr, true, false, nullptr);
    XHANDLE thread = XCreateThread(nullptr, blockedBody, &probe, false, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(XWaitForSingleObject(probe.reached, 5000), 0u);
    EXPECT_TRUE(XTerminateThread(thread, 7));
    EXPECT_EQ(XWaitForSingleObject(thread, XINFINITE), 0u);
    EXPECT_FALSE(probe.finished.load());
    int64_t code = -1;
    EXPECT_TRUE(XGetThreadExitCode(thread, &code));
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(exists(aliveFile(probe.threadId))) << "removed however the thread ended";
    errno = 0;
    EXPECT_FALSE(XTerminateThread(thread, 9));
    EXPECT_EQ(errno, EINVAL) << "an ended thread";
    EXPECT_TRUE(XCloseObject(thread));
    XCloseObject(probe.reached);
    close(g_neverReadable[0]);
    close(g_neverReadable[1]);
}

TEST_F(XThreadsUnixTest, ClosingARunningThreadLetsItFinish) {
    Probe probe;
    probe.gate = XCreateEvent(nullptr, true, false, nullptr);
    XHANDLE done = XCreateEvent(nullptr, true, false, nullptr);
    XHANDLE thread = XCreateThread(nullptr, probeBody, &probe, false, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(XCloseObject(thread));
    // The detached thread still ends cleanly once released.
    std::thread watcher([&] {
        while (!probe.finished.load())
            usleep(1000);
        XSetEvent(done);
    });
    XSetEvent(probe.gate);
    EXPECT_EQ(XWaitForSingleObject(done, 5000), 0u);
    watcher.join();
    EXPECT_TRUE(probe.finished.load());
    XCloseObject(done);
    XCloseObject(probe.gate);
}

TEST_F(XThreadsUnixTest, CloseAtOnceGivesNoUsableHandle) {
    Probe probe;
    probe.reached = XCreateEvent(nullptr, true, false, nullptr);
    XHANDLE result = XCreateThread(nullptr, probeBody, &probe, true, nullptr);
    EXPECT_NE(result, nullptr);
    EXPECT_FALSE(uxVerifyObject(result));
    EXPECT_EQ(XWaitForSingleObject(probe.reached, 5000), 0u) << "the function still runs";
    while (!probe.finished.load())
        usleep(1000);
    XCloseObject(probe.reached);
}

TEST_F(XThreadsUnixTest, FailedThreadSetUpFailsTheCreation) {
    // The alive file cannot be made when the threads folder is a plain file:
    // the creator must learn it instead of waiting for ever.
    ASSERT_EQ(uxInitObjectsInterface(), 0);
    std::string folder = std::string(Get_UXOBJECT_OBJECTS_PATH()) + "Threads";
    uxRemovePath(folder.c_str());
    ASSERT_EQ(close(open(folder.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    Probe probe;
    errno = 0;
    XHANDLE thread = XCreateThread(nullptr, probeBody, &probe, false, nullptr);
    int error = errno;
    unlink(folder.c_str());
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_FALSE(probe.finished.load()) << "the function never ran";
    EXPECT_EQ(XCreateThread(nullptr, nullptr, nullptr, false, nullptr), nullptr);
}

TEST_F(XThreadsUnixTest, AliveTestOfOtherProcessUsesTheAliveFileLock) {
    // An alive file nobody holds: the thread is gone and the file is removed.
    ASSERT_EQ(uxInitObjectsInterface(), 0);
    std::string folder = std::string(Get_UXOBJECT_OBJECTS_PATH()) + "Threads/";
    uxCreatePath(folder.c_str());
    std::string stale = folder + "1-424242-~Alive";
    ASSERT_EQ(close(open(stale.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    EXPECT_FALSE(uxIsThreadAlive(1, 424242));
    EXPECT_FALSE(exists(stale));
    EXPECT_FALSE(uxIsThreadAlive(getpid(), 0));
    EXPECT_TRUE(uxIsThreadAlive(getpid(), XGetCurrentThreadId()));
}

void* answer(void* argument) {
    *static_cast<bool*>(argument) = XGetCurrentThread() == nullptr;
    return reinterpret_cast<void*>(42);
}

TEST_F(XThreadsUnixTest, RunAsThreadReturnsTheFunctionResult) {
    bool noLayerHandle = false;
    EXPECT_EQ(XRunAsThread(answer, &noLayerHandle), reinterpret_cast<void*>(42));
    EXPECT_TRUE(noLayerHandle);
    EXPECT_FALSE(exists(aliveFile(XGetCurrentThreadId())));
}

void* faulting(void*) {
    raise(SIGSEGV);
    return reinterpret_cast<void*>(7);
}

TEST_F(XThreadsUnixTest, RunAsThreadSurvivesAFaultInsideItsSection) {
    pid_t pid = fork();
    if (pid == 0) {
        // A name space of the child's own, with signal handling on, as a
        // program that starts the layer normally has it.
        XTermGlobalNameSpace();
        XVQOSLibProperties properties{};
        snprintf(properties.rootPath, sizeof properties.rootPath, "%s", XObjectsTestRoot().c_str());
        XInitVQOSLib(XINIT_NO_TIME_BASE, nullptr, &properties);
        void* result = XRunAsThread(faulting, nullptr);
        XCleanupVQOSLib();
        _exit(result == nullptr ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(XThreadsUnixTest, TlsValuesArePerThread) {
    int64_t key = XTlsAlloc();
    ASSERT_NE(key, -1);
    int mine = 1;
    int theirs = 2;
    EXPECT_EQ(XTlsGetValue(key), nullptr);
    EXPECT_TRUE(XTlsSetValue(key, &mine));
    std::thread other([&] {
        EXPECT_EQ(XTlsGetValue(key), nullptr) << "a new thread starts empty";
        EXPECT_TRUE(XTlsSetValue(key, &theirs));
        EXPECT_EQ(XTlsGetValue(key), &theirs);
    });
    other.join();
    EXPECT_EQ(XTlsGetValue(key), &mine);
    EXPECT_TRUE(XTlsFree(key));
}

}  // namespace
