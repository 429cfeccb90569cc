// The kernel's walk of a process's seccomp filter chains, against a real
// process of known filters: each thread's count and its newest program as
// the thread laid it, read from outside the process.

#include "QZCallerFacts/QZFilterChain.h"

#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "GatewellFilter/GatewellBits.h"
#include "GatewellFilter/GatewellFilterProgram.h"
#include "QZCallerFacts/QZGuardLay.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"

namespace {

// A filter that allows every call, `marks` statements long (each a load
// of a different word, so that two filters differ in every instruction
// told).
std::vector<sock_filter> Allowing(size_t marks, uint32_t seed) {
    std::vector<sock_filter> code;
    for (size_t i = 0; i < marks; ++i)
        code.push_back(BPF_STMT(BPF_LD | BPF_IMM, seed + static_cast<uint32_t>(i)));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return code;
}

bool Lay(std::vector<sock_filter>& code) {
    sock_fprog const program{static_cast<unsigned short>(code.size()), code.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// The filters this process's thread shows (its status).
unsigned OwnFilters() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Seccomp_filters:", 0) == 0)
            return static_cast<unsigned>(std::stoul(line.substr(16)));
    return 0;
}

bool Same(std::vector<sock_filter> const& left, std::vector<sock_filter> const& right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](auto const& a, auto const& b) {
               return a.code == b.code && a.jt == b.jt && a.jf == b.jf && a.k == b.k;
           });
}

// The filters of the process, as the test lays them in its child: one for
// the process (`shared`, laid before the second thread starts), one more on
// the first thread (`first`, long enough for several parts of the walk's
// records) and one on the second thread alone (`second`).
struct Laid {
    std::vector<sock_filter> shared = Allowing(2, 100);
    std::vector<sock_filter> first = Allowing(150, 1000);
    std::vector<sock_filter> second = Allowing(31, 5000);
};

// A child of two threads under the filters of `laid`, stopped until killed;
// `tids` gets its threads' numbers.
pid_t TwoThreadedChild(Laid& laid, int tids[2]) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (!Lay(laid.shared))
            ::_exit(1);
        static Laid* s_laid = &laid;
        static int s_second = 0;
        static int s_pipe = ready[1];
        pthread_t thread{};
        ::pthread_create(
            &thread, nullptr,
            [](void*) -> void* {
                s_second = static_cast<int>(::syscall(SYS_gettid));
                if (!Lay(s_laid->second))
                    ::_exit(1);
                int const told[2] = {0, s_second};
                (void)!::write(s_pipe, told, sizeof told);
                for (;;)
                    ::pause();
            },
            nullptr);
        if (!Lay(laid.first))
            ::_exit(1);
        int const first = static_cast<int>(::syscall(SYS_gettid));
        (void)!::write(ready[1], &first, sizeof first);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // The first thread's number, then the second's (after a zero word).
    int words[3] = {};
    size_t got = 0;
    while (got < sizeof words) {
        ssize_t const part =
            ::read(ready[0], reinterpret_cast<char*>(words) + got, sizeof words - got);
        if (part <= 0)
            break;
        got += static_cast<size_t>(part);
    }
    ::close(ready[0]);
    // Either thread may write first.
    tids[0] = words[0] != 0 ? words[0] : words[2];
    tids[1] = words[0] != 0 ? words[2] : words[1];
    return got == sizeof words ? child : -1;
}

#define NEEDS_THE_WALK_OF_CHAINS()                                                            \
    do {                                                                                      \
        std::string const why = QZFilterChain::Unavailable();                                 \
        if (!why.empty()) {                                                                   \
            if (std::string const fact =                                                      \
                    walkskit::WhyTheHostCannotLoad(walkskit::Walks::kDescriptors);            \
                !fact.empty())                                                                \
                GTEST_SKIP() << "machine fact: " << fact;                                     \
            FAIL() << "this host can load the walk of filter chains, yet it is not: " << why; \
        }                                                                                     \
    } while (false)

