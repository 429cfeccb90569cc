// The guard's filter known again from its instructions alone, as the daemon
// knows it from a process's newest filter: the program of the expected
// shape with any token, and nothing else; and what it leaves a thread under
// it free to lay, on the running kernel.

#include "GatewellFilter/GatewellFilterProgram.h"

#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace gatewell {
namespace {

FilterShape ShapeNumber(int bits) {
    FilterShape shape;
    shape.noExec = (bits & 1) != 0;
    shape.installTree = (bits & 2) != 0;
    shape.writablePaths = (bits & 4) != 0;
    shape.refusePtrace = (bits & 8) != 0;
    return shape;
}

bool Same(std::vector<sock_filter> const& left, std::vector<sock_filter> const& right) {
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i].code != right[i].code || left[i].jt != right[i].jt ||
            left[i].jf != right[i].jf || left[i].k != right[i].k)
            return false;
    return true;
}

constexpr uint16_t kToken[kTokenAnswers] = {4095, 17, 1, 2222};

// Every shape's program, with any token, is known as that shape's, and as
// another shape's only where that shape's program is the same one.
TEST(GatewellFilterProgram, EachShapesProgramIsKnownWithAnyTokenAndOnlyAsItsOwn) {
    for (int bits = 0; bits < 16; ++bits) {
        std::vector<sock_filter> const laid = GuardFilter(ShapeNumber(bits), kToken);
        for (int other = 0; other < 16; ++other) {
            bool const same = Same(GuardFilter(ShapeNumber(other), kToken), laid);
            EXPECT_EQ(same, IsGuardFilter(laid, ShapeNumber(other))) << bits << " as " << other;
        }
    }
}

// Any instruction changed (each of its four fields), one more or one fewer,
// or a token's answer that is no errno a token may be (0, which answers a
// call as made; an allow; a trap), and the program is not the guard's.
TEST(GatewellFilterProgram, AProgramThatDiffersAnywhereIsNotTheGuards) {
    FilterShape const shape = FilterShapeOf(1 | 8, false);
    std::vector<sock_filter> const laid = GuardFilter(shape, kToken);
    ASSERT_TRUE(IsGuardFilter(laid, shape));
    for (size_t i = 0; i < laid.size(); ++i)
        for (int field = 0; field < 4; ++field) {
            std::vector<sock_filter> changed = laid;
            sock_filter& at = changed[i];
            switch (field) {
                case 0:
                    at.code ^= 0x1;
                    break;
                case 1:
                    at.jt += 1;
                    break;
                case 2:
                    at.jf += 1;
                    break;
                default:
                    // Within a token's answers too: an answer of 4096
                    // carries a bit the kernel cuts.
                    at.k = (at.k & SECCOMP_RET_DATA) == kMostAnswer ? at.k + 1 : at.k ^ 0x1000;
            }
            EXPECT_FALSE(IsGuardFilter(changed, shape))
                << "instruction " << i << " field " << field;
        }
    std::vector<sock_filter> longer = laid;
    longer.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    EXPECT_FALSE(IsGuardFilter(longer, shape));
    std::vector<sock_filter> shorter(laid.begin(), laid.end() - 1);
    EXPECT_FALSE(IsGuardFilter(shorter, shape));
    // The token's statements are those that differ between two tokens.
    uint16_t const other[kTokenAnswers] = {5, 6, 7, 8};
    std::vector<sock_filter> const second = GuardFilter(shape, other);
    int answers = 0;
    for (size_t i = 0; i < laid.size(); ++i) {
        if (Same({laid[i]}, {second[i]}))
            continue;
        answers += 1;
        for (uint32_t const answer :
             {SECCOMP_RET_ERRNO, SECCOMP_RET_ALLOW, SECCOMP_RET_TRAP | 1, SECCOMP_RET_USER_NOTIF}) {
            std::vector<sock_filter> feigned = laid;
            feigned[i].k = answer;
            EXPECT_FALSE(IsGuardFilter(feigned, shape)) << i << " answering " << answer;
        }
    }
    // Each token answer in each architecture's block.
    EXPECT_EQ(static_cast<int>(2 * kTokenAnswers), answers);
}

// A preload type's shape: bits 1, 2 and 8, but only bit 1 under bit 4.
TEST(GatewellFilterProgram, APreloadTypesShape) {
    struct Case {
        int type;
        bool noExec, installTree, writablePaths;
    } const cases[] = {
        {0, false, false, false},    {1, true, false, false}, {2, false, true, false},
        {8, false, false, true},     {11, true, true, true},  {4 | 2 | 8, false, false, false},
        {4 | 1, true, false, false},
    };
    for (Case const& c : cases) {
        FilterShape const shape = FilterShapeOf(c.type, true);
        EXPECT_EQ(c.noExec, shape.noExec) << c.type;
        EXPECT_EQ(c.installTree, shape.installTree) << c.type;
        EXPECT_EQ(c.writablePaths, shape.writablePaths) << c.type;
        EXPECT_TRUE(shape.refusePtrace);
    }
}

// A call by i386's table (int 0x80) from a 64-bit process, its pointers 32
// bits: the result, or -1 with errno set.
long I386Call(long nr, long b, long c, long d, long s) {
    long result = -ENOSYS;
#ifdef __x86_64__
    __asm__ volatile("int $0x80"
                     : "=a"(result)
                     : "a"(nr), "b"(b), "c"(c), "d"(d), "S"(s)
                     : "memory");
#else
    (void)nr, (void)b, (void)c, (void)d, (void)s;
#endif
    if (result < 0 && result > -4096) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}

