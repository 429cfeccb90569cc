// The guard's seccomp filter (GatewellKernel.h), built as classic BPF: the
// architecture first, then one block per refused call, each deciding alone
// (a call number appears in one block only), the probe and the token's
// questions answered in the prctl block; the thread's status as the
// kernel shows it, and the answers of the calls a lay relies on, read as
// answers that may have done nothing.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/fiemap.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/fscrypt.h>
#include <linux/fsmap.h>
#include <linux/fsverity.h>
#include <linux/magic.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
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

constexpr uint32_t kX32Bit = 0x40000000;
constexpr uint32_t kNewNamespaces = 0x00020000 | 0x02000000 | 0x04000000 | 0x08000000 | 0x10000000 |
                                    0x20000000 | 0x40000000 | 0x00000080;
constexpr uint32_t kCloneSignal = 0xff;  // clone's low byte is the child's exit signal
constexpr uint32_t kPtraceAttach = 16;
constexpr uint32_t kPtraceSeize = 0x4206;
// The probe every guard filter answers: a prctl option the kernel does not
// know (it would say EINVAL), answered with an errno prctl never gives.
constexpr uint32_t kProbeOption = 0x47574b4c;
constexpr int kProbeAnswer = EOWNERDEAD;
// The options after it that a filter answers with its token's answers.
constexpr uint32_t kTokenOption = kProbeOption + 1;

// A call in both x86 tables (-1: the table lacks it).
struct Call {
    int x86_64;
    int i386;
};

constexpr Call kExecve{59, 11}, kExecveat{322, 358}, kIoctl{16, 54}, kFileSetattr{469, 469};
constexpr Call kUnshare{272, 310}, kClone{56, 120}, kClone3{435, 435}, kPtrace{101, 26},
    kPrctl{157, 172}, kProcessVmWritev{311, 348}, kPidfdGetfd{438, 438};
// Refused whatever their arguments under the file bits.
constexpr Call kFileBitCalls[] = {
    {425, 425}, {426, 426}, {427, 427},              // io_uring_setup, _enter, _register
    {304, 342},                                      // open_by_handle_at
    {165, 21},  {-1, 22},   {166, 52},               // mount, umount, umount2
    {155, 217}, {161, 61},  {308, 346},              // pivot_root, chroot, setns
    {430, 430}, {431, 431}, {432, 432}, {433, 433},  // fsopen, fsconfig, fsmount, fspick
    {429, 429}, {428, 428}, {442, 442}, {467, 467},  // move_mount, open_tree, mount_setattr,
                                                     // open_tree_attr
};

// The ioctl requests refused under bits 1 and 8, by their kind: every
// request of the file systems' own types ('f' and 'v', the inode flags,
// generations, fs-verity, encryption and each file system's own, ext4's
// among them; 'X', the extended flags, XFS's own and FIFREEZE, FITHAW and
// FITRIM) that is not a get (_IOR) changes or acts on a file, through a
// descriptor open for reading as well (its flags, its generation, fs-verity,
// which makes it read-only for good), whatever its size (both word sizes)
// and whichever file system defines it next; the gets pass, copy and
// archive tools read them, and so do the queries below, which carry their
// question in (_IOWR).
constexpr uint32_t kFileSystemTypes[] = {'f', 'v', 'X'};
constexpr uint32_t kQueries[] = {
    FS_IOC_FIEMAP,                     // the extent map (cp, filefrag)
    FS_IOC_GET_ENCRYPTION_POLICY_EX,   //
    FS_IOC_GET_ENCRYPTION_KEY_STATUS,  //
    FS_IOC_MEASURE_VERITY,             //
    FS_IOC_READ_VERITY_METADATA,       //
    FS_IOC_GETFSMAP,                   //
    _IOWR('X', 38, uint64_t[4]),       // XFS_IOC_GETBMAP
    _IOWR('X', 44, uint64_t[4]),       // XFS_IOC_GETBMAPA
    _IOWR('X', 56, uint64_t[6]),       // XFS_IOC_GETBMAPX
};
// Refused whatever their kind: the setter of a folder's encryption policy,
// numbered as a get, and what pushes characters into the input of a
// terminal (TIOCSTI; TIOCLINUX's selection paste on a virtual console),
// which the shell waiting on that terminal, outside the guard, would read
// as typed.
constexpr uint32_t kRefusedRequests[] = {
    FS_IOC_SET_ENCRYPTION_POLICY,
    TIOCSTI,
    TIOCLINUX,
};