// Each thread of a real process told once, with its own chain's count
// (those the test process has, the process's one, the thread's own) and
// its own newest program, instruction by instruction, whatever its length
// (one part, several parts, the last one short).
TEST(QZFilterChain, EachThreadsCountAndNewestProgramAreThoseItLaid) {
    NEEDS_THE_WALK_OF_CHAINS();
    Laid laid;
    int tids[2] = {};
    unsigned const before = OwnFilters();
    pid_t const child = TwoThreadedChild(laid, tids);
    ASSERT_GT(child, 0);
    int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    std::string why;
    auto const threads = QZFilterChain::Threads(pidfd, &why);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pidfd);
    ASSERT_TRUE(threads) << why;
    ASSERT_EQ(2u, threads->size());
    for (auto const& thread : *threads) {
        bool const first = thread.tid == tids[0];
        ASSERT_TRUE(first || thread.tid == tids[1]) << thread.tid;
        EXPECT_EQ(before + 2, thread.filters);
        EXPECT_TRUE(Same(first ? laid.first : laid.second, thread.newest)) << thread.tid;
    }
}

// A process with no filter of its own (none beyond the test process's)
// tells its count and the newest of those; a pidfd of no process is no walk.
TEST(QZFilterChain, AProcessWithoutFiltersOfItsOwnAndNoProcess) {
    NEEDS_THE_WALK_OF_CHAINS();
    unsigned const before = OwnFilters();
    pid_t const child = ::fork();
    if (child == 0) {
        for (;;)
            ::pause();
    }
    int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    std::string why;
    auto const threads = QZFilterChain::Threads(pidfd, &why);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(threads) << why;
    ASSERT_EQ(1u, threads->size());
    EXPECT_EQ(child, (*threads)[0].tid);
    EXPECT_EQ(before, (*threads)[0].filters);
    EXPECT_EQ(before == 0, (*threads)[0].newest.empty());
    // The process has ended: its walk tells no thread or is not made.
    auto const ended = QZFilterChain::Threads(pidfd, &why);
    EXPECT_TRUE(!ended || ended->empty());
    ::close(pidfd);
    EXPECT_FALSE(QZFilterChain::Threads(-1, &why));
}

// A child under `laid` (laid in order, the last newest), stopped until
// killed; with `alone`, a second thread of it lays that on itself alone
// first.
pid_t ChildUnder(std::vector<std::vector<sock_filter>> laid, std::vector<sock_filter> alone = {}) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t const child = ::fork();
    if (child == 0) {
        static std::vector<sock_filter>* s_alone = &alone;
        static int s_laid[2] = {-1, -1};
        if (!alone.empty()) {
            if (::pipe(s_laid) != 0)
                ::_exit(1);
            pthread_t thread{};
            ::pthread_create(
                &thread, nullptr,
                [](void*) -> void* {
                    if (!Lay(*s_alone))
                        ::_exit(1);
                    (void)!::write(s_laid[1], "a", 1);
                    for (;;)
                        ::pause();
                },
                nullptr);
            char told = 0;
            if (::read(s_laid[0], &told, 1) != 1)
                ::_exit(1);
        }
        for (auto& code : laid)
            if (!Lay(code))
                ::_exit(1);
        (void)!::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char told = 0;
    bool const told_ = ::read(ready[0], &told, 1) == 1;
    ::close(ready[0]);
    return told_ ? child : -1;
}

