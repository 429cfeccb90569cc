#pragma once
// The kernel beneath the command guard: a seccomp filter and a Landlock
// domain that hold a program's restriction bits whatever the program does
// (raw system calls, io_uring, a static program, a program started without
// LD_PRELOAD, the C library's internal paths), where the running kernel
// offers them. Both bind the calling thread and everything it starts, and
// neither can be undone: a domain only narrows.
//
// What the kernel holds for a preload type:
//   bit 1   execve and execveat refused (EACCES) by the filter (and by a
//           Landlock domain that handles execution and grants none);
//   bit 2   nothing under /opt/TOLXzel opened, run or changed (Landlock:
//           every right granted beneath each sibling on the way down, read
//           and execute on the guard's own libraries there);
//   bit 8   files written, made or removed only beneath what the allow
//           list names, the deny list carved out (Landlock);
//   2 or 8  the filter refuses io_uring, open_by_handle_at, the mount
//           calls, chroot, pivot_root, setns and unshare or clone with a new
//           namespace (EPERM), and answers clone3 with ENOSYS (the C
//           library then falls back to clone);
//   1, 2, 8 the filter refuses process_vm_writev (EPERM); the domain keeps
//           ptrace, and so pidfd_getfd, to the processes inside it, and
//           without Landlock the filter refuses PTRACE_ATTACH,
//           PTRACE_SEIZE and pidfd_getfd;
//   1 or 8  the filter refuses, by their kind, the ioctl requests of the
//           file systems' own types ('f', 'v', 'X') but the gets (_IOR) and
//           the listed queries (the extent map, the encryption policy...):
//           they change a file's inode through a descriptor open for
//           reading (its flags, its generation, fs-verity...); and
//           file_setattr (the same flags by a file's name), and the
//           requests that push characters into a terminal's input
//           (TIOCSTI, TIOCLINUX), EPERM;
//   any     the filter refuses a filter with a listener (seccomp() with
//           SECCOMP_FILTER_FLAG_NEW_LISTENER, or any flag a kernel may add
//           beyond TSYNC, LOG, SPEC_ALLOW and TSYNC_ESRCH; EPERM) and
//           ptrace(PTRACE_TRACEME) (EPERM), so that nothing that runs on
//           the thread after the lay (a handler of a signal that came
//           meanwhile), nor the program, hands its calls to a supervisor or
//           a tracer outside the rules (Landlock lets a parent outside the
//           domain trace a child inside it).
// Under bit 4 nothing of bits 2 and 8 is laid: an approved program's rules
// may be looser than the asking process's, and a domain could not give
// them back. An approved program whose answer has bit 4 (a restricted
// shell itself, confined from the user's other processes) gets Landlock's
// scopes where the ABI has them (6 on): no signal to a process outside its
// domain, no connection to an abstract Unix socket bound outside it. The
// filter knows both x86 system-call tables (a 64-bit
// process may make i386 calls by int 0x80, a 32-bit one 64-bit calls);
// x32 calls are answered ENOSYS, an unknown architecture ends the process.
// PR_SET_NO_NEW_PRIVS comes with every filter: a set-id program then runs
// without its rights.
//
// Every filter the guard lays answers a probe (KernelRulesLaid), so that a
// program whose starter laid its rules does not lay them again.
//
// What the kernel offers is read once, when the library loads, before any
// of the program's code runs (the Landlock ABI, whether seccomp is there,
// the filters on the thread), and a lay is made by that reading. Every
// later answer may come through a filter the program laid since, and such
// a filter may answer a call 0 without doing it (SECCOMP_RET_ERRNO), so a
// lay counts on no answer it cannot tell from that, and no moment of it is
// open to the program's other code: it is made on a descriptor table of
// the thread's own with every signal held (no other task replaces what it
// opens, no handler runs in it), the guard's own filter is laid first (a
// filter laid afterwards on every thread, TSYNC, from a thread without it
// then fails; one laid before it shows) and known by its token, and a lay
// stands only where the thread's status, read so that it cannot be feigned
// (ReadThreadStatus), shows afterwards the filters allowed plus the
// guard's, no-new-privileges and no tracer, and the domain refuses its
// sentinels (LayDomain); where the status cannot be read, it fails. While
// it lays the process is not dumpable, so that no other process of the
// user's takes what it holds (its ruleset by pidfd_getfd) or attaches as
// its tracer, and a thread traced when the lay begins does not lay. What the guard counts per
// thread belongs to the kernel task (TaskOwned): a vfork child's lay is not its parent's. Under the
// restricted-shell bit, the filters a thread may show at an approved start are those the restricted
// shell started under (handed on in PRELOAD_SHELL_FILTERS, never more than the thread had at load)
// and the guard's own; beneath any other, whoever laid it, or where they cannot be counted, no
// approved program starts (RUXPL023E). Where this host's password provider reads filter chains
// (its marker, read at load under bit 4, before any of the program's code runs), each lay for an
// approved start is confirmed by it from outside the process too: the laying thread's newest
// filter the guard's for the answer's type, in a chain of the filters counted; a chain that is
// not, one it cannot read, and no answer at all (which a filter of the user's could make), refuse
// the start (RUXPL023E). A filter that
// hands the guard's calls to another thread or process to answer, a tracer that writes its tracee's
// memory, a filter the restricted shell started under that answers Landlock's calls without making
// them, and code that writes the guard's own memory are beyond this (the manual page names them).

