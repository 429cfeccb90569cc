#include "VQOSLib/xsignalsunix.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_processHandlerCalls{0};
std::atomic<int> g_threadHandlerSignal{0};
std::atomic<int> g_callbackCalls{0};
std::atomic<int> g_otherHandlerCalls{0};
std::vector<std::string> g_written;

void ProcessHandler(int) {
    ++g_processHandlerCalls;
}
void ThreadHandler(int signalNumber) {
    g_threadHandlerSignal = signalNumber;
}
void OtherHandler(int) {
    ++g_otherHandlerCalls;
}
void Callback(void* context, int) {
    ++g_callbackCalls;
    ++*static_cast<int*>(context);
}
int KeepSection(int) {
    return 0;
}
int CloseSection(int) {
    return 1;
}
void Writer(const char* text) {
    g_written.emplace_back(text);
}

// Saves and restores the dispositions the machinery changes, and clears its
// records, so that the tests do not leak into one another.
class XSignalsUnixTest : public ::testing::Test {
protected:
    static constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    void SetUp() override {
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], nullptr, &saved_[i]);
        }
        g_processHandlerCalls = 0;
        g_threadHandlerSignal = 0;
        g_callbackCalls = 0;
        g_otherHandlerCalls = 0;
        g_written.clear();
        page_ = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(page_, MAP_FAILED);
    }
    void TearDown() override {
        ux_DestroyExceptionHandling();
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], &saved_[i], nullptr);
        }
        munmap(page_, 4096);
    }
    // Reads the inaccessible page: a real segmentation fault.
    void Fault() const {
        volatile int value = *static_cast<volatile int*>(page_);
        (void)value;
    }

    struct sigaction saved_[std::size(kSignals)];
    void* page_ = nullptr;
};

TEST_F(XSignalsUnixTest, GuardedSectionSurvivesRepeatedFaultsInAThread) {
    ASSERT_EQ(ux_InitExceptionHandling(ProcessHandler, nullptr), 0);
    std::vector<int> results;
    int callbackContext = 0;
    std::thread worker([&] {
        // One round per call: the return point lives in a frame of its own,
        // so no local of the loop is live across the jump back.
        auto const oneRound = [&] {
            sigjmp_buf point;
            if (sigsetjmp(point, 1) == 0) {
                ASSERT_EQ(ux_EnterGuardedSection("CQZGTHREAD", point), 0);
                Fault();
                results.push_back(0);  // not reached
                ux_DestroyGuardedSection("CQZGTHREAD");
            } else {
                results.push_back(ux_LeaveGuardedSection("CQZGTHREAD", CloseSection, Writer, 0,
                                                         nullptr, Callback, &callbackContext));
            }
        };
        for (int round = 0; round < 3; ++round)
            oneRound();
        // The section is gone: a normal end finds nothing.
        EXPECT_EQ(ux_DestroyGuardedSection("CQZGTHREAD"), ENOENT);
        // And the signal is not left blocked in this thread.
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        EXPECT_EQ(sigismember(&blocked, SIGSEGV), 0);
    });
    worker.join();
    EXPECT_EQ(results, (std::vector<int>{SIGSEGV, SIGSEGV, SIGSEGV}));
    EXPECT_EQ(callbackContext, 3);
    EXPECT_EQ(g_processHandlerCalls, 0);
}

TEST_F(XSignalsUnixTest, AbortInsideASectionComesBackToo) {
    ASSERT_EQ(ux_InitExceptionHandling(nullptr, nullptr), 0);
    sigjmp_buf point;
    volatile bool resumed = false;
    if (sigsetjmp(point, 1) == 0) {
        ASSERT_EQ(ux_EnterGuardedSection("X", point), 0);
        raise(SIGABRT);
    } else {
        resumed = true;
        EXPECT_EQ(ux_LeaveGuardedSection("X", nullptr, nullptr, 0, nullptr, nullptr, nullptr),
                  SIGABRT);
    }
    EXPECT_TRUE(resumed);
}