// Chains of any length the kernel lets a thread lay are read whole, from
// outside: programs at the edge of one walk's window of a thread (3584
// instructions) and past it, the longest program, a window's end within a
// filter's program and between two, a thousand filters of one instruction
// (the window ends between filters again and again), and a chain at the
// kernel's bound. Each program is read as laid, newest first, and the
// newest alone where only it is asked.
TEST(QZFilterChain, ChainsOfAnyLengthAreReadWholeAWindowAtATime) {
    NEEDS_THE_WALK_OF_CHAINS();
    unsigned const before = OwnFilters();
    struct Case {
        char const* what;
        std::vector<size_t> lengths;  // of the filters laid, in order
    } const cases[] = {
        {"one window's whole", {3584}},
        {"one instruction past it", {3585}},
        {"the longest program", {4096}},
        {"a window ending between two filters", {31, 3584}},
        {"a window ending inside an older filter", {3000, 700}},
        {"a thousand filters of one instruction", std::vector<size_t>(1000, 1)},
        {"the kernel's bound", {4096, 4096, 4096, 4096, 4096, 4096, 4096, 3900}},
    };
    for (Case const& c : cases) {
        std::vector<std::vector<sock_filter>> laid;
        for (size_t i = 0; i < c.lengths.size(); ++i)
            laid.push_back(Allowing(c.lengths[i] - 1, static_cast<uint32_t>(1000 * i)));
        pid_t const child = ChildUnder(laid);
        ASSERT_GT(child, 0) << c.what;
        int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        std::string why;
        auto const whole = QZFilterChain::Threads(pidfd, &why, QZFilterChain::Depth::kWhole);
        std::string newestWhy;
        auto const newest = QZFilterChain::Threads(pidfd, &newestWhy);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(pidfd);
        ASSERT_TRUE(whole) << c.what << ": " << why;
        ASSERT_EQ(1u, whole->size()) << c.what;
        QZFilterChain::Thread const& thread = whole->front();
        EXPECT_EQ(before + laid.size(), thread.filters) << c.what;
        ASSERT_EQ(thread.filters, thread.programs.size()) << c.what;
        for (size_t i = 0; i < laid.size(); ++i)
            EXPECT_TRUE(Same(laid[laid.size() - 1 - i], thread.programs[i])) << c.what << " " << i;
        EXPECT_TRUE(Same(laid.back(), thread.newest)) << c.what;
        ASSERT_TRUE(newest) << c.what << ": " << newestWhy;
        ASSERT_EQ(1u, newest->size()) << c.what;
        EXPECT_EQ(thread.filters, newest->front().filters) << c.what;
        EXPECT_TRUE(Same(laid.back(), newest->front().newest)) << c.what;
    }
}

// Walks made at once, from more threads than the host has processors (so
// that walks are preempted by others on the same one), keep apart: each
// reads its own process's long program (three windows of records) whole.
TEST(QZFilterChain, WalksMadeAtOnceKeepApart) {
    NEEDS_THE_WALK_OF_CHAINS();
    unsigned const readers = std::max(8u, 2 * std::thread::hardware_concurrency());
    std::vector<std::vector<sock_filter>> laid;
    std::vector<pid_t> children;
    for (unsigned i = 0; i < readers; ++i) {
        laid.push_back(Allowing(4000, 100000 * (i + 1)));
        children.push_back(ChildUnder({laid.back()}));
        ASSERT_GT(children.back(), 0);
    }
    std::vector<int> wrong(readers, 0);
    std::vector<std::string> whys(readers);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < readers; ++i)
        threads.emplace_back([&, i] {
            int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, children[i], 0));
            for (int round = 0; round < 40; ++round) {
                auto const read = QZFilterChain::Threads(pidfd, &whys[i]);
                if (!read || read->size() != 1 || !Same(laid[i], read->front().newest))
                    ++wrong[i];
            }
            ::close(pidfd);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (pid_t const child : children) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    for (unsigned i = 0; i < readers; ++i)
        EXPECT_EQ(0, wrong[i]) << "reader " << i << ": " << whys[i];
}

// Whether a filter can answer with user notification, where its program
// can reach the answer: a return of that action (whatever its data), or of
// the accumulator; not one only errno, kill, trace or allow, nor one whose
// notification no path reaches; and not the guard's own filter.
TEST(QZFilterChain, AFilterCanNotifyWhereItsProgramReachesTheAnswer) {
    using QZFilterChain::CanNotify;
    sock_filter const load = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0);
    auto const ret = [](uint32_t k) { return sock_filter BPF_STMT(BPF_RET | BPF_K, k); };
    sock_filter const retA = BPF_STMT(BPF_RET | BPF_A, 0);
    auto const equal = [](uint32_t k, uint8_t jt, uint8_t jf) {
        return sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, jt, jf);
    };
    auto const ja = [](uint32_t k) { return sock_filter BPF_JUMP(BPF_JMP | BPF_JA, k, 0, 0); };
    uint16_t const token[gatewell::kTokenAnswers] = {311, 7, 4000, 1};
    struct Case {
        char const* what;
        std::vector<sock_filter> program;
        bool notifies;
    } const cases[] = {
        {"a notification for one call",
         {load, equal(41, 0, 1), ret(SECCOMP_RET_USER_NOTIF), ret(SECCOMP_RET_ALLOW)},
         true},
        {"on the jump's other branch",
         {load, equal(41, 1, 0), ret(SECCOMP_RET_USER_NOTIF), ret(SECCOMP_RET_ALLOW)},
         true},
        {"with data bits the kernel ignores", {ret(SECCOMP_RET_USER_NOTIF | 5)}, true},
        {"the accumulator returned", {load, retA}, true},
        {"errno and kill only",
         {load, equal(41, 0, 1), ret(SECCOMP_RET_ERRNO | EPERM), ret(SECCOMP_RET_KILL_PROCESS)},
         false},
        {"trace, log and allow",
         {load, equal(41, 0, 1), ret(SECCOMP_RET_TRACE), ret(0x7ffc0000U)},
         false},
        {"a notification no path reaches",
         {load, ja(1), ret(SECCOMP_RET_USER_NOTIF), ret(SECCOMP_RET_ALLOW)},
         false},
        {"behind a return", {ret(SECCOMP_RET_ALLOW), ret(SECCOMP_RET_USER_NOTIF)}, false},
        {"the guard's own",
         gatewell::GuardFilter(gatewell::FilterShapeOf(gatewell::kWritablePath, false), token),
         false},
        {"the guard's own without Landlock",
         gatewell::GuardFilter(gatewell::FilterShapeOf(gatewell::kWritablePath, true), token),
         false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.notifies, CanNotify(c.program)) << c.what;
}

