#pragma once
// The command guard's seccomp filter as a program: built from the shape a
// program's rules give it and a token (GatewellKernel.h lays it, with the
// token it draws), and known again from outside the process that laid it
// (the daemon reads a process's newest filter, QZFilterChain.h, and holds
// it to the program of the shape it expects). Plain code over the
// program's instructions: nothing here lays or asks anything.

#include <linux/filter.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gatewell {

// The probe every guard filter answers: a prctl option the kernel does not
// know (it would say EINVAL), answered with an errno prctl never gives.
constexpr uint32_t kProbeOption = 0x47574b4c;
constexpr int kProbeAnswer = EOWNERDEAD;
// The options after it that a filter answers with its token's answers.
constexpr uint32_t kTokenOption = kProbeOption + 1;
// The answers of a token, and the highest errno an answer can carry (the
// kernel caps it there).
constexpr size_t kTokenAnswers = 4;
constexpr uint16_t kMostAnswer = 4095;

// What the filter holds: bit 1's (execve and execveat refused), the file
// bits' (bit 2, `installTree`; bit 8, `writablePaths`), and the refusal of
// tracing where no Landlock domain keeps it. Every shape's also refuses a
// filter with a listener (seccomp() with any flag but TSYNC, LOG,
// SPEC_ALLOW and TSYNC_ESRCH: EPERM) and ptrace(PTRACE_TRACEME) (EPERM),
// so that no supervisor or tracer answers the calls of a thread under it.
struct FilterShape {
    bool noExec = false;
    bool installTree = false;
    bool writablePaths = false;
    bool refusePtrace = false;
    bool Files() const { return installTree || writablePaths; }
};

// The shape of a preload type's filter: bit 1; bits 2 and 8 but under the
// restricted-shell bit (4), whose approved programs' rules may be looser.
FilterShape FilterShapeOf(int preloadType, bool refusePtrace);

// The guard's filter of `shape`, answering the token's questions with
// `token` (each 1 to kMostAnswer).
std::vector<sock_filter> GuardFilter(FilterShape const& shape,
                                     uint16_t const (&token)[kTokenAnswers]);

// Whether `program` is the guard's filter of `shape`, instruction by
// instruction, with any token's answers.
bool IsGuardFilter(std::vector<sock_filter> const& program, FilterShape const& shape);

}  // namespace gatewell