TEST_F(XSignalsUnixTest, SignalOutsideASectionGoesToThreadSlotOrProcessHandler) {
    ASSERT_EQ(ux_InitExceptionHandling(ProcessHandler, nullptr), 0);
    // A thread without a table: the process handler.
    std::thread([] { raise(SIGSEGV); }).join();
    EXPECT_EQ(g_processHandlerCalls, 1);
    // A thread with a table: its slot, not the process handler.
    std::thread([] {
        ASSERT_EQ(XSetSignalsHandling(1, ThreadHandler), 0);
        raise(SIGHUP);
    }).join();
    EXPECT_EQ(g_threadHandlerSignal, SIGHUP);
    EXPECT_EQ(g_processHandlerCalls, 1);
    // Mode 2 makes SIGINT and SIGTERM ignored by the thread: nobody is called.
    std::thread([] {
        ASSERT_EQ(XSetSignalsHandling(2, nullptr), 0);
        raise(SIGINT);
        raise(SIGTERM);
    }).join();
    EXPECT_EQ(g_processHandlerCalls, 1);
}

TEST_F(XSignalsUnixTest, SkippedSignalsKeepTheirDisposition) {
    struct sigaction own {};
    own.sa_handler = OtherHandler;
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &own, nullptr), 0);
    sigset_t skip;
    sigemptyset(&skip);
    sigaddset(&skip, SIGINT);
    ASSERT_EQ(ux_InitExceptionHandling(ProcessHandler, &skip), 0);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, OtherHandler);
    raise(SIGINT);
    EXPECT_EQ(g_otherHandlerCalls, 1);
    EXPECT_EQ(g_processHandlerCalls, 0);
    raise(SIGTERM);  // not skipped: ours
    EXPECT_EQ(g_processHandlerCalls, 1);
}

TEST_F(XSignalsUnixTest, BadSlotIsRefusedAndEarlierSlotsStay) {
    ASSERT_EQ(ux_InitExceptionHandling(ProcessHandler, nullptr), 0);
    std::thread([] {
        ASSERT_EQ(ux_SetLocalSignalHandler(SIGTERM, ThreadHandler), 0);
        errno = 0;
        EXPECT_EQ(ux_SetLocalSignalHandler(255, OtherHandler), EINVAL);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(ux_SetLocalSignalHandler(-1, OtherHandler), EINVAL);
        raise(SIGTERM);
        EXPECT_EQ(g_threadHandlerSignal, SIGTERM);
        EXPECT_EQ(g_otherHandlerCalls, 0);
    }).join();
}

TEST_F(XSignalsUnixTest, FilterAnsweringZeroKeepsTheSection) {
    ASSERT_EQ(ux_InitExceptionHandling(nullptr, nullptr), 0);
    std::thread([this] {
        ASSERT_EQ(ux_SetLocalSignalHandler(SIGSEGV, ThreadHandler), 0);
        int context = 0;
        sigjmp_buf point;
        if (sigsetjmp(point, 1) == 0) {
            ASSERT_EQ(ux_EnterGuardedSection("KEEP", point), 0);
            Fault();
        }
        EXPECT_EQ(
            ux_LeaveGuardedSection("KEEP", KeepSection, Writer, 3, nullptr, Callback, &context), 0);
        EXPECT_EQ(context, 1);
        EXPECT_TRUE(g_written.empty());
        EXPECT_EQ(g_threadHandlerSignal, 0);
        // Still there: this time it closes, and flag 2 calls the thread's slot.
        EXPECT_EQ(
            ux_LeaveGuardedSection("KEEP", CloseSection, Writer, 3, nullptr, Callback, &context),
            SIGSEGV);
        EXPECT_EQ(g_threadHandlerSignal, SIGSEGV);
        EXPECT_EQ(ux_DestroyGuardedSection("KEEP"), ENOENT);
        // A leave without a section does nothing and clears errno.
        errno = EINVAL;
        EXPECT_EQ(
            ux_LeaveGuardedSection("KEEP", CloseSection, Writer, 3, nullptr, Callback, &context),
            0);
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(context, 2);
    }).join();
}

