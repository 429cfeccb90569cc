#pragma once
// The kernel's walk of a process's seccomp filter chains: a BPF iterator
// (kernel/QZFilterChain.bpf.c) over the threads of the process of a pidfd
// that tells, for each thread, how many filters its chain holds and the
// classic programs of its filters as the thread laid them. Read from
// outside the process, by root, it is a fact the process's own code cannot
// feign: no filter's answer to the process's calls changes it.
//
// The program is loaded once, at the first walk asked, from the object the
// build made of its source, through its skeleton (QZFilterChain.skel.h),
// its structures relocated to the running kernel's (its BTF). The records
// it tells are declared once, for both sides, in
// kernel/QZFilterChainRecords.h.
//
// Chains of any length a process may lay are read: the kernel holds one
// thread's chain to 32768 instructions (and a cost of 4 a filter), a walk
// tells a window of each thread's programs, and a thread whose programs go
// on past it is read on by further walks of that thread alone, a window at
// a time, each held to the thread (its number, its start, its count of
// filters) that the first walk read.
//
// Where the kernel has no such iterator, no BTF, refuses the load, or kept
// no classic program of a filter (one built without checkpoint/restore),
// the walk answers "not walked" (std::nullopt, with the reason): the chain
// cannot be read, and the caller says so; a walk cut short, a record that
// does not read as the program makes it, a thread that changed between its
// walks, or any failure on the way answer the same. Safe on any thread at
// once.

#include <linux/filter.h>

#include <optional>
#include <string>
#include <vector>

namespace QZFilterChain {

// A thread of the walked process: its number as its own pid namespace
// numbers it (what its gettid answers), the filters of its chain, and the
// newest one's program (empty without a filter); read with Depth::kWhole,
// every filter's program, newest first (`programs.front()` is `newest`).
struct Thread {
    int tid = 0;
    unsigned filters = 0;
    std::vector<sock_filter> newest;
    std::vector<std::vector<sock_filter>> programs;
};

// What is read of each thread: its newest filter's program, or all of them.
enum class Depth { kNewest, kWhole };

// Every thread of the process of `pidfd`, in the kernel's order; with `tid`
// (not 0), only the thread of that number (none where it is none of the
// process's).
std::optional<std::vector<Thread>> Threads(int pidfd, std::string* why = nullptr,
                                           Depth depth = Depth::kNewest, int tid = 0);

// Whether classic seccomp program `program` can answer a call with user
// notification (SECCOMP_RET_USER_NOTIF), where it can be reached: a return
// of that action, or of the accumulator (which may hold any).
bool CanNotify(std::vector<sock_filter> const& program);

// Whether a filter of the chain of any thread of the process of `pidfd`
// can answer a call with user notification (CanNotify), with `why` naming
// the first such thread and filter; std::nullopt, with `why`, where the
// chains cannot be read.
std::optional<bool> AnyCanNotify(int pidfd, std::string* why = nullptr);

// Why the program is not loaded; empty while it is (loads it first).
std::string Unavailable();

}  // namespace QZFilterChain
