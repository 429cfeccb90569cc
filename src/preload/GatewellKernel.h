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
//           PTRACE_SEIZE and pidfd_getfd.
// Under bit 4 nothing of bits 2 and 8 is laid: an approved program's rules
// may be looser than the asking process's, and a domain could not give
// them back. The filter knows both x86 system-call tables (a 64-bit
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
// the filters on the thread), and a lay is made by that reading: later
// answers come through whatever filter the program has laid since, which
// may answer anything. A lay whose filter does not show on the thread
// afterwards failed. Under the restricted-shell bit, the filters a thread
// may show at an approved start are those the restricted shell started
// under (handed on in PRELOAD_SHELL_FILTERS, never more than the thread
// had at load) and the guard's own; beneath any other, whoever laid it,
// no approved program starts (RUXPL023E).

#include <string>

#include "preload/Rules/GatewellEnvironment.h"

namespace gatewell {

// The part of a program's rules that the kernel can hold and that no later
// approval could have lifted.
struct KernelRules {
    bool noExec = false;
    bool installTree = false;
    bool writablePaths = false;
    char const* allow = nullptr;  // the lists under writablePaths
    char const* deny = nullptr;
    bool Any() const { return noExec || installTree || writablePaths; }
    bool Files() const { return installTree || writablePaths; }
};

KernelRules KernelRulesOf(CommandRules const& rules);

// Whether the calling thread runs under a filter of the guard's.
bool KernelRulesLaid();

// The seccomp filters on the calling thread as its status shows them, read
// so that a filter's errno answers cannot feign them (the descriptor is
// procfs's, the status names the thread); kFiltersUnknown when they cannot
// be told (the kernel shows no count, before Linux 5.9, and the thread runs
// under a filter; or the status cannot be read).
constexpr int kFiltersUnknown = -1;
int ThreadFilters();

// Lays `rules` on the calling thread: no-new-privileges, the domain (when
// the kernel had Landlock at load and a file bit or bit 1 is set) and the
// filter (when it had seccomp). 0, or the errno of the part that failed
// (what was laid before it stays); EPERM for a filter that was answered as
// laid but does not show. The trace folder read at load stays writable
// under bit 8 for the guard's trace.
int LayKernelRules(KernelRules const& rules);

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
// rules are not the program's, they are laid first, on the calling thread
// (`spawn` false: the exec forms, whose thread becomes the program), or on
// a thread of its own that makes the spawn (`spawn` true); a thread under
// more filters than it may show refuses the start (RUXPL023E). Without
// bit 4 the process's own rules are the program's, and held already. A
// refusal comes after the message: -1 with errno (exec forms) or the errno
// (spawn forms).
int StartUnderKernelRules(CommandRules const& rules, bool spawn, int (*start)(void*),
                          void* context);

template <class Start>
int StartUnderKernelRules(CommandRules const& rules, bool spawn, Start& start) {
    return StartUnderKernelRules(
        rules, spawn, [](void* context) { return (*static_cast<Start*>(context))(); }, &start);
}

// Internal to the kernel layer: the filter and the domain alone, and the
// Landlock ABI as the kernel answers now (0: none).
int LayFilter(KernelRules const& rules, bool refusePtrace);
int LayDomain(KernelRules const& rules, int abi, char const* traceFolder);
int LandlockAbi();

}  // namespace gatewell