// The guard's lay judged from outside, on real processes: the guard's own
// program for the type, with the token it drew, newest and counted, is
// laid, whatever another thread laid on itself alone (a filter longer than
// one walk's window of a thread reads); a filter over it, one beneath it
// that the count shows, another type's program, a wrong count, a thread of
// another process are not.
TEST(QZGuardLay, OnlyTheGuardsProgramNewestAndCountedIsALay) {
    NEEDS_THE_WALK_OF_CHAINS();
    unsigned const before = OwnFilters();
    uint16_t const token[gatewell::kTokenAnswers] = {311, 7, 4000, 1};
    int const type = gatewell::kWritablePath;
    auto const guards = [&](bool refusePtrace) {
        return gatewell::GuardFilter(gatewell::FilterShapeOf(type, refusePtrace), token);
    };
    // A filter of the user's: it answers every call as the kernel would.
    std::vector<sock_filter> const users = Allowing(3, 77);
    using QZGuardLay::Verdict;
    struct Case {
        char const* what;
        std::vector<std::vector<sock_filter>> laid;
        int type;
        unsigned filters;  // beyond the test process's
        bool ownThread;    // false: a thread of another process is named
        Verdict verdict;
        std::vector<sock_filter> alone = {};  // laid by another thread on itself
    } const cases[] = {
        {"the guard's", {guards(false)}, type, 1, true, Verdict::kLaid},
        {"the guard's, another thread's long filter beside it",
         {guards(false)},
         type,
         1,
         true,
         Verdict::kLaid,
         Allowing(4095, 9)},
        {"the user's over it, another thread's long filter beside it",
         {guards(false), users},
         type,
         2,
         true,
         Verdict::kNotLaid,
         Allowing(3584, 9)},
        {"the guard's without Landlock", {guards(true)}, type, 1, true, Verdict::kLaid},
        {"the user's over it", {guards(false), users}, type, 2, true, Verdict::kNotLaid},
        {"the user's beneath it", {users, guards(false)}, type, 1 + 1, true, Verdict::kLaid},
        {"the user's beneath it, counted",
         {users, guards(false)},
         type,
         1,
         true,
         Verdict::kNotLaid},
        {"another type's", {guards(false)}, 1, 1, true, Verdict::kNotLaid},
        {"the user's alone", {users}, type, 1, true, Verdict::kNotLaid},
        {"another process's thread", {guards(false)}, type, 1, false, Verdict::kNotLaid},
    };
    for (Case const& c : cases) {
        pid_t const child = ChildUnder(c.laid, c.alone);
        ASSERT_GT(child, 0) << c.what;
        int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        QZGuardLay::Judgement const judged =
            QZGuardLay::Judge(pidfd, c.ownThread ? child : ::getpid(), c.type, before + c.filters);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(pidfd);
        EXPECT_EQ(c.verdict, judged.verdict) << c.what << ": " << judged.why;
    }
}

}  // namespace