// A filter that allows every call, laid by the calling thread: by prctl
// (`form` "prctl"), by seccomp() with `flags`, or from a 64-bit process by
// i386's table (`form` "i386"). The call's result, or -1 with errno set.
long LayAllowing(std::string const& form, unsigned flags) {
    static sock_filter allow[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    sock_fprog program{1, allow};
    if (form == "prctl")
        return ::syscall(SYS_prctl, PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
    if (form == "seccomp")
        return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
#ifdef __x86_64__
    // A compat sock_fprog: the length, then the instructions' address.
    auto* low = static_cast<uint32_t*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
    if (low == MAP_FAILED)
        return -1;
    std::memcpy(low + 4, allow, sizeof allow);
    low[0] = 1;
    low[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(low + 4));
    return I386Call(354, SECCOMP_SET_MODE_FILTER, flags,
                    static_cast<long>(reinterpret_cast<uintptr_t>(low)), 0);
#else
    errno = ENOSYS;
    return -1;
#endif
}

// What `call` (a result, or -1 with errno set) gives in a child forked for
// it under the guard's filter `code`: 0 where it succeeded, its errno where
// it failed; -1 where the filter was not laid or the child ended otherwise.
template <typename Call>
int ErrorUnderTheGuard(std::vector<sock_filter>& code, Call const& call) {
    pid_t const child = ::fork();
    if (child == 0) {
        sock_fprog const guard{static_cast<unsigned short>(code.size()), code.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &guard, 0, 0) != 0)
            ::_exit(255);
        long const result = call();
        ::_exit(result >= 0 ? 0 : errno & 0x7f);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// Under the guard's filter of any shape, a thread lays filters of its own
// (by prctl, which gives no listener, or by seccomp() with the flags that
// give none) but none with a listener, however asked: with the listener's
// flag alone or beside the others, by either table, or with a flag no
// kernel knows yet, which a later kernel might make give one (the kernel
// alone says EINVAL; the filter says EPERM).
TEST(GatewellFilterProgram, UnderTheGuardsFilterNoFilterWithAListenerIsLaid) {
    unsigned const listener = SECCOMP_FILTER_FLAG_NEW_LISTENER;
    struct Case {
        std::string form;
        unsigned flags;
        bool laid;
    } const cases[] = {
        {"prctl", 0, true},
        {"seccomp", 0, true},
        {"seccomp", SECCOMP_FILTER_FLAG_TSYNC, true},
        {"seccomp", SECCOMP_FILTER_FLAG_LOG | SECCOMP_FILTER_FLAG_SPEC_ALLOW, true},
        {"seccomp", SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_TSYNC_ESRCH, true},
        {"seccomp", listener, false},
        {"seccomp", listener | SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_TSYNC_ESRCH, false},
        {"seccomp", listener | SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV, false},
        {"seccomp", 1U << 6, false},
        {"seccomp", 1U << 31, false},
#ifdef __x86_64__
        {"i386", 0, true},
        {"i386", listener, false},
        {"i386", listener | SECCOMP_FILTER_FLAG_LOG, false},
#endif
    };
    for (int const bits : {0, 15}) {
        std::vector<sock_filter> code = GuardFilter(ShapeNumber(bits), kToken);
        for (Case const& c : cases) {
            int const error =
                ErrorUnderTheGuard(code, [&c] { return LayAllowing(c.form, c.flags); });
            EXPECT_EQ(error, c.laid ? 0 : EPERM)
                << "shape " << bits << ", " << c.form << " " << c.flags;
        }
    }
}

// Under the guard's filter of every shape, no thread makes its parent its
// tracer (PTRACE_TRACEME, by either table: without the filter the kernel
// grants it, also to a parent outside a Landlock domain), while the other
// requests stay the kernel's to answer (a peek at a process that does not
// exist: ESRCH).
TEST(GatewellFilterProgram, UnderTheGuardsFilterNoThreadMakesItselfATracee) {
    long const nobody = 0x7ffffff0;  // beyond any pid_max
    struct Case {
        bool i386;
        long request;
        long pid;
        int error;
    } const cases[] = {
        {false, PTRACE_TRACEME, 0, EPERM},
        {false, PTRACE_PEEKDATA, nobody, ESRCH},
#ifdef __x86_64__
        {true, PTRACE_TRACEME, 0, EPERM},
        {true, PTRACE_PEEKDATA, nobody, ESRCH},
#endif
    };
    for (int bits = 0; bits < 16; ++bits) {
        std::vector<sock_filter> code = GuardFilter(ShapeNumber(bits), kToken);
        for (Case const& c : cases) {
            long word = 0;
            int const error = ErrorUnderTheGuard(code, [&c, &word] {
                return c.i386 ? I386Call(26, c.request, c.pid, 0, 0)
                              : ::syscall(SYS_ptrace, c.request, c.pid, 0, &word);
            });
            EXPECT_EQ(error, c.error)
                << "shape " << bits << (c.i386 ? ", i386" : ", native") << " request " << c.request;
        }
    }
}

}  // namespace
}  // namespace gatewell
