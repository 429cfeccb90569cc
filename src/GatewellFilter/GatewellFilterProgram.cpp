// The guard's seccomp filter (GatewellFilterProgram.h), built as classic
// BPF: the architecture first, then one block per refused call, each
// deciding alone (a call number appears in one block only), the probe and
// the token's questions answered in the prctl block.

#include "GatewellFilter/GatewellFilterProgram.h"

#include <linux/audit.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/fscrypt.h>
#include <linux/fsmap.h>
#include <linux/fsverity.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <utility>

#include "GatewellFilter/GatewellBits.h"

namespace gatewell {
namespace {

constexpr uint32_t kX32Bit = 0x40000000;
constexpr uint32_t kNewNamespaces = 0x00020000 | 0x02000000 | 0x04000000 | 0x08000000 | 0x10000000 |
                                    0x20000000 | 0x40000000 | 0x00000080;
constexpr uint32_t kCloneSignal = 0xff;  // clone's low byte is the child's exit signal
constexpr uint32_t kPtraceTraceme = 0;
constexpr uint32_t kPtraceAttach = 16;
constexpr uint32_t kPtraceSeize = 0x4206;

// A call in both x86 tables (-1: the table lacks it).
struct Call {
    int x86_64;
    int i386;
};

constexpr Call kExecve{59, 11}, kExecveat{322, 358}, kIoctl{16, 54}, kFileSetattr{469, 469};
constexpr Call kUnshare{272, 310}, kClone{56, 120}, kClone3{435, 435}, kPtrace{101, 26},
    kPrctl{157, 172}, kProcessVmWritev{311, 348}, kPidfdGetfd{438, 438}, kSeccomp{317, 354};
// The flags of seccomp() that give no listener: a filter laid with any
// other (SECCOMP_FILTER_FLAG_NEW_LISTENER, and whatever a later kernel adds)
// could hand the calls of the thread that lays it to a supervisor, a
// process outside its rules that answers them (with descriptors of its
// own, SECCOMP_IOCTL_NOTIF_ADDFD). prctl(PR_SET_SECCOMP) lays a filter with
// no flags at all.
constexpr uint32_t kFlagsWithoutListener = SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_LOG |
                                           SECCOMP_FILTER_FLAG_SPEC_ALLOW |
                                           SECCOMP_FILTER_FLAG_TSYNC_ESRCH;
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
void Blocks(Program& program, FilterShape const& rules, uint16_t const (&token)[kTokenAnswers],
            bool x86_64) {
    auto const nr = [x86_64](Call call) { return x86_64 ? call.x86_64 : call.i386; };
    program.LoadNumber();
    if (x86_64) {
        program.Jump(BPF_JMP | BPF_JSET | BPF_K, kX32Bit, 0, 1);
        program.Statement(BPF_RET | BPF_K, Errno(ENOSYS));
    }
    std::vector<std::pair<uint32_t, uint32_t>> questions = {{kProbeOption, Errno(kProbeAnswer)}};
    for (size_t i = 0; i < kTokenAnswers; ++i)
        questions.emplace_back(kTokenOption + static_cast<uint32_t>(i), Errno(token[i]));
    program.AnswerWhen(nr(kPrctl), 0, questions);
    // Whatever still runs on the thread after the lay (a handler of a
    // signal that came meanwhile, before the program starts) sets up no
    // supervisor of its calls. The low word is the whole of the flags.
    program.RefuseWhen(nr(kSeccomp), 1, {~kFlagsWithoutListener}, true, Errno(EPERM));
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
    // Nor does a thread under the filter make its parent its tracer (a
    // handler that runs after the lay, or the program itself): a tracer
    // outside the rules reads and writes the program's memory and answers
    // its calls as it likes, whatever a domain keeps from the program.
    // Landlock lets a parent outside the domain trace a child inside it.
    std::vector<uint32_t> refusedRequests = {kPtraceTraceme};
    if (rules.refusePtrace) {
        refusedRequests.push_back(kPtraceAttach);
        refusedRequests.push_back(kPtraceSeize);
    }
    program.RefuseWhen(nr(kPtrace), 0, refusedRequests, false, Errno(EPERM));
    if (rules.refusePtrace)
        program.Refuse(nr(kPidfdGetfd), Errno(EPERM));
    program.Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
}

}  // namespace

FilterShape FilterShapeOf(int preloadType, bool refusePtrace) {
    FilterShape shape;
    shape.noExec = (preloadType & kNoExec) != 0;
    shape.refusePtrace = refusePtrace;
    if ((preloadType & kRestrictedShell) != 0)
        return shape;
    shape.installTree = (preloadType & kExtendedProtection) != 0;
    shape.writablePaths = (preloadType & kWritablePath) != 0;
    return shape;
}

std::vector<sock_filter> GuardFilter(FilterShape const& shape,
                                     uint16_t const (&token)[kTokenAnswers]) {
    Program native, compat;
    Blocks(native, shape, token, true);
    Blocks(compat, shape, token, false);
    Program program;
    program.Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    auto const compatAt = static_cast<uint8_t>(native.Code().size());
    // Jump offsets count from the next statement: the native blocks follow
    // the kill at once, the i386 blocks after them.
    program.Jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 2, 0);
    program.Jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, static_cast<uint8_t>(1 + compatAt), 0);
    program.Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    std::vector<sock_filter> code = std::move(program.Code());
    code.insert(code.end(), native.Code().begin(), native.Code().end());
    code.insert(code.end(), compat.Code().begin(), compat.Code().end());
    return code;
}

bool IsGuardFilter(std::vector<sock_filter> const& program, FilterShape const& shape) {
    // The token's answers are the only statements in which two programs of
    // one shape differ: where the programs of two tokens differ, the
    // program held must answer with an errno a token may be; everywhere
    // else it must be the guard's, instruction by instruction.
    uint16_t const ones[kTokenAnswers] = {1, 1, 1, 1};
    uint16_t const twos[kTokenAnswers] = {2, 2, 2, 2};
    std::vector<sock_filter> const one = GuardFilter(shape, ones);
    std::vector<sock_filter> const two = GuardFilter(shape, twos);
    if (program.size() != one.size() || one.size() != two.size())
        return false;
    auto const same = [](sock_filter const& a, sock_filter const& b) {
        return a.code == b.code && a.jt == b.jt && a.jf == b.jf && a.k == b.k;
    };
    for (size_t i = 0; i < program.size(); ++i) {
        sock_filter const& held = program[i];
        if (same(one[i], two[i])) {
            if (!same(held, one[i]))
                return false;
            continue;
        }
        uint32_t const answer = held.k & SECCOMP_RET_DATA;
        if (held.code != one[i].code || held.jt != one[i].jt || held.jf != one[i].jf ||
            (held.k & SECCOMP_RET_ACTION_FULL) != SECCOMP_RET_ERRNO || answer < 1 ||
            answer > kMostAnswer)
            return false;
    }
    return true;
}

}  // namespace gatewell