TEST_F(XSignalsUnixTest, LeaveCanContinueAtAnotherPoint) {
    ASSERT_EQ(ux_InitExceptionHandling(nullptr, nullptr), 0);
    sigjmp_buf after;
    volatile int stage = 0;
    if (sigsetjmp(after, 1) == 0) {
        sigjmp_buf point;
        if (sigsetjmp(point, 1) == 0) {
            ASSERT_EQ(ux_EnterGuardedSection("C", point), 0);
            stage = 1;
            Fault();
        }
        stage = 2;
        ux_LeaveGuardedSection("C", nullptr, nullptr, 0, &after, nullptr, nullptr);
        stage = 3;  // not reached
    }
    EXPECT_EQ(stage, 2);
}

TEST_F(XSignalsUnixTest, NestedSectionsUnwindNewestFirst) {
    ASSERT_EQ(ux_InitExceptionHandling(nullptr, nullptr), 0);
    volatile int caughtBy = 0;
    sigjmp_buf outer;
    if (sigsetjmp(outer, 1) == 0) {
        ASSERT_EQ(ux_EnterGuardedSection("OUTER", outer), 0);
        sigjmp_buf inner;
        if (sigsetjmp(inner, 1) == 0) {
            ASSERT_EQ(ux_EnterGuardedSection("INNER", inner), 0);
            Fault();
        } else {
            caughtBy = 1;
            ux_LeaveGuardedSection("INNER", nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        }
        Fault();  // now the outer section takes it
    } else {
        EXPECT_EQ(caughtBy, 1);
        caughtBy = 2;
        ux_LeaveGuardedSection("OUTER", nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(caughtBy, 2);
    EXPECT_EQ(ux_DestroyGuardedSection("OUTER"), ENOENT);
}

TEST(XSignalsUnixDumpTest, DumpWritesOneLineOnlyWithoutProcessorContext) {
    XUserContext context{};
    context.code = 0x2A;
    strcpy(context.componentName, "CQZGTHREAD");
    XExceptionObject object{};
    object.magic = kXExceptionObjectMagic;
    object.flags = kXExceptionGuardedSection;
    object.userContext = &context;
    g_written.clear();
    ux_DumpUserContext(&object, Writer);
    ASSERT_EQ(g_written.size(), 1U);
    EXPECT_EQ(g_written[0],
              "Exception code 0000002A at address 00000000 occurred in CQZGTHREAD component\n");
    context.contextCaptured = 1;
    ux_DumpUserContext_INTEL(&object, Writer);
    EXPECT_EQ(g_written.size(), 1U);
}

int g_loggedCode = 0;
void Logger(void* context, int code) {
    g_loggedCode = code;
    *static_cast<int*>(context) += 1;
}

TEST(XSignalsUnixFilterTest, InternalFilterLogsThenAsksTheFilter) {
    int calls = 0;
    EXPECT_EQ(XInternalExceptionFilter(nullptr, KeepSection, nullptr, 7, nullptr, Logger, &calls),
              0);
    EXPECT_EQ(g_loggedCode, 7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(XInternalExceptionFilter(nullptr, nullptr, nullptr, 8, nullptr, nullptr, nullptr), 1);
    g_written.clear();
    XLogStackWalk(nullptr, Writer);
    EXPECT_FALSE(g_written.empty());
}

}  // namespace

namespace {

TEST(XSignalsUnixDeathTest, RealFaultOutsideASectionEndsTheProcessAfterTheHandler) {
    // The handler runs once; the fault must then end the process, not loop.
    EXPECT_EXIT(
        {
            ux_InitExceptionHandling(
                [](int) {
                    static const char text[] = "handled\n";
                    (void)!write(2, text, sizeof text - 1);
                },
                nullptr);
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            volatile int value = *static_cast<volatile int*>(page);
            (void)value;
            _exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "handled");
}

}  // namespace