#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "GatewellFilter/GatewellFilterProgram.h"
#include "preload/Rules/GatewellEnvironment.h"

namespace gatewell {

// The part of a program's rules that the kernel can hold and that no later
// approval could have lifted.
struct KernelRules {
    bool noExec = false;
    bool installTree = false;
    bool writablePaths = false;
    bool scopes = false;          // Landlock's signal and abstract-socket scopes
    char const* allow = nullptr;  // the lists under writablePaths
    char const* deny = nullptr;
    bool Any() const { return noExec || installTree || writablePaths || scopes; }
    bool Files() const { return installTree || writablePaths; }
};

KernelRules KernelRulesOf(CommandRules const& rules);
// Those of an approved program's answer: KernelRulesOf's, and the scopes
// where the answer has bit 4 and the Landlock ABI read at load has them.
KernelRules AnswersKernelRules(CommandRules const& rules);

// Whether the calling thread runs under a filter of the guard's.
bool KernelRulesLaid();

// The calling thread as its procfs status shows it, read so that a
// filter's answers cannot feign it (the descriptor is new and procfs's,
// the file the status of this thread, read whole): its seccomp filters
// (kFiltersUncounted: a kernel before 5.9 shows only that there are some),
// the threads of its process, no-new-privileges, and whether a tracer
// holds it (a tracer answers the thread's calls as it likes); filters
// kFiltersUnknown when it cannot be read.
constexpr int kFiltersUnknown = -1;
constexpr int kFiltersUncounted = -2;
struct ThreadStatus {
    int filters = kFiltersUnknown;
    int threads = 0;
    bool noNewPrivs = false;
    bool traced = true;
};
ThreadStatus ReadThreadStatus();

// Lays `rules` on the calling thread: a descriptor table of the thread's
// own (what the lay opens and lays through no other task can replace),
// every signal held, no-new-privileges, the guard's filter (when the
// kernel had seccomp at load), seen by its token to be the thread's
// newest, then the domain (when it had Landlock and bit 1, a file bit or
// the scopes are set), on every thread of the process where `everyThread`
// and the Landlock ABI has it (8 on: TSYNC). The lay stands when the
// thread then shows `allowed` filters and the guard's (at load, a kernel
// before 5.9 shows the first by its mode: `firstByMode`),
// no-new-privileges, no tracer, and, where `everyThread` and the ABI
// lacks TSYNC, no other thread, and the domain refuses its sentinels: 0;
// else the errno of the part that failed, EPERM for a status that does not
// show the lay (or a tracer when it begins), kDomainUnseen for a domain
// that does not refuse its sentinels (what was laid stays, and so does the
// thread's own descriptor table). The trace folder
// read at load stays writable under bit 8 for the guard's trace.
int LayKernelRules(KernelRules const& rules, int allowed, bool everyThread, bool firstByMode);

// At load: reads what the kernel offers, then lays the process's own
// rules, unless the program that started it laid them. A program whose
// rules could not be laid where the kernel offers the means ends (126)
// after the message.
void LayOwnKernelRules();

// The PRELOAD_SHELL_FILTERS text for a program started under `rules`: the
// filters its thread may show at load (those allowed here and the one a
// lay for it adds); "" without the restricted-shell bit, or where this
// thread's allowance is not known.
std::string FiltersHandedTo(CommandRules const& rules);

// Runs `start(context)`, the start of a program under `rules`, so that the
// program starts inside them: in a process under bit 4, whose own kernel
// rules are not the program's, they are laid first, and the program
// starts from the thread that laid them, in a process whose other threads
// hold them too or have ended: on the calling thread (`spawn` false: the
// exec forms, whose thread becomes the program; the domain on every
// thread, which the start ends, where the ABI has TSYNC, else no other
// thread), or on a thread of its own that makes the spawn (`spawn` true),
// whose child is a process of that one thread. A thread under more filters
// than it may show, or whose filters cannot be counted, refuses the start
// (RUXPL023E). Without bit 4 the process's own rules are the program's,
// and held already. A refusal comes after the message: -1 with errno (exec
// forms) or the errno (spawn forms).
int StartUnderKernelRules(CommandRules const& rules, bool spawn, int (*start)(void*),
                          void* context);

template <class Start>
int StartUnderKernelRules(CommandRules const& rules, bool spawn, Start& start) {
    return StartUnderKernelRules(
        rules, spawn, [](void* context) { return (*static_cast<Start*>(context))(); }, &start);
}

// Internal to the kernel layer: the filter and the domain alone, and the
// Landlock ABI as the kernel answers now (0: none; an answer that did
// nothing is 0, so a version is a real one).
//
// A filter's token: the answers by which the guard knows its own filter on
// a thread. Each lay draws its own (from the kernel's random source, after
// any filter laid before it was laid), and the filter laid with it answers
// the token's questions (prctl options the kernel does not know) with
// them; among filters that answer a question with an errno the newest
// one's stands, so the questions show whether the newest filter is that
// one. No filter laid before the draw can know the answers.
struct FilterToken {
    uint16_t answers[kTokenAnswers];  // each 1 to kMostAnswer, as an errno
};
bool DrawToken(FilterToken& token);  // false: the kernel gave none
bool FilterShows(FilterToken const& token);
int LayFilter(KernelRules const& rules, bool refusePtrace, FilterToken const& token);
// LayDomain's (and so LayKernelRules') answer for a domain laid that does
// not refuse what it must (its sentinels: a file without a name in each
// folder the deny list names, or in a temporary folder the lists do not
// let change, opened for writing, and the install tree listed): no errno.
constexpr int kDomainUnseen = 4096;
int LayDomain(KernelRules const& rules, int abi, char const* traceFolder, bool everyThread);
int LandlockAbi();

// While one lives on a thread, no handler of the program's runs on it and
// the kernel's answers to it can be told from answers that did nothing:
// every signal is held (by the system call, so the two the C library
// keeps for itself as well; a fault's and SIGSYS's too, so that a filter's
// trap, answered by a handler of the program's, ends the process
// instead), and descriptor 0 is taken (by /dev/null where it was free), so
// that a call answered 0 gave no new descriptor. It keeps its own state
// alone: a nested one holds what is held already and takes nothing more.
class Witness {
public:
    Witness();
    ~Witness();
    Witness(Witness const&) = delete;
    Witness& operator=(Witness const&) = delete;

private:
    bool m_placeholder;
    sigset_t m_signals;
};

// `result`, a call's result, as a new descriptor of what `name` (relative
// to `dirfd`, fstatat's `flags`) leads to: under a Witness, positive, and
// its fstat and the name's agree on a device and inode that both show
// written (`status`, when not null, gets its fstat); else -1, the
// descriptor closed when it was new.
int NewDescriptorOf(long result, int dirfd, char const* name, int flags, struct stat* status);

}  // namespace gatewell
