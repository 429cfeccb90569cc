#pragma once
// The kernel's walk of a process's seccomp filter chains: a BPF iterator
// (kernel/QZFilterChain.bpf.c) over the threads of the process of a pidfd
// that tells, for each thread, how many filters its chain holds and the
// classic program of the newest one as the thread laid it. Read from
// outside the process, by root, it is a fact the process's own code cannot
// feign: no filter's answer to the process's calls changes it.
//
// The program is loaded once, at the first walk asked, from the object the
// build made of its source, through its skeleton (QZFilterChain.skel.h),
// its structures relocated to the running kernel's (its BTF). The records
// it tells are declared once, for both sides, in
// kernel/QZFilterChainRecords.h.
//
// Where the kernel has no such iterator, no BTF, refuses the load, or kept
// no classic program of a filter (one built without checkpoint/restore),
// the walk answers "not walked" (std::nullopt, with the reason): the chain
// cannot be read, and the caller says so; a walk cut short, a record that
// does not read as the program makes it, or any failure on the way answer
// the same. Safe on any thread at once.

#include <linux/filter.h>

#include <optional>
#include <string>
#include <vector>

namespace QZFilterChain {

// A thread of the walked process: its number as its own pid namespace
// numbers it (what its gettid answers), the filters of its chain, and the
// newest one's program (empty without a filter).
struct Thread {
    int tid = 0;
    unsigned filters = 0;
    std::vector<sock_filter> newest;
};

// Every thread of the process of `pidfd`, in the kernel's order.
std::optional<std::vector<Thread>> Threads(int pidfd, std::string* why = nullptr);

// Why the program is not loaded; empty while it is (loads it first).
std::string Unavailable();

}  // namespace QZFilterChain
