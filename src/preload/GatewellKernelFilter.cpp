// The laying of the guard's seccomp filter (GatewellKernel.h; its program is
// GatewellFilterProgram.h's), its token, the thread's status as the kernel
// shows it, and the answers of the calls a lay relies on, read as answers
// that may have done nothing.

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/magic.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "preload/GatewellKernel.h"
#include "preload/GatewellState.h"

namespace gatewell {
namespace {

// getrandom's GRND_INSECURE (Linux 5.6 on; EINVAL before).
constexpr unsigned kRandomNoWait = 0x0004;

// The shape of the guard's filter for `rules`.
FilterShape ShapeOf(KernelRules const& rules, bool refusePtrace) {
    FilterShape shape;
    shape.noExec = rules.noExec;
    shape.installTree = rules.installTree;
    shape.writablePaths = rules.writablePaths;
    shape.refusePtrace = refusePtrace;
    return shape;
}

}  // namespace

bool DrawToken(FilterToken& token) {
    uint16_t drawn[std::size(FilterToken{}.answers)] = {};
    // Never waits for the kernel's random source to be ready: the answers
    // need only be unknown to a filter laid before them.
    long got = ::syscall(SYS_getrandom, drawn, sizeof drawn, kRandomNoWait);
    if (got < 0 && errno == EINVAL)
        got = ::syscall(SYS_getrandom, drawn, sizeof drawn, 0);
    if (got != static_cast<long>(sizeof drawn))
        return false;
    for (size_t i = 0; i < std::size(drawn); ++i)
        token.answers[i] = static_cast<uint16_t>(1 + drawn[i] % kMostAnswer);
    return true;
}

bool FilterShows(FilterToken const& token) {
    int const saved = errno;
    bool shown = true;
    for (size_t i = 0; i < std::size(token.answers) && shown; ++i)
        shown =
            ::syscall(SYS_prctl, kTokenOption + i, 0, 0, 0, 0) == -1 && errno == token.answers[i];
    errno = saved;
    return shown;
}

int LayFilter(KernelRules const& rules, bool refusePtrace, FilterToken const& token) {
    std::vector<sock_filter> code = GuardFilter(ShapeOf(rules, refusePtrace), token.answers);
    sock_fprog const filter{static_cast<unsigned short>(code.size()), code.data()};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0 ? 0 : errno;
}

namespace {

// The kernel's signal set: its 64 signals (the C library's type is larger).
constexpr size_t kKernelSignalSet = 8;

// A stat buffer as no call wrote it: a device and an inode that no file has.
struct stat Unwritten() {
    struct stat status;
    std::memset(&status, 0xff, sizeof status);
    return status;
}

bool Written(struct stat const& status) {
    struct stat const unwritten = Unwritten();
    return status.st_dev != unwritten.st_dev && status.st_ino != unwritten.st_ino;
}

constexpr char kStatusName[] = "/proc/thread-self/status";

}  // namespace

Witness::Witness() : m_placeholder(false) {
    // Every signal, by the system call itself: the C library's mask calls
    // and its full set leave out the two signals it keeps for itself, whose
    // handlers a program may still install by the system call.
    sigset_t every;
    std::memset(&every, 0xff, sizeof every);
    sigemptyset(&m_signals);
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &every, &m_signals, kKernelSignalSet);
    int const saved = errno;
    if (::fcntl(0, F_GETFD) == -1 && errno == EBADF) {
        long const null =
            ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC | O_NOCTTY);
        m_placeholder = null == 0;
        if (null > 0)
            ::close(static_cast<int>(null));
    }
    errno = saved;
}

Witness::~Witness() {
    int const saved = errno;
    if (m_placeholder)
        ::close(0);
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &m_signals, nullptr, kKernelSignalSet);
    errno = saved;
}

int NewDescriptorOf(long result, int dirfd, char const* name, int flags, struct stat* status) {
    if (result <= 0)
        return -1;
    int const fd = static_cast<int>(result);
    struct stat opened = Unwritten(), named = Unwritten();
    if (::fstat(fd, &opened) == 0 && ::fstatat(dirfd, name, &named, flags) == 0 &&
        Written(opened) && Written(named) && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        if (status != nullptr)
            *status = opened;
        return fd;
    }
    ::close(fd);
    return -1;
}

ThreadStatus ReadThreadStatus() {
    Inside const inside;
    Witness const witness;
    int const saved = errno;
    ThreadStatus status;
    // Opened by the system call itself: no other library's open stands
    // between. Procfs's own file, read whole from its start.
    int const fd =
        NewDescriptorOf(::syscall(SYS_openat, AT_FDCWD, kStatusName, O_RDONLY | O_CLOEXEC),
                        AT_FDCWD, kStatusName, 0, nullptr);
    char text[8192] = {};
    size_t got = 0;
    struct statfs filesystem {};
    bool read = fd >= 0 && ::fstatfs(fd, &filesystem) == 0 && filesystem.f_type == PROC_SUPER_MAGIC;
    while (read && got < sizeof text - 1) {
        ssize_t const part =
            ::pread(fd, text + got, sizeof text - 1 - got, static_cast<off_t>(got));
        if (part == 0)
            break;
        read = part > 0;
        got += part > 0 ? static_cast<size_t>(part) : 0;
    }
    if (fd >= 0)
        ::close(fd);
    long const thread = ::syscall(SYS_gettid);
    long pid = -1, mode = -1, count = -1, threads = -1, noNewPrivs = -1, tracer = -1;
    for (char const* line = text; read && line != nullptr && *line != '\0';) {
        auto const field = [&](char const* name, long& value) {
            size_t const length = std::strlen(name);
            if (std::strncmp(line, name, length) == 0)
                value = std::strtol(line + length, nullptr, 10);
        };
        field("Pid:", pid);
        field("Threads:", threads);
        field("NoNewPrivs:", noNewPrivs);
        field("TracerPid:", tracer);
        field("Seccomp:", mode);
        field("Seccomp_filters:", count);
        line = std::strchr(line, '\n');
        line = line != nullptr ? line + 1 : nullptr;
    }
    errno = saved;
    if (!read || got == 0 || thread <= 0 || pid != thread || threads <= 0)
        return status;
    status.threads = static_cast<int>(threads);
    status.noNewPrivs = noNewPrivs == 1;
    status.traced = tracer != 0;
    // No count shown: a kernel before 5.9 (its mode 0 has none), or one
    // without seccomp (no mode line).
    if (count >= 0)
        status.filters = static_cast<int>(count);
    else
        status.filters = mode <= 0 ? 0 : kFiltersUncounted;
    return status;
}

bool KernelRulesLaid() {
    int const saved = errno;
    bool const laid =
        ::prctl(static_cast<int>(kProbeOption), 0, 0, 0, 0) == -1 && errno == kProbeAnswer;
    errno = saved;
    return laid;
}

}  // namespace gatewell