// getrandom's GRND_INSECURE (Linux 5.6 on; EINVAL before), and the
// highest errno a filter's answer can carry (the kernel caps it there).
constexpr unsigned kRandomNoWait = 0x0004;
constexpr uint16_t kMostAnswer = 4095;

constexpr uint32_t Errno(int error) {
    return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA);
}

class Program {
public:
    void Statement(uint16_t code, uint32_t k) { m_code.push_back(BPF_STMT(code, k)); }
    void Jump(uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) {
        m_code.push_back(BPF_JUMP(code, k, jt, jf));
    }
    void LoadNumber() { Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)); }
    // `answer` for call `nr`.
    void Refuse(int nr, uint32_t answer) {
        if (nr < 0)
            return;
        Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1);
        Statement(BPF_RET | BPF_K, answer);
    }
    // For call `nr`, the answer paired with the value that the low word of
    // argument `arg` equals; the call passes when it equals none. The
    // number is loaded again after the block.
    void AnswerWhen(int nr, int arg, std::vector<std::pair<uint32_t, uint32_t>> const& answers) {
        if (nr < 0)
            return;
        auto const tests = static_cast<uint8_t>(2 * answers.size());
        Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, tests + 2);
        Statement(BPF_LD | BPF_W | BPF_ABS,
                  static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * arg));
        for (auto const& [value, answer] : answers) {
            Jump(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1);
            Statement(BPF_RET | BPF_K, answer);
        }
        Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        LoadNumber();
    }
    // `answer` for call `nr` when the low word of argument `arg` has a bit
    // of `mask` (`set`) or equals one of `values`; the call passes
    // otherwise. The number is loaded again after the block.
    void RefuseWhen(int nr, int arg, std::vector<uint32_t> const& values, bool set,
                    uint32_t answer) {
        if (nr < 0)
            return;
        auto const tests = static_cast<uint8_t>(values.size());
        Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, tests + 3);
        Statement(BPF_LD | BPF_W | BPF_ABS,
                  static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * arg));
        for (uint8_t i = 0; i < tests; ++i)
            Jump(BPF_JMP | (set ? BPF_JSET : BPF_JEQ) | BPF_K, values[i],
                 static_cast<uint8_t>(tests - i), 0);
        Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        Statement(BPF_RET | BPF_K, answer);
        LoadNumber();
    }
    // For call `nr` (an ioctl), by the low word of its request (argument
    // 1; the kernel reads no more): `answer` for each of `refused`, a pass
    // for each of `passed`, then `answer` for every request of a type among
    // `types` that is not a get (_IOR); any other passes. The number is
    // loaded again after the block.
    void RefuseRequests(int nr, std::vector<uint32_t> const& refused,
                        std::vector<uint32_t> const& passed, std::vector<uint32_t> const& types,
                        uint32_t answer) {
        if (nr < 0)
            return;
        size_t const first = m_code.size() + 1;
        // The block's statements after the call's test, by index: the
        // request, the tests of `refused`, `passed` and the types (on the
        // type's byte), a jump to the pass, the kind (the request's two
        // direction bits), the refusal, the pass.
        size_t const typeTests = 2 + refused.size() + passed.size();
        size_t const kind = typeTests + types.size() + 1;
        size_t const refusal = kind + 3;
        size_t const pass = refusal + 1;
        auto const to = [](size_t target, size_t from) {
            return static_cast<uint8_t>(target - from - 1);
        };
        Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0,
             static_cast<uint8_t>(pass + 1));
        Statement(BPF_LD | BPF_W | BPF_ABS,
                  static_cast<uint32_t>(offsetof(seccomp_data, args) + 8));
        for (uint32_t const request : refused)
            Jump(BPF_JMP | BPF_JEQ | BPF_K, request, to(refusal, m_code.size() - first), 0);
        for (uint32_t const request : passed)
            Jump(BPF_JMP | BPF_JEQ | BPF_K, request, to(pass, m_code.size() - first), 0);
        Statement(BPF_ALU | BPF_AND | BPF_K, _IOC_TYPEMASK << _IOC_TYPESHIFT);
        for (uint32_t const type : types)
            Jump(BPF_JMP | BPF_JEQ | BPF_K, type << _IOC_TYPESHIFT, to(kind, m_code.size() - first),
                 0);
        Statement(BPF_JMP | BPF_JA, to(pass, m_code.size() - first));
        Statement(BPF_LD | BPF_W | BPF_ABS,
                  static_cast<uint32_t>(offsetof(seccomp_data, args) + 8));
        Statement(BPF_ALU | BPF_RSH | BPF_K, _IOC_DIRSHIFT);
        Jump(BPF_JMP | BPF_JEQ | BPF_K, _IOC_READ, to(pass, m_code.size() - first), 0);
        Statement(BPF_RET | BPF_K, answer);
        Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        LoadNumber();
    }
    std::vector<sock_filter>& Code() { return m_code; }

private:
    std::vector<sock_filter> m_code;
};

// The blocks of one architecture; `x86_64` picks its table.
void Blocks(Program& program, KernelRules const& rules, bool refusePtrace, FilterToken const& token,
            bool x86_64) {
    auto const nr = [x86_64](Call call) { return x86_64 ? call.x86_64 : call.i386; };
    program.LoadNumber();
    if (x86_64) {
        program.Jump(BPF_JMP | BPF_JSET | BPF_K, kX32Bit, 0, 1);
        program.Statement(BPF_RET | BPF_K, Errno(ENOSYS));
    }
    std::vector<std::pair<uint32_t, uint32_t>> questions = {{kProbeOption, Errno(kProbeAnswer)}};
    for (size_t i = 0; i < std::size(token.answers); ++i)
        questions.emplace_back(kTokenOption + static_cast<uint32_t>(i), Errno(token.answers[i]));
    program.AnswerWhen(nr(kPrctl), 0, questions);
    if (rules.noExec) {
        program.Refuse(nr(kExecve), Errno(EACCES));
        program.Refuse(nr(kExecveat), Errno(EACCES));
    }
    if (rules.noExec || rules.writablePaths) {
        program.RefuseRequests(
            nr(kIoctl),
            std::vector<uint32_t>(std::begin(kRefusedRequests), std::end(kRefusedRequests)),
            std::vector<uint32_t>(std::begin(kQueries), std::end(kQueries)),
            std::vector<uint32_t>(std::begin(kFileSystemTypes), std::end(kFileSystemTypes)),
            Errno(EPERM));
        // The same extended flags by a file's name, with no descriptor.
        program.Refuse(nr(kFileSetattr), Errno(EPERM));
    }
    if (rules.Files()) {
        for (Call const call : kFileBitCalls)
            program.Refuse(nr(call), Errno(EPERM));
        program.Refuse(nr(kClone3), Errno(ENOSYS));
        program.RefuseWhen(nr(kUnshare), 0, {kNewNamespaces}, true, Errno(EPERM));
        program.RefuseWhen(nr(kClone), 0, {kNewNamespaces & ~kCloneSignal}, true, Errno(EPERM));
    }
    // Another process of the user's, written or traced, would do what this
    // one may not. Landlock's domain keeps tracing (and the descriptors
    // that pidfd_getfd takes) to the processes inside it; without one, no
    // tracee is taken at all. (The scopes alone come with a domain, which
    // keeps process_vm_writev as it keeps tracing.)
    if (rules.noExec || rules.Files())
        program.Refuse(nr(kProcessVmWritev), Errno(EPERM));
    if (refusePtrace) {
        program.RefuseWhen(nr(kPtrace), 0, {kPtraceAttach, kPtraceSeize}, false, Errno(EPERM));
        program.Refuse(nr(kPidfdGetfd), Errno(EPERM));
    }
    program.Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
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
    Program native, compat;
    Blocks(native, rules, refusePtrace, token, true);
    Blocks(compat, rules, refusePtrace, token, false);
    Program program;
    program.Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    auto const compatAt = static_cast<uint8_t>(native.Code().size());
    // Jump offsets count from the next statement: the native blocks follow
    // the kill at once, the i386 blocks after them.
    program.Jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 2, 0);
    program.Jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, static_cast<uint8_t>(1 + compatAt), 0);
    program.Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    std::vector<sock_filter>& code = program.Code();
    code.insert(code.end(), native.Code().begin(), native.Code().end());
    code.insert(code.end(), compat.Code().begin(), compat.Code().end());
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
